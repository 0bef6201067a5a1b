#pragma once

#include "views/plots/ChunkedArray.h"

#include <QPointF>
#include <QVector>

#include <optional>
#include <vector>

// The values of one curve in arrival order, with a min/max summary at several bucket sizes
// kept up to date as values arrive. The curve's times are not stored here: curves that share
// one time axis keep it once (LodSeries) and pass it in.
//
// Drawing any stretch of the curve then costs about the number of pixel columns it covers, not
// the number of values: each bucket hands over its smallest and largest value with their
// times, so what is drawn is a subset of the real points that holds every extreme. Buckets
// carry those times themselves, so that drawing reads the summary in order instead of jumping
// through the raw data.
//
// Summary level k groups `bucketSize(k)` = 32 * 4^k consecutive values; bucket b of a level
// covers the indices [b * size, (b + 1) * size), the last bucket of each level only the values
// that exist so far. Values that are not finite are kept (and drawn as gaps) but left out of
// every minimum and maximum.
class LodCurve {
  public:
    struct Bucket {
        double min;  // +inf and -inf while the bucket holds no finite value
        double max;
        double tmin;  // time of the first value equal to min (to max)
        double tmax;
    };
    struct Extent {
        double lo;
        double hi;
    };
    // Widens `extent` to take in `value` (a finite one).
    static void include(std::optional<Extent>& extent, double value);
    // The smallest extent holding both.
    static std::optional<Extent> unite(const std::optional<Extent>& a,
                                       const std::optional<Extent>& b);

    static constexpr int first_level_shift = 5;  // 32 values per bucket on level 0
    static constexpr int level_step_shift = 2;   // each level 4 times coarser
    // Further levels are added while the coarsest has more buckets than this.
    static constexpr qsizetype max_top_buckets = 64;
    // Drawing density: raw values up to this many per pixel column, otherwise the finest
    // level with at most `buckets_per_pixel` buckets per column (two points each).
    static constexpr int raw_per_pixel = 16;
    static constexpr int buckets_per_pixel = 2;

    void append(double time, double value);
    void clear();

    qsizetype size() const { return values_.size(); }
    double at(qsizetype i) const { return values_[i]; }
    QVector<double> toVector() const { return values_.toVector(); }

    // The smallest and largest finite value, kept as values arrive.
    std::optional<Extent> extent() const { return extent_; }

    int levelCount() const { return int(levels_.size()); }
    static qsizetype bucketSize(int level) {
        return qsizetype(1) << (first_level_shift + level_step_shift * level);
    }
    qsizetype bucketCount(int level) const { return levels_[size_t(level)].size(); }
    const Bucket& bucket(int level, qsizetype index) const { return levels_[size_t(level)][index]; }

    // The level drawPoints() reads for the values [first, last) over `pixels` columns; -1 for
    // the raw values.
    int drawLevel(qsizetype first, qsizetype last, int pixels) const;

    // Appends to `out` the (time, value) points to draw for the values [first, last), in time
    // order: every value when there are few, otherwise the extremes of each bucket of
    // drawLevel(). Stretches at either end that do not fill a whole bucket come from finer
    // levels, so the points always include the first and the last value of the range and its
    // smallest and largest finite value. `times` are the curve's times, index for index.
    void drawPoints(const ChunkedArray<double>& times, qsizetype first, qsizetype last, int pixels,
                    QVector<QPointF>& out) const;

  private:
    using Level = ChunkedArray<Bucket, 13>;
    void addLevel();
    void emitRange(const ChunkedArray<double>& times, int level, qsizetype first, qsizetype last,
                   QVector<QPointF>& out) const;

    ChunkedArray<double> values_;
    std::vector<Level> levels_;
    std::optional<Extent> extent_;
};
