#include "views/plots/NearestPoint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NearestPoint {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A bucket's bound comes from its corners, a point's distance from the point: on a log axis the
// two may differ in the last bits, and a point exactly at the limit must not be pruned for it.
double withSlack(double limit) {
    return limit + 1e-9 * (1.0 + limit);
}

// How far `p` lies outside the interval between `a` and `b`; 0 when an end is unknown, which
// keeps the bound a bound.
double gap(double p, double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return 0.0;
    if (a > b) std::swap(a, b);
    return p < a ? a - p : (p > b ? p - b : 0.0);
}

// Equal distances go to the first curve, then the earliest point, whatever order the search
// visits them in, so that the result is the same as walking every point in order.
void offer(Hit& best, int curve, qsizetype index, double key, double value, double distance,
           double radius) {
    if (!(distance <= radius)) return;
    if (distance < best.distance ||
        (distance == best.distance &&
         (curve < best.curve || (curve == best.curve && index < best.index)))) {
        best.curve = curve;
        best.index = index;
        best.key = key;
        best.value = value;
        best.distance = distance;
    }
}

// Distance from `c` to the segment a-b on screen, and which end of it lies nearer along the
// segment (0: a, 1: b).
double segmentDistance(QPointF c, QPointF a, QPointF b, int* end) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    double u = length2 > 0.0 ? ((c.x() - a.x()) * dx + (c.y() - a.y()) * dy) / length2 : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    *end = u <= 0.5 ? 0 : 1;
    return std::hypot(a.x() + u * dx - c.x(), a.y() + u * dy - c.y());
}

class SeriesSearch {
  public:
    SeriesSearch(const SeriesCurve& sc, int index, QPointF cursor, double radius, Hit& best,
                 Stats* stats)
        : sc_(sc),
          series_(*sc.series),
          lod_(sc.series->curve(sc.curve)),
          index_(index),
          cursor_(cursor),
          radius_(radius),
          best_(best),
          stats_(stats) {}

    void run() {
        const qsizetype n = lod_.size();
        if (n == 0 || lod_.levelCount() == 0) return;
        // Only times within reach on screen can hold a hit; one pixel more on each side
        // covers the rounding of the inverse map.
        const double reach = limit() + 1.0;
        const auto [t0, t1] = sc_.map.x.coordRange(cursor_.x() - reach, cursor_.x() + reach);
        if (std::isnan(t0) || std::isnan(t1)) return;
        const auto range = series_.indexRange(t0, t1);
        first_ = range.first;
        last_ = std::min(range.second, n);
        if (first_ >= last_) return;

        const int top = lod_.levelCount() - 1;
        const int shift = shiftOf(top);
        QVector<std::pair<double, qsizetype>> order;
        for (qsizetype b = first_ >> shift; b <= (last_ - 1) >> shift; ++b)
            order.append({bound(top, b), b});
        std::sort(order.begin(), order.end());
        for (const auto& [d, b] : order) {
            if (d > withSlack(limit())) break;
            visit(top, b);
        }
    }

  private:
    static int shiftOf(int level) {
        return LodCurve::first_level_shift + LodCurve::level_step_shift * level;
    }
    double limit() const { return std::min(radius_, best_.distance); }

    // The indices of bucket `b` of `level` that lie in the search window.
    std::pair<qsizetype, qsizetype> span(int level, qsizetype b) const {
        const qsizetype width = LodCurve::bucketSize(level);
        return {std::max(b * width, first_), std::min((b + 1) * width, last_)};
    }

    // No point of the bucket lies nearer than this; infinity when none is shown.
    double bound(int level, qsizetype b) {
        if (stats_) ++stats_->buckets;
        const auto [lo, hi] = span(level, b);
        if (lo >= hi) return std::numeric_limits<double>::infinity();
        const LodCurve::Bucket& bucket = lod_.bucket(level, b);
        if (bucket.min > bucket.max) return std::numeric_limits<double>::infinity();
        double vlo = bucket.min * sc_.scale;
        double vhi = bucket.max * sc_.scale;
        if (vlo > vhi) std::swap(vlo, vhi);
        // The bucket's last line runs to the next point: its box reaches that point too.
        qsizetype end = hi - 1;
        if (hi < last_) {
            end = hi;
            const double next = lod_.at(hi) * sc_.scale;
            if (std::isfinite(next)) {
                vlo = std::min(vlo, next);
                vhi = std::max(vhi, next);
            }
        }
        const AxisMap& y = sc_.map.y;
        if (y.logarithmic && !(vhi > 0.0)) return std::numeric_limits<double>::infinity();
        const double dx = gap(cursor_.x(), sc_.map.x.toPixel(series_.time(lo)),
                              sc_.map.x.toPixel(series_.time(end)));
        const double dy = gap(cursor_.y(), y.toPixel(vlo), y.toPixel(vhi));
        return std::hypot(dx, dy);
    }

