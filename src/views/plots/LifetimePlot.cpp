/*
 * Plots each pixel's LED and photodiode currents against elapsed time during a lifetime run, with
 * an optional view of the photodiode signal as a percentage of its first reading (L/L0). Batches
 * of samples go into one LodSeries per pixel, which holds an LED curve and a photodiode curve over
 * time in hours. Nothing is drawn when a batch arrives; a single-shot timer gathers the updates
 * into one replot. On each replot, applyAutoRange first sets the ranges of axes the user has not
 * moved, and after layout refreshCurves refills the visible graphs with the series' points for the
 * current window and view width. Only pixels listed by resetPlot are shown.
 */
#include "views/plots/LifetimePlot.h"

#include "views/plots/ColumnGraph.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/FigureLayout.h"
#include "widgets/PlotDefaults.h"
#include "widgets/PlotExportMenu.h"

#include <qcustomplot.h>
#include <QCheckBox>
#include <QGridLayout>
#include <QSpacerItem>

#include <cmath>

namespace {

// Samples arrive in seconds and the series keep hours, so a sample at 5400 s is stored at 1.5.
constexpr double seconds_per_hour = 3600.0;
// The curves of a pixel's LodSeries.
constexpr int led_curve = 0;
constexpr int pd_curve = 1;
// Share of the data's span left free on each side when ranging automatically.
constexpr double auto_range_padding = 0.02;

}  // namespace

LifetimePlot::LifetimePlot(QWidget* parent) : QGroupBox(parent) {
    // One LodSeries per pixel with two curves each, indexed by pixel minus one, so pixel 1 lives
    // in series_[0].
    for (int n = 1; n <= max_pixel; ++n) series_.emplace_back(2);  // LED and photodiode

    graph_life = new DoubleYPlot(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"),
                                 QStringLiteral("LED Current"), QStringLiteral("A"),
                                 QStringLiteral("Photodiode Current"), QStringLiteral("A"), this);
    // The curves keep hours; the axis reads in seconds, minutes, hours or days by its range.
    graph_life->setTimeAxis(graph_life->xAxis, QStringLiteral("Elapsed Time"));
    // Nothing is drawn on the overlay layer; as a buffer of its own it would cost a clear and a
    // blend of the whole widget on every redraw.
    if (QCPLayer* overlay = graph_life->layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);
    graph_life->dragAndZoomAllAxes();

    it_legend = graph_life->legend;
    graph_life->setUpLegend();

    createPlotItems();
    // createNormalisedItems copies the left axis' style, and norm_axis must exist before userMoves
    // is called on it further down.
    createNormalisedItems();
    createVoltageItems();

    toggle_led = new QCheckBox(QStringLiteral("Show LED Current"), this);
    toggle_led->setChecked(true);
    toggle_pd = new QCheckBox(QStringLiteral("Show PD Current"), this);
    toggle_pd->setChecked(true);
    reset_btn = new BlueButton(QStringLiteral("Reset View"), this);
    toggle_norm = new QCheckBox(QStringLiteral("L/L0 (%)"), this);

    buildExportMenu();
    graph_life->placeWithControls(
        this, {export_menu->besideButton(reset_btn), toggle_led, toggle_pd, toggle_norm});
    // Connected through toggled: when setNormalised is called from code, it sets the box and comes
    // back through this signal.
    connect(toggle_norm, &QCheckBox::toggled, this, &LifetimePlot::setNormalised);
    showLineKey();

    connect(toggle_led, &QCheckBox::stateChanged, this, &LifetimePlot::showHideLED);
    connect(toggle_pd, &QCheckBox::stateChanged, this, &LifetimePlot::showHidePD);
    connect(reset_btn, &QPushButton::clicked, this, &LifetimePlot::resetView);

    // Single-shot and started only when idle, so any number of batches arriving within one
    // interval cost a single replot.
    redraw_timer_.setSingleShot(true);
    redraw_timer_.setInterval(redraw_interval_ms);
    connect(&redraw_timer_, &QTimer::timeout, graph_life, [this] { graph_life->replot(); });
    // Ranges are settled before the layout (tick labels take room), the curves' points after it
    // (they depend on the final width of the view).
    connect(graph_life, &QCustomPlot::beforeReplot, this, &LifetimePlot::applyAutoRange);
    connect(graph_life, &QCustomPlot::afterLayout, this, &LifetimePlot::refreshCurves);

    // rangeChanged also fires for automatic ranging, and auto_ranging_, raised by setAutoRange,
    // tells the two apart. Any other range change leaves the axis where it was put until
    // resetView. The lambda keeps a reference to the member flag it clears.
    auto userMoves = [this](QCPAxis* axis, bool& automatic) {
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, &automatic] {
            if (!auto_ranging_) automatic = false;
        });
    };
    userMoves(graph_life->xAxis, auto_x_);
    userMoves(graph_life->yAxis, auto_y_);
    userMoves(graph_life->right_axis, auto_y2_);
    userMoves(norm_axis, auto_norm_);
    installReadout();
}

