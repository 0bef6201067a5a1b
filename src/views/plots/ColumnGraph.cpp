#include "views/plots/ColumnGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The vertical extent of the line inside each pixel column of the plot area.
class ColumnSpans {
  public:
    ColumnSpans(int left, int columns)
        : left_(left),
          lo_(size_t(columns), std::numeric_limits<double>::infinity()),
          hi_(size_t(columns), -std::numeric_limits<double>::infinity()) {}

    int columns() const { return int(lo_.size()); }
    bool has(int c) const { return lo_[size_t(c)] <= hi_[size_t(c)]; }
    double lo(int c) const { return lo_[size_t(c)]; }
    double hi(int c) const { return hi_[size_t(c)]; }

    void addPoint(const QPointF& p) { include(column(p.x()), p.y(), p.y()); }

    // The stretch of the segment a-b over every column it crosses.
    void addSegment(QPointF a, QPointF b) {
        if (a.x() > b.x()) std::swap(a, b);
        const double first = std::floor(a.x()), last = std::floor(b.x());
        if (last < left_ || first >= left_ + columns()) return;
        if (first == last) {
            include(column(a.x()), a.y(), b.y());
            return;
        }
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        // Cut to the area before converting: far-off points lie beyond the range of int.
        const int from = int(std::max(first, double(left_)));
        const int to = int(std::min(last, double(left_ + columns() - 1)));
        for (int x = from; x <= to; ++x) {
            const double x0 = std::max(a.x(), double(x)), x1 = std::min(b.x(), double(x + 1));
            include(x - left_, a.y() + slope * (x0 - a.x()), a.y() + slope * (x1 - a.x()));
        }
    }

  private:
    int column(double x) const {
        const double c = std::floor(x) - left_;
        return c >= 0 && c < columns() ? int(c) : -1;
    }
    void include(int c, double y0, double y1) {
        if (c < 0) return;
        lo_[size_t(c)] = std::min({lo_[size_t(c)], y0, y1});
        hi_[size_t(c)] = std::max({hi_[size_t(c)], y0, y1});
    }

    int left_;
    std::vector<double> lo_, hi_;
};

bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Turns column extents into rectangles for a pen `width` pixels wide: a column covers itself
// and the next width - 1 to its right, and its extent widened by the pen above and below.
// The rectangles are cut to the area and collected, to be filled in one call.
struct ColumnFill {
    QRect area;
    int width;
    QVector<QRect> rects;

    // The first row and the number of rows for the extent y0..y1.
    QPair<int, int> rows(double y0, double y1) const {
        // Extents far outside the area are cut first, so that rounding never overflows.
        const double top = area.top() - 2.0 * width, bottom = area.bottom() + 2.0 * width;
        y0 = std::clamp(y0, top, bottom);
        y1 = std::clamp(y1, top, bottom);
        const int first = int(std::floor(y0)) - (width - 1) / 2;
        return {first, int(std::floor(y1)) + 1 + width / 2 - first};
    }
    // Columns [from, to) of the area over the given rows.
    void add(int from, int to, const QPair<int, int>& rows) {
        const QRect rect(area.left() + from - (width - 1) / 2, rows.first, to - from + width - 1,
                         rows.second);
        const QRect cut = rect.intersected(area);
        if (!cut.isEmpty()) rects.append(cut);
    }
};

