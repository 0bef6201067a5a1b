// Reading values off the lifetime plot at the length of a run of days: 8 pixels x 1,000,000
// passes (16 curves of a million points).
//
//   bench_readout                   the timings, "key value" lines
//   bench_readout --screenshot DIR  both plots with a hover label and two pinned markers, saved
//                                   as DIR/i26b-ivl.png and DIR/i26b-lifetime.png
//
// Timed: the nearest-point search alone (what each mouse move costs before anything is drawn),
// with the whole run in view and zoomed to its last 1.2 %, for cursors on a curve and anywhere
// in the view; a hover as the plot handles it (search, label, redraw of the label's layer);
// and the full redraw with the readout's layer buffered against the same redraw with that
// layer drawn with the curves, which is what a buffer of its own costs every pass.
// Goal: a lookup well under a millisecond, so that following the mouse never stutters.

#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "views/plots/LodSeries.h"
#include "views/plots/NearestPoint.h"
#include "views/plots/PlotReadout.h"
#include "widgets/DoubleYPlot.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int plot_width = 1000;
constexpr int plot_height = 600;
constexpr int pixels = 8;
constexpr qint64 passes = 1000000;
constexpr double zoom_share = 0.012;

// The decaying, noisy currents of bench_lifetimeplot: a smooth decay per pixel with noise.
double noise(quint64& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return double(state >> 11) / double(1ull << 52) - 1.0;
}

LifetimeBatch pass(qint64 k, double interval_s, QVector<quint64>& state, int count = pixels) {
    LifetimeBatch batch;
    for (int p = 1; p <= count; ++p) {
        const double seconds = k * interval_s + 0.05 * (p - 1);
        const double decay = std::exp(-seconds / 3600.0 / (150.0 + 40.0 * p));
        const double led = (0.6e-3 + 0.1e-3 * p) * decay * (1.0 + 0.002 * noise(state[p - 1]));
        const double pd =
            (0.8e-6 + 0.15e-6 * p) * decay * decay * (1.0 + 0.01 * noise(state[p - 1]));
        batch.insert(p, LifetimeSample{seconds, 4.0, led, pd});
    }
    return batch;
}

double threadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void reportSpread(const char* key, QVector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s_median %.2f\n%s_p99 %.2f\n%s_max %.2f\n", key, v[v.size() / 2], key,
                v[v.size() * 99 / 100], key, v.last());
}

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void click(QWidget* w, QPointF at) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void hover(QWidget* w, QPointF at) {
    mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// The run's own series, filled with the same passes as the plot, for timing the search alone.
struct Run {
    std::vector<LodSeries> series;
    Run() {
        for (int p = 0; p < pixels; ++p) series.emplace_back(2);
    }
    void add(const LifetimeBatch& batch) {
        for (const auto& [p, s] : batch.entries())
            series[size_t(p - 1)].append(s.time.value() / 3600.0,
                                         {s.led_current.value(), s.pd_current.value()});
    }
};

// Cursors on a random point of a random curve (a few pixels beside it) and anywhere in the view.
QVector<QPointF> cursors(const QVector<NearestPoint::SeriesCurve>& curves, QRect view, bool onCurve,
                         std::mt19937& rng) {
    QVector<QPointF> out;
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::uniform_real_distribution<double> x(view.left(), view.right()),
        y(view.top(), view.bottom());
    while (out.size() < 400) {
        if (!onCurve) {
            out << QPointF(x(rng), y(rng));
            continue;
        }
        const NearestPoint::SeriesCurve& c = curves[int(rng() % unsigned(curves.size()))];
        const auto [first, last] =
            c.series->indexRange(c.map.x.coordRange(view.left(), view.right()).first,
                                 c.map.x.coordRange(view.left(), view.right()).second);
        if (last <= first) continue;
        const qsizetype i = first + qsizetype(rng() % quint64(last - first));
        const QPointF p(c.map.x.toPixel(c.series->time(i)),
                        c.map.y.toPixel(c.series->curve(c.curve).at(i)));
        if (view.contains(p.toPoint())) out << p + QPointF(jitter(rng), jitter(rng));
    }
    return out;
}

void timeSearch(LifetimePlot& plot, const Run& run, const char* prefix) {
    QVector<NearestPoint::SeriesCurve> curves;
    for (int p = 1; p <= pixels; ++p) {
        for (int c = 0; c < 2; ++c) {
            QCPGraph* g = c == 0 ? plot.led_curves[p] : plot.pd_curves[p];
            curves.append(
                {&run.series[size_t(p - 1)],
                 c,
                 1.0,
                 {PlotReadout::axisMap(g->keyAxis()), PlotReadout::axisMap(g->valueAxis())}});
        }
    }
    const QRect view = plot.graph_life->axisRect()->rect();
    std::mt19937 rng(7u);
    for (bool onCurve : {true, false}) {
        QVector<double> wall, cpu, points;
        int hits = 0;
        QElapsedTimer clock;
        for (const QPointF& at : cursors(curves, view, onCurve, rng)) {
            NearestPoint::Stats stats;
            const double cpu0 = threadCpuUs();
            clock.start();
            const NearestPoint::Hit hit =
                NearestPoint::nearest(curves, at, PlotReadout::radius, &stats);
            wall << clock.nsecsElapsed() / 1e3;
            cpu << threadCpuUs() - cpu0;
            points << double(stats.points);
            hits += hit.found() ? 1 : 0;
        }
        const QByteArray key = QByteArray(prefix) + (onCurve ? "_on_curve" : "_anywhere");
        reportSpread((key + "_lookup_us").constData(), wall);
        reportSpread((key + "_lookup_cpu_us").constData(), cpu);
        reportSpread((key + "_points_looked_at").constData(), points);
        std::printf("%s_hits %d of %d\n", key.constData(), hits, int(wall.size()));
    }
    // The whole hover as the plot does it: search, label, and the label layer's redraw.
    QVector<double> hover_us;
    QElapsedTimer clock;
    std::uniform_real_distribution<double> x(view.left(), view.right()),
        y(view.top(), view.bottom());
    for (int k = 0; k < 200; ++k) {
        const QPointF at(x(rng), y(rng));
        clock.start();
        plot.readout->hoverAt(at);
        hover_us << clock.nsecsElapsed() / 1e3;
    }
    reportSpread((QByteArray(prefix) + "_hover_us").constData(), hover_us);
}

void timeReplot(LifetimePlot& plot) {
    QCPLayer* layer = plot.graph_life->layer(QStringLiteral("readout"));
    for (auto mode : {QCPLayer::lmBuffered, QCPLayer::lmLogical}) {
        layer->setMode(mode);
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QVector<double> ms;
        QElapsedTimer clock;
        for (int k = 0; k < 41; ++k) {
            clock.start();
            plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
            ms << clock.nsecsElapsed() / 1e6;
        }
        reportSpread(mode == QCPLayer::lmBuffered ? "replot_layer_buffered_ms"
                                                  : "replot_layer_with_curves_ms",
                     ms);
    }
    layer->setMode(QCPLayer::lmBuffered);
}

int timings() {
    LifetimePlot plot;
    plot.resize(plot_width, plot_height);
    plot.show();
    QApplication::processEvents();
    QList<int> list;
    for (int p = 1; p <= pixels; ++p) list << p;
    plot.resetPlot(list);
    Run run;
    QVector<quint64> state;
    for (int p = 1; p <= pixels; ++p) state << quint64(p) * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 k = 0; k < passes; ++k) {
        const LifetimeBatch batch = pass(k, 1.0, state);
        plot.updatePlot(batch);
        run.add(batch);
    }
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    std::printf("curves %d\npoints_per_curve %lld\n", 2 * pixels, passes);

    timeSearch(plot, run, "full");
    timeReplot(plot);
    const double end_h = (passes - 1) / 3600.0;
    plot.graph_life->xAxis->setRange(end_h * (1.0 - zoom_share), end_h * 1.001);
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    timeSearch(plot, run, "zoom");
    return 0;
}