    void visit(int level, qsizetype b) {
        if (level == 0) {
            const auto [lo, hi] = span(0, b);
            scan(lo, hi);
            return;
        }
        const qsizetype group = qsizetype(1) << LodCurve::level_step_shift;
        const qsizetype count = lod_.bucketCount(level - 1);
        std::array<std::pair<double, qsizetype>, size_t(1) << LodCurve::level_step_shift> kids;
        int k = 0;
        for (qsizetype c = b * group; c < std::min((b + 1) * group, count); ++c)
            kids[size_t(k++)] = {bound(level - 1, c), c};
        std::sort(kids.begin(), kids.begin() + k);
        for (int i = 0; i < k; ++i) {
            if (kids[size_t(i)].first > withSlack(limit())) break;
            visit(level - 1, kids[size_t(i)].second);
        }
    }

    QPointF pixelOf(qsizetype i) const {
        return {sc_.map.x.toPixel(series_.time(i)), sc_.map.y.toPixel(lod_.at(i) * sc_.scale)};
    }
    static bool shown(QPointF p) { return !std::isnan(p.x()) && !std::isnan(p.y()); }

    // The points [lo, hi) and the lines from each to the next (none across a gap): a line read
    // anywhere gives its nearer end.
    void scan(qsizetype lo, qsizetype hi) {
        for (qsizetype i = lo; i < hi; ++i) {
            if (stats_) ++stats_->points;
            const QPointF p = pixelOf(i);
            if (!shown(p)) continue;
            offer(best_, index_, i, series_.time(i), lod_.at(i) * sc_.scale,
                  std::hypot(p.x() - cursor_.x(), p.y() - cursor_.y()), radius_);
            if (i + 1 >= last_ || series_.gapAfter(i)) continue;
            const QPointF q = pixelOf(i + 1);
            if (!shown(q)) continue;
            int end = 0;
            const double d = segmentDistance(cursor_, p, q, &end);
            const qsizetype k = i + end;
            offer(best_, index_, k, series_.time(k), lod_.at(k) * sc_.scale, d, radius_);
        }
    }

    const SeriesCurve& sc_;
    const LodSeries& series_;
    const LodCurve& lod_;
    const int index_;
    const QPointF cursor_;
    const double radius_;
    Hit& best_;
    Stats* stats_;
    qsizetype first_ = 0;
    qsizetype last_ = 0;
};

}  // namespace

bool AxisMap::isValid() const {
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(pixel_lower) ||
        !std::isfinite(pixel_upper) || lower == upper || pixel_lower == pixel_upper)
        return false;
    return !logarithmic || (lower > 0.0 && upper > 0.0);
}

double AxisMap::toPixel(double coord) const {
    if (!std::isfinite(coord)) return not_a_number;
    double share;
    if (logarithmic) {
        if (!(coord > 0.0)) return not_a_number;
        share = std::log(coord / lower) / std::log(upper / lower);
    } else {
        share = (coord - lower) / (upper - lower);
    }
    return pixel_lower + share * (pixel_upper - pixel_lower);
}

std::pair<double, double> AxisMap::coordRange(double a, double b) const {
    if (!isValid()) return {not_a_number, not_a_number};
    auto coord = [this](double pixel) {
        const double share = (pixel - pixel_lower) / (pixel_upper - pixel_lower);
        return logarithmic ? lower * std::pow(upper / lower, share)
                           : lower + share * (upper - lower);
    };
    const double ca = coord(a), cb = coord(b);
    return {std::min(ca, cb), std::max(ca, cb)};
}

Hit nearest(const QVector<PointCurve>& curves, QPointF cursor, double radius) {
    Hit best;
    for (int c = 0; c < curves.size(); ++c) {
        const PointCurve& curve = curves[c];
        if (!curve.map.x.isValid() || !curve.map.y.isValid()) continue;
        const qsizetype n = std::min(curve.keys.size(), curve.values.size());
        auto pixelOf = [&curve](qsizetype i) {
            return QPointF(curve.map.x.toPixel(curve.keys[i]),
                           curve.map.y.toPixel(curve.values[i]));
        };
        auto shown = [](QPointF p) { return !std::isnan(p.x()) && !std::isnan(p.y()); };
        QPointF q = n > 0 ? pixelOf(0) : QPointF();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF p = q;
            if (i + 1 < n) q = pixelOf(i + 1);
            if (!shown(p)) continue;
            offer(best, c, i, curve.keys[i], curve.values[i],
                  std::hypot(p.x() - cursor.x(), p.y() - cursor.y()), radius);
            // The line to the next point, as drawn: a point that is not shown breaks it.
            if (i + 1 >= n || !shown(q)) continue;
            int end = 0;
            const double d = segmentDistance(cursor, p, q, &end);
            const qsizetype k = i + end;
            offer(best, c, k, curve.keys[k], curve.values[k], d, radius);
        }
    }
    return best;
}

Hit nearest(const QVector<SeriesCurve>& curves, QPointF cursor, double radius, Stats* stats) {
    Hit best;
    for (int c = 0; c < curves.size(); ++c) {
        const SeriesCurve& curve = curves[c];
        if (!curve.series || !curve.map.x.isValid() || !curve.map.y.isValid() ||
            !std::isfinite(curve.scale) || curve.scale == 0.0)
            continue;
        SeriesSearch(curve, c, cursor, radius, best, stats).run();
    }
    return best;
}

}  // namespace NearestPoint
