#!/usr/bin/python3
"""Start-up of a two-tab measurement window as a user would build it with PyQt5 and
pyqtgraph: a menu bar, an I-V-L tab and a lifetime tab, each a settings panel beside a plot
with two y axes, and a status bar. Prints, at the first paint of the window, the milliseconds
since the process started (the kernel's start time, as lumivar prints it), the processor time
and the peak resident memory, then quits.

    startup.py
"""
import os
import time


def since_process_start():
    with open("/proc/self/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = float(fields[19])
    return time.clock_gettime(time.CLOCK_BOOTTIME) * 1000.0 - ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def peak_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


# The imports are part of what a start costs. PyQt5 first: pyqtgraph then takes this binding.
from PyQt5 import QtCore, QtWidgets  # noqa: E402
import pyqtgraph as pg  # noqa: E402


def panel(fields):
    box = QtWidgets.QGroupBox("Settings")
    form = QtWidgets.QFormLayout(box)
    for name, value in fields:
        spin = QtWidgets.QDoubleSpinBox()
        spin.setRange(-100, 100)
        spin.setValue(value)
        form.addRow(name, spin)
    form.addRow(QtWidgets.QPushButton("Start"))
    return box


def plot(left, right):
    widget = pg.PlotWidget(background="w")
    item = widget.getPlotItem()
    item.setLabel("left", left)
    item.showAxis("right")
    item.setLabel("right", right)
    other = pg.ViewBox()
    item.scene().addItem(other)
    item.getAxis("right").linkToView(other)
    other.setXLink(item)
    item.vb.sigResized.connect(lambda: other.setGeometry(item.vb.sceneBoundingRect()))
    item.addLegend()
    return widget


def tab(fields, left, right):
    page = QtWidgets.QWidget()
    row = QtWidgets.QHBoxLayout(page)
    row.addWidget(panel(fields))
    row.addWidget(plot(left, right), 1)
    return page


class Window(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.setWindowTitle("Two-tab window")
        for title in ("File", "Settings", "Help"):
            menu = self.menuBar().addMenu(title)
            menu.addAction("Open...")
            menu.addAction("Quit")
        tabs = QtWidgets.QTabWidget()
        tabs.addTab(tab([("Start (V)", 0), ("End (V)", 8), ("Step (V)", 0.1)],
                        "LED current (A)", "Photodiode current (A)"), "I-V-L")
        tabs.addTab(tab([("Hold (V)", 5), ("Interval (s)", 10), ("Duration (h)", 100)],
                        "Photodiode current (A)", "LED current (A)"), "Lifetime")
        self.setCentralWidget(tabs)
        self.statusBar().showMessage("Ready")
        self.resize(1280, 800)


class FirstPaint(QtCore.QObject):
    def __init__(self, window):
        super().__init__()
        self.window = window
        self.done = False

    def eventFilter(self, watched, event):
        if (not self.done and event.type() == QtCore.QEvent.Paint
                and isinstance(watched, QtWidgets.QWidget) and watched.window() is self.window):
            self.done = True
            cpu = time.process_time() * 1000.0
            print("window shown: %.1f ms after process start, processor %.1f ms, peak %d KiB"
                  % (since_process_start(), cpu, peak_kib()), flush=True)
            QtCore.QTimer.singleShot(0, QtWidgets.QApplication.quit)
        return False


def main():
    app = QtWidgets.QApplication([])
    window = Window()
    probe = FirstPaint(window)
    app.installEventFilter(probe)
    window.show()
    app.exec_()


if __name__ == "__main__":
    main()