PixelRecord oledSweep(int pixel) {
    // A diode with a series resistance and an efficiency that rolls off: believable J-V-L.
    PixelRecord r;
    for (int k = 0; k <= 40; ++k) {
        const double v = 0.15 * k;
        const double i = 1e-9 * (std::exp(v / (0.25 + 0.01 * pixel)) - 1.0);
        const double led = std::min(i, 2e-3 + 1e-3 * (v - 4.5) * (v > 4.5));
        const double pd = 1e-11 + led * 1.5e-4 / (1.0 + led / 2e-3) * (1.0 - 0.05 * pixel);
        r.append(Reading{v, led, pd});
    }
    return r;
}

int screenshots(const QString& dir) {
    QDir().mkpath(dir);
    {
        IVLPlot plot;
        plot.resize(1200, 760);
        plot.show();
        plot.setPhotometry(0.04, Photometry::Calibration{2.0e9, 1.0e-11});
        plot.resetPlot({1, 2, 3, 4});
        for (int p = 1; p <= 4; ++p) {
            plot.addCurve(QString::number(p));
            plot.updatePlot(oledSweep(p));
        }
        plot.mode_box->setCurrentIndex(1);  // J-V-L
        plot.log_left_check->setChecked(true);
        plot.graph_iv->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
        auto at = [&](int curve, int index, bool right) {
            QCPCurve* c = right ? plot.pd_curves[curve] : plot.led_curves[curve];
            auto it = c->data()->constBegin() + index;
            return QPointF(c->keyAxis()->coordToPixel(it->key),
                           c->valueAxis()->coordToPixel(it->value));
        };
        const QPointF first = at(0, plot.led_curves[0]->dataCount() - 8, false);
        const QPointF second = at(2, plot.pd_curves[2]->dataCount() - 5, true);
        click(plot.graph_iv, first);
        click(plot.graph_iv, second);
        hover(plot.graph_iv, at(3, plot.led_curves[3]->dataCount() - 20, false) + QPointF(2, 2));
        plot.graph_iv->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
        std::printf("ivl hover: %s\n", qPrintable(plot.readout->hoverText().replace('\n', " | ")));
        if (!plot.grab().save(dir + "/i26b-ivl.png")) return 1;
    }
    {
        LifetimePlot plot;
        plot.resize(1200, 760);
        plot.show();
        plot.resetPlot({1, 3, 6, 8});
        QVector<quint64> state;
        for (int p = 1; p <= 8; ++p) state << quint64(p) * 0x9E3779B97F4A7C15ull + 1;
        for (qint64 k = 0; k < 200000; ++k) {  // 200 hours
            const LifetimeBatch all = pass(k, 3.6, state);
            LifetimeBatch chosen;
            for (int p : {1, 3, 6, 8}) chosen.insert(p, all.value(p));
            plot.updatePlot(chosen);
        }
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
        auto on = [&](QCPGraph* g, double hours) {
            // The drawn curve's point nearest that time: where a user would click.
            auto it = g->data()->findBegin(hours);
            return QPointF(g->keyAxis()->coordToPixel(it->key),
                           g->valueAxis()->coordToPixel(it->value));
        };
        click(plot.graph_life, on(plot.led_curves[1], 40.0));
        click(plot.graph_life, on(plot.pd_curves[6], 120.0));
        hover(plot.graph_life, on(plot.led_curves[8], 170.0));
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
        std::printf("lifetime hover: %s\nlifetime markers: %d\n",
                    qPrintable(plot.readout->hoverText().replace('\n', " | ")),
                    plot.readout->markerCount());
        if (!plot.grab().save(dir + "/i26b-lifetime.png")) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shot = int(args.indexOf(QStringLiteral("--screenshot")));
    if (shot > 0 && shot + 1 < args.size()) return screenshots(args[shot + 1]);
    return timings();
}