void LifetimePlot::createNormalisedItems() {
    // A further left axis for L/L0 takes the current axis' fonts, pens and grid so the two read
    // alike when swapped. It starts hidden with a range of 40 to 105.
    norm_axis = graph_life->getViewBox()->addAxis(QCPAxis::atLeft);
    norm_axis->setLabel(QStringLiteral("L/L0 (%)"));
    auto norm_ticker = QSharedPointer<SiAxisTicker>::create();
    norm_ticker->axis = norm_axis;  // keeps its labels apart, as the other axes do
    norm_axis->setTicker(norm_ticker);
    norm_axis->setLabelFont(graph_life->yAxis->labelFont());
    norm_axis->setTickLabelFont(graph_life->yAxis->tickLabelFont());
    norm_axis->setTickLabelPadding(graph_life->yAxis->tickLabelPadding());
    norm_axis->setBasePen(graph_life->yAxis->basePen());
    norm_axis->setTickPen(graph_life->yAxis->tickPen());
    norm_axis->setSubTickPen(graph_life->yAxis->subTickPen());
    norm_axis->setLabelColor(graph_life->yAxis->labelColor());
    norm_axis->setTickLabelColor(graph_life->yAxis->tickLabelColor());
    norm_axis->grid()->setPen(graph_life->yAxis->grid()->pen());
    norm_axis->grid()->setVisible(true);
    norm_axis->setRange(40, 105);
    norm_axis->setVisible(false);
    for (int n = 1; n <= max_pixel; ++n) {
        // A curve, not a graph: the plot's graphs stay the sixteen current curves.
        auto* projection = new QCPCurve(graph_life->xAxis, norm_axis);
        projection->setPen(QPen(pixelColour(n), 2, Qt::DotLine));
        projection->setVisible(false);
        projection_curves.insert(n, projection);
    }
    QColor guide = graph_life->yAxis->basePen().color();
    guide.setAlphaF(0.55);
    // These are horizontal guides at fixed L/L0 percentages. A straight line through x 0 and x 1
    // at the level spans the whole view whatever the time range, and clipping keeps it inside the
    // view box.
    for (int level : {95, 90, 80, 70, 50}) {
        auto* line = new QCPItemStraightLine(graph_life);
        line->setClipAxisRect(graph_life->getViewBox());
        line->point1->setAxes(graph_life->xAxis, norm_axis);
        line->point2->setAxes(graph_life->xAxis, norm_axis);
        line->point1->setCoords(0, level);
        line->point2->setCoords(1, level);
        line->setPen(QPen(guide, 1, Qt::DashLine));
        line->setVisible(false);
        guide_lines << line;
    }
}

bool LifetimePlot::normalised() const {
    return toggle_norm->isChecked();
}

