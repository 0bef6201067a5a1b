#pragma once

#include "util/MeasurementRecords.h"

#include <QMap>

// "End when every pixel reaches LTxx": fed every pass of a run, says after which pass every
// pixel of the batch has fallen to the level. Only the crossing matters here, so the state per
// pixel is its reference current and whether it has crossed, judged by the figures' own ratio
// (LifetimeFigures::ratioOf, the dark current taken off). A pixel without a reference never
// crosses (it has no figures), so such a run ends at its duration.
class LifetimeEndCondition {
  public:
    // `level` one of 95, 90, 80, 70, 50.
    explicit LifetimeEndCondition(int level, double dark = 0.0);
    // A pixel's state from the passes a resumed run already took (see LifetimeResumeFigures).
    void seed(int pixel, double pd0, bool reached);

    int level() const { return level_; }
    // True once every pixel of the run has reached the level, from this pass on.
    bool pass(const LifetimeBatch& batch);
    // Whether some pass has met the condition.
    bool met() const { return met_; }

  private:
    struct Pixel {
        double pd0 = 0.0;
        bool reached = false;
    };
    int level_;
    double dark_;
    bool met_ = false;
    QMap<int, Pixel> pixels_;
};
