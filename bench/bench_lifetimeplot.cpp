// The lifetime plot at the length of a run of days: the time to append one sampling pass and
// redraw, and the peak memory against the raw data it holds.
//
//   bench_lifetimeplot                    both cases and the empty application, each in its own
//                                         process (peak memory is per process)
//   bench_lifetimeplot --case a|b|an|empty one of them, printing "key value" lines
//   bench_lifetimeplot --screenshot FILE [FROM TO]
//                                         four synthetic curves of 200 hours saved as PNG,
//                                         optionally zoomed to the hours FROM..TO
//
// (a) 8 pixels x 1,000,000 passes (16 curves), (b) 1 pixel x 10,000,000 passes (2 curves),
// (an) case (a) in the normalised view (8 L/L0 curves drawn from the photodiode data).
// Goals: median pass + redraw <= 16 ms; peak memory <= empty application + 1.2 x raw data,
// where the raw data are one 8-byte time per pixel point and one 8-byte current per curve point.

#include "views/plots/LifetimePlot.h"
#include "widgets/DoubleYPlot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int plot_width = 1000;
constexpr int plot_height = 600;
constexpr int timed_passes = 101;
constexpr double zoom_share = 0.012;

struct Case {
    const char* name;
    int pixels;
    qint64 passes;
    double interval_s;
    bool normalised;  // the "L/L0 (%)" view
};
constexpr Case cases[] = {
    {"a", 8, 1000000, 1.0, false},
    {"b", 1, 10000000, 0.1, false},
    {"an", 8, 1000000, 1.0, true},
};

qint64 peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A slow decay with measurement noise and a few steps, different for every pixel.
class Synth {
  public:
    explicit Synth(quint64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double noise() {  // uniform in [-1, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return double(state_ >> 11) / double(1ull << 52) - 1.0;
    }

  private:
    quint64 state_;
};

LifetimeBatch pass(int pixels, qint64 k, double interval_s, QVector<Synth>& synth) {
    LifetimeBatch batch;
    for (int p = 1; p <= pixels; ++p) {
        const double seconds = k * interval_s + 0.05 * (p - 1);
        const double hours = seconds / 3600.0;
        const double decay = std::exp(-hours / (150.0 + 40.0 * p));
        Synth& s = synth[p - 1];
        const double led = (0.6e-3 + 0.1e-3 * p) * decay * (1.0 + 0.002 * s.noise());
        const double pd = (0.8e-6 + 0.15e-6 * p) * decay * decay * (1.0 + 0.01 * s.noise());
        batch.insert(p, LifetimeSample{seconds, 4.0, led, pd});
    }
    return batch;
}

QList<int> pixelList(int pixels) {
    QList<int> list;
    for (int p = 1; p <= pixels; ++p) list << p;
    return list;
}

// Processor time of this thread: on a machine shared with builds the wall clock also counts
// the time other processes held the processor.
double threadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
}

void showPlot(LifetimePlot& plot) {
    plot.resize(plot_width, plot_height);
    plot.show();
    QApplication::processEvents();
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
}

int runEmpty() {
    LifetimePlot plot;
    showPlot(plot);
    plot.resetPlot(pixelList(8));
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    report("peak_kb", double(peakKilobytes()));
    return 0;
}

// Times `timed_passes` passes appended to a plot that already holds `c.passes` of them.
void timePasses(LifetimePlot& plot, const Case& c, qint64& k, QVector<Synth>& synth,
                const char* prefix) {
    QVector<double> append_ms, redraw_ms, total_ms, cpu_ms;
    QElapsedTimer clock;
    for (int i = 0; i < timed_passes; ++i, ++k) {
        const LifetimeBatch batch = pass(c.pixels, k, c.interval_s, synth);
        const double cpu0 = threadCpuMs();
        clock.start();
        plot.updatePlot(batch);
        const qint64 appended = clock.nsecsElapsed();
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        const qint64 redrawn = clock.nsecsElapsed();
        cpu_ms << threadCpuMs() - cpu0;
        append_ms << appended / 1e6;
        redraw_ms << (redrawn - appended) / 1e6;
        total_ms << redrawn / 1e6;
    }
    std::sort(total_ms.begin(), total_ms.end());
    std::printf("%s_append_median_ms %.4f\n", prefix, median(append_ms));
    std::printf("%s_redraw_median_ms %.3f\n", prefix, median(redraw_ms));
    std::printf("%s_pass_median_ms %.3f\n", prefix, median(total_ms));
    std::printf("%s_pass_p90_ms %.3f\n", prefix, total_ms[total_ms.size() * 9 / 10]);
    std::printf("%s_pass_cpu_median_ms %.3f\n", prefix, median(cpu_ms));
}

