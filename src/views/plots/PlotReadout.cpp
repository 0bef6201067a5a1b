/*
 * Shows the curve point nearest the mouse as a hollow ring with a label, and pins points on a
 * click as filled rings with labels, all on a buffered layer of their own. The event filter on the
 * plot sends mouse moves to `hoverAt` and a press and release within `click_slop` to `pinAt`; both
 * ask `lookup_` for the point under a pixel. Each marker records the view `view_` reported when it
 * was pinned. Before every replot, `showMarkersOfView` shows only markers of the present view
 * whose curve is visible, and drops markers whose curve is gone.
 */
#include "views/plots/PlotReadout.h"

#include <algorithm>
#include <cmath>

#include "widgets/DoubleYPlot.h"
#include "widgets/FigureLayout.h"

#include <qcustomplot.h>
#include <QMouseEvent>

namespace {

// Frame and fill of the labels: those of the legend, a little translucent so that a curve
// under a label still shows where it goes.
const QColor kFrame(83, 86, 90);
const QColor kFill(235, 237, 245, 230);
// Between a point and the corner of its label, in pixels.
constexpr double kLabelOffset = 10.0;

}  // namespace

PlotReadout::PlotReadout(QCustomPlot* plot, Lookup lookup, View view)
    : QObject(plot), plot_(plot), lookup_(std::move(lookup)), view_(std::move(view)) {
    // The readout layer goes above "overlay" when that layer exists, otherwise above the topmost
    // layer, so labels are drawn over everything else.
    QCPLayer* above = plot_->layer(QStringLiteral("overlay"));
    if (!above) above = plot_->layer(plot_->layerCount() - 1);
    plot_->addLayer(QStringLiteral("readout"), above, QCustomPlot::limAbove);
    // `addLayer` reports only success, so the new layer is fetched by its name.
    layer_ = plot_->layer(QStringLiteral("readout"));
    // A buffer of its own: following the mouse repaints the labels, not the curves.
    layer_->setMode(QCPLayer::lmBuffered);

    // The hover ring is hollow and 11 px wide; pinned markers are filled and 7 px wide, so they
    // stay told apart.
    hover_tracer_ = newTracer(false);
    hover_label_ = newLabel(hover_tracer_);
    // A figure never shows where the mouse happened to be.
    for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(hover_tracer_),
                                  static_cast<QCPAbstractItem*>(hover_label_)})
        item->setProperty(FigureLayout::readout_role, QStringLiteral("hover"));
    hover_tracer_->setVisible(false);
    hover_label_->setVisible(false);

    // Without mouse tracking, move events would arrive only while a button is held, and hovering
    // would show nothing.
    plot_->setMouseTracking(true);
    plot_->installEventFilter(this);
    // Visibility is settled before each replot, so a view switch or a hidden curve never draws
    // stale labels.
    connect(plot_, &QCustomPlot::beforeReplot, this, &PlotReadout::showMarkersOfView);
}

QCPItemTracer* PlotReadout::newTracer(bool filled) {
    auto* tracer = new QCPItemTracer(plot_);
    tracer->setLayer(layer_);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(filled ? 7 : 11);
    tracer->setSelectable(false);
    return tracer;
}

QCPItemText* PlotReadout::newLabel(QCPItemTracer* at) {
    auto* label = new QCPItemText(plot_);
    label->setLayer(layer_);
    label->setSelectable(false);
    // Anchored to the tracer, the label's coordinates become pixel offsets from the point, which
    // `place` sets.
    label->position->setParentAnchor(at->position);
    label->setTextAlignment(Qt::AlignLeft);
    label->setPadding(QMargins(5, 3, 5, 3));
    label->setPen(QPen(kFrame));
    label->setBrush(kFill);
    label->setColor(Qt::black);
    QFont font = plot_->font();
    font.setPointSize(10);
    label->setFont(font);
    return label;
}

void PlotReadout::place(QCPItemTracer* tracer, QCPItemText* label, const Point& point,
                        bool filled) {
    // The ring takes the colour of the curve's pen, so it matches the line it marks.
    const QColor colour = point.curve->pen().color();
    tracer->setPen(QPen(colour, 2));
    tracer->setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    tracer->position->setType(QCPItemPosition::ptPlotCoords);
    tracer->position->setAxes(point.key_axis, point.value_axis);
    tracer->position->setCoords(point.key, point.value);
    label->setText(point.text);
    // Towards the middle of the view, so that a point near an edge keeps its label in sight.
    const QRect view = plot_->axisRect()->rect();
    const QPointF at(point.key_axis->coordToPixel(point.key),
                     point.value_axis->coordToPixel(point.value));
    // Pixel y grows downwards, so `below` means the point is in the upper half. For example, in a
    // view 400 px wide, a point at x 350 gets its label to its left.
    const bool left = at.x() > view.center().x();
    const bool below = at.y() < view.center().y();
    label->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                (below ? Qt::AlignTop : Qt::AlignBottom));
    // A point outside the view (a line read between two points zoomed far apart) keeps its
    // label at the view's edge nearest to it.
    const QPointF inside(std::clamp(at.x(), double(view.left()), double(view.right())),
                         std::clamp(at.y(), double(view.top()), double(view.bottom())));
    // A point 250 px left of the view gets a shift of +250, which puts its label 10 px inside the
    // left edge. A non-finite pixel gets no shift.
    const QPointF shift = std::isfinite(at.x()) && std::isfinite(at.y()) ? inside - at : QPointF();
    label->position->setCoords(shift.x() + (left ? -kLabelOffset : kLabelOffset),
                               shift.y() + (below ? kLabelOffset : -kLabelOffset));
}

