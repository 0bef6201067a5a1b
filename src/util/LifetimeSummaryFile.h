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

}  // namespace LifetimeSummaryFile
