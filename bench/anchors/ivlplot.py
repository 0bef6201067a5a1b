#!/usr/bin/python3
"""The live I-V-L plot as a user would build it with PyQt5 and pyqtgraph: LED current on the
left axis, photodiode current on a second view box on the right, 8 pixels x 400 points of the
same diode-like sweep bench_ivlplot draws. Each new point replaces the growing curves' data and
the events that repaint the window are processed at once; prints the median time of a point (wall clock and processor),
linear and log axes.

    ivlplot.py [--screenshot FILE]
"""
import math
import sys
import time

import numpy as np
from PyQt5 import QtWidgets  # first: pyqtgraph then takes this binding, not another installed one
import pyqtgraph as pg


def sweep(pixel):
    v = 8.0 * np.arange(400) / 399
    i = 1e-17 * (1 + 0.1 * pixel) * np.expm1(v / 0.1034) / (1 + 1e-2 * v) + v / 1e8
    i = np.minimum(i, 0.05)
    return v, i, 5e-11 + 0.01 * i


class Plot:
    def __init__(self):
        self.widget = pg.PlotWidget(background="w")
        self.widget.resize(1000, 650)
        self.item = self.widget.getPlotItem()
        self.item.setLabel("bottom", "Voltage (V)")
        self.item.setLabel("left", "LED current (A)")
        self.item.showAxis("right")
        self.item.setLabel("right", "Photodiode current (A)")
        self.item.addLegend()
        self.right = pg.ViewBox()
        self.item.scene().addItem(self.right)
        self.item.getAxis("right").linkToView(self.right)
        self.right.setXLink(self.item)
        self.item.vb.sigResized.connect(self.sync)
        self.curves = []

    def sync(self):
        self.right.setGeometry(self.item.vb.sceneBoundingRect())
        self.right.linkedViewChanged(self.item.vb, self.right.XAxis)

    def reset(self, log):
        for led, pd in self.curves:
            self.item.removeItem(led)
            self.right.removeItem(pd)
        self.curves = []
        self.log = log
        self.item.setLogMode(False, log)
        self.item.getAxis("right").setLogMode(log)

    def add_curve(self, pixel):
        pen = pg.intColor(pixel, 8)
        led = self.item.plot([], [], pen=pg.mkPen(pen, width=2), name="Pixel %d" % pixel)
        pd = pg.PlotDataItem([], [], pen=pg.mkPen(pen, width=2, style=2))
        pd.setLogMode(False, self.log)
        self.right.addItem(pd)
        self.curves.append((led, pd))

    def update(self, v, i, p):
        led, pd = self.curves[-1]
        led.setData(v, i)
        pd.setData(v, p)
        self.right.enableAutoRange()
        # As bench_ivlplot settles: the scene's queued change, then the paint it posts.
        QtWidgets.QApplication.processEvents()
        QtWidgets.QApplication.sendPostedEvents()


def run(plot, log):
    plot.reset(log)
    times, cpu = [], []
    for pixel in range(1, 9):
        plot.add_curve(pixel)
        v, i, p = sweep(pixel)
        for k in range(1, 401):
            start = time.perf_counter()
            start_cpu = time.thread_time()
            plot.update(v[:k], i[:k], p[:k])
            cpu.append((time.thread_time() - start_cpu) * 1000.0)
            times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    cpu.sort()
    return times[len(times) // 2], cpu[len(cpu) // 2]


def main():
    app = QtWidgets.QApplication(sys.argv)
    # Segmented lines (pyqtgraph's path for wide pens) fail on this PyQt5 (drawLines overloads):
    # every curve is drawn as one path instead.
    pg.setConfigOptions(antialias=False, segmentedLineMode="off")
    plot = Plot()
    plot.widget.show()
    app.processEvents()
    plot.sync()
    if len(sys.argv) > 2 and sys.argv[1] == "--screenshot":
        run(plot, True)
        plot.widget.grab().save(sys.argv[2])
        return
    for log in (False, True):
        wall, cpu = run(plot, log)
        print("pyqtgraph log %d: median %.3f ms per point (8 pixels x 400 points), processor %.3f ms"
              % (int(log), wall, cpu))


if __name__ == "__main__":
    main()