QString PlotReadout::hoverText() const {
    return hover_label_->visible() ? hover_label_->text() : QString();
}

QStringList PlotReadout::markerTexts() const {
    QStringList out;
    for (const Marker& m : markers_) out << m.label->text();
    return out;
}

void PlotReadout::hoverAt(QPointF pixel) {
    // Pixels outside the axis rectangle never reach the lookup.
    const std::optional<Point> point =
        plot_->axisRect()->rect().contains(pixel.toPoint()) ? lookup_(pixel) : std::nullopt;
    if (!point) {
        hideHover();
        return;
    }
    place(hover_tracer_, hover_label_, *point, false);
    // Remembered so that `showMarkersOfView` can hide the hover once its curve is hidden or
    // deleted.
    hover_curve_ = point->curve;
    hover_tracer_->setVisible(true);
    hover_label_->setVisible(true);
    redrawItems();
}

void PlotReadout::hideHover() {
    if (!hover_label_->visible()) return;
    hover_tracer_->setVisible(false);
    hover_label_->setVisible(false);
    redrawItems();
}

void PlotReadout::pinAt(QPointF pixel) {
    if (!plot_->axisRect()->rect().contains(pixel.toPoint())) return;
    const std::optional<Point> point = lookup_(pixel);
    if (!point) return;
    // A marker belongs to the view it was pinned in. The same point pinned in another view gets a
    // marker of its own.
    const int view = view_();
    for (int k = 0; k < markers_.size(); ++k) {
        const Marker& m = markers_[k];
        if (m.curve == point->curve && m.index == point->index && m.view == view) {
            removeMarker(k);  // a second click on a pinned point unpins it
            redrawItems();
            return;
        }
    }
    Marker m;
    m.curve = point->curve;
    m.index = point->index;
    m.view = view;
    m.tracer = newTracer(true);
    m.label = newLabel(m.tracer);
    m.tracer->setProperty(FigureLayout::readout_role, QStringLiteral("marker"));
    m.label->setProperty(FigureLayout::readout_role, QStringLiteral("marker"));
    place(m.tracer, m.label, *point, true);
    markers_ << m;
    redrawItems();
}

void PlotReadout::removeMarker(int k) {
    // The marker leaves the list before its items are deleted, so no entry ever points at a freed
    // item.
    const Marker m = markers_.takeAt(k);
    plot_->removeItem(m.label);  // the label hangs on the tracer: it goes first
    plot_->removeItem(m.tracer);
}

void PlotReadout::clearMarkers() {
    if (markers_.isEmpty()) return;
    while (!markers_.isEmpty()) removeMarker(int(markers_.size()) - 1);
    redrawItems();
}

void PlotReadout::reset() {
    clearMarkers();
    hideHover();
}

void PlotReadout::showMarkersOfView() {
    const int view = view_();
    // The loop walks backwards, so removing marker k shifts only the entries already visited.
    for (int k = int(markers_.size()) - 1; k >= 0; --k) {
        const Marker& m = markers_[k];
        if (!m.curve) {  // its curve is gone, and the point with it
            removeMarker(k);
            continue;
        }
        const bool shown = m.view == view && m.curve->realVisibility();
        m.tracer->setVisible(shown);
        m.label->setVisible(shown);
    }
    // No redraw is called here, because the replot that triggered this call follows.
    if (hover_label_->visible() && !(hover_curve_ && hover_curve_->realVisibility())) {
        hover_tracer_->setVisible(false);
        hover_label_->setVisible(false);
    }
}

void PlotReadout::redrawItems() {
    // Only the items' layer; the plot redraws it in full when its buffers need it.
    layer_->replot();
}

// The filter only watches and always returns false, so the plot still receives every event for its
// own dragging and zooming.
bool PlotReadout::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plot_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            pressed_ = true;
            dragged_ = false;
            press_at_ = e->localPos();
            hideHover();  // the view may be dragged away under it
            break;
        }
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (!pressed_) {
                hoverAt(e->localPos());
            } else if ((e->localPos() - press_at_).manhattanLength() > click_slop) {
                dragged_ = true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !pressed_) break;
            pressed_ = false;
            // Both a drag during the press and a release far from the press point prevent a pin.
            if (!dragged_ && (e->localPos() - press_at_).manhattanLength() <= click_slop)
                pinAt(e->localPos());
            // The hover was hidden at the press, so it is restored at the release point.
            hoverAt(e->localPos());
            break;
        }
        case QEvent::Leave:
        case QEvent::Wheel:  // the point moves away from the cursor
            hideHover();
            break;
        default:
            break;
    }
    return false;
}

NearestPoint::AxisMap PlotReadout::axisMap(const QCPAxis* axis) {
    NearestPoint::AxisMap map;
    const QCPRange range = axis->range();
    map.lower = range.lower;
    map.upper = range.upper;
    // Pixels come from the axis itself, so a reversed axis, such as a vertical one, yields
    // `pixel_lower` above `pixel_upper`.
    map.pixel_lower = axis->coordToPixel(range.lower);
    map.pixel_upper = axis->coordToPixel(range.upper);
    map.logarithmic = axis->scaleType() == QCPAxis::stLogarithmic;
    return map;
}

QString PlotReadout::quantity(const QString& symbol, double value, const QString& unit) {
    const auto [prefix, scale] = DoubleYPlot::siPrefix(value, value);
    return QStringLiteral("%1 = %2 %3%4")
        .arg(symbol, QString::number(value / scale, 'g', 5), prefix, unit);
}
