#include "views/plots/LodSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
    // While the sample of usual steps fills, the gap step may change: look at them all again
    // (a few dozen points); after that, only at the new step.
    if (times_.size() <= step_sample + 1)
        updateGapStep();
    else
        findGaps(times_.size() - 2);
}

void LodSeries::clear() {
    times_.clear();
    for (LodCurve& curve : curves_) curve.clear();
    time_extent_.reset();
    gaps_.clear();
    updateGapStep();
}

void LodSeries::setNominalStep(double step) {
    nominal_step_ = std::isfinite(step) && step > 0.0 ? step : 0.0;
    updateGapStep();
}

void LodSeries::updateGapStep() {
    const qsizetype steps = std::min<qsizetype>(times_.size() - 1, step_sample);
    double usual = 0.0;
    if (steps >= min_steps) {
        std::vector<double> sample;
        sample.reserve(size_t(steps));
        for (qsizetype i = 0; i < steps; ++i) {
            const double step = times_[i + 1] - times_[i];
            if (std::isfinite(step)) sample.push_back(step);
        }
        if (!sample.empty()) {
            const auto mid = sample.begin() + qsizetype(sample.size() / 2);
            std::nth_element(sample.begin(), mid, sample.end());
            usual = *mid;
        }
    }
    usual = std::max(usual, nominal_step_);
    gap_step_ = usual > 0.0 ? gap_factor * usual : std::numeric_limits<double>::infinity();
    gaps_.clear();
    findGaps(0);
}

void LodSeries::findGaps(qsizetype from) {
    if (!std::isfinite(gap_step_)) return;
    for (qsizetype i = std::max<qsizetype>(from, 0); i + 1 < times_.size(); ++i)
        if (times_[i + 1] - times_[i] > gap_step_) gaps_.append(i);
}

bool LodSeries::gapAfter(qsizetype i) const {
    return std::binary_search(gaps_.cbegin(), gaps_.cend(), i);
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
    if (!gaps_.isEmpty() && points.size() > 1) {
        // A point without a value between two drawn points that lie on two sides of a gap; a
        // gap inside what one drawn point stands for is narrower than a column anyway.
        QVector<QPointF> broken;
        broken.reserve(points.size() + 8);
        auto g = std::lower_bound(gaps_.cbegin(), gaps_.cend(), first);
        broken.append(points.first());
        for (qsizetype k = 1; k < points.size(); ++k) {
            bool split = false;
            while (g != gaps_.cend() && times_[*g + 1] <= points[k].x()) {
                split = split || times_[*g] >= points[k - 1].x();
                ++g;
            }
            if (split)
                broken.append(QPointF((points[k - 1].x() + points[k].x()) / 2,
                                      std::numeric_limits<double>::quiet_NaN()));
            broken.append(points[k]);
        }
        points.swap(broken);
    }
    return hi > lo ? reduceToColumns(points, lo, hi, std::max(pixels, 1)) : points;
}
