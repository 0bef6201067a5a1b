#pragma once

#include "util/MeasurementRecords.h"

#include <QMap>

// "End when every pixel reaches LTxx": fed every pass of a run, says after which pass every
// pixel of the batch has fallen to the level. Only the crossing matters here, so the state per
// pixel is its reference current and whether it has crossed. A pixel whose first current is
// not positive never crosses (it has no figures), so such a run ends at its duration.
class LifetimeEndCondition {
  public:
    // `level` one of 95, 90, 80, 70, 50.
    explicit LifetimeEndCondition(int level);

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
    bool met_ = false;
    QMap<int, Pixel> pixels_;
};
