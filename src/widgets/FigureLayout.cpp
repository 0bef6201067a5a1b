/*
 * Lays a plot out at an export figure's size for as long as the object lives. The constructor
 * hides readout items, sets figure fonts, adds a line-style key to the legend and moves the legend
 * off the data. Between these steps it lays the plot out on a scratch image, so that the axis
 * rectangle, tick vectors and legend size are those of the figure. The changes are recorded in
 * members, and the destructor reverts them. axisTexts and textProblem measure the laid-out text
 * against the figure's edges.
 */
#include "widgets/FigureLayout.h"

#include <qcustomplot.h>

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

constexpr double legend_inset = 5.0;  // px between the legend and the view's edges

QFont withPoints(QFont font, double points) {
    font.setPointSizeF(points);
    return font;
}

bool horizontal(const QCPAxis* axis) {
    return axis->orientation() == Qt::Horizontal;
}

// Whether the segment a-b meets `r` (Liang-Barsky clipping).
bool crosses(QPointF a, QPointF b, const QRectF& r) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// "- - - PD current": a line style of a figure and what it stands for, drawn in the legend's
// own font and colour.
class LineKeyItem : public QCPAbstractLegendItem {
  public:
    // The key alternates style and text: "dash" and "dot" pick those pens and any other word a
    // solid line, while an odd last word is dropped.
    LineKeyItem(QCPLegend* legend, const QStringList& key) : QCPAbstractLegendItem(legend) {
        for (int k = 0; k + 1 < key.size(); k += 2) {
            const Qt::PenStyle style = key[k] == QLatin1String("dash")  ? Qt::DashLine
                                       : key[k] == QLatin1String("dot") ? Qt::DotLine
                                                                        : Qt::SolidLine;
            entries_.append({style, key[k + 1]});
        }
        setSelectable(false);
    }

