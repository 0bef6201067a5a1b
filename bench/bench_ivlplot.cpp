// The I-V-L plot's live modes: the time to take one new point (the grown record of the pixel)
// and redraw, per mode, at 8 pixels x 400 points; and screenshots of the modes.
//
//   bench_ivlplot                           redraw time per point in each mode, linear and log
//                                           (wall clock and this thread's processor time)
//   bench_ivlplot --final PREFIX            the last frame of each mode, linear and log, saved
//                                           as PREFIX-<mode>-<lin|log>.png (compare builds)
//   bench_ivlplot --shots PREFIX FILE AREA K DARK
//                                           the sweep of a saved "IV Data" file in the three
//                                           modes with log axes, saved as PREFIX-<mode>.png

#include "analysis/IVDataReader.h"
#include "views/plots/IVLPlot.h"
#include "widgets/DoubleYPlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

PixelRecord recordOf(const Photometry::Sweep& s, int n) {
    PixelRecord r;
    for (int k = 0; k < n; ++k) r.append({s.voltage[k], s.led_current[k], s.pd_current[k]});
    return r;
}

// A diode-like sweep 0..8 V in 400 points.
Photometry::Sweep synthetic(int pixel) {
    Photometry::Sweep s;
    for (int k = 0; k < 400; ++k) {
        const double v = 8.0 * k / 399;
        const double i =
            1e-17 * (1 + 0.1 * pixel) * std::expm1(v / 0.1034) / (1 + 1e-2 * v) + v / 1e8;
        s.voltage << v;
        s.led_current << std::min(i, 0.05);
        s.pd_current << 5e-11 + 0.01 * std::min(i, 0.05);
    }
    return s;
}

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// What the event loop does after a point: the plot's queued redraw, then the paint of the
// window from the plot's buffers (the update request the redraw posted).
void settle(IVLPlot&) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

struct Times {
    double wall, cpu;
};

Times runMode(IVLPlot& plot, int mode, bool log) {
    plot.mode_box->setCurrentIndex(mode);
    plot.log_left_check->setChecked(log);
    if (plot.log_right_check->isVisible()) plot.log_right_check->setChecked(log);
    QList<int> pixels{1, 2, 3, 4, 5, 6, 7, 8};
    plot.resetPlot(pixels);
    settle(plot);
    QVector<double> times, cpu;
    for (int p : pixels) {
        plot.addCurve(QString::number(p));
        const Photometry::Sweep s = synthetic(p);
        PixelRecord r;
        for (int k = 0; k < 400; ++k) {
            r.append({s.voltage[k], s.led_current[k], s.pd_current[k]});
            QElapsedTimer t;
            t.start();
            const double c = threadMs();
            plot.updatePlot(r);
            settle(plot);
            cpu << threadMs() - c;
            times << t.nsecsElapsed() / 1e6;
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    IVLPlot plot;
    plot.resize(1000, 650);
    plot.show();
    QCoreApplication::processEvents();
    const QStringList args = app.arguments();
    if (args.size() >= 7 && args[1] == QLatin1String("--shots")) {
        const IVDataReader::Result data = IVDataReader::read(args[3]);
        if (!data.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(IVDataReader::message(args[3], data)));
            return 1;
        }
        plot.setPhotometry(args[4].toDouble(), {args[5].toDouble(), args[6].toDouble()});
        const char* names[] = {"currents", "jvl", "efficiency"};
        for (int mode = 0; mode < 3; ++mode) {
            plot.mode_box->setCurrentIndex(mode);
            plot.log_left_check->setChecked(true);
            if (mode == 0) plot.log_right_check->setChecked(true);
            QList<int> pixels;
            for (const auto& p : data.pixels) pixels << p.first;
            plot.resetPlot(pixels);
            for (const auto& p : data.pixels) {
                plot.addCurve(QString::number(p.first));
                plot.updatePlot(recordOf(p.second, p.second.size()));
            }
            plot.graph_iv->replot();
            QCoreApplication::processEvents();
            plot.grab().save(QStringLiteral("%1-%2.png").arg(args[2], names[mode]));
        }
        return 0;
    }
    const bool final_frames = args.size() >= 3 && args[1] == QLatin1String("--final");
    const char* names[] = {"currents", "jvl", "efficiency"};
    for (int mode = 0; mode < 3; ++mode)
        for (bool log : {false, true}) {
            plot.setPhotometry(0.1, {6e7, 5e-11});
            const Times t = runMode(plot, mode, log);
            if (final_frames) {
                // The frame at rest: once the points pause the axes fit the data again.
                QElapsedTimer rest;
                rest.start();
                while (rest.elapsed() < 600)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                plot.graph_iv->grab().save(
                    QStringLiteral("%1-%2-%3.png").arg(args[2], names[mode], log ? "log" : "lin"));
                continue;
            }
            std::printf(
                "mode %d log %d: median %.3f ms per point (8 pixels x 400 points), "
                "processor %.3f ms\n",
                mode, int(log), t.wall, t.cpu);
        }
    return 0;
}