// Columns on a dash of `pattern` (dash and space lengths in pen widths, measured along x) are
// filled; equal neighbouring columns (a flat stretch) become one rectangle. A solid pen is one
// endless dash.
//
// Dashes are counted along x rather than along the line: in a dense, noisy curve the line's
// length in a column is its whole vertical extent, and dashes counted that way break a band
// into speckles and cost a rectangle per dash. Along x the band keeps regular gaps, and a
// column is filled whole or not at all. Where the line jumps across a space by more than a dash
// period, the jump is drawn in the space's first column: a steep drop would otherwise show as
// two loose levels.
void fillColumns(const ColumnSpans& spans, ColumnFill& fill, QVector<qreal> pattern) {
    double period = 0;
    for (qreal& d : pattern) period += (d *= fill.width);
    const bool dashed = pattern.size() >= 2 && period > 0;
    int run_start = -1;
    QPair<int, int> run_rows;
    int last_on = -1;      // the last dash column, while the line runs on
    int space_start = -1;  // the first column of the space after it
    for (int c = 0; c <= spans.columns(); ++c) {
        bool on = c < spans.columns() && spans.has(c);
        if (on && dashed) {
            double phase = std::fmod(double(c), period);
            int piece = 0;
            while (piece + 1 < pattern.size() && phase >= pattern[piece]) phase -= pattern[piece++];
            on = piece % 2 == 0;  // even pieces are dashes, odd ones spaces
        }
        const bool line = c < spans.columns() && spans.has(c);
        if (dashed && on) {
            // Crossing a space with a jump: joined in its first column.
            if (space_start >= 0 && last_on >= 0) {
                const double gap =
                    std::max(spans.lo(c) - spans.hi(last_on), spans.lo(last_on) - spans.hi(c));
                if (gap > period) {
                    const double y0 = std::min(spans.hi(last_on), spans.hi(c));
                    const double y1 = std::max(spans.lo(last_on), spans.lo(c));
                    fill.add(space_start, space_start + 1, fill.rows(y0, y1));
                }
            }
            last_on = c;
            space_start = -1;
        } else if (dashed && line) {
            if (space_start < 0) space_start = c;
        } else if (dashed) {
            last_on = space_start = -1;  // an open line (NaN) or the end: nothing to join
        }
        const QPair<int, int> rows = on ? fill.rows(spans.lo(c), spans.hi(c)) : QPair<int, int>();
        if (run_start >= 0 && on && rows == run_rows) continue;
        if (run_start >= 0) fill.add(run_start, c, run_rows);
        run_start = on ? c : -1;
        run_rows = rows;
    }
}

}  // namespace

ColumnGraph::ColumnGraph(QCPAxis* key_axis, QCPAxis* value_axis) : QCPGraph(key_axis, value_axis) {}

void ColumnGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const QPen pen = painter->pen();
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || !keyAxis() ||
        keyAxis()->orientation() != Qt::Horizontal) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    if (pen.style() == Qt::NoPen || lines.isEmpty()) return;
    // The area as the layer clips it.
    const QRect area = clipRect().translated(0, -1);
    if (area.width() <= 0 || area.height() <= 0) return;

    ColumnSpans spans(area.left(), area.width());
    for (int i = 0; i < lines.size(); ++i) {
        if (!finite(lines[i])) continue;  // a gap, as the ordinary path draws it
        spans.addPoint(lines[i]);
        if (i > 0 && finite(lines[i - 1])) spans.addSegment(lines[i - 1], lines[i]);
    }

    ColumnFill fill{area, std::max(1, qRound(pen.widthF())), {}};
    fillColumns(spans, fill, pen.style() == Qt::SolidLine ? QVector<qreal>() : pen.dashPattern());

    // Whole-pixel rectangles need no antialiasing, and they are already cut to the area; with
    // either the painter's antialiasing or its clip, filling them takes many times longer.
    const bool antialiasing = painter->antialiasing();
    const QPainter::RenderHints hints = painter->renderHints();
    const bool clipping = painter->hasClipping();
    const QBrush brush = painter->brush();
    painter->setAntialiasing(false);
    // All hints off: the raster engine also antialiases under the high-quality hint that the
    // plot sets on its buffers, and then fills rectangles as paths, a hundred times slower.
    painter->setRenderHints(painter->renderHints(), false);
    painter->setClipping(false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    painter->drawRects(fill.rects);
    painter->setBrush(brush);
    painter->setPen(pen);
    painter->setClipping(clipping);
    painter->setRenderHints(hints);
    painter->setAntialiasing(antialiasing);
}
