#include "views/plots/LifetimePlot.h"

#include "views/plots/ColumnGraph.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSpacerItem>

#include <cmath>

namespace {

constexpr double seconds_per_hour = 3600.0;
// The curves of a pixel's LodSeries.
constexpr int led_curve = 0;
constexpr int pd_curve = 1;
// Share of the data's span left free on each side when ranging automatically.
constexpr double auto_range_padding = 0.02;

}  // namespace

LifetimePlot::LifetimePlot(QWidget* parent) : QGroupBox(parent) {
    for (int n = 1; n <= max_pixel; ++n) series_.emplace_back(2);  // LED and photodiode

    graph_life = new DoubleYPlot(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"),
                                 QStringLiteral("LED Current"), QStringLiteral("A"),
                                 QStringLiteral("Photodiode Current"), QStringLiteral("A"), this);
    // Nothing is drawn on the overlay layer; as a buffer of its own it would cost a clear and a
    // blend of the whole widget on every redraw.
    if (QCPLayer* overlay = graph_life->layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);
    graph_life->dragAndZoomAllAxes();

    it_legend = graph_life->legend;
    graph_life->setUpLegend();

    createPlotItems();

    toggle_led = new QCheckBox(QStringLiteral("Show LED Current"), this);
    toggle_led->setChecked(true);
    toggle_pd = new QCheckBox(QStringLiteral("Show PD Current"), this);
    toggle_pd->setChecked(true);
    reset_btn = new BlueButton(QStringLiteral("Reset View"), this);

    graph_life->placeWithControls(this, {reset_btn, toggle_led, toggle_pd});

    connect(toggle_led, &QCheckBox::stateChanged, this, &LifetimePlot::showHideLED);
    connect(toggle_pd, &QCheckBox::stateChanged, this, &LifetimePlot::showHidePD);
    connect(reset_btn, &QPushButton::clicked, this, &LifetimePlot::resetView);

    redraw_timer_.setSingleShot(true);
    redraw_timer_.setInterval(redraw_interval_ms);
    connect(&redraw_timer_, &QTimer::timeout, graph_life, [this] { graph_life->replot(); });
    // Ranges are settled before the layout (tick labels take room), the curves' points after it
    // (they depend on the final width of the view).
    connect(graph_life, &QCustomPlot::beforeReplot, this, &LifetimePlot::applyAutoRange);
    connect(graph_life, &QCustomPlot::afterLayout, this, &LifetimePlot::refreshCurves);

    auto userMoves = [this](QCPAxis* axis, bool& automatic) {
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, &automatic] {
            if (!auto_ranging_) automatic = false;
        });
    };
    userMoves(graph_life->xAxis, auto_x_);
    userMoves(graph_life->yAxis, auto_y_);
    userMoves(graph_life->right_axis, auto_y2_);
}

QColor LifetimePlot::pixelColour(int pixel) {
    return QColor::fromHsv((pixel - 1) * 45, 255, 200, 255);
}

void LifetimePlot::createPlotItems() {
    graph_life->setAutoAddPlottableToLegend(false);
    for (int n = 1; n <= max_pixel; ++n) {
        const QString name = QStringLiteral("Pixel %1").arg(n);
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
    it_legend->clearItems();
    for (int n = 1; n <= max_pixel; ++n) {
        series_[size_t(n - 1)].clear();
        led_curves[n]->data()->clear();
        pd_curves[n]->data()->clear();
    }
    pixel_list = pixels;
    toggle_led->setChecked(true);
    toggle_pd->setChecked(true);
    for (int n : pixel_list)
        if (led_curves.contains(n)) led_curves[n]->addToLegend(it_legend);
    it_legend->setVisible(it_legend->itemCount() > 0);
    applyCurveVisibility();
    resetView();
}

void LifetimePlot::updatePlot(const LifetimeBatch& batch) {
    for (const auto& [pixel, sample] : batch.entries()) {
        if (pixel < 1 || pixel > max_pixel) continue;  // no curve to carry it
        series_[size_t(pixel - 1)].append(sample.time.value() / seconds_per_hour,
                                          {sample.led_current.value(), sample.pd_current.value()});
    }
    scheduleRedraw();
}

void LifetimePlot::resetView() {
    auto_x_ = auto_y_ = auto_y2_ = true;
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
        led_curves[n]->setVisible(listed && toggle_led->isChecked());
        pd_curves[n]->setVisible(listed && toggle_pd->isChecked());
    }
}

QMap<int, PixelData> LifetimePlot::getPlotData() const {
    QMap<int, PixelData> out;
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
    std::optional<LodCurve::Extent> time, led, pd;
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
        const bool led_shown = led_curves[n]->visible();
        const bool pd_shown = pd_curves[n]->visible();
        if (led_shown || pd_shown) time = LodCurve::unite(time, series.timeExtent());
        if (led_shown) led = LodCurve::unite(led, series.curve(led_curve).extent());
        if (pd_shown) pd = LodCurve::unite(pd, series.curve(pd_curve).extent());
    }
    if (auto_x_) setAutoRange(graph_life->xAxis, time);
    if (auto_y_) setAutoRange(graph_life->yAxis, led);
    if (auto_y2_) setAutoRange(graph_life->right_axis, pd);
}

void LifetimePlot::setAutoRange(QCPAxis* axis, const std::optional<LodCurve::Extent>& extent) {
    if (!extent) return;  // nothing shown: keep the range
    double lo = extent->lo;
    double hi = extent->hi;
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
    auto_ranging_ = true;
    axis->setRange(lo, hi);
    auto_ranging_ = false;
}

void LifetimePlot::refreshCurves() {
    const QCPRange window = graph_life->xAxis->range();
    const int pixels = std::max(graph_life->getViewBox()->width(), 1);
    for (int n = 1; n <= max_pixel; ++n) {
        const LodSeries& series = series_[size_t(n - 1)];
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
}
