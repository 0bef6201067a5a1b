#include "views/plots/LodSeries.h"

#include <cmath>

namespace {

// Keeps, of the points that fall into one pixel column of the window [lo, hi], the first, the
// smallest, the largest and the last, in time order. A line through them covers exactly the
// pixels that the line through all of them covers, and no column keeps more than four. A point
// without a finite value (drawn as a gap) is kept and closes the column's group.
QVector<QPointF> reduceToColumns(const QVector<QPointF>& points, double lo, double hi, int pixels) {
    const double scale = pixels / (hi - lo);
    auto column = [&](double t) {
        return std::clamp(std::floor((t - lo) * scale), -1.0, double(pixels));
    };
    QVector<QPointF> out;
    out.reserve(std::min(points.size(), 4 * pixels + 8));
    int i = 0;
    while (i < points.size()) {
        if (!std::isfinite(points[i].y())) {
            out.append(points[i++]);
            continue;
        }
        const double col = column(points[i].x());
        int end = i, low = i, high = i;
        while (end < points.size() && std::isfinite(points[end].y()) &&
               column(points[end].x()) == col) {
            if (points[end].y() < points[low].y()) low = end;
            if (points[end].y() > points[high].y()) high = end;
            ++end;
        }
        int kept = -1;
        for (int k : {i, std::min(low, high), std::max(low, high), end - 1})
            if (k > kept) out.append(points[kept = k]);
        i = end;
    }
    return out;
}

}  // namespace

LodSeries::LodSeries(int curves) : curves_(size_t(curves)) {}

void LodSeries::append(double time, std::initializer_list<double> values) {
    Q_ASSERT(values.size() == curves_.size());
    times_.append(time);
    size_t c = 0;
    for (double value : values) curves_[c++].append(time, value);
    if (std::isfinite(time)) LodCurve::include(time_extent_, time);
}

void LodSeries::clear() {
    times_.clear();
    for (LodCurve& curve : curves_) curve.clear();
    time_extent_.reset();
}

QPair<qsizetype, qsizetype> LodSeries::indexRange(double lo, double hi) const {
    // First index whose time is not below `bound` (strict) or above it.
    auto search = [this](double bound, bool strict) {
        qsizetype a = 0, b = times_.size();
        while (a < b) {
            const qsizetype mid = a + (b - a) / 2;
            if (strict ? times_[mid] < bound : times_[mid] <= bound)
                a = mid + 1;
            else
                b = mid;
        }
        return a;
    };
    const qsizetype first = std::max<qsizetype>(search(lo, true) - 1, 0);
    const qsizetype last = std::min(search(hi, false) + 1, times_.size());
    return {first, std::max(first, last)};
}

QVector<QPointF> LodSeries::drawPoints(int c, double lo, double hi, int pixels) const {
    const auto [first, last] = indexRange(lo, hi);
    QVector<QPointF> points;
    curves_[size_t(c)].drawPoints(times_, first, last, pixels, points);
    return hi > lo ? reduceToColumns(points, lo, hi, std::max(pixels, 1)) : points;
}
