/*
 * Decides whether a lifetime run can be resumed from its run record, and builds the Plan that
 * resuming works from. prepare locks the record, loads it, checks its state and host, checks where
 * each data file is with dataFileRefusal, locks the data files, and parses each one with
 * readDataFile. Any refusal releases the locks already taken. The caller then uses the plan:
 * setAsideCutRows repairs files whose last row was cut, continueFrom and gapSeconds place the new
 * start time against the latest row on disk, and markResumed writes the record back as running.
 */
#include "util/LifetimeResume.h"

#include "util/DurableFile.h"
#include "util/MeasurementFiles.h"
#include "util/UnitLock.h"

#include <QSysInfo>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>

namespace LifetimeResume {

namespace {

// The first line of every data file must equal this, byte for byte.
const QByteArray kHeader = QByteArrayLiteral("Time (s),V (V),I LED (A),I PD (A)");
// Every complete row ends with CR LF; bytes after the last CR LF are a write that was cut.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString refuse(const QString& why) {
    return QStringLiteral("Cannot resume: %1").arg(why);
}

// A row needs exactly four comma-separated numbers. A cell with spaces around it, such as " 1.5",
// is refused because its trimmed size differs. Only the time must also be finite and not negative.
bool parseRow(const QByteArray& line, LifetimeSample* sample) {
    const QList<QByteArray> cells = line.split(',');
    if (cells.size() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = cells[i].toDouble(&ok);
        if (!ok || cells[i].trimmed().size() != cells[i].size()) return false;
    }
    if (!std::isfinite(v[0]) || v[0] < 0) return false;  // times are elapsed seconds
    *sample = LifetimeSample{v[0], v[1], v[2], v[3]};
    return true;
}

// "{device} Pixel {pixel}.csv", or the same numbered " (n)" by a later run with the name taken.
bool isPixelFileName(const QString& name, const QString& device, int pixel) {
    // Example for device "D1", pixel 3: "D1 Pixel 3.csv" and "D1 Pixel 3 (2).csv" match, while "D1
    // Pixel 3 ()".csv, "(0)" and "(02)" do not.
    const QString plain = MeasurementFiles::lifetimeDataFileName(device, pixel);
    if (name == plain) return true;
    const QString stem = plain.chopped(4);  // without ".csv"
    const QString open = stem + QStringLiteral(" (");
    const QString close = QStringLiteral(").csv");
    if (!name.startsWith(open) || !name.endsWith(close)) return false;
    const QStringRef number = name.midRef(open.size(), name.size() - open.size() - close.size());
    if (number.isEmpty() || number.startsWith(QLatin1Char('0'))) return false;
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The file's path with ".." and every link resolved, also for a file that does not exist yet
// (then its folder's); empty when not even the folder exists.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return info.canonicalFilePath();
    // A link whose target is gone names nothing that can be checked.
    if (info.isSymLink()) return QString();
    // The folder is resolved on its own, so a file that does not exist yet still gets a resolved
    // path.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// On Windows, paths that differ only in letter case name the same file.
bool samePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

}  // namespace

// Returns an empty string when the layout is acceptable, else a refusal. The record must lie in
// the settings folder of a save directory. Each data file must be a full path that resolves to a
// file directly in that save directory, named for the pixel at the same index of pixel_list, and
// no file may be named twice.
QString dataFileRefusal(const LifetimeRunRecord& record, const QString& record_path) {
    const QFileInfo record_info(resolvedPath(record_path));
    const QString settings_folder = record_info.absolutePath();
    // resolvedPath gives an empty path when the record's folder does not exist.
    if (record_info.filePath().isEmpty() ||
        !samePath(QFileInfo(settings_folder).fileName(),
                  QString::fromLatin1(MeasurementFiles::kSettingsFolder)))
        return refuse(QStringLiteral("the run record is not in the \"%1\" folder of a save "
                                     "directory")
                          .arg(QString::fromLatin1(MeasurementFiles::kSettingsFolder)));
    const QString save_dir = QFileInfo(settings_folder).absolutePath();
    const QString device =
        record.settings.value(QStringLiteral("SAVE")).value(QStringLiteral("device")).toText();
    const QList<int> pixels = record.settings.value(QStringLiteral("DEVICE"))
                                  .value(QStringLiteral("pixel_list"))
                                  .toIntList();
    // The counts are compared first, so pixels[k] below is always in range.
    if (record.data_files.size() != pixels.size())
        return refuse(QStringLiteral("the run record names %1 data files for %2 pixels")
                          .arg(record.data_files.size())
                          .arg(pixels.size()));
    QStringList seen;
    for (int k = 0; k < record.data_files.size(); ++k) {
        const QString& path = record.data_files[k];
        const QString shown = QDir::toNativeSeparators(path);
        // Only full paths are written; a relative one would depend on where this runs.
        if (QDir::isRelativePath(path))
            return refuse(QStringLiteral("data file %1 is not a full path").arg(shown));
        const QString resolved = resolvedPath(path);
        if (resolved.isEmpty() || !samePath(QFileInfo(resolved).absolutePath(), save_dir))
            return refuse(QStringLiteral("data file %1 is not in the run's save directory %2")
                              .arg(shown, QDir::toNativeSeparators(save_dir)));
        if (!isPixelFileName(QFileInfo(resolved).fileName(), device, pixels[k]))
            return refuse(QStringLiteral("data file %1 is not the file of pixel %2 of device "
                                         "\"%3\"")
                              .arg(shown)
                              .arg(pixels[k])
                              .arg(device));
        // The duplicate check uses resolved paths, so two spellings of one file, or two links to
        // it, are caught.
        for (const QString& other : seen)
            if (samePath(other, resolved))
                return refuse(
                    QStringLiteral("data file %1 is named twice in the run record").arg(shown));
        seen << resolved;
    }
    return QString();
}

// Example: "header\r\n5,1,2,3\r\n6,1" gives one row, a last_time of 5, whole_bytes just past the
// second CR LF, and "6,1" as the cut bytes. Empty input is refused as having no header row.
DataFile parseDataFile(const QByteArray& bytes, bool keep_samples) {
    DataFile f;
    // Every refusal clears the samples and returns a copy of f, with ok false.
    auto bad = [&f](const QString& why) {
        f.ok = false;
        f.problem = why;
        f.samples.clear();
        return f;
    };
    int pos = 0;
    int line_no = 0;
    while (pos < bytes.size()) {
        const int end = bytes.indexOf(kLineEnd, pos);
        if (end < 0) {
            // No line end: the write was cut. Only the header must be whole.
            if (line_no == 0) return bad(QStringLiteral("the header row is incomplete"));
            f.cut = bytes.mid(pos);
            break;
        }
        const QByteArray line = bytes.mid(pos, end - pos);
        if (line_no == 0) {
            if (line != kHeader) return bad(QStringLiteral("the first row is not the header"));
        } else {
            LifetimeSample sample;
            if (!parseRow(line, &sample))
                return bad(QStringLiteral("row %1 is not four numbers").arg(line_no + 1));
            // The largest time is kept, not the last one, so a row with an earlier time cannot
            // lower it.
            f.last_time = std::max(f.last_time, sample.time.value());
            ++f.rows;
            if (keep_samples) f.samples.append(sample);
        }
        ++line_no;
        pos = end + kLineEnd.size();
        // Only complete lines move whole_bytes. setAsideCutRows truncates the file to this length.
        f.whole_bytes = pos;
    }
    if (line_no == 0) return bad(QStringLiteral("it has no header row"));
    f.ok = true;
    return f;
}

// A missing file and one that cannot be opened get different problems. The path is set in every
// case, so refusals can name the file.
DataFile readDataFile(const QString& path, bool keep_samples) {
    QFile file(path);
    DataFile f;
    if (!file.exists()) {
        f.path = path;
        f.problem = QStringLiteral("it is missing");
        return f;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        f.path = path;
        f.problem = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
        return f;
    }
    f = parseDataFile(file.readAll(), keep_samples);
    f.path = path;
    return f;
}

// Only allows a failed run. Every other Allow field keeps its default.
Plan prepare(const QString& record_path, bool allow_failed, const QDateTime& now,
             bool keep_samples) {
    Allow allow;
    allow.failed = allow_failed;
    return prepare(record_path, allow, now, keep_samples);
}

Plan prepare(const QString& record_path, const Allow& allow, const QDateTime& now,
             bool keep_samples) {
    Plan plan;
    plan.record_path = QFileInfo(record_path).absoluteFilePath();
    auto refused = [&plan](const QString& why) {
        plan.ok = false;
        plan.message = refuse(why);
        plan.record_lock.reset();
        plan.files_lock.reset();
        return plan;
    };
    // The record is locked before it is read, so another process cannot take the run while it is
    // being checked. A missing record skips the lock and is refused by load below.
    if (QFileInfo::exists(record_path)) {
        plan.record_lock = UnitLock::onRunRecord(record_path);
        if (!plan.record_lock->acquired()) {
            const QString holder = plan.record_lock->holderText();
            return refused(holder.isEmpty()
                               ? QStringLiteral("the run is still going on in another process "
                                                "(%1)")
                                     .arg(plan.record_lock->refusal())
                               : QStringLiteral("the run is still going on in %1").arg(holder));
        }
    }
    QString error;
    const std::optional<LifetimeRunRecord> record = LifetimeRunRecord::load(record_path, &error);
    if (!record)
        return refused(QStringLiteral("%1 is not a readable run record (%2)")
                           .arg(QDir::toNativeSeparators(record_path), error));
    plan.record = *record;
    using State = LifetimeRunRecord::State;
    // Only running and interrupted runs resume without asking. For a failed run, needs tells the
    // caller which request would let it go on.
    switch (plan.record.state) {
        case State::Running:
        case State::Interrupted:
            break;
        case State::Finished:
            return refused(QStringLiteral("the run has already finished"));
        case State::Aborted:
            return refused(QStringLiteral("the run was aborted by the user"));
        case State::Failed:
            if (!allow.failed) {
                plan.needs = Plan::Needs::Failed;
                return refused(QStringLiteral("the run failed (%1); ask for it explicitly to "
                                              "resume a failed run")
                                   .arg(plan.record.message));
            }
            break;
    }

    // A record without a host passes this check.
    if (!allow.other_host && !plan.record.host.isEmpty() &&
        plan.record.host != QSysInfo::machineHostName()) {
        plan.needs = Plan::Needs::OtherHost;
        return refused(QStringLiteral("the run was started on host \"%1\"; it may still be going "
                                      "on there. Ask for it explicitly to resume it on this host")
                           .arg(plan.record.host));
    }

    const QString misplaced = dataFileRefusal(plan.record, record_path);
    if (!misplaced.isEmpty()) {
        plan.ok = false;
        plan.message = misplaced;
        return plan;
    }

    QStringList resolved;
    for (const QString& named : plan.record.data_files) resolved << resolvedPath(named);
    QString busy;
    // The locks are taken on the resolved paths, the same files the checks above looked at. busy
    // names the file that is in use.
    plan.files_lock = RunFilesLock::take(resolved, &busy);
    if (!plan.files_lock)
        return refused(QStringLiteral("the run is still going on in another process (its data "
                                      "file %1 is in use)")
                           .arg(QDir::toNativeSeparators(busy)));

    // Example: a start at 10:00:00 UTC and a now of 10:30:00 give 1800.0 seconds. This is negative
    // when the start lies after now.
    plan.elapsed_now = plan.record.start.msecsTo(now.toUTC()) / 1000.0;
    const double duration = plan.record.durationSeconds();
    // Once the planned duration has passed, resuming would measure nothing.
    if (plan.elapsed_now >= duration)
        return refused(QStringLiteral("the run's end time %1 has passed; nothing was measured")
                           .arg(plan.record.start.addMSecs(qint64(duration * 1000))
                                    .toLocalTime()
                                    .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    for (const QString& named : plan.record.data_files) {
        // The file the checks above resolved, not the path as written: a link swapped in
        // afterwards must not redirect the repairs and the rows.
        const QString path = resolvedPath(named);
        DataFile f = readDataFile(path, keep_samples);
        if (!f.ok)
            return refused(
                QStringLiteral("data file %1: %2").arg(QDir::toNativeSeparators(path), f.problem));
        // The latest row over all data files is the point the run continues from.
        plan.last_time = std::max(plan.last_time, f.last_time);
        plan.files.append(std::move(f));
    }
    // A start in the future with no row yet is a record this program did not write; with rows,
    // it is the clock that went back, and the run goes on from its last row.
    if (plan.elapsed_now < 0 && plan.last_time < 0)
        return refused(QStringLiteral("the run's start time lies in the future"));
    plan.ok = true;
    return plan;
}

// The serial numbers are compared ignoring case. An empty string means the unit matches the run.
QString unitRefusal(const Plan& plan, const QString& serial) {
    if (serial.compare(plan.record.serial, Qt::CaseInsensitive) == 0) return QString();
    return refuse(QStringLiteral("the unit at %1 has serial number %2, but the run was started "
                                 "on serial number %3")
                      .arg(plan.record.address, serial, plan.record.serial));
}

QStringList setAsideCutRows(const Plan& plan, bool* ok) {
    QStringList messages;
    *ok = true;
    for (const DataFile& f : plan.files) {
        if (f.cut.isEmpty()) continue;
        const QString partial = f.path + QStringLiteral(".partial");
        QFile data(f.path);
        QString why;
        // The fragment is kept before the data file loses it. A link put in the fragment's
        // place is not followed: it could lead anywhere.
        if (!DurableFile::appendWhole(partial, f.cut, true, &why, true) ||
            !data.resize(f.whole_bytes)) {
            *ok = false;
            messages << QStringLiteral("Cannot set aside the cut last row of %1")
                            .arg(QDir::toNativeSeparators(f.path));
            return messages;
        }
        messages << QStringLiteral("The last row of %1 was cut short; moved to %2")
                        .arg(QFileInfo(f.path).fileName(), QFileInfo(partial).fileName());
    }
    return messages;
}

// Example: with a last row at 500 s, a wall time of 480 gives 500 with clock_back set, and a wall
// time of 600 gives 600. A last_time below zero counts as 0.
double continueFrom(const Plan& plan, double wall_elapsed, bool* clock_back) {
    const double floor = std::max(0.0, plan.last_time);
    *clock_back = wall_elapsed < floor;
    return *clock_back ? floor : wall_elapsed;
}

// Example: a last row at 500 s and a wall time of 480 give "0:00:20 before the last row on disk
// (500 s)".
QString clockBackMessage(const Plan& plan, double wall_elapsed) {
    return QStringLiteral(
               "The clock reads %1 before the last row on disk (%2 s): it was set back. The run "
               "goes on from that row's time")
        .arg(clockText(std::max(0.0, plan.last_time) - wall_elapsed))
        .arg(std::max(0.0, plan.last_time));
}

// Example: an elapsed time of 600 and a last row at 500 give 100 seconds. The result is never
// negative.
double gapSeconds(const Plan& plan, double elapsed) {
    return std::max(0.0, elapsed - std::max(0.0, plan.last_time));
}

QString clockText(double seconds) {
    // Fractions are floored and negative values become 0. Hours do not wrap: 3725.9 gives
    // "1:02:05" and 90000 gives "25:00:00".
    const qint64 s = qint64(std::floor(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString leftRunningMessage() {
    return QStringLiteral(
        "The run record still said \"running\": the run's process ended without recording how "
        "(killed, a power cut, or a record it could not write). It goes on as an interrupted "
        "run");
}

QString gapMessage(double seconds) {
    return QStringLiteral("Resumed after %1 without measurements").arg(clockText(seconds));
}

// The plan's record is changed even when saving fails. The result and error are those of the save
// to record_path.
bool markResumed(Plan& plan, const QDateTime& at, double gap, QString* error) {
    plan.record.state = LifetimeRunRecord::State::Running;
    plan.record.message.clear();
    // A run moved here on request now lives here: the host it started on must not take it back
    // unasked, and a later resume here needs no second request.
    plan.record.host = QSysInfo::machineHostName();
    // Each resume is added to the record with its UTC time and the gap in seconds without
    // measurements.
    plan.record.resumes.append({at.toUTC(), gap});
    return plan.record.save(plan.record_path, error);
}

}  // namespace LifetimeResume
