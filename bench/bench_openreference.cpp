// Opening a lifetime pixel file of a run of weeks as a reference: 10,000,000 rows written into a
// temporary folder as the tab writes them, then read as "File → Open Data…" reads it (the
// streaming reader, the level-of-detail series and the lifetime figures), and drawn once.
//
//   bench_openreference [ROWS]     default 10000000; prints "key value" lines
//
// Peak memory is the process's high-water mark over the open alone (reset before it), against
// the raw data kept: three 8-byte numbers per row (hours, LED and photodiode current).

#include "analysis/LifetimePixelFile.h"
#include "presenters/ReferenceLoader.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/DoubleYPlot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

qint64 statusKilobytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// CPU time of this thread: the machine may be shared, wall time then says little.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Rows in the writers' number form, one pass every 6 s with a slow noisy decay.
bool writeFile(const QString& path, qint64 rows) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray text = "Time (s),V (V),I LED (A),I PD (A)\r\n";
    char cell[64];
    auto put = [&](double v) {
        const auto r = std::to_chars(cell, cell + sizeof cell, v);
        text.append(cell, int(r.ptr - cell));
    };
    quint32 noise = 12345;
    for (qint64 j = 0; j < rows; ++j) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (noise >> 8) / double(1 << 24) - 0.5;
        const double t = j * 6.0 + 0.25;
        put(t);
        text += ",5.0,";
        put(0.0125 * (1.0 + 1e-3 * n));
        text += ',';
        put(2.5e-6 * std::exp(-std::pow(t / 3600.0 / 2000.0, 0.7)) * (1.0 + 2e-3 * n));
        text += "\r\n";
        if (text.size() > (1 << 22)) {
            f.write(text);
            text.clear();
        }
    }
    f.write(text);
    return f.error() == QFile::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10000000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Bench Pixel 1.csv"));
    QElapsedTimer clock;
    clock.start();
    if (!writeFile(path, rows)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("rows %lld\nfile_mb %.1f\nwrite_s %.2f\n", rows, QFile(path).size() / 1e6,
                clock.elapsed() / 1000.0);

    const qint64 before_kb = statusKilobytes("VmRSS:");
    resetPeak();
    ReferenceLoader::Progress progress;
    progress.total = ReferenceLoader::totalBytes({path});
    clock.restart();
    double cpu0 = threadSeconds();
    ReferenceLoader::Outcome out = ReferenceLoader::load({path}, &progress);
    const double open_s = clock.elapsed() / 1000.0;
    const double open_cpu_s = threadSeconds() - cpu0;
    if (out.lifetime.size() != 1) {
        std::fprintf(stderr, "not opened: %s\n",
                     out.errors.isEmpty() ? "?" : qPrintable(out.errors.first().text));
        return 1;
    }
    const qint64 peak_kb = statusKilobytes("VmHWM:");
    const double raw_mb = rows * 3 * 8 / 1e6;
    std::printf("open_s %.2f\nopen_cpu_s %.2f\nrows_per_s %.3g\n", open_s, open_cpu_s,
                rows / open_s);
    std::printf("rss_before_mb %.1f\npeak_mb %.1f\npeak_over_before_mb %.1f\nraw_mb %.1f\n",
                before_kb / 1e3, peak_kb / 1e3, (peak_kb - before_kb) / 1e3, raw_mb);

    // The parts of the open, each alone: the reader keeping nothing, and the series alone.
    clock.restart();
    cpu0 = threadSeconds();
    qint64 parsed = 0;
    LifetimePixelFile::readRows(path, [&](const LifetimePixelFile::Row&) { ++parsed; });
    std::printf("parse_only_s %.2f\nparse_only_cpu_s %.2f\n", clock.elapsed() / 1000.0,
                threadSeconds() - cpu0);
    {
        LodSeries series(2);
        clock.restart();
        cpu0 = threadSeconds();
        for (qint64 j = 0; j < rows; ++j) series.append(j * 1e-3, {0.0125, 1e-6 * double(j % 97)});
        std::printf("series_only_s %.2f\nseries_only_cpu_s %.2f\n", clock.elapsed() / 1000.0,
                    threadSeconds() - cpu0);
    }

    // The first draw of the reference at the plot's width, as the tab shows it.
    LifetimePlot plot;
    plot.resize(1000, 600);
    plot.show();
    QApplication::processEvents();
    clock.restart();
    plot.addReference(path, 1, out.lifetime.first().series);
    plot.graph_life->replot();
    std::printf("first_draw_ms %.1f\n", clock.nsecsElapsed() / 1e6);
    clock.restart();
    plot.setNormalised(true);
    plot.graph_life->replot();
    std::printf("normalised_draw_ms %.1f\n", clock.nsecsElapsed() / 1e6);
    return 0;
}
