#include "views/plots/IVLPlot.h"

#include "views/plots/EqeOverlay.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/PlotDefaults.h"
#include "widgets/PlotExportMenu.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTimer>

#include <cmath>

namespace {

// Fraction of the data's span left free on each side of an axis that follows the data.
constexpr double kRangeMargin = 0.03;

// The span of the shown curves' data along `axis`; false when they hold none.
bool shownDataRange(const QCPAxis* axis, QCPRange* range) {
    bool any = false;
    for (QCPAbstractPlottable* plottable : axis->plottables()) {
        if (!plottable->realVisibility()) continue;
        bool found = false;
        const QCPRange r = plottable->keyAxis() == axis ? plottable->getKeyRange(found)
                                                        : plottable->getValueRange(found);
        if (!found) continue;
        if (any) {
            range->expand(r);
        } else {
            *range = r;
            any = true;
        }
    }
    return any;
}

// Fraction of the data's span (on a log axis: of its decades) added on the side a growing
// curve leaves the view by: the axes then change a few dozen times in a sweep instead of at
// every point, and the points between redraw the growing curve alone.
constexpr double kGrowthStep = 0.25;

// The range an axis that follows the data takes: the data's span with its margin. With
// `stepped`, a view that holds the data already is kept, and one that does not grows past the
// data by kGrowthStep on the sides it left by (a single value's window is always exact).
void followAxis(QCPAxis* axis, bool stepped) {
    QCPRange data;
    if (!shownDataRange(axis, &data)) return;
    const bool log = axis->scaleType() == QCPAxis::stLogarithmic && data.lower > 0;
    QCPRange target;
    if (log && data.size() > 0) {
        // The margin of a log axis is a factor: a linear one would reach below zero.
        const double factor = std::pow(data.upper / data.lower, kRangeMargin);
        target = QCPRange(data.lower / factor, data.upper * factor);
    } else if (data.size() > 0) {
        const double margin = data.size() * kRangeMargin;
        target = QCPRange(data.lower - margin, data.upper + margin);
    } else {
        // A single value (the first point of a run): a window of its own magnitude, as the
        // lifetime plot does. The span left from the last run may be a million times too wide.
        const double v = data.center();
        const double half = v != 0.0 ? std::abs(v) * 0.1 : 0.5;
        axis->setRange(v - half, v + half);
        return;
    }
    if (stepped) {
        // Only a side the data has left moves; the other keeps its place.
        const QCPRange now = axis->range();
        const bool below = data.lower < now.lower;
        const bool above = data.upper > now.upper;
        if (!below && !above) return;
        if (log) {
            const double factor = std::pow(target.upper / target.lower, kGrowthStep);
            target.lower = below ? target.lower / factor : now.lower;
            target.upper = above ? target.upper * factor : now.upper;
        } else {
            const double step = target.size() * kGrowthStep;
            target.lower = below ? target.lower - step : now.lower;
            target.upper = above ? target.upper + step : now.upper;
        }
    }
    axis->setRange(target);
}

}  // namespace

IVLPlot::IVLPlot(QWidget* parent) : QGroupBox(parent) {
    graph_iv = new DoubleYPlot(QStringLiteral("Voltage"), QStringLiteral("V"),
                               QStringLiteral("LED Current"), QStringLiteral("A"),
                               QStringLiteral("Photodiode Current"), QStringLiteral("A"));
    // Wide pens are slow to draw without this once curves hold many points.
    graph_iv->setPlottingHint(QCP::phFastPolylines, true);
    graph_iv->setAutoAddPlottableToLegend(false);

    graph_iv->addLayer(QStringLiteral("growing"), graph_iv->layer(QStringLiteral("main")),
                       QCustomPlot::limAbove);
    growing_layer_ = graph_iv->layer(QStringLiteral("growing"));
    growing_layer_->setMode(QCPLayer::lmBuffered);

    eqe = new EqeOverlay(graph_iv, this);
    iv_legend = graph_iv->legend;
    graph_iv->setUpLegend();  // shown with the first curve
    graph_iv->dragAndZoomAllAxes();
    rest_timer_.setSingleShot(true);
    rest_timer_.setInterval(kRestMs);
    connect(&rest_timer_, &QTimer::timeout, this, &IVLPlot::followData);
    watchUserRange(graph_iv->xAxis, &auto_x_);
    watchUserRange(graph_iv->yAxis, &auto_y_);
    watchUserRange(graph_iv->right_axis, &auto_y2_);

    toggle_led = new QCheckBox(QStringLiteral("Show LED Current"));
    toggle_led->setChecked(true);
    toggle_pd = new QCheckBox(QStringLiteral("Show PD Current"));
    toggle_pd->setChecked(true);
    reset_btn = new BlueButton(QStringLiteral("Reset View"));

    buildPhotometryControls();
    buildExportMenu();
    graph_iv->placeWithControls(this, {export_menu->besideButton(reset_btn), mode_box,
                                       log_left_check, log_right_check, toggle_led, toggle_pd});

    connect(toggle_led, &QCheckBox::stateChanged, this, &IVLPlot::showHideLED);
    connect(toggle_pd, &QCheckBox::stateChanged, this, &IVLPlot::showHidePD);
    connect(reset_btn, &QPushButton::clicked, this, &IVLPlot::resetView);
    installReadout();
}

