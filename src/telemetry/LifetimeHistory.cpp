#include "telemetry/LifetimeHistory.h"

#include "telemetry/JsonText.h"

#include <algorithm>
#include <cmath>

namespace {
// Enough digits for a curve on a screen; the files keep the exact numbers.
QByteArray number(double value, char format, int precision) {
    if (!std::isfinite(value)) return QByteArrayLiteral("null");
    return QByteArray::number(value, format, precision);
}

void appendColumn(QByteArray& out, const char* key, const QVector<LifetimeHistory::Point>& points,
                  double LifetimeHistory::Point::*field, char format, int precision) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (int k = 0; k < points.size(); ++k) {
        if (k > 0) out += ',';
        out += number(points[k].*field, format, precision);
    }
    out += ']';
}
}  // namespace

LifetimeHistory::LifetimeHistory(int max_points) : max_points_(std::max(max_points, 4)) {}

void LifetimeHistory::add(const Point& point) {
    ++passes_;
    // A pass without a ratio (a reading the unit could not express, no first light) counts as a
    // pass but is no point: it would hold a bucket's lowest and highest (no comparison with
    // NaN is true) and hide every real point that falls in the bucket.
    if (!std::isfinite(point.ratio) || !std::isfinite(point.t_s)) return;
    // Single passes fill the whole budget; buckets show two points each, so half as many.
    const auto limit = [this] { return size_t(width_ == 1 ? max_points_ : max_points_ / 2); };
    while (buckets_.size() >= limit() && buckets_.back().count >= width_) mergePairs();
    if (!buckets_.empty() && buckets_.back().count < width_) {
        Bucket& b = buckets_.back();
        if (point.ratio < b.low.ratio) b.low = point;
        if (point.ratio > b.high.ratio) b.high = point;
        ++b.count;
        return;
    }
    buckets_.push_back({point, point, 1});
}

void LifetimeHistory::mergePairs() {
    std::vector<Bucket> merged;
    merged.reserve(buckets_.size() / 2 + 1);
    for (size_t k = 0; k < buckets_.size(); k += 2) {
        Bucket b = buckets_[k];
        if (k + 1 < buckets_.size()) {
            const Bucket& next = buckets_[k + 1];
            if (next.low.ratio < b.low.ratio) b.low = next.low;
            if (next.high.ratio > b.high.ratio) b.high = next.high;
            b.count += next.count;
        }
        merged.push_back(b);
    }
    buckets_.swap(merged);
    width_ *= 2;
}

QVector<LifetimeHistory::Point> LifetimeHistory::points() const {
    QVector<Point> out;
    out.reserve(int(buckets_.size()) * 2);
    for (const Bucket& b : buckets_) {
        if (b.count == 1 || b.low.t_s == b.high.t_s) {
            out.append(b.low);
        } else if (b.low.t_s < b.high.t_s) {
            out.append(b.low);
            out.append(b.high);
        } else {
            out.append(b.high);
            out.append(b.low);
        }
    }
    return out;
}

QByteArray LifetimeHistory::toJson(int pixel, double pd0, const QString& started) const {
    const QVector<Point> kept = points();
    QByteArray out;
    out.reserve(kept.size() * 30 + 64);
    out += "{\"pixel\":" + QByteArray::number(pixel);
    if (!started.isEmpty()) out += ",\"started\":" + JsonText::quoted(started);
    out += ",\"passes\":" + QByteArray::number(passes_) + ",\"pd0\":" + number(pd0, 'g', 17);
    appendColumn(out, "t_s", kept, &Point::t_s, 'f', 3);
    appendColumn(out, "ratio", kept, &Point::ratio, 'g', 7);
    appendColumn(out, "v", kept, &Point::v, 'g', 7);
    out += '}';
    return out;
}
