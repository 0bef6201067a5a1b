/*
 * Builds the names of the measurement files, turns an I-V-L result or a settings record into
 * column tables, and writes those tables under a save directory. Each writer first gets a free
 * path from freePath: the bare name is checked, checkExisting numbers it when taken, and the full
 * path is checked. It then writes and returns a SaveOutcome carrying either the numbered path or a
 * user message. Settings files go into the Settings folder, which writeSettings makes on demand;
 * data files go straight into the directory. A lifetime data file is created once with its header,
 * then grows by one appended row per pass.
 */
#include "util/MeasurementFiles.h"

#include "util/AppErrors.h"
#include "util/DurableFile.h"
#include "util/FilePathCheck.h"
#include "varnalis/Errors.h"

#include <QDir>
#include <QFileInfo>

using FileFunctions::Cell;
using FileFunctions::Column;
using FileFunctions::ColumnTable;

namespace MeasurementFiles {

// The two settings messages differ only in the final period: the one without it is for a folder
// that could not be made or a value the record lacks, the one with it is for a failed write.
const char* const kErrorSavingData = "Error saving data.";
const char* const kErrorSavingSettings = "Error saving settings";
const char* const kErrorWritingSettings = "Error saving settings.";
const char* const kSettingsFolder = "Settings";

// A field counts as entered when its text is non-empty; when both are missing, the combined
// message is returned before either single one.
QString saveFieldProblem(const SettingSection& save) {
    const bool directory = !save.value(QStringLiteral("directory")).toText().isEmpty();
    const bool device = !save.value(QStringLiteral("device")).toText().isEmpty();
    if (!directory && !device) return QStringLiteral("No save directory or device label entered");
    if (!directory) return QStringLiteral("No save directory entered");
    if (!device) return QStringLiteral("No device label entered");
    return QString();
}

QString ivlDataFileName(const QString& device) {
    return device + QStringLiteral(" IV Data.csv");
}
QString ivlSettingsFileName(const QString& device) {
    return device + QStringLiteral(" IVL Settings.csv");
}
QString lifetimeDataFileName(const QString& device, int pixel) {
    return device + QStringLiteral(" Pixel %1.csv").arg(pixel);
}
QString lifetimeSettingsFileName(const QString& device) {
    return device + QStringLiteral(" Lifetime Settings.csv");
}

// Each entry pairs a pixel number with its record; only the first of the pixel's three columns
// carries the pixel title, and the second title row holds the units.
ColumnTable ivlDataColumns(const IVLResult& result) {
    ColumnTable table;
    for (const auto& entry : result.entries()) {
        const PixelRecord& record = entry.second;
        Column v{QStringLiteral("Pixel %1").arg(entry.first), "V (V)"};
        Column led{"", "I LED (A)"};
        Column pd{"", "I PD (A)"};
        for (const MeasuredValue& x : record.voltage) v << x;
        for (const MeasuredValue& x : record.led_current) led << x;
        for (const MeasuredValue& x : record.pd_current) pd << x;
        table << v << led << pd;
    }
    // Columns of unequal length (a pixel cut short) are padded with empty cells by the
    // writer, so each value stays on its step's row.
    return table;
}

namespace {

// How a settings row turns its record value into a cell.
enum class Show { Channel, Index, Oversampling, Switching, PixelList, Number, Truth };

// One name/value row of a settings file: `name` is the shown title, while `section` and `key` find
// the value in the SettingDict and `show` picks its conversion.
struct SettingsRow {
    const char* name;
    const char* section;
    const char* key;
    Show show;
};

// Written first in both settings files and in this order: eight rows, which with five I-V-L rows
// make thirteen and with three lifetime rows make eleven.
const SettingsRow kCommonRows[] = {
    {"Voltage Source", "SYSTEM", "led_smu_no", Show::Channel},
    {"LED Current Range", "SYSTEM", "led_i_range", Show::Index},
    {"Photodiode Current Range", "SYSTEM", "pd_i_range", Show::Index},
    {"Sampling Rate", "SYSTEM", "osr", Show::Oversampling},
    {"Pixel Switching", "DEVICE", "switching", Show::Switching},
    {"Pixels to Measure", "DEVICE", "pixel_list", Show::PixelList},
    {"Pixel Area (cm^2)", "DEVICE", "pixel_area", Show::Number},
    {"Inverted Device", "DEVICE", "inverted", Show::Truth},
};

const SettingsRow kIVLRows[] = {
    {"Start Voltage (V)", "IVL", "start_v", Show::Number},
    {"End Voltage (V)", "IVL", "end_v", Show::Number},
    {"Voltage Increment (V)", "IVL", "inc_v", Show::Number},
    {"Settle Time (s)", "IVL", "settle_time", Show::Number},
    {"Hysteresis I-V", "IVL", "hysteresis", Show::Truth},
};

const SettingsRow kLifetimeRows[] = {
    {"Duration (Hours)", "LIFETIME", "duration", Show::Number},
    {"Interval (mins)", "LIFETIME", "interval", Show::Number},
    {"Hold Voltage (V)", "LIFETIME", "hold_v", Show::Number},
};

// Throws InvalidValueError when the section or the key is absent, so a record missing any row's
// value produces no table at all.
Cell settingsCell(const SettingDict& record, const SettingsRow& row) {
    const QString section = QLatin1String(row.section);
    const QString key = QLatin1String(row.key);
    if (!record.contains(section) || !record.value(section).contains(key))
        throw InvalidValueError(
            QStringLiteral("The settings record has no %1 in [%2].").arg(key, section));
    const SettingValue value = record.value(section).value(key);
    switch (row.show) {
        case Show::Channel:
            // Only 0 maps to "SMU 1"; every other integer maps to "SMU 2".
            return value.toInteger() == 0 ? "SMU 1" : "SMU 2";
        case Show::Index:
            return value.toInteger();
        case Show::Oversampling: {
            const qint64 osr = value.toInteger();
            // Indexes 0 to 8 are accepted; anything else throws rather than producing a shifted
            // count.
            if (osr < 0 || osr > 8)
                throw InvalidValueError(
                    QStringLiteral("Oversampling index %1 is out of range.").arg(osr));
            // The index becomes a sample count by a left shift: index 0 gives 1 << 7 = 128, and
            // index 8 gives 1 << 15 = 32768.
            return qint64(1) << (osr + 7);
        }
        case Show::Switching:
            return value.toInteger() == 0 ? "Automated" : "Manual";
        case Show::PixelList:
            return SettingValue(value.toIntList()).toProfileText();
        case Show::Number:
            return value.toReal();
        case Show::Truth:
            // Any nonzero integer counts as true.
            return value.toInteger() != 0;
    }
    // Reached only when `row.show` holds a value outside the enum; yields an empty cell.
    return Cell();
}

// Produces two columns, titles and values, so the file reads as one name/value pair per row; the
// common rows come first, then `extra`.
template <std::size_t N>
ColumnTable settingsColumns(const SettingDict& record, const SettingsRow (&extra)[N]) {
    Column names;
    Column values;
    for (const SettingsRow& row : kCommonRows) {
        names << row.name;
        values << settingsCell(record, row);
    }
    for (const SettingsRow& row : extra) {
        names << row.name;
        values << settingsCell(record, row);
    }
    return {names, values};
}

SaveOutcome failed(const QString& message) {
    return {false, QString(), message};
}

// The path to write a new file named `name` to in `folder`, or the check's message. The name
// is checked on its own before the folder is joined, so a device label such as "../x" or
// "a/b" cannot put a file outside the folder.
SaveOutcome freePath(const QString& folder, const QString& name) {
    const FilePathCheck::CheckResult nameCheck = FilePathCheck::validSaveCheck(folder, name);
    if (!nameCheck.valid) return failed(nameCheck.message);
    const QString path = FilePathCheck::checkExisting(FilePathCheck::joinPath(folder, name));
    const FilePathCheck::CheckResult check = FilePathCheck::validFullPathCheck(path);
    if (!check.valid) return failed(check.message);
    return {true, path, QString()};
}

// The order matters: the Settings folder is made first (QDir::mkdir makes one level, so
// `directory` itself must exist), then a free path is found, and the table is built before
// anything is written, so a record lacking a value leaves no file behind.
SaveOutcome writeSettings(const QString& directory, const QString& fileName,
                          ColumnTable (*columns)(const SettingDict&), const SettingDict& record) {
    const QString folder = FilePathCheck::joinPath(directory, QString::fromLatin1(kSettingsFolder));
    if (!QFileInfo(folder).isDir() && !QDir(directory).mkdir(QString::fromLatin1(kSettingsFolder)))
        return failed(QString::fromUtf8(kErrorSavingSettings));
    SaveOutcome out = freePath(folder, fileName);
    if (!out.ok) return out;
    ColumnTable table;
    try {
        table = columns(record);
    } catch (const InvalidValueError&) {
        return failed(QString::fromUtf8(kErrorSavingSettings));
    }
    try {
        FileFunctions::saveToCsv(table, out.path);
    } catch (const varnalis::Error&) {
        return failed(QString::fromUtf8(kErrorWritingSettings));
    }
    // Syncs the folder so the new file's name survives a power cut as well as its data.
    DurableFile::syncFolderOf(out.path);
    return out;
}

}  // namespace

ColumnTable ivlSettingsColumns(const SettingDict& record) {
    return settingsColumns(record, kIVLRows);
}

ColumnTable lifetimeSettingsColumns(const SettingDict& record) {
    return settingsColumns(record, kLifetimeRows);
}

// Four one-cell columns make the single title row; lifetimeSampleColumns keeps the same column
// order for every later row.
ColumnTable lifetimeHeaderColumns() {
    return {{"Time (s)"}, {"V (V)"}, {"I LED (A)"}, {"I PD (A)"}};
}

ColumnTable lifetimeSampleColumns(const LifetimeSample& sample) {
    return {{sample.time}, {sample.voltage}, {sample.led_current}, {sample.pd_current}};
}

// Unlike the settings files, the data file goes directly into `directory`, not into the Settings
// folder.
SaveOutcome writeIVLData(const QString& directory, const QString& device, const IVLResult& result) {
    SaveOutcome out = freePath(directory, ivlDataFileName(device));
    if (!out.ok) return out;
    try {
        // The numbered path is free, so appending creates the file.
        FileFunctions::appendToCsv(ivlDataColumns(result), out.path);
    } catch (const varnalis::Error&) {
        return failed(QString::fromUtf8(kErrorSavingData));
    }
    return out;
}

SaveOutcome writeIVLSettings(const QString& directory, const QString& device,
                             const SettingDict& record) {
    return writeSettings(directory, ivlSettingsFileName(device), &ivlSettingsColumns, record);
}

// The header is written to a freshly numbered path, so saveToCsv creates the file rather than
// replacing an earlier run's.
SaveOutcome createLifetimeDataFile(const QString& directory, const QString& device, int pixel) {
    SaveOutcome out = freePath(directory, lifetimeDataFileName(device, pixel));
    if (!out.ok) return out;
    try {
        FileFunctions::saveToCsv(lifetimeHeaderColumns(), out.path);
    } catch (const varnalis::Error&) {
        return failed(QString::fromUtf8(kErrorSavingData));
    }
    // A file weeks of rows go into must survive a power cut from its first moment.
    QString why;
    // The reason in `why` is not passed on; the outcome depends only on the header write.
    DurableFile::syncFile(out.path, &why);
    DurableFile::syncFolderOf(out.path);
    return out;
}

// No path check or numbering here: `path` is expected to be one that createLifetimeDataFile
// returned. A failure still reports the path, so the caller knows which pixel's file was affected.
SaveOutcome appendLifetimeSample(const QString& path, const LifetimeSample& sample) {
    try {
        FileFunctions::appendToCsv(lifetimeSampleColumns(sample), path);
    } catch (const varnalis::Error&) {
        return {false, path, QString::fromUtf8(kErrorSavingData)};
    }
    return {true, path, QString()};
}

SaveOutcome writeLifetimeSettings(const QString& directory, const QString& device,
                                  const SettingDict& record) {
    return writeSettings(directory, lifetimeSettingsFileName(device), &lifetimeSettingsColumns,
                         record);
}

}  // namespace MeasurementFiles