int runCase(const Case& c) {
    LifetimePlot plot;
    showPlot(plot);
    plot.resetPlot(pixelList(c.pixels));
    if (c.normalised) plot.setNormalised(true);
    QVector<Synth> synth;
    for (int p = 1; p <= c.pixels; ++p) synth << Synth(quint64(p));

    QElapsedTimer fill;
    fill.start();
    qint64 k = 0;
    for (; k < c.passes; ++k) plot.updatePlot(pass(c.pixels, k, c.interval_s, synth));
    report("fill_s", fill.elapsed() / 1e3);
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);

    // The whole run in view, as during a run with automatic ranging.
    timePasses(plot, c, k, synth, "full");
    // Zoomed by the user to the last 1.2 % of the run, with room for the passes still to come:
    // in (a) just under 16 points per pixel column, the most the curves are drawn from
    // unsummarised.
    const double end_h = (k - 1) * c.interval_s / 3600.0;
    const double ahead_h = 2.0 * timed_passes * c.interval_s / 3600.0;
    plot.graph_life->xAxis->setRange(end_h * (1.0 - zoom_share), end_h + ahead_h);
    timePasses(plot, c, k, synth, "zoom");

    int drawn = 0;
    for (QCPGraph* g : plot.led_curves) drawn += g->visible() ? g->data()->size() : 0;
    for (QCPGraph* g : plot.pd_curves) drawn += g->visible() ? g->data()->size() : 0;
    report("drawn_points", drawn);
    report("view_width_px", plot.graph_life->getViewBox()->width());
    report("raw_bytes", double(k) * c.pixels * (8 + 2 * 8));
    report("peak_kb", double(peakKilobytes()));
    return 0;
}

int screenshot(const QString& file, double from, double to) {
    LifetimePlot plot;
    const QList<int> pixels{1, 3, 6, 8};
    plot.resetPlot(pixels);
    QVector<Synth> synth;
    for (int p = 1; p <= 8; ++p) synth << Synth(quint64(p));
    for (qint64 k = 0; k < 200000; ++k) {
        LifetimeBatch all = pass(8, k, 3.6, synth);  // 200 hours
        LifetimeBatch chosen;
        for (int p : pixels) chosen.insert(p, all.value(p));
        plot.updatePlot(chosen);
    }
    showPlot(plot);
    if (from < to) plot.graph_life->xAxis->setRange(from, to);
    QApplication::processEvents();
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    return plot.grab().save(file) ? 0 : 1;
}

// Runs each case in a child process and prints one table.
int runAll(const QString& self) {
    auto run = [&self](const QString& name) {
        QProcess child;
        child.start(self, {QStringLiteral("--case"), name});
        child.waitForFinished(-1);
        QMap<QString, double> out;
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2) out.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
        }
        if (child.exitCode() != 0 || out.isEmpty())
            std::fprintf(stderr, "case %s failed: %s\n", qPrintable(name),
                         child.readAllStandardError().constData());
        return out;
    };
    const QMap<QString, double> empty = run(QStringLiteral("empty"));
    const double base_mb = empty.value("peak_kb") / 1024.0;
    std::printf("empty application: peak %.1f MB\n\n", base_mb);
    std::printf("%-26s %6s %7s %7s %7s %7s %7s %7s %7s %7s %7s %6s\n", "case", "fill s", "append",
                "redraw", "pass", "p90", "cpu", "zoomed", "z.cpu", "raw MB", "peak MB", "ratio");
    bool ok = true;
    for (const Case& c : cases) {
        const QMap<QString, double> r = run(QString::fromLatin1(c.name));
        const double raw_mb = r.value("raw_bytes") / 1048576.0;
        const double peak_mb = r.value("peak_kb") / 1024.0;
        const double ratio = (peak_mb - base_mb) / raw_mb;
        const QString label = QStringLiteral("(%1) %2 px x %3 passes")
                                  .arg(QLatin1String(c.name))
                                  .arg(c.pixels)
                                  .arg(c.passes);
        std::printf("%-26s %6.1f %7.4f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.1f %7.1f %6.3f\n",
                    qPrintable(label), r.value("fill_s"), r.value("full_append_median_ms"),
                    r.value("full_redraw_median_ms"), r.value("full_pass_median_ms"),
                    r.value("full_pass_p90_ms"), r.value("full_pass_cpu_median_ms"),
                    r.value("zoom_pass_median_ms"), r.value("zoom_pass_cpu_median_ms"), raw_mb,
                    peak_mb, ratio);
        ok = ok && r.value("full_pass_median_ms") <= 16.0 &&
             r.value("zoom_pass_median_ms") <= 16.0 && ratio <= 1.2;
    }
    std::printf(
        "\ntimes in ms, medians of %d passes on a %dx%d widget: append, redraw and pass (append +\n"
        "redraw) by the wall clock with the whole run in view, cpu = processor time of a pass,\n"
        "zoomed, z.cpu = the same with the last 1.2 %% of the run in view; ratio = (peak -\n"
        "empty) / raw\n",
        timed_passes, plot_width, plot_height);
    std::printf("goals: pass + redraw <= 16 ms, ratio <= 1.2: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--case"));
    if (at > 0 && at + 1 < args.size()) {
        const QString name = args[at + 1];
        if (name == QLatin1String("empty")) return runEmpty();
        for (const Case& c : cases)
            if (name == QLatin1String(c.name)) return runCase(c);
        std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
        return 2;
    }
    const int shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot > 0 && shot + 1 < args.size()) {
        const bool zoomed = shot + 3 < args.size();
        return screenshot(args[shot + 1], zoomed ? args[shot + 2].toDouble() : 0.0,
                          zoomed ? args[shot + 3].toDouble() : 0.0);
    }
    return runAll(app.applicationFilePath());
}
