// Reading values off the lifetime plot: the nearest shown point to the mouse, found through the
// level-of-detail data, so that it costs the same at a million points per curve as at a hundred.

#include "views/plots/LifetimePlot.h"

#include "views/plots/NearestPoint.h"
#include "views/plots/PlotReadout.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <qcustomplot.h>
#include <QCheckBox>

namespace {

// The curves of a pixel's LodSeries.
constexpr int led_curve = 0;
// Index of the photodiode current in a pixel's LodSeries. In the normalised view, the LED graph
// draws this curve scaled, not curve 0.
constexpr int pd_curve = 1;

}  // namespace

void LifetimePlot::installReadout() {
    // The second callback reports the view: 1 when normalised, 0 for the currents.
    readout = new PlotReadout(
        graph_life, [this](QPointF pixel) { return readoutAt(pixel); },
        [this] { return normalised() ? 1 : 0; });
    // "Reset View" also takes away every pinned marker.
    connect(reset_btn, &QPushButton::clicked, readout, &PlotReadout::clearMarkers);
}

// Pixels run 1 to 8, each giving its LED curve and then its photodiode curve, and the references
// follow. readoutAt() settles ties in this order. Pixels without points add nothing.
QVector<LifetimePlot::SearchableSeries> LifetimePlot::searchableSeries() const {
    QVector<SearchableSeries> out;
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
        if (series.isEmpty()) continue;
        const QString name = curveName(n);
        if (normalised()) {
            // The LED graph carries the photodiode current in percent of its first value.
            const double scale = normalisation(n);
            // The scale is 100 / P0, so with P0 = 2e-6 A a current of 1.9e-6 A reads 95 %. A scale
            // of 0 means the pixel has no positive first current, and it is left out of the
            // search.
            if (led_curves[n]->visible() && scale > 0.0)
                out.append({&series, pd_curve, scale, led_curves[n], name, QStringLiteral("L/L0"),
                            QStringLiteral("%"), QStringLiteral("I PD")});
            // The photodiode graph is not searched in the normalised view.
            continue;
        }
        if (led_curves[n]->visible())
            out.append({&series, led_curve, 1.0, led_curves[n], name, QStringLiteral("I LED"),
                        QStringLiteral("A"), QString()});
        if (pd_curves[n]->visible())
            out.append({&series, pd_curve, 1.0, pd_curves[n], name, QStringLiteral("I PD"),
                        QStringLiteral("A"), QString()});
    }
    appendSearchableReferences(&out);
    return out;
}

std::optional<PlotReadout::Point> LifetimePlot::readoutAt(QPointF pixel) const {
    // The list is rebuilt on each call, so the search follows the current visibility and view.
    const QVector<SearchableSeries> searchable = searchableSeries();
    QVector<NearestPoint::SeriesCurve> curves;
    curves.reserve(searchable.size());
    for (const SearchableSeries& s : searchable)
        curves.append({s.series,
                       s.curve,
                       s.scale,
                       {PlotReadout::axisMap(s.graph->keyAxis()),
                        PlotReadout::axisMap(s.graph->valueAxis())}});
    const NearestPoint::Hit hit = NearestPoint::nearest(curves, pixel, PlotReadout::radius);
    if (!hit.found()) return std::nullopt;
    // hit.curve indexes `searchable`, because `curves` was built in the same order.
    const SearchableSeries& s = searchable[hit.curve];
    // The time in the unit the axis shows now.
    const QCPRange window = graph_life->xAxis->range();
    // Keys are in hours and are divided by the unit's length in hours. If the unit spans 24 hours,
    // a key of 36 h prints as 1.5.
    const DoubleYPlot::TimeUnit unit = DoubleYPlot::timeUnit(window.lower, window.upper);
    QStringList lines{
        s.name,
        QStringLiteral("t = %1 %2").arg(QString::number(hit.key / unit.hours, 'g', 5), unit.name)};
    // A percentage is printed plainly to five significant digits. Other values go through
    // quantity() for their unit prefix.
    if (s.unit == QLatin1String("%")) {
        lines << QStringLiteral("%1 = %2 %").arg(s.symbol, QString::number(hit.value, 'g', 5));
    } else {
        lines << PlotReadout::quantity(s.symbol, hit.value, s.unit);
    }
    // For L/L0, the unscaled stored photodiode current at the same index is shown beside it in
    // amperes.
    if (!s.raw_symbol.isEmpty())
        lines << PlotReadout::quantity(s.raw_symbol, s.series->curve(s.curve).at(hit.index),
                                       QStringLiteral("A"));
    return PlotReadout::Point{s.graph,   s.graph->keyAxis(), s.graph->valueAxis(),         hit.key,
                              hit.value, hit.index,          lines.join(QLatin1Char('\n'))};
}