void LifetimePlot::setNormalised(bool on) {
    // When called with a state the box does not show, checking the box re-enters through toggled
    // with a matching state, so the body below runs once.
    if (toggle_norm->isChecked() != on) {
        toggle_norm->setChecked(on);  // comes back here through toggled
        return;
    }
    graph_life->yAxis->setVisible(!on);
    graph_life->right_axis->setVisible(!on);
    graph_life->yAxis->grid()->setVisible(!on);
    norm_axis->setVisible(on);
    dv_axis->setVisible(on);
    for (QCPItemStraightLine* line : guide_lines) line->setVisible(on);
    toggle_led->setEnabled(!on);
    toggle_pd->setEnabled(!on);
    // In the normalised view, the LED graphs move to norm_axis and carry the photodiode signal
    // scaled to percent (see refreshCurves). The current axes are hidden and the current toggles
    // disabled meanwhile.
    for (QCPGraph* led : led_curves) led->setValueAxis(on ? norm_axis : graph_life->yAxis);
    if (on) {
        const QList<QCPAxis*> horizontal{graph_life->xAxis};
        const QList<QCPAxis*> vertical{norm_axis};
        // Dragging and zooming act on time and L/L0 only, so the hidden current axes keep their
        // ranges.
        graph_life->getViewBox()->setRangeDragAxes(horizontal, vertical);
        graph_life->getViewBox()->setRangeZoomAxes(horizontal, vertical);
    } else {
        graph_life->dragAndZoomAllAxes();
    }
    applyCurveVisibility();
    showLineKey();
    // The axes now carry another quantity, so every axis ranges on the data again.
    resetView();
}

// What a figure's legend says the line styles stand for: a key to a dotted projection only while
// one is drawn, so a figure never names a line it does not show.
void LifetimePlot::showLineKey() {
    bool projected = false;
    for (int n : pixel_list)
        if (projection_curves.contains(n) && !projection_curves[n]->data()->isEmpty())
            projected = true;
    QStringList key;
    if (!normalised())
        key = QStringList{QStringLiteral("solid"), QStringLiteral("LED Current"),
                          QStringLiteral("dash"), QStringLiteral("PD Current")};
    else if (projected)
        key = QStringList{QStringLiteral("solid"), QStringLiteral("L/L0"), QStringLiteral("dot"),
                          QStringLiteral("projection")};
    else
        key = QStringList{QStringLiteral("solid"), QStringLiteral("L/L0")};
    graph_life->setProperty(FigureLayout::line_key, key);
}

void LifetimePlot::setProjection(int pixel, const QVector<QPointF>& points) {
    // A pixel with no projection curve is ignored. An empty list clears the projection, and the
    // key then stops naming it.
    QCPCurve* curve = projection_curves.value(pixel);
    if (!curve) return;
    QVector<double> t, v;
    for (const QPointF& p : points) {
        t << p.x();
        v << p.y();
    }
    curve->setData(t, v);
    showLineKey();
    scheduleRedraw();
}

double LifetimePlot::normalisation(int pixel) const {
    const LodCurve& pd = series_[size_t(pixel - 1)].curve(pd_curve);
    // This is the scale that turns a photodiode reading into percent of the first one: a first
    // reading of 2e-6 A gives 5e7, so a later 1.8e-6 A reads 90. With no data, or a first reading
    // at or below zero, it returns 0, which callers take as nothing to draw.
    if (pd.size() == 0 || !(pd.at(0) > 0.0)) return 0.0;
    return 100.0 / pd.at(0);
}

QColor LifetimePlot::pixelColour(int pixel) {
    // Pixels count from 1 and colours from 0, so pixel 1 takes series colour 0.
    return PlotDefaults::seriesColour(pixel - 1);
}

void LifetimePlot::setCurveName(int pixel, const QString& name) {
    // Only pixels that have curves are named. Both curves share the name, and a set name replaces
    // the "Pixel n" default.
    if (!led_curves.contains(pixel)) return;
    curve_names_.insert(pixel, name);
    led_curves[pixel]->setName(curveName(pixel));
    pd_curves[pixel]->setName(curveName(pixel));
    graph_life->replot();
}

QString LifetimePlot::curveName(int pixel) const {
    return curve_names_.value(pixel, QStringLiteral("Pixel %1").arg(pixel));
}

void LifetimePlot::createPlotItems() {
    // Turned off so that only the listed pixels' LED curves reach the legend, added by resetPlot.
    graph_life->setAutoAddPlottableToLegend(false);
    for (int n = 1; n <= max_pixel; ++n) {
        const QString name = curveName(n);
        // Every pixel gets its pair of graphs up front, hidden; applyCurveVisibility decides which
        // are shown.
        QCPGraph* led = new ColumnGraph(graph_life->xAxis, graph_life->yAxis);
        led->setName(name);
        led->setPen(QPen(pixelColour(n), 2, Qt::SolidLine));
        led->setVisible(false);
        QCPGraph* pd = new ColumnGraph(graph_life->xAxis, graph_life->right_axis);
        pd->setName(name);
        pd->setPen(QPen(pixelColour(n), 2, Qt::DashLine));
        pd->setVisible(false);
        led_curves.insert(n, led);
        pd_curves.insert(n, pd);
    }
}

