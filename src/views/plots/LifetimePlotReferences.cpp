// Earlier lifetime runs opened from their pixel files, drawn beside the run's own curves from
// their own level-of-detail data.

#include "views/plots/LifetimePlot.h"

#include "views/plots/ColumnGraph.h"
#include "views/plots/ReferenceStyle.h"
#include "widgets/DoubleYPlot.h"

#include <QCheckBox>

namespace {

// The curves of a reference's LodSeries, as in the run's.
constexpr int led_curve = 0;
// Index of the photodiode current, which the normalised view scales into L/L0.
constexpr int pd_curve = 1;

// Reference curves share one layer, created on first use and reused afterwards. It sits below
// "main", so the references draw under the run's own curves.
QCPLayer* referenceLayer(QCustomPlot* plot) {
    const QString name = QString::fromLatin1(ReferenceStyle::layerName());
    if (QCPLayer* layer = plot->layer(name)) return layer;
    plot->addLayer(name, plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    return plot->layer(name);
}

// 100 / P0 of a series; 0 when its first photodiode current is not positive.
double normalisationOf(const LodSeries& series) {
    const LodCurve& pd = series.curve(pd_curve);
    // An empty curve, or a first value that is zero, negative or NaN, gives 0. Callers treat 0 as
    // "no L/L0 for this series". A first current of 4e-6 A gives 2.5e7.
    if (pd.size() == 0 || !(pd.at(0) > 0.0)) return 0.0;
    return 100.0 / pd.at(0);
}

// The points are copied with y multiplied by `scale`. They are set as already sorted because
// drawPoints() returns them in time order.
void fill(QCPGraph* graph, const QVector<QPointF>& drawn, double scale) {
    QVector<QCPGraphData> points;
    points.reserve(drawn.size());
    for (const QPointF& p : drawn) points.append(QCPGraphData(p.x(), p.y() * scale));
    graph->data()->set(points, true);
}

}  // namespace

void LifetimePlot::addReference(const QString& path, int pixel,
                                std::shared_ptr<const LodSeries> series) {
    // Opening the same path again drops its earlier curves first, so a file never appears twice.
    removeReferences(path);
    Reference ref;
    ref.path = path;
    ref.pixel = pixel;
    ref.name = ReferenceStyle::name(path, pixel);
    ref.series = std::move(series);
    // Any positive pixel number is folded into 1 to 8, so pixel 10 takes pixel 2's tint. A pixel
    // of 0 or less gets grey.
    const QColor colour = pixel > 0 ? ReferenceStyle::tint(pixelColour((pixel - 1) % max_pixel + 1))
                                    : ReferenceStyle::grey();
    QCPLayer* layer = referenceLayer(graph_life);
    // The solid LED curve goes on the left axis and the dashed photodiode curve on the right, as
    // with the run's curves.
    ref.led = new ColumnGraph(graph_life->xAxis, graph_life->yAxis);
    ref.led->setPen(QPen(colour, ReferenceStyle::pen_width, Qt::SolidLine));
    ref.pd = new ColumnGraph(graph_life->xAxis, graph_life->right_axis);
    ref.pd->setPen(QPen(colour, ReferenceStyle::pen_width, Qt::DashLine));
    // Both graphs carry the same name, but showReferencesInLegend() lists only the LED one.
    for (QCPGraph* graph : {ref.led, ref.pd}) {
        graph->setName(ref.name);
        graph->setLayer(layer);
    }
    references_ << ref;
    // The graphs hold no points here; scheduleRedraw() fills them through refreshReferences().
    showReferencesInLegend();
    it_legend->setVisible(true);
    applyReferenceVisibility();
    scheduleRedraw();
}

void LifetimePlot::clearReferences() {
    // An empty path matches every reference.
    removeReferences(QString());
    scheduleRedraw();
}

void LifetimePlot::removeReferences(const QString& path) {
    // Walking backwards keeps removeAt() from shifting the entries not yet visited.
    for (int k = references_.size() - 1; k >= 0; --k) {
        if (!path.isEmpty() && references_[k].path != path) continue;
        graph_life->removePlottable(references_[k].led);  // with its legend entry
        graph_life->removePlottable(references_[k].pd);
        references_.removeAt(k);
    }
    // The legend is hidden only when no entry is left, counting the run's own entries.
    it_legend->setVisible(it_legend->itemCount() > 0);
}

void LifetimePlot::showReferencesInLegend() {
    for (const Reference& ref : references_) {
        // Removing and adding again moves each entry to the end, so the references follow the
        // run's entries in the order opened.
        ref.led->removeFromLegend(it_legend);
        ref.led->addToLegend(it_legend);
    }
}

void LifetimePlot::applyReferenceVisibility() {
    const bool norm = normalised();
    for (const Reference& ref : references_) {
        // In the normalised view the LED graph moves to the L/L0 axis and is shown only with a
        // positive first photodiode current. The photodiode graph is hidden there.
        ref.led->setValueAxis(norm ? norm_axis : graph_life->yAxis);
        ref.led->setVisible(norm ? normalisationOf(*ref.series) > 0.0 : toggle_led->isChecked());
        ref.pd->setVisible(!norm && toggle_pd->isChecked());
    }
}

void LifetimePlot::includeReferences(std::optional<LodCurve::Extent>& time,
                                     std::optional<LodCurve::Extent>& led,
                                     std::optional<LodCurve::Extent>& pd) const {
    for (const Reference& ref : references_) {
        const bool led_shown = ref.led->visible();
        const bool pd_shown = ref.pd->visible();
        // Only references with a shown curve widen the time range.
        if (led_shown || pd_shown) time = LodCurve::unite(time, ref.series->timeExtent());
        if (led_shown) led = LodCurve::unite(led, ref.series->curve(led_curve).extent());
        if (pd_shown) pd = LodCurve::unite(pd, ref.series->curve(pd_curve).extent());
    }
}

void LifetimePlot::includeNormalisedReferences(std::optional<LodCurve::Extent>& time,
                                               std::optional<LodCurve::Extent>& norm) const {
    for (const Reference& ref : references_) {
        // The photodiode extent is scaled instead of scanning the points. A positive scale keeps
        // lo below hi, so 1e-6..4e-6 A at 2.5e7 gives 25..100 %.
        if (!ref.led->visible()) continue;
        const double scale = normalisationOf(*ref.series);
        const auto e = ref.series->curve(pd_curve).extent();
        if (!e || !(scale > 0.0)) continue;
        LodCurve::include(norm, e->lo * scale);
        LodCurve::include(norm, e->hi * scale);
        time = LodCurve::unite(time, ref.series->timeExtent());
    }
}

void LifetimePlot::refreshReferences(const QCPRange& window, int pixels) {
    const bool norm = normalised();
    for (const Reference& ref : references_) {
        const LodSeries& series = *ref.series;
        if (norm) {
            // L/L0 from the photodiode curve's own points, scaled, as for the run's pixels.
            if (ref.led->visible())
                fill(ref.led, series.drawPoints(pd_curve, window.lower, window.upper, pixels),
                     normalisationOf(series));
            continue;
        }
        // Hidden graphs are not refilled, so a hidden reference costs no drawing work.
        if (ref.led->visible())
            fill(ref.led, series.drawPoints(led_curve, window.lower, window.upper, pixels), 1.0);
        if (ref.pd->visible())
            fill(ref.pd, series.drawPoints(pd_curve, window.lower, window.upper, pixels), 1.0);
    }
}

void LifetimePlot::appendSearchableReferences(QVector<SearchableSeries>* out) const {
    for (const Reference& ref : references_) {
        // References without points are never searched.
        if (!ref.series || ref.series->isEmpty()) continue;
        if (normalised()) {
            const double scale = normalisationOf(*ref.series);
            if (ref.led->visible() && scale > 0.0)
                out->append({ref.series.get(), 1, scale, ref.led, ref.name, QStringLiteral("L/L0"),
                             QStringLiteral("%"), QStringLiteral("I PD")});
            continue;
        }
        if (ref.led->visible())
            out->append({ref.series.get(), 0, 1.0, ref.led, ref.name, QStringLiteral("I LED"),
                         QStringLiteral("A"), QString()});
        if (ref.pd->visible())
            out->append({ref.series.get(), 1, 1.0, ref.pd, ref.name, QStringLiteral("I PD"),
                         QStringLiteral("A"), QString()});
    }
}
