#pragma once

#include "views/plots/ChunkedArray.h"
#include "views/plots/LodCurve.h"

#include <QPair>
#include <QVector>

#include <optional>
#include <vector>

// Curves that share one time axis, such as the LED and photodiode currents of one pixel: the
// times are stored once for all of them. Times arrive in non-decreasing order (elapsed time of
// a run), which lets a visible time window be found by binary search.
class LodSeries {
  public:
    explicit LodSeries(int curves = 2);

    // Appends one time with one value for each curve, in curve order.
    void append(double time, std::initializer_list<double> values);
    void clear();

    qsizetype size() const { return times_.size(); }
    bool isEmpty() const { return times_.isEmpty(); }
    const LodCurve& curve(int c) const { return curves_[size_t(c)]; }
    double time(qsizetype i) const { return times_[i]; }
    QVector<double> timesToVector() const { return times_.toVector(); }

    // The earliest and latest finite time, kept as points arrive.
    std::optional<LodCurve::Extent> timeExtent() const { return time_extent_; }

    // The index range [first, last) of the points with a time in [lo, hi] together with the
    // nearest point outside on each side, so that lines leaving the window are drawn too.
    QPair<qsizetype, qsizetype> indexRange(double lo, double hi) const;

    // The (time, value) points of curve `c` to draw for the window [lo, hi] across `pixels`
    // columns (see LodCurve::drawPoints), at most four for each column.
    QVector<QPointF> drawPoints(int c, double lo, double hi, int pixels) const;

  private:
    ChunkedArray<double> times_;
    std::vector<LodCurve> curves_;
    std::optional<LodCurve::Extent> time_extent_;
};