  protected:
    // Each entry draws a 1.5 px line one icon wide across the middle in the legend's text colour,
    // then its text after the icon padding, then half an icon width of space before the next.
    void draw(QCPPainter* painter) override {
        painter->setFont(mParentLegend->font());
        const QFontMetricsF metrics(mParentLegend->font(), painter->device());
        const QSize icon = mParentLegend->iconSize();
        double x = mRect.left();
        const double middle = mRect.top() + mRect.height() / 2.0;
        for (const auto& [style, text] : entries_) {
            painter->setPen(QPen(mParentLegend->textColor(), 1.5, style));
            painter->drawLine(QLineF(x, middle, x + icon.width(), middle));
            x += icon.width() + mParentLegend->iconTextPadding();
            painter->setPen(mParentLegend->textColor());
            const double w = metrics.horizontalAdvance(text);
            painter->drawText(QRectF(x, mRect.top(), w + 1, mRect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + icon.width() / 2.0;
        }
    }
    // The width is the sum of what draw advances by; the height is the taller of text line and
    // icon; the item's margins are added and the result rounded up.
    QSize minimumOuterSizeHint() const override {
        const QFontMetricsF metrics(mParentLegend->font());
        const QSize icon = mParentLegend->iconSize();
        double width = 0.0;
        for (const auto& entry : entries_)
            width += icon.width() + mParentLegend->iconTextPadding() +
                     metrics.horizontalAdvance(entry.second) + icon.width() / 2.0;
        const double height = std::max<double>(metrics.height(), icon.height());
        return QSize(int(std::ceil(width)), int(std::ceil(height))) +
               QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
    }

  private:
    QVector<QPair<Qt::PenStyle, QString>> entries_;
};

}  // namespace

// Each step reads the layout the one before it left: readout items are hidden before anything is
// measured, and the legend is placed from the first figure-size layout. Axis labels are fitted
// once the legend's room is known. The size is held at 1 × 1 px or more, so the scratch image is
// never empty.
FigureLayout::FigureLayout(QCustomPlot* plot, const PlotExport::Options& options,
                           const QSize& logical)
    : plot_(plot), logical_(logical.expandedTo(QSize(1, 1))) {
    // A PDF or SVG of a chosen size, or a 300 dpi PNG, is a figure for print.
    const bool chosen_mm = options.format == PlotExport::Format::Png
                               ? options.scale == PlotExport::Scale::Dpi300
                               : !options.size_mm.isEmpty();
    // An explicit font size wins, and a print figure without one gets default_label_pt; otherwise
    // 0 leaves the plot's fonts as they are.
    const double label_pt = options.font_pt > 0.0 ? options.font_pt
                            : chosen_mm           ? default_label_pt
                                                  : 0.0;
    // Readout items other than markers are hidden, and markers too unless the options include
    // them.
    hideReadout(options.include_markers);
    figure_fonts_ = label_pt > 0.0;
    if (figure_fonts_) applyFonts(label_pt);
    addLineKey();
    layOut();
    placeLegend();  // a legend below the view leaves less height for the labels
    fitAxisLabels();
    // Once more, so that the tickers space their labels for the axes as they now are.
    layOut();
    layOut();
}

// Restores the fonts saved by applyFonts and fitAxisLabels alike, the legend's font, the items
// hideReadout hid and the legend's place. A legend moved below the view is taken out and its empty
// row simplified away; it then goes back into the inset at its recorded alignment, unwrapped and
// filled rows first.
FigureLayout::~FigureLayout() {
    for (auto it = fonts_.cbegin(); it != fonts_.cend(); ++it) {
        it.key()->setLabelFont(it.value().label);
        it.key()->setTickLabelFont(it.value().ticks);
    }
    if (legend_font_set_) plot_->legend->setFont(legend_font_);
    for (QCPAbstractItem* item : hidden_) item->setVisible(true);
    if (legend_moved_out_) {
        QCPLegend* legend = plot_->legend;
        plot_->plotLayout()->take(legend);
        plot_->plotLayout()->simplify();
        legend->setWrap(0);
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
        plot_->axisRect()->insetLayout()->addElement(legend, legend_alignment_);
    } else if (legend_place_ >= 0) {
        plot_->axisRect()->insetLayout()->setInsetAlignment(0, legend_alignment_);
    }
    // Last, in the legend's own order again, leaving no empty cells behind.
    for (QCPAbstractLegendItem* item : key_) plot_->legend->removeItem(item);
    if (!key_.isEmpty()) plot_->legend->simplify();
}

void FigureLayout::addLineKey() {
    QCPLegend* legend = plot_->legend;
    // line_key names a dynamic property on the plot that holds styles and texts in turn, such as
    // {"dash", "PD current"}.
    const QStringList key = plot_->property(line_key).toStringList();
    if (!legend || !legend->visible() || legend->itemCount() == 0 || key.size() < 2) return;
    for (int k = 0; k + 1 < key.size(); k += 2) {
        // Each pair becomes its own legend item, kept in key_ so that the destructor removes
        // exactly these items.
        key_ << new LineKeyItem(legend, key.mid(k, 2));
        legend->addItem(key_.last());
    }
}

void FigureLayout::layOut() {
    // A layout at the figure's size: toPainter lays the plot out for the size it is given.
    QImage scratch(logical_, QImage::Format_ARGB32_Premultiplied);
    // The scratch image takes the plot's logical DPI, or 96 when it reports none, so point sizes
    // come out in the same pixels as on screen: 96 dpi is 3780 dots per metre.
    const int dpi = plot_->logicalDpiX() > 0 ? plot_->logicalDpiX() : 96;
    scratch.setDotsPerMeterX(qRound(dpi / 0.0254));
    scratch.setDotsPerMeterY(qRound(dpi / 0.0254));
    QCPPainter painter(&scratch);
    plot_->toPainter(&painter, logical_.width(), logical_.height());
}

void FigureLayout::applyFonts(double label_pt) {
    // Tick labels and the legend take one point under the label size, never under least_label_pt.
    const double tick_pt = std::max(least_label_pt, label_pt - 1.0);
    for (QCPAxis* axis : plot_->axisRect()->axes()) {
        fonts_.insert(axis, {axis->labelFont(), axis->tickLabelFont()});
        axis->setLabelFont(withPoints(axis->labelFont(), label_pt));
        axis->setTickLabelFont(withPoints(axis->tickLabelFont(), tick_pt));
    }
    if (plot_->legend) {
        legend_font_ = plot_->legend->font();
        legend_font_set_ = true;
        plot_->legend->setFont(withPoints(legend_font_, tick_pt));
    }
}

// An axis label longer than the figure leaves room for (centred on its axis) loses half a
// point at a time, down to the least size.
void FigureLayout::fitAxisLabels() {
    bool changed = false;
    for (QCPAxis* axis : plot_->axisRect()->axes()) {
        if (!axis->visible() || axis->label().isEmpty()) continue;
        const QRect view = plot_->axisRect()->rect();
        const double centre = horizontal(axis) ? view.center().x() : view.center().y();
        const double extent = horizontal(axis) ? logical_.width() : logical_.height();
        // The room is twice the distance from the view's centre to the nearer figure edge along
        // the axis: a centre at x 330 in a 600 px figure leaves 540 px.
        const double room = 2.0 * std::min(centre, extent - centre);
        QFont font = axis->labelFont();
        // An axis that applyFonts did not touch is recorded here, so its label font is restored as
        // well.
        if (!fonts_.contains(axis)) fonts_.insert(axis, {axis->labelFont(), axis->tickLabelFont()});
        // The loop stops when the label fits or when half a point less would go under
        // least_label_pt, so a label can remain wider than its room.
        while (QFontMetricsF(font, plot_).horizontalAdvance(axis->label()) > room &&
               font.pointSizeF() - 0.5 >= least_label_pt) {
            font.setPointSizeF(font.pointSizeF() - 0.5);
            changed = true;
        }
        axis->setLabelFont(font);
    }
    // Smaller labels change the margins, so the plot is laid out again, but only when some label
    // shrank.
    if (changed) layOut();
}

void FigureLayout::hideReadout(bool keep_markers) {
    for (int i = 0; i < plot_->itemCount(); ++i) {
        QCPAbstractItem* item = plot_->item(i);
        const QString role = item->property(readout_role).toString();
        // Items that are already hidden are skipped, so the destructor, which shows every item in
        // hidden_, leaves them hidden.
        if (role.isEmpty() || !item->visible()) continue;
        if (role == QLatin1String("marker") && keep_markers) continue;
        item->setVisible(false);
        hidden_ << item;
    }
}

// Works in pixel positions under the present layout. Only the data of QCPGraph and QCPCurve
// plottables counts; other plottables add nothing, and hidden ones are skipped.
int FigureLayout::coveredPoints(const QRectF& area) const {
    int covered = 0;
    for (int p = 0; p < plot_->plottableCount(); ++p) {
        QCPAbstractPlottable* plottable = plot_->plottable(p);
        if (!plottable->realVisibility()) continue;
        QVector<QPointF> points;
        if (auto* graph = qobject_cast<QCPGraph*>(plottable)) {
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
                points << graph->coordsToPixels(it->key, it->value);
        } else if (auto* curve = qobject_cast<QCPCurve*>(plottable)) {
            for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
                points << curve->coordsToPixels(it->key, it->value);
        }
        for (int k = 0; k < points.size(); ++k) {
            const QPointF a = points[k];
            // Non-finite pixels, such as those of NaN values, neither count nor start a segment.
            if (!std::isfinite(a.x()) || !std::isfinite(a.y())) continue;
            if (area.contains(a)) ++covered;
            if (k + 1 < points.size()) {
                const QPointF b = points[k + 1];
                // A segment counts once more when it starts outside the area and passes through
                // it, so a line crossing the legend with no point inside is still seen.
                if (std::isfinite(b.x()) && std::isfinite(b.y()) && !area.contains(a) &&
                    crosses(a, b, area))
                    ++covered;
            }
        }
    }
    return covered;
}

void FigureLayout::placeLegend() {
    QCPLegend* legend = plot_->legend;
    if (!legend || !legend->visible() || legend->itemCount() == 0) return;
    QCPLayoutInset* inset = plot_->axisRect()->insetLayout();
    // Only a legend at element 0 of the inset layout is placed; any other arrangement is left as
    // it is.
    if (inset->elementCount() == 0 || inset->elementAt(0) != legend) return;
    legend_alignment_ = inset->insetAlignment(0);
    const QRectF view = plot_->axisRect()->rect();
    const QSizeF size = legend->outerRect().size();
    const Qt::Alignment corners[4] = {Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight,
                                      Qt::AlignBottom | Qt::AlignLeft,
                                      Qt::AlignBottom | Qt::AlignRight};
    // Corners are tried top-left, top-right, bottom-left, bottom-right, each 5 px in. Only a
    // strictly smaller count replaces the best, so of equally covered corners the earlier one
    // wins.
    int best = -1, least = 0;
    for (int c = 0; c < 4; ++c) {
        const double x =
            (c % 2 == 0) ? view.left() + legend_inset : view.right() - legend_inset - size.width();
        const double y =
            (c < 2) ? view.top() + legend_inset : view.bottom() - legend_inset - size.height();
        const int covered = coveredPoints(QRectF(QPointF(x, y), size));
        if (best < 0 || covered < least) {
            best = c;
            least = covered;
        }
    }
    if (least == 0) {
        inset->setInsetAlignment(0, corners[best]);
        legend_place_ = best;
        return;
    }
    // Every corner hides data: below the view, its entries side by side.
    inset->take(legend);
    inset->simplify();
    // As many entries side by side as the figure's width holds, in columns of the widest.
    int widest = 1;
    for (int i = 0; i < legend->itemCount(); ++i)
        widest = std::max(widest, legend->item(i)->minimumOuterSizeHint().width());
    // These are the columns that fit: room 500 px, spacing 8 and widest 120 give (500 + 8) / (120
    // + 8) ≈ 3.97, so 3 columns taking 3 × 120 + 2 × 8 = 376 px. The result is never less than
    // one.
    const double room = logical_.width() - legend->margins().left() - legend->margins().right() -
                        2.0 * legend_inset;
    legend->setWrap(
        std::max(1, int((room + legend->columnSpacing()) / (widest + legend->columnSpacing()))));
    // foColumnsFirst fills each row up to the wrap before starting the next, and true rearranges
    // the items already there.
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    plot_->plotLayout()->addElement(plot_->plotLayout()->rowCount(), 0, legend);
    // A tiny stretch factor leaves the legend row its minimum height and gives the view the rest.
    plot_->plotLayout()->setRowStretchFactor(plot_->plotLayout()->rowCount() - 1, 0.001);
    legend_moved_out_ = true;
    legend_place_ = 4;
    layOut();
}

QVector<FigureLayout::AxisText> FigureLayout::axisTexts() const {
    QVector<AxisText> out;
    const QRect view = plot_->axisRect()->rect();
    for (QCPAxis* axis : plot_->axisRect()->axes()) {
        if (!axis->visible()) continue;
        AxisText text;
        text.axis = axis;
        const QFontMetricsF ticks(axis->tickLabelFont(), plot_);
        // This is how far out from the view the tick labels start: the axis' offset, its outward
        // tick length (none when negative) and the label padding.
        const double reach =
            axis->offset() + std::max(0, axis->tickLengthOut()) + axis->tickLabelPadding();
        double outer = 0.0;  // how far the tick labels reach out from the view
        if (axis->tickLabels()) {
            const QVector<double> at = axis->tickVector();
            const QVector<QString> labels = axis->tickVectorLabels();
            for (int k = 0; k < at.size() && k < labels.size(); ++k) {
                const double p = axis->coordToPixel(at[k]);
                const double w = ticks.horizontalAdvance(labels[k]), h = ticks.height();
                QRectF r;
                switch (axis->axisType()) {
                    case QCPAxis::atBottom:
                        // QRect's bottom and right are the last pixels inside, hence the + 1 on
                        // those two sides.
                        r = QRectF(p - w / 2, view.bottom() + 1 + reach, w, h);
                        break;
                    case QCPAxis::atTop:
                        r = QRectF(p - w / 2, view.top() - reach - h, w, h);
                        break;
                    case QCPAxis::atLeft:
                        r = QRectF(view.left() - reach - w, p - h / 2, w, h);
                        break;
                    case QCPAxis::atRight:
                        r = QRectF(view.right() + 1 + reach, p - h / 2, w, h);
                        break;
                }
                // Only labels QCustomPlot draws: those of ticks inside the range.
                if (!axis->range().contains(at[k])) continue;
                // Ticks closer than the labels' precision (a range narrower than its numbers
                // show) print the same text on the same spot: one label to the eye.
                if (!text.ticks.isEmpty() && r == text.ticks.last() && k > 0 &&
                    labels[k] == labels[k - 1])
                    continue;
                text.ticks << r;
                // outer is the farthest any drawn tick label reaches: its height on a horizontal
                // axis, its width on a vertical one.
                outer = std::max(outer, reach + (horizontal(axis) ? h : w));
            }
        }
        if (!axis->label().isEmpty()) {
            const QFontMetricsF label(axis->labelFont(), plot_);
            const double w = label.horizontalAdvance(axis->label()), h = label.height();
            const double out_by = outer + axis->labelPadding();
            switch (axis->axisType()) {
                case QCPAxis::atBottom:
                    text.label =
                        QRectF(view.center().x() - w / 2, view.bottom() + 1 + out_by, w, h);
                    break;
                case QCPAxis::atTop:
                    text.label = QRectF(view.center().x() - w / 2, view.top() - out_by - h, w, h);
                    break;
                case QCPAxis::atLeft:
                    // A vertical axis' label is turned, so its box is h wide and w tall, centred
                    // on the view's middle.
                    text.label = QRectF(view.left() - out_by - h, view.center().y() - w / 2, h, w);
                    break;
                case QCPAxis::atRight:
                    text.label = QRectF(view.right() + 1 + out_by, view.center().y() - w / 2, h, w);
                    break;
            }
        }
        out << text;
    }
    return out;
}

QString FigureLayout::textProblem() const {
    // The figure is grown by 1 px on each side, so text that ends exactly on an edge counts as
    // inside.
    const QRectF figure(QPointF(-1.0, -1.0), QSizeF(logical_) + QSizeF(2.0, 2.0));
    for (const AxisText& text : axisTexts()) {
        for (int k = 0; k < text.ticks.size(); ++k) {
            if (!figure.contains(text.ticks[k])) return QStringLiteral("tick labels are cut off");
            // A pixel of touching is no overlap.
            if (k > 0 && text.ticks[k].adjusted(1, 1, -1, -1).intersects(text.ticks[k - 1]))
                return QStringLiteral("tick labels run into each other");
        }
        if (!text.label.isEmpty() && !figure.contains(text.label))
            return QStringLiteral("an axis label is cut off");
    }
    const QRect view = plot_->axisRect()->rect();
    const double line = QFontMetricsF(plot_->xAxis->tickLabelFont(), plot_).height();
    // The view needs at least three lines of tick text in height and six in width: with a 12 px
    // line, that is 36 × 72 px.
    if (view.height() < 3.0 * line || view.width() < 6.0 * line)
        return QStringLiteral("the text leaves too little room for the curves");
    const QCPLegend* legend = plot_->legend;
    if (legend && legend->visible() && legend->itemCount() > 0) {
        const QRect r = legend->outerRect();
        const QSize need = legend->minimumOuterSizeHint();
        // The legend may fall one pixel short of its minimum size before it counts as not fitting.
        if (r.height() + 1 < need.height() || r.width() + 1 < need.width() ||
            !figure.contains(QRectF(r)))
            return QStringLiteral("the legend does not fit");
    }
    return {};
}