void LifetimePlot::resetPlot(const QList<int>& pixels) {
    readout->reset();  // the points the markers read are cleared with the curves
    it_legend->clearItems();
    for (int n = 1; n <= max_pixel; ++n) {
        series_[size_t(n - 1)].clear();
        led_curves[n]->data()->clear();
        pd_curves[n]->data()->clear();
        projection_curves[n]->data()->clear();
    }
    clearVoltages();
    // Set before showLineKey and applyCurveVisibility, which both read it.
    pixel_list = pixels;
    showLineKey();
    // Checking both boxes again means a new run starts with both curve kinds shown, whatever was
    // hidden before.
    toggle_led->setChecked(true);
    toggle_pd->setChecked(true);
    for (int n : pixel_list)
        if (led_curves.contains(n)) led_curves[n]->addToLegend(it_legend);
    showReferencesInLegend();
    it_legend->setVisible(it_legend->itemCount() > 0);
    applyCurveVisibility();
    resetView();
}

void LifetimePlot::updatePlot(const LifetimeBatch& batch) {
    for (const auto& [pixel, sample] : batch.entries()) {
        if (pixel < 1 || pixel > max_pixel) continue;  // no curve to carry it
        // Only the series grows here; the graphs take the new points when refreshCurves runs at
        // the scheduled replot.
        series_[size_t(pixel - 1)].append(sample.time.value() / seconds_per_hour,
                                          {sample.led_current.value(), sample.pd_current.value()});
    }
    addVoltages(batch);
    scheduleRedraw();
}

void LifetimePlot::setInterval(double seconds) {
    // The nominal step is kept in hours like the times, so a 30 s interval becomes 30/3600 ≈
    // 0.00833.
    for (LodSeries& series : series_) series.setNominalStep(seconds / seconds_per_hour);
    for (LodSeries& series : dv_series_) series.setNominalStep(seconds / seconds_per_hour);
    scheduleRedraw();
}

void LifetimePlot::resetView() {
    // All four axes range on the data again; applyAutoRange sets the ranges themselves at the next
    // replot.
    auto_x_ = auto_y_ = auto_y2_ = auto_norm_ = true;
    scheduleRedraw();
}

void LifetimePlot::showHideLED(int) {
    applyCurveVisibility();
    scheduleRedraw();
}

void LifetimePlot::showHidePD(int) {
    applyCurveVisibility();
    scheduleRedraw();
}

void LifetimePlot::applyCurveVisibility() {
    for (int n = 1; n <= max_pixel; ++n) {
        const bool listed = pixel_list.contains(n);
        const bool norm = normalised();
        // In the normalised view, an LED graph carries L/L0 and shows regardless of the LED box,
        // while the photodiode graphs hide.
        led_curves[n]->setVisible(listed && (norm || toggle_led->isChecked()));
        pd_curves[n]->setVisible(listed && !norm && toggle_pd->isChecked());
        projection_curves[n]->setVisible(listed && norm);
        dv_curves[n]->setVisible(listed && norm);
    }
    applyReferenceVisibility();
}

QMap<int, PixelData> LifetimePlot::getPlotData() const {
    QMap<int, PixelData> out;
    // Every pixel up to max_pixel is returned, listed or not, with the series' full stored data
    // rather than the points drawn.
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
        out.insert(n, {series.timesToVector(), series.curve(led_curve).toVector(),
                       series.curve(pd_curve).toVector()});
    }
    return out;
}

void LifetimePlot::scheduleRedraw() {
    if (!redraw_timer_.isActive()) redraw_timer_.start();
}