QColor IVLPlot::curveColour(int k, int) {
    return PlotDefaults::seriesColour(k);
}

void IVLPlot::watchUserRange(QCPAxis* axis, bool* follows) {
    // Any range change the plot did not make itself is the user's zoom or pan.
    connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, follows] {
        if (!ranging_) *follows = false;
    });
}

void IVLPlot::resetPlot(const QList<int>& pixel_list) {
    readout->reset();  // before the curves its markers hang on go
    // The run's curves only: curves of earlier runs opened as references stay.
    for (QCPCurve* curve : led_curves + pd_curves) graph_iv->removePlottable(curve);
    eqe->clear();
    iv_legend->clearItems();
    showReferencesInLegend();
    led_curves.clear();
    pd_curves.clear();
    records_.clear();
    active_led_ = nullptr;
    active_pd_ = nullptr;
    toggle_led->setChecked(true);
    toggle_pd->setChecked(true);
    pixel_total = pixel_list.size();
    current_pixel = -1;
    holds_run_ = false;
    resetView();
}

void IVLPlot::addCurve(const QString& pixel) {
    ++current_pixel;
    const QColor colour = curveColour(current_pixel, pixel_total);
    // The finished pair joins the others on the main layer, after them, as it was drawn.
    QCPLayer* main = graph_iv->layer(QStringLiteral("main"));
    if (active_led_) active_led_->setLayer(main);
    if (active_pd_) active_pd_->setLayer(main);

    auto* led = new QCPCurve(graph_iv->xAxis, graph_iv->yAxis);
    led->setPen(QPen(colour, 2, Qt::SolidLine));
    led->setName(QStringLiteral("Pixel %1").arg(pixel));
    auto* pd = new QCPCurve(graph_iv->xAxis, graph_iv->right_axis);
    pd->setPen(QPen(colour, 2, Qt::DashLine));
    pd->setName(QStringLiteral("Pixel %1 PD").arg(pixel));

    led->setLayer(growing_layer_);
    pd->setLayer(growing_layer_);
    led_curves << led;
    pd_curves << pd;
    records_ << PixelRecord();
    active_led_ = led;
    active_pd_ = pd;
    led->addToLegend(iv_legend);  // the PD curves share the colour and stay out of the legend
    showReferencesInLegend();
    iv_legend->setVisible(true);
    graph_iv->replot(QCustomPlot::rpQueuedReplot);
}

void IVLPlot::updatePlot(const PixelRecord& record) {
    if (!active_led_) return;
    records_[current_pixel] = record;
    showCurves(current_pixel);
    // Once the ranges have settled a point changes the growing pair only.
    // The run's first record is fitted exactly: the view left from before may hold it anyhow.
    if (followRanges(holds_run_))
        graph_iv->replot(QCustomPlot::rpQueuedReplot);
    else
        queueGrowingReplot();
    holds_run_ = true;
    // When the points pause (the sweep's end among them) the axes fit the data again.
    rest_timer_.start();
}

void IVLPlot::queueGrowingReplot() {
    if (growing_queued_) return;
    growing_queued_ = true;
    // Queued as the full redraw is: a burst of points costs one redraw of the layer.
    QTimer::singleShot(0, this, [this] {
        growing_queued_ = false;
        growing_layer_->replot();
    });
}

void IVLPlot::resetView() {
    auto_x_ = auto_y_ = auto_y2_ = true;
    followData();
}

bool IVLPlot::followRanges(bool stepped) {
    const QCPRange x = graph_iv->xAxis->range(), y = graph_iv->yAxis->range(),
                   y2 = graph_iv->right_axis->range();
    ranging_ = true;
    if (auto_x_) followAxis(graph_iv->xAxis, stepped);
    if (auto_y_) followAxis(graph_iv->yAxis, stepped);
    if (auto_y2_) followAxis(graph_iv->right_axis, stepped);
    ranging_ = false;
    return x != graph_iv->xAxis->range() || y != graph_iv->yAxis->range() ||
           y2 != graph_iv->right_axis->range();
}

void IVLPlot::followData() {
    followRanges();
    // Queued: many records in one burst of events cost one redraw.
    graph_iv->replot(QCustomPlot::rpQueuedReplot);
}

void IVLPlot::showHideLED(int state) {
    for (QCPCurve* curve : led_curves) curve->setVisible(state != Qt::Unchecked);
    for (const Reference& ref : references_) ref.led->setVisible(state != Qt::Unchecked);
    followData();
}

void IVLPlot::showHidePD(int state) {
    for (QCPCurve* curve : pd_curves) curve->setVisible(state != Qt::Unchecked);
    for (const Reference& ref : references_) ref.pd->setVisible(state != Qt::Unchecked);
    followData();
}

void IVLPlot::enableUI(bool enabled) {
    toggle_led->setEnabled(enabled);
    toggle_pd->setEnabled(enabled);
}
