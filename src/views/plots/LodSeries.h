#pragma once

#include "views/plots/ChunkedArray.h"
#include "views/plots/LodCurve.h"

#include <QPair>
#include <QVector>

#include <limits>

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
    // columns (see LodCurve::drawPoints), at most four for each column. A gap in the
    // measurements is drawn as one: a point without a value between its two sides.
    QVector<QPointF> drawPoints(int c, double lo, double hi, int pixels) const;

    // Gaps: a step between two points longer than `gap_factor` usual steps is an outage (a lost
    // link, a run resumed later), not a measurement, and no line crosses it. The usual step is
    // the larger of the nominal one (the run's interval, 0 when unknown) and the median of the
    // first `step_sample` steps; with fewer than `min_steps` steps and no nominal one, nothing
    // is a gap yet.
    static constexpr double gap_factor = 3.0;
    static constexpr int step_sample = 64;
    static constexpr int min_steps = 4;
    void setNominalStep(double step);
    // The step beyond which two neighbours are apart; infinity while unknown.
    double gapStep() const { return gap_step_; }
    // Whether the points i and i + 1 lie on two sides of a gap.
    bool gapAfter(qsizetype i) const;
    int gapCount() const { return int(gaps_.size()); }

  private:
    void findGaps(qsizetype from);  // from point `from` on, with the present gap step
    void updateGapStep();
    double nominal_step_ = 0.0;
    double gap_step_ = std::numeric_limits<double>::infinity();  // unknown as yet
    QVector<qsizetype> gaps_;  // i of every gap between i and i + 1, ascending

    ChunkedArray<double> times_;
    std::vector<LodCurve> curves_;
    std::optional<LodCurve::Extent> time_extent_;
};
