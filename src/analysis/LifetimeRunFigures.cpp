/*
 * Keeps one photodiode tracker and one voltage tracker per pixel, in two vectors indexed like
 * pixels_, so every lookup by pixel number goes through pixels_.indexOf. reset must come first: it
 * sizes both vectors, and restore and addPass only fill the slots it made. restore replays the
 * data files on disk, addPass feeds live passes, and endCondition, references and rows read the
 * trackers' current figures. The voltage-limit mark belongs to the whole run and lasts until the
 * next reset.
 */
#include "analysis/LifetimeRunFigures.h"

#include "analysis/LifetimeEndCondition.h"
#include "analysis/LifetimePixelFile.h"
#include "varnalis/Errors.h"

#include <algorithm>

namespace {
// Files and batches give times in seconds while the trackers work in hours, so 7200 s is fed as 2
// h.
constexpr double kSecondsPerHour = 3600.0;
}

void LifetimeRunFigures::reset(const QList<int>& pixels, double dark) {
    pixels_ = pixels;
    dark_ = dark;
    at_limit_ = false;
    // Every pixel gets a fresh tracker with the same fit-point count and dark current, and the
    // limit mark is cleared with them.
    trackers_.assign(size_t(pixels.size()),
                     LifetimeFigures::Tracker(LifetimeFigures::Tracker::kDefaultFitPoints, dark));
    volts_.assign(size_t(pixels.size()), LifetimeVoltage::Tracker());
}

qint64 LifetimeRunFigures::restore(const QStringList& files, QStringList* problems,
                                   double* last_seconds) {
    qint64 passes = 0;
    double last = 0.0;
    // Files pair with pixels by position: files beyond the pixel count are ignored, and pixels
    // beyond the file list are left as they were.
    for (int i = 0; i < int(trackers_.size()) && i < files.size(); ++i) {
        LifetimeFigures::Tracker& tracker = trackers_[size_t(i)];
        // Clearing first makes the replay start from the file's first row, which becomes the
        // reference again.
        tracker.clear();
        LifetimeVoltage::Tracker& volts = volts_[size_t(i)];
        volts.clear();
        qint64 rows = 0;
        try {
            // Streamed: a run of days holds millions of rows, none of which is kept here.
            LifetimePixelFile::readRows(files[i], [&](const LifetimePixelFile::Row& row) {
                tracker.add(row.seconds / kSecondsPerHour, row.pd);
                // The voltage tracker reads its crossings from the figures, so it must take the
                // row after the photodiode tracker has.
                volts.add(row.seconds / kSecondsPerHour, row.volts, tracker.figures());
                last = std::max(last, row.seconds);
                ++rows;
            });
        } catch (const varnalis::Error& e) {
            // A file that fails partway has already fed rows; clearing drops them so the pixel
            // shows nothing rather than part of a run, and its rows do not count toward passes.
            tracker.clear();
            volts.clear();
            if (problems) *problems << e.message();
            continue;
        }
        // One refit per file, after all its rows.
        tracker.refit();
        // Files of 120 and 118 rows report 120 passes.
        passes = std::max(passes, rows);
    }
    if (last_seconds) *last_seconds = last;
    return passes;
}

std::shared_ptr<LifetimeEndCondition> LifetimeRunFigures::endCondition(int level) const {
    auto condition = std::make_shared<LifetimeEndCondition>(level, dark_);
    const int k = LifetimeFigures::levelIndex(level);
    for (int i = 0; i < pixels_.size(); ++i) {
        const LifetimeFigures::Tracker& tracker = trackers_[size_t(i)];
        if (const std::optional<double>& pd0 = tracker.figures().pd0)
            condition->seed(pixels_[i], *pd0, k >= 0 && tracker.reached(k));
    }
    return condition;
}

void LifetimeRunFigures::addPass(const LifetimeBatch& batch, bool refit) {
    for (const auto& [pixel, sample] : batch.entries()) {
        const int i = pixels_.indexOf(pixel);
        // Entries for pixels outside the run are dropped.
        if (i < 0) continue;
        const double hours = sample.time.value() / kSecondsPerHour;
        trackers_[size_t(i)].add(hours, sample.pd_current.value());
        volts_[size_t(i)].add(hours, sample.voltage.value(), trackers_[size_t(i)].figures());
    }
    if (refit)
        for (LifetimeFigures::Tracker& tracker : trackers_) tracker.refit();
}

const LifetimeFigures::Figures* LifetimeRunFigures::figures(int pixel) const {
    const int i = pixels_.indexOf(pixel);
    // Points into trackers_, so it refers to that pixel's figures only until the next reset
    // replaces the trackers.
    return i < 0 ? nullptr : &trackers_[size_t(i)].figures();
}

QVector<QPair<int, double>> LifetimeRunFigures::references() const {
    QVector<QPair<int, double>> out;
    for (int i = 0; i < pixels_.size(); ++i)
        if (const std::optional<double>& pd0 = trackers_[size_t(i)].figures().pd0)
            out.append({pixels_[i], *pd0});
    return out;
}

QVector<LifetimeReport::Row> LifetimeRunFigures::rows() const {
    QVector<LifetimeReport::Row> out;
    for (int i = 0; i < pixels_.size(); ++i) {
        out.append({QString::number(pixels_[i]), trackers_[size_t(i)].figures(),
                    volts_[size_t(i)].rise()});
        // The limit mark is the run's, not the tracker's, so it is written over each row's rise.
        out.last().voltage.at_limit = at_limit_;
    }
    return out;
}
