#include "analysis/LifetimeResumeFigures.h"

#include "analysis/LifetimeReport.h"
#include "util/LifetimeSummaryFile.h"

#include <QDir>
#include <QFileInfo>

namespace LifetimeResumeFigures {

namespace {

// The record names the file a resume rewrites whole: only a summary file of this run's device
// beside the record is taken at its word.
bool isRunSummary(const QString& summary, const QString& record_path, const QString& device) {
    if (summary.isEmpty()) return false;
    const QFileInfo file(summary);
    const QString stem = LifetimeSummaryFile::fileName(device).chopped(4);  // without ".csv"
    return file.isFile() && file.absoluteDir() == QFileInfo(record_path).absoluteDir() &&
           file.fileName().startsWith(stem) && file.fileName().endsWith(QLatin1String(".csv"));
}

}  // namespace

Restored restore(const LifetimeResume::Plan& plan, LifetimeRunFigures& figures, double dark) {
    Restored out;
    const SettingDict& settings = plan.record.settings;
    figures.reset(
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList(),
        dark);
    out.passes = figures.restore(plan.record.data_files, &out.messages, &out.last_seconds);

    const FileFunctions::ColumnTable table = LifetimeReport::summaryColumns(figures.rows());
    const SettingSection save = settings.value(QStringLiteral("SAVE"));
    const QString device = save.value(QStringLiteral("device")).toText();
    MeasurementFiles::SaveOutcome written;
    if (isRunSummary(plan.record.summary_file, plan.record_path, device)) {
        written = LifetimeSummaryFile::replace(plan.record.summary_file, table);
    } else {
        // A record from before summaries were recorded, or one naming some other file.
        written = LifetimeSummaryFile::create(save.value(QStringLiteral("directory")).toText(),
                                              device, table);
    }
    if (written.ok)
        out.summary = written.path;
    else
        out.messages << written.message;
    return out;
}

}  // namespace LifetimeResumeFigures
