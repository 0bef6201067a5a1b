#pragma once

#include <QMetaType>
#include <QPair>
#include <QVector>
#include <QtGlobal>

// One measured value. The engines record a step cut short as the whole number 0, and the data
// files keep that apart from a measured 0.0 ("0" versus "0.0"), so a value knows which it is.
class MeasuredValue {
  public:
    MeasuredValue() = default;                             // whole number 0
    MeasuredValue(double v) : value_(v), whole_(false) {}  // a real; implicit on purpose
    static MeasuredValue whole(qint64 v) {
        MeasuredValue m;
        m.value_ = double(v);
        m.whole_ = true;
        return m;
    }

    double value() const { return value_; }
    bool isWhole() const { return whole_; }

    bool operator==(const MeasuredValue& o) const {
        return whole_ == o.whole_ && value_ == o.value_;
    }
    bool operator!=(const MeasuredValue& o) const { return !(*this == o); }

  private:
    double value_ = 0.0;
    bool whole_ = true;
};

// One sweep step's values.
struct Reading {
    MeasuredValue voltage;
    MeasuredValue led_current;
    MeasuredValue pd_current;

    bool operator==(const Reading& o) const {
        return voltage == o.voltage && led_current == o.led_current && pd_current == o.pd_current;
    }
};

// One pixel's sweep: the lists "voltage", "led_current", "pd_current" in measuring order.
// The engine keeps them of equal length; a reader must not rely on it (see the data files).
struct PixelRecord {
    QVector<MeasuredValue> voltage;
    QVector<MeasuredValue> led_current;
    QVector<MeasuredValue> pd_current;

    void append(const Reading& r) {
        voltage.append(r.voltage);
        led_current.append(r.led_current);
        pd_current.append(r.pd_current);
    }
    int size() const { return voltage.size(); }
    bool isEmpty() const { return voltage.isEmpty(); }

    bool operator==(const PixelRecord& o) const {
        return voltage == o.voltage && led_current == o.led_current && pd_current == o.pd_current;
    }
};

// One pixel's sample of one lifetime interval: "time" (s), "voltage", "led_current",
// "pd_current", written to the pixel's file in this order.
struct LifetimeSample {
    MeasuredValue time;
    MeasuredValue voltage;
    MeasuredValue led_current;
    MeasuredValue pd_current;

    bool operator==(const LifetimeSample& o) const {
        return time == o.time && voltage == o.voltage && led_current == o.led_current &&
               pd_current == o.pd_current;
    }
};

// Pixel number -> value, kept in insertion (measuring) order; inserting a present pixel
// replaces its value in place.
template <typename V>
class PixelMap {
  public:
    using Entry = QPair<int, V>;

    // Written as a loop over the entries: with an index, GCC 12 inlines this into callers that
    // start from an empty map and warns (-Wstringop-overflow) about the replace branch.
    void insert(int pixel, const V& value) {
        for (Entry& e : entries_)
            if (e.first == pixel) {
                e.second = value;
                return;
            }
        entries_.append({pixel, value});
    }
    bool contains(int pixel) const { return indexOf(pixel) >= 0; }
    V value(int pixel, const V& fallback = V()) const {
        const int i = indexOf(pixel);
        return i >= 0 ? entries_[i].second : fallback;
    }
    QVector<int> pixels() const {
        QVector<int> out;
        for (const Entry& e : entries_) out << e.first;
        return out;
    }
    const QVector<Entry>& entries() const { return entries_; }
    int size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    void clear() { entries_.clear(); }
    bool operator==(const PixelMap& o) const { return entries_ == o.entries_; }
    bool operator!=(const PixelMap& o) const { return !(*this == o); }

  private:
    int indexOf(int pixel) const {
        for (int i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == pixel) return i;
        return -1;
    }
    QVector<Entry> entries_;
};

using IVLResult = PixelMap<PixelRecord>;         // in the order the pixels were measured
using LifetimeBatch = PixelMap<LifetimeSample>;  // one interval, in pixel_list order

Q_DECLARE_METATYPE(MeasuredValue)
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(PixelRecord)
Q_DECLARE_METATYPE(LifetimeSample)
Q_DECLARE_METATYPE(IVLResult)
Q_DECLARE_METATYPE(LifetimeBatch)
