// What the lifetime plot hands over for export: its view's name and the points it shows.

#include "views/plots/LifetimePlot.h"

#include "widgets/DoubleYPlot.h"
#include "widgets/PlotExportMenu.h"

#include <QCheckBox>

namespace {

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
    // What is on screen is what the readout searches: the run's pixels, then the references.
    for (const SearchableSeries& s : searchableSeries()) {
        const QString title = s.symbol == QLatin1String("I LED") ? QStringLiteral("LED Current (A)")
                              : s.symbol == QLatin1String("I PD")
                                  ? QStringLiteral("Photodiode Current (A)")
                                  : QStringLiteral("L/L0 (%)");
        out << visiblePoints(*s.series, s.curve, s.scale, window, s.graph->valueAxis()->range(),
                             s.name, time, title);
    }
    return out;
}
