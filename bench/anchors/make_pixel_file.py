#!/usr/bin/python3
"""Writes a lifetime pixel file of N passes (default 1,000,000) over 1000 h: a decay of
tau 3000 h, beta 0.6 with 0.2 % noise, as "Time (s),V (V),I LED (A),I PD (A)" rows.

    make_pixel_file.py FILE [N] [SEED]
"""
import sys

import numpy as np


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = np.random.default_rng(seed)
    hours = np.arange(n) * (1000.0 / n)
    pd_current = 1e-6 * (np.exp(-np.power(hours / 3000.0, 0.6)) + rng.normal(0.0, 0.002, n))
    led = 0.01 + rng.normal(0.0, 1e-6, n)
    with open(path, "w") as out:
        out.write("Time (s),V (V),I LED (A),I PD (A)\n")
        table = np.column_stack([hours * 3600.0, np.full(n, 5.0), led, pd_current])
        np.savetxt(out, table, fmt=["%.6f", "%.4f", "%.9e", "%.9e"], delimiter=",")


if __name__ == "__main__":
    main()
