#!/usr/bin/python3
"""The lifetime fit as a user would make it with pandas and scipy: read a pixel file
("Time (s),V (V),I LED (A),I PD (A)"), take L/L0 = I_PD / I_PD(first pass) and fit
exp(-(t/tau)^beta) over every pass with curve_fit (Levenberg-Marquardt), then print tau, beta
and the LT95 ... LT50 the curve gives, with the seconds spent reading and fitting.

    lifetime_fit.py FILE
"""
import sys
import time

import numpy as np
import pandas as pd
from scipy.optimize import curve_fit


def decay(t, tau, beta):
    return np.exp(-np.power(t / tau, beta))


def main():
    start = time.perf_counter()
    frame = pd.read_csv(sys.argv[1])
    read = time.perf_counter()
    hours = frame.iloc[:, 0].to_numpy() / 3600.0
    pd_current = frame.iloc[:, 3].to_numpy()
    ratio = pd_current / pd_current[0]
    keep = np.isfinite(hours) & np.isfinite(ratio)
    hours, ratio = hours[keep], ratio[keep]
    # The usual starting guess: a plain exponential through the last pass.
    tau0 = hours[-1] / -np.log(np.clip(ratio[-1], 1e-6, 0.995))
    (tau, beta), _ = curve_fit(decay, hours, ratio, p0=(tau0, 1.0), method="lm",
                               maxfev=2000)
    fitted = time.perf_counter()
    levels = [95, 90, 80, 70, 60, 50]
    lts = ["LT%d %.6g h" % (lv, tau * (-np.log(lv / 100.0)) ** (1.0 / beta)) for lv in levels]
    print("tau %.12g h, beta %.12g; %s" % (tau, beta, ", ".join(lts)))
    print("read %.3f s, fit %.3f s, total %.3f s" % (read - start, fitted - read, fitted - start))


if __name__ == "__main__":
    main()
