/*
 * Keeps one curve's values in arrival order, with min/max buckets at several sizes that append()
 * updates as each value arrives. append() adds a value to every level and builds a coarser level
 * whenever the coarsest one passes 64 buckets. drawIndices() asks drawLevel() which level fits the
 * pixel count. emitRange() then reads the whole buckets of that level and goes to finer levels for
 * the stretches at either end. push() merges all of these into one ascending list with no repeats.
 */
#include "views/LodCurve.h"

#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// +inf and -inf lose to any finite value in take(), so the first finite value sets both extremes.
LodCurve::Bucket emptyBucket(qsizetype index) {
    return {infinity, -infinity, quint32(index), quint32(index)};
}

void take(LodCurve::Bucket& into, const LodCurve::Bucket& from) {
    // Strict comparisons keep the earliest index of a repeated extreme.
    if (from.min < into.min) {
        into.min = from.min;
        into.argmin = from.argmin;
    }
    if (from.max > into.max) {
        into.max = from.max;
        into.argmax = from.argmax;
    }
}

// Drops any index not above the last one kept, such as argmin == argmax or a bucket extreme that
// equals `first`. emitRange visits ranges in ascending order, so only repeats are dropped.
void push(QVector<qsizetype>& out, qsizetype index) {
    if (out.isEmpty() || out.last() < index) out.append(index);
}

}  // namespace

void LodCurve::append(double value) {
    const qsizetype index = values_.size();
    Q_ASSERT(index <= qsizetype(std::numeric_limits<quint32>::max()));
    values_.append(value);
    // Level 0 is made lazily, so the first value after clear() starts it again.
    if (levels_.empty()) levels_.emplace_back();

    const bool finite = std::isfinite(value);
    const Bucket point{value, value, quint32(index), quint32(index)};
    for (size_t k = 0; k < levels_.size(); ++k) {
        ChunkedArray<Bucket, 13>& level = levels_[k];
        // Example: index 100 falls in bucket 100 >> 5 = 3 on level 0 and 100 >> 7 = 0 on level 1.
        // Values arrive one at a time, so b is either the last bucket or the next new one.
        const qsizetype b = index >> (first_level_shift + level_step_shift * int(k));
        // Every new bucket is made even for a value that is not finite, so bucket numbers stay
        // aligned with indices; such a bucket may stay empty (min > max).
        if (b == level.size()) level.append(emptyBucket(index));
        if (finite) take(level[b], point);
    }
    if (finite) {
        if (!extent_)
            extent_ = Extent{value, value};
        else {
            extent_->lo = std::min(extent_->lo, value);
            extent_->hi = std::max(extent_->hi, value);
        }
    }
    while (levels_.back().size() > max_top_buckets) addLevel();
}

// Builds the level above the current coarsest one by merging every 4 of its buckets. Example:
// level 0 reaches 65 buckets at index 2048, which gives 17 buckets on level 1.
void LodCurve::addLevel() {
    const ChunkedArray<Bucket, 13>& finer = levels_.back();
    ChunkedArray<Bucket, 13> coarser;
    const qsizetype group = qsizetype(1) << level_step_shift;
    for (qsizetype i = 0; i < finer.size(); ++i) {
        // levelCount() - 1 is still the finer level here, so this is the first index of finer
        // bucket i. For i = 4 on level 0 that is 128, the start of coarser bucket 1.
        if (i % group == 0) coarser.append(emptyBucket(i * bucketSize(levelCount() - 1)));
        take(coarser.last(), finer[i]);
    }
    levels_.push_back(std::move(coarser));
}

void LodCurve::clear() {
    values_.clear();
    levels_.clear();
    extent_.reset();
}

QVector<double> LodCurve::toVector() const {
    QVector<double> out;
    out.reserve(int(values_.size()));
    for (qsizetype i = 0; i < values_.size(); ++i) out.append(values_[i]);
    return out;
}

std::optional<LodCurve::Extent> LodCurve::extent() const {
    return extent_;
}

int LodCurve::drawLevel(qsizetype first, qsizetype last, int pixels) const {
    pixels = std::max(pixels, 1);
    // At most 16 values per column are drawn raw. Example: 10000 values over 100 columns is above
    // 1600, so a level is used. Level 0 spans 313 buckets, over the limit of 200. Level 1 spans
    // 79, so level 1 is chosen.
    if (last - first <= qsizetype(raw_per_pixel) * pixels) return -1;
    for (int k = 0; k < levelCount(); ++k) {
        const int shift = first_level_shift + level_step_shift * k;
        const qsizetype buckets = ((last - 1) >> shift) - (first >> shift) + 1;
        if (buckets <= qsizetype(buckets_per_pixel) * pixels) return k;
    }
    return levelCount() - 1;
}

QVector<qsizetype> LodCurve::drawIndices(qsizetype first, qsizetype last, int pixels) const {
    // Out-of-range bounds are clamped, and an inverted range becomes empty.
    first = std::clamp<qsizetype>(first, 0, size());
    last = std::clamp<qsizetype>(last, first, size());
    QVector<qsizetype> out;
    if (first == last) return out;
    const int level = drawLevel(first, last, pixels);
    out.reserve(level < 0 ? int(last - first) : 4 * std::max(pixels, 1) + 256);
    // The two ends are pushed even when they are not extremes, so the drawn line spans the whole
    // range.
    push(out, first);
    emitRange(level, first, last, out);
    push(out, last - 1);
    return out;
}

// Whole buckets of `level` inside [first, last) give their extremes; the stretches before the
// first and after the last whole bucket go one level finer, down to the raw values.
void LodCurve::emitRange(int level, qsizetype first, qsizetype last,
                         QVector<qsizetype>& out) const {
    if (first >= last) return;
    if (level < 0) {
        for (qsizetype i = first; i < last; ++i) push(out, i);
        return;
    }
    const qsizetype n = size();
    const qsizetype width = bucketSize(level);
    // Example: width 128, first 100, last 1000, n 5000 gives whole buckets 1 to 6. These cover
    // [128, 896); [100, 128) and [896, 1000) go one level finer.
    const qsizetype whole_first = (first + width - 1) / width;
    // The growing last bucket holds only what exists, so it is whole when the range runs to
    // the end of the curve.
    const qsizetype whole_end = last == n ? (n + width - 1) / width : last / width;
    if (whole_first >= whole_end) {
        emitRange(level - 1, first, last, out);
        return;
    }
    emitRange(level - 1, first, whole_first * width, out);
    const ChunkedArray<Bucket, 13>& buckets = levels_[size_t(level)];
    for (qsizetype b = whole_first; b < whole_end; ++b) {
        const Bucket& bucket = buckets[b];
        if (bucket.min > bucket.max) continue;  // nothing finite in it
        // A bucket's argmin can lie after its argmax, so the smaller index goes first to keep the
        // list ascending.
        push(out, std::min(bucket.argmin, bucket.argmax));
        push(out, std::max(bucket.argmin, bucket.argmax));
    }
    // whole_end * width can pass n when the last bucket is still partial.
    emitRange(level - 1, std::min(whole_end * width, n), last, out);
}
