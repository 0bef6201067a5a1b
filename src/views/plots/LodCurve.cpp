#include "views/plots/LodCurve.h"

#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr LodCurve::Bucket empty_bucket{infinity, -infinity, 0.0, 0.0};

void take(LodCurve::Bucket& into, const LodCurve::Bucket& from) {
    // Strict comparisons keep the earliest of equal extremes.
    if (from.min < into.min) {
        into.min = from.min;
        into.tmin = from.tmin;
    }
    if (from.max > into.max) {
        into.max = from.max;
        into.tmax = from.tmax;
    }
}

// Skips a repeat of the last point (a bucket extreme that is also the range's first value).
// Compared exactly: QPointF's own comparison is fuzzy on an absolute scale far coarser than
// small currents.
void push(QVector<QPointF>& out, const QPointF& p) {
    if (out.isEmpty() || out.constLast().x() != p.x() || out.constLast().y() != p.y())
        out.append(p);
}

}  // namespace

void LodCurve::append(double time, double value) {
    const qsizetype index = values_.size();
    values_.append(value);
    if (levels_.empty()) levels_.emplace_back();

    const bool finite = std::isfinite(value);
    const Bucket point{value, value, time, time};
    for (size_t k = 0; k < levels_.size(); ++k) {
        Level& level = levels_[k];
        const qsizetype b = index >> (first_level_shift + level_step_shift * int(k));
        if (b == level.size()) level.append(empty_bucket);
        if (finite) take(level[b], point);
    }
    if (finite) include(extent_, value);
    while (levels_.back().size() > max_top_buckets) addLevel();
}

void LodCurve::addLevel() {
    const Level& finer = levels_.back();
    Level coarser;
    const qsizetype group = qsizetype(1) << level_step_shift;
    for (qsizetype i = 0; i < finer.size(); ++i) {
        if (i % group == 0) coarser.append(empty_bucket);
        take(coarser.last(), finer[i]);
    }
    levels_.push_back(std::move(coarser));
}

void LodCurve::clear() {
    values_.clear();
    levels_.clear();
    extent_.reset();
}

void LodCurve::include(std::optional<Extent>& extent, double value) {
    if (!extent)
        extent = Extent{value, value};
    else {
        extent->lo = std::min(extent->lo, value);
        extent->hi = std::max(extent->hi, value);
    }
}

std::optional<LodCurve::Extent> LodCurve::unite(const std::optional<Extent>& a,
                                                const std::optional<Extent>& b) {
    if (!a) return b;
    if (!b) return a;
    return Extent{std::min(a->lo, b->lo), std::max(a->hi, b->hi)};
}

int LodCurve::drawLevel(qsizetype first, qsizetype last, int pixels) const {
    pixels = std::max(pixels, 1);
    if (last - first <= qsizetype(raw_per_pixel) * pixels) return -1;
    for (int k = 0; k < levelCount(); ++k) {
        const int shift = first_level_shift + level_step_shift * k;
        const qsizetype buckets = ((last - 1) >> shift) - (first >> shift) + 1;
        if (buckets <= qsizetype(buckets_per_pixel) * pixels) return k;
    }
    return levelCount() - 1;
}

void LodCurve::drawPoints(const ChunkedArray<double>& times, qsizetype first, qsizetype last,
                          int pixels, QVector<QPointF>& out) const {
    Q_ASSERT(times.size() >= size());
    first = std::clamp<qsizetype>(first, 0, size());
    last = std::clamp<qsizetype>(last, first, size());
    if (first == last) return;
    const int level = drawLevel(first, last, pixels);
    out.reserve(out.size() + int(level < 0 ? last - first : 4 * std::max(pixels, 1) + 256));
    push(out, {times[first], values_[first]});
    emitRange(times, level, first, last, out);
    push(out, {times[last - 1], values_[last - 1]});
}

// Whole buckets of `level` inside [first, last) give their extremes; the stretches before the
// first and after the last whole bucket go one level finer, down to the raw values.
void LodCurve::emitRange(const ChunkedArray<double>& times, int level, qsizetype first,
                         qsizetype last, QVector<QPointF>& out) const {
    if (first >= last) return;
    if (level < 0) {
        for (qsizetype i = first; i < last; ++i) push(out, {times[i], values_[i]});
        return;
    }
    const qsizetype n = size();
    const qsizetype width = bucketSize(level);
    const qsizetype whole_first = (first + width - 1) / width;
    // The growing last bucket holds only what exists, so it is whole when the range runs to
    // the end of the curve.
    const qsizetype whole_end = last == n ? (n + width - 1) / width : last / width;
    if (whole_first >= whole_end) {
        emitRange(times, level - 1, first, last, out);
        return;
    }
    emitRange(times, level - 1, first, whole_first * width, out);
    const Level& buckets = levels_[size_t(level)];
    for (qsizetype b = whole_first; b < whole_end; ++b) {
        const Bucket& bucket = buckets[b];
        if (bucket.min > bucket.max) continue;  // nothing finite in it
        if (bucket.tmax < bucket.tmin) {
            push(out, {bucket.tmax, bucket.max});
            push(out, {bucket.tmin, bucket.min});
        } else {
            push(out, {bucket.tmin, bucket.min});
            push(out, {bucket.tmax, bucket.max});
        }
    }
    emitRange(times, level - 1, std::min(whole_end * width, n), last, out);
}
