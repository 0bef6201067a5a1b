#pragma once

#include "util/FileFunctions.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"

#include <QString>

// The measurement files the tabs and lumivar-cli write: the I-V-L data file and its settings
// file, the lifetime per-pixel file and its settings file. Every file goes through
// checkExisting and validFullPathCheck, so nothing is ever overwritten.
namespace MeasurementFiles {

// The save fields of a SAVE section: the user message of the first one missing ("No save
// directory or device label entered", "No save directory entered", "No device label entered"),
// empty when both are entered.
QString saveFieldProblem(const SettingSection& save);

// User messages of the writers.
extern const char* const kErrorSavingData;       // "Error saving data."
extern const char* const kErrorSavingSettings;   // "Error saving settings" (folder, value)
extern const char* const kErrorWritingSettings;  // "Error saving settings." (write)
extern const char* const kSettingsFolder;        // "Settings"

QString ivlDataFileName(const QString& device);                  // "{device} IV Data.csv"
QString ivlSettingsFileName(const QString& device);              // "{device} IVL Settings.csv"
QString lifetimeDataFileName(const QString& device, int pixel);  // "{device} Pixel {pixel}.csv"
QString lifetimeSettingsFileName(const QString& device);         // "{device} Lifetime Settings.csv"

// Three columns per pixel in result order: "Pixel {p}", "V (V)" / "I LED (A)" / "I PD (A)",
// then the values. A pixel whose lists differ in length (a run cut short) gets empty cells
// below its shorter lists.
FileFunctions::ColumnTable ivlDataColumns(const IVLResult& result);
// Names and values of the thirteen (I-V-L) or eleven (lifetime) settings rows. Throw
// varnalis::InvalidValueError when the record lacks a value.
FileFunctions::ColumnTable ivlSettingsColumns(const SettingDict& record);
FileFunctions::ColumnTable lifetimeSettingsColumns(const SettingDict& record);
// The lifetime file's header row and one pass's row, each as four one-cell columns.
FileFunctions::ColumnTable lifetimeHeaderColumns();
FileFunctions::ColumnTable lifetimeSampleColumns(const LifetimeSample& sample);

struct SaveOutcome {
    bool ok = false;
    QString path;     // the file written (numbered when the plain name was taken)
    QString message;  // the user message when !ok
};

// Writes "{device} IV Data.csv" (numbered) into the directory.
SaveOutcome writeIVLData(const QString& directory, const QString& device, const IVLResult& result);
// Writes "Settings/{device} IVL Settings.csv" (numbered) from the record of the run.
SaveOutcome writeIVLSettings(const QString& directory, const QString& device,
                             const SettingDict& record);
// Creates "{device} Pixel {pixel}.csv" (numbered) holding the header row.
SaveOutcome createLifetimeDataFile(const QString& directory, const QString& device, int pixel);
// Appends one pass's row to a lifetime data file.
SaveOutcome appendLifetimeSample(const QString& path, const LifetimeSample& sample);
// Writes "Settings/{device} Lifetime Settings.csv" (numbered) from the record of the run.
SaveOutcome writeLifetimeSettings(const QString& directory, const QString& device,
                                  const SettingDict& record);

}  // namespace MeasurementFiles
