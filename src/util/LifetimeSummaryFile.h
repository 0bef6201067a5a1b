#pragma once

#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"

#include <QString>

// "Settings/{device} Lifetime Summary.csv": the lifetime table of a run, replaced whole after
// every pass. Each version is written aside and renamed over the last, so a crash or a kill at
// any moment leaves a complete table on disk, never a half-written one.
namespace LifetimeSummaryFile {

QString fileName(const QString& device);  // "{device} Lifetime Summary.csv"

// Makes the Settings folder when missing, finds the run's path (numbered when an earlier run's
// summary has the name) and writes `table` there. The path is the run's from then on.
MeasurementFiles::SaveOutcome create(const QString& directory, const QString& device,
                                     const FileFunctions::ColumnTable& table);
// Replaces the file at `path` with `table` in one step.
MeasurementFiles::SaveOutcome replace(const QString& path, const FileFunctions::ColumnTable& table);

// The run's summary file, replaced after every pass. A failure (a full disk) is said once with
// the file and the reason, not at every pass, until a write succeeds again, which is said too.
class Writer {
  public:
    struct Outcome {
        bool ok = true;
        QString message;  // empty when there is nothing new to say
    };

    // Another file starts with nothing said about it.
    void setPath(const QString& path) {
        if (path != path_) failing_ = false;
        path_ = path;
    }
    QString path() const { return path_; }
    // The last write failed: the file on disk is an older table.
    bool failing() const { return failing_; }
    // Some write failed during the run, even if a later one succeeded.
    bool everFailed() const { return ever_failed_; }
    // Nothing to write without a path (saving off, or the file could not be made).
    Outcome replace(const FileFunctions::ColumnTable& table);

  private:
    QString path_;
    bool failing_ = false;
    bool ever_failed_ = false;
};

}  // namespace LifetimeSummaryFile
