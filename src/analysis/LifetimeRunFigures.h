#pragma once

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeReport.h"
#include "util/MeasurementRecords.h"

#include <QList>
#include <QVector>

#include <vector>

// The lifetime table of a run in progress: one Tracker per pixel of the run, fed each pass as
// it arrives. Shared by the Lifetime tab and lumivar-cli so both show the same figures.
class LifetimeRunFigures {
  public:
    void reset(const QList<int>& pixels);
    // Adds one pass (times in seconds, as the engine reports them) and, unless told not to,
    // refits every pixel once.
    void addPass(const LifetimeBatch& batch, bool refit = true);

    const QList<int>& pixels() const { return pixels_; }
    // The figures of a pixel of the run; null for any other.
    const LifetimeFigures::Figures* figures(int pixel) const;
    // One row per pixel, labelled with its number.
    QVector<LifetimeReport::Row> rows() const;

  private:
    QList<int> pixels_;
    std::vector<LifetimeFigures::Tracker> trackers_;  // in the order of pixels_
};
