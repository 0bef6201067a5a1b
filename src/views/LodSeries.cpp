/*
 * Holds one shared time axis and one curve per value column, filled together by append(). append()
 * also tracks the smallest and largest finite time. drawPoints() turns a time window into an index
 * range with a binary search and hands that range to the chosen curve.
 */
#include "views/LodSeries.h"

#include <cmath>

LodSeries::LodSeries(int curves) : curves_(size_t(curves)) {}

void LodSeries::append(double time, std::initializer_list<double> values) {
    // Each append must give exactly one value per curve.
    Q_ASSERT(values.size() == curves_.size());
    times_.append(time);
    size_t c = 0;
    for (double value : values) curves_[c++].append(time, value);
    if (std::isfinite(time)) {
        if (!time_extent_)
            time_extent_ = LodCurve::Extent{time, time};
        else {
            time_extent_->lo = std::min(time_extent_->lo, time);
            time_extent_->hi = std::max(time_extent_->hi, time);
        }
    }
}

void LodSeries::clear() {
    times_.clear();
    for (LodCurve& curve : curves_) curve.clear();
    time_extent_.reset();
}

QVector<double> LodSeries::timesToVector() const {
    QVector<double> out;
    out.reserve(int(times_.size()));
    for (qsizetype i = 0; i < times_.size(); ++i) out.append(times_[i]);
    return out;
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
    // One point before `lo` and one after `hi` are included, so lines reach the window edges.
    // Example: times 0 to 4, window 1.5 to 2.5 gives first 1 and last 4.
    const qsizetype first = std::max<qsizetype>(search(lo, true) - 1, 0);
    const qsizetype last = std::min(search(hi, false) + 1, times_.size());
    // Keeps the range non-negative when the window lies outside the times.
    return {first, std::max(first, last)};
}

QVector<QPointF> LodSeries::drawPoints(int c, double lo, double hi, int pixels) const {
    const auto [first, last] = indexRange(lo, hi);
    QVector<QPointF> out;
    curves_[size_t(c)].drawPoints(times_, first, last, pixels, out);
    return out;
}
