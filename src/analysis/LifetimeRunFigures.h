#pragma once

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeReport.h"
#include "analysis/LifetimeVoltage.h"
#include "util/MeasurementRecords.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class LifetimeEndCondition;

// The lifetime table of a run in progress: one Tracker per pixel of the run, fed each pass as
// it arrives. Shared by the Lifetime tab and lumivar-cli so both show the same figures.
class LifetimeRunFigures {
  public:
    // `dark`: the test system's photodiode dark current, taken off every reading.
    void reset(const QList<int>& pixels, double dark = 0.0);

    // A resumed run: the figures rebuilt from the passes on disk, so its first pass stays the
    // reference and its crossings stand. `files` are the run's data files in pixel order (as
    // the run pairs them). Returns the passes on disk (the longest file) and, in
    // `last_seconds`, the latest time among them. A file that cannot be read adds its message
    // to `problems` and leaves that pixel's figures empty.
    qint64 restore(const QStringList& files, QStringList* problems, double* last_seconds);
    // "End when every pixel reaches LTxx" that starts where the passes so far left it: each
    // pixel's reference and whether it has crossed.
    std::shared_ptr<LifetimeEndCondition> endCondition(int level) const;

    // Adds one pass (times in seconds, as the engine reports them) and, unless told not to,
    // refits every pixel once.
    void addPass(const LifetimeBatch& batch, bool refit = true);

    // The run's held current could no longer be held (its voltage at the limit): every pixel
    // of the run shares that voltage, so every row is marked until the next reset.
    void markVoltageLimit() { at_limit_ = true; }

    const QList<int>& pixels() const { return pixels_; }
    // The figures of a pixel of the run; null for any other.
    const LifetimeFigures::Figures* figures(int pixel) const;
    // Each pixel's reference photodiode current, for those that have one, in pixel order.
    QVector<QPair<int, double>> references() const;
    // One row per pixel, labelled with its number.
    QVector<LifetimeReport::Row> rows() const;

  private:
    QList<int> pixels_;
    double dark_ = 0.0;
    bool at_limit_ = false;
    std::vector<LifetimeFigures::Tracker> trackers_;  // in the order of pixels_
    std::vector<LifetimeVoltage::Tracker> volts_;     // likewise
};
