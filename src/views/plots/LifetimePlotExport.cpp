// What the lifetime plot hands over for export: its view's name and the points it shows.

#include "views/plots/LifetimePlot.h"

#include "widgets/DoubleYPlot.h"
#include "widgets/PlotExportMenu.h"

#include <QCheckBox>

namespace {

constexpr int led_curve = 0;
constexpr int pd_curve = 1;

// The stored points of curve `c` of `series` inside the time window and the value window,
// each value multiplied by `scale` first. The graphs draw only a level-of-detail selection of
// these; the stored points are the measured ones.
PlotExport::Curve visiblePoints(const LodSeries& series, int c, double scale, const QCPRange& time,
                                const QCPRange& values, const QString& name, const QString& x_label,
                                const QString& y_label) {
    PlotExport::Curve out{name, x_label, y_label, {}, {}};
    const auto [first, last] = series.indexRange(time.lower, time.upper);
    const LodCurve& curve = series.curve(c);
    for (qsizetype i = first; i < last; ++i) {
        const double t = series.time(i);
        const double v = curve.at(i) * scale;
        if (!(t >= time.lower && t <= time.upper)) continue;
        if (!(v >= values.lower && v <= values.upper)) continue;
        out.x << t;
        out.y << v;
    }
    return out;
}

}  // namespace

void LifetimePlot::buildExportMenu() {
    export_menu = new PlotExportMenu(graph_life);
    connect(export_menu->save_image_action, &QAction::triggered, this,
            &LifetimePlot::save_image_signal);
    connect(export_menu->copy_image_action, &QAction::triggered, this,
            &LifetimePlot::copy_image_signal);
    connect(export_menu->copy_data_action, &QAction::triggered, this,
            &LifetimePlot::copy_data_signal);
}

QString LifetimePlot::modeName() const {
    // "L/L0" cannot stand in a file name.
    return normalised() ? QStringLiteral("L-L0") : QStringLiteral("Lifetime");
}

QVector<PlotExport::Curve> LifetimePlot::shownCurves() const {
    const QString time = QStringLiteral("Elapsed Time (Hours)");
    const QCPRange window = graph_life->xAxis->range();
    QVector<PlotExport::Curve> out;
    for (int n : pixel_list) {
        if (n < 1 || n > max_pixel) continue;
        const LodSeries& series = series_[size_t(n - 1)];
        const QString name = QStringLiteral("Pixel %1").arg(n);
        if (normalised()) {
            const double scale = normalisation(n);
            if (led_curves[n]->visible() && scale > 0.0)
                out << visiblePoints(series, pd_curve, scale, window, norm_axis->range(), name,
                                     time, QStringLiteral("L/L0 (%)"));
            continue;
        }
        if (led_curves[n]->visible())
            out << visiblePoints(series, led_curve, 1.0, window, graph_life->yAxis->range(), name,
                                 time, QStringLiteral("LED Current (A)"));
        if (pd_curves[n]->visible())
            out << visiblePoints(series, pd_curve, 1.0, window, graph_life->right_axis->range(),
                                 name, time, QStringLiteral("Photodiode Current (A)"));
    }
    return out;
}