void LifetimePlot::applyAutoRange() {
    // Extents are gathered only over shown curves, so a hidden curve never stretches an axis. An
    // axis with nothing shown keeps its range.
    std::optional<LodCurve::Extent> time, led, pd;
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
        const bool led_shown = led_curves[n]->visible();
        const bool pd_shown = pd_curves[n]->visible();
        if (led_shown || pd_shown) time = LodCurve::unite(time, series.timeExtent());
        if (led_shown) led = LodCurve::unite(led, series.curve(led_curve).extent());
        if (pd_shown) pd = LodCurve::unite(pd, series.curve(pd_curve).extent());
    }
    includeReferences(time, led, pd);
    if (auto_x_) setAutoRange(graph_life->xAxis, time);
    if (auto_y_) setAutoRange(graph_life->yAxis, led);
    if (auto_y2_) setAutoRange(graph_life->right_axis, pd);
    // In the normalised view, the time range is computed again and set a second time, replacing
    // the one set above.
    if (!normalised()) return;
    std::optional<LodCurve::Extent> norm_time, norm;
    for (int n = 1; n <= max_pixel; ++n) {
        if (!led_curves[n]->visible()) continue;
        const double scale = normalisation(n);
        const LodSeries& series = series_[size_t(n - 1)];
        // The photodiode extent times a positive scale is the L/L0 extent, with lo still below hi.
        // A pixel whose scale is 0 adds neither values nor time.
        if (const auto e = series.curve(pd_curve).extent(); e && scale > 0.0) {
            LodCurve::include(norm, e->lo * scale);
            LodCurve::include(norm, e->hi * scale);
            norm_time = LodCurve::unite(norm_time, series.timeExtent());
        }
        // The projection is part of what the view is for: keep it in sight.
        for (const QCPCurveData& p : *projection_curves[n]->data()) {
            LodCurve::include(norm_time, p.key);
            LodCurve::include(norm, p.value);
        }
    }
    includeNormalisedReferences(norm_time, norm);
    if (auto_x_) setAutoRange(graph_life->xAxis, norm_time);
    if (auto_norm_) setAutoRange(norm_axis, norm);
    if (auto_norm_) setAutoRange(dv_axis, dv_extent_);
}

void LifetimePlot::setAutoRange(QCPAxis* axis, const std::optional<LodCurve::Extent>& extent) {
    if (!extent) return;  // nothing shown: keep the range
    double lo = extent->lo;
    double hi = extent->hi;
    // The padding is 2% of the span on each side, so 0 to 10 h becomes −0.2 to 10.2.
    if (hi > lo) {
        const double pad = (hi - lo) * auto_range_padding;
        lo -= pad;
        hi += pad;
    } else {
        // A single value: centre it in a window of its own magnitude.
        const double half = lo != 0.0 ? std::abs(lo) * 0.1 : 0.5;
        lo -= half;
        hi += half;
    }
    // Raised so that the rangeChanged handlers set in the constructor do not mistake this change
    // for a user's move.
    auto_ranging_ = true;
    axis->setRange(lo, hi);
    auto_ranging_ = false;
}

void LifetimePlot::refreshCurves() {
    const QCPRange window = graph_life->xAxis->range();
    // The view box width in pixels, at least 1, tells drawPoints how many points the visible
    // window needs.
    const int pixels = std::max(graph_life->getViewBox()->width(), 1);
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
        if (normalised()) {
            // In the normalised view, only the LED graph is drawn, refilled from the photodiode
            // curve's points.
            if (!led_curves[n]->visible()) continue;
            // The photodiode curve's own points, scaled: the same envelope at the same cost.
            const double scale = normalisation(n);
            QVector<QCPGraphData> points;
            if (scale > 0.0) {
                const QVector<QPointF> drawn =
                    series.drawPoints(pd_curve, window.lower, window.upper, pixels);
                points.reserve(drawn.size());
                for (const QPointF& p : drawn) points.append(QCPGraphData(p.x(), p.y() * scale));
            }
            // With a scale of 0, the graph is emptied rather than left holding earlier points.
            led_curves[n]->data()->set(points, true);
            continue;
        }
        const QPair<int, QCPGraph*> graphs[] = {{led_curve, led_curves[n]},
                                                {pd_curve, pd_curves[n]}};
        for (const auto& [c, graph] : graphs) {
            if (!graph->visible()) continue;  // refilled when shown again
            const QVector<QPointF> drawn = series.drawPoints(c, window.lower, window.upper, pixels);
            QVector<QCPGraphData> points;
            points.reserve(drawn.size());
            for (const QPointF& p : drawn) points.append(QCPGraphData(p.x(), p.y()));
            graph->data()->set(points, true);
        }
    }
    refreshReferences(window, pixels);
    refreshVoltages(window, pixels);
}
