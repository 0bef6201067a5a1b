#pragma once

#include "views/ChunkedArray.h"

#include <QVector>

#include <optional>
#include <vector>

// The values of one curve in arrival order, with a min/max summary at several bucket sizes
// kept up to date as values arrive. Drawing any stretch of the curve then costs about the
// number of pixel columns it covers, not the number of values: each bucket hands over the
// indices of its smallest and largest value, so what is drawn is a subset of the real points
// that holds every extreme.
//
// Summary level k groups `bucketSize(k)` = 32 * 4^k consecutive values; bucket b of a level
// covers the indices [b * size, (b + 1) * size), the last bucket of each level only the values
// that exist so far. Values that are not finite are kept (and returned) but left out of every
// minimum and maximum. Indices are 32-bit inside the summary, so a curve holds at most 2^32
// values.
class LodCurve {
  public:
    struct Bucket {
        double min;  // +inf and -inf while the bucket holds no finite value
        double max;
        quint32 argmin;  // index of the first occurrence of min (of max)
        quint32 argmax;
    };
    struct Extent {
        double lo;
        double hi;
    };

    static constexpr int first_level_shift = 5;  // 32 values per bucket on level 0
    static constexpr int level_step_shift = 2;   // each level 4 times coarser
    // Further levels are added while the coarsest has more buckets than this.
    static constexpr qsizetype max_top_buckets = 64;
    // Drawing density: raw values up to this many per pixel column, otherwise the finest
    // level with at most `buckets_per_pixel` buckets per column (two points each).
    static constexpr int raw_per_pixel = 16;
    static constexpr int buckets_per_pixel = 2;

    void append(double value);
    void clear();

    qsizetype size() const { return values_.size(); }
    double at(qsizetype i) const { return values_[i]; }
    QVector<double> toVector() const;

    // The smallest and largest finite value, kept as values arrive.
    std::optional<Extent> extent() const;

    int levelCount() const { return int(levels_.size()); }
    static qsizetype bucketSize(int level) {
        return qsizetype(1) << (first_level_shift + level_step_shift * level);
    }
    qsizetype bucketCount(int level) const { return levels_[size_t(level)].size(); }
    const Bucket& bucket(int level, qsizetype index) const { return levels_[size_t(level)][index]; }

    // The ascending indices to draw for the values [first, last) spread over `pixels` columns:
    // every value when there are few, otherwise the extremes of each bucket of the level that
    // gives about `buckets_per_pixel` buckets per column. Stretches at either end that do not
    // fill a whole bucket come from finer levels, so the result always holds first, last - 1
    // and the index of the smallest and of the largest finite value of the range.
    QVector<qsizetype> drawIndices(qsizetype first, qsizetype last, int pixels) const;

    // The level drawIndices() reads for that many values and columns; -1 for the raw values.
    int drawLevel(qsizetype first, qsizetype last, int pixels) const;

  private:
    void addLevel();
    void emitRange(int level, qsizetype first, qsizetype last, QVector<qsizetype>& out) const;

    ChunkedArray<double> values_;
    std::vector<ChunkedArray<Bucket, 13>> levels_;
    std::optional<Extent> extent_;
};
