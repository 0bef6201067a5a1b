#pragma once

#include "util/LifetimeRunRecord.h"
#include "util/MeasurementRecords.h"
#include "util/RunFilesLock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class UnitLock;

// Continuing a lifetime run from its run record, shared by lumivar-cli and the Lifetime tab.
// prepare() only reads: every refusal leaves every file as it was. Once the unit has been
// found to be the run's own, setAsideCutRows() makes the data files end with whole rows, and
// the run appends to them on the original time origin.
namespace LifetimeResume {

// One pixel's data file as found on disk.
struct DataFile {
    QString path;
    bool ok = false;
    QString problem;                  // why it cannot be continued, when !ok
    qint64 whole_bytes = 0;           // the header and the whole rows
    QByteArray cut;                   // a last row cut short (no line end), to be set aside
    double last_time = -1.0;          // the largest time of a whole row, -1 without rows
    int rows = 0;                     // whole rows below the header
    QVector<LifetimeSample> samples;  // only when asked for (the tab's plot)
};

// Reads a lifetime data file: the header row, then rows of four numbers, each ending with a
// line end; a last row without its line end was cut short by the crash.
DataFile readDataFile(const QString& path, bool keep_samples);
// The same on bytes already read (the fuzz target drives this).
DataFile parseDataFile(const QByteArray& bytes, bool keep_samples);

struct Plan {
    bool ok = false;
    QString message;  // the refusal, when !ok
    // What the refusal would have been allowed with (see Allow), for a front end that names
    // its own way of asking.
    enum class Needs { Nothing, Failed, OtherHost };
    Needs needs = Needs::Nothing;
    QString record_path;
    LifetimeRunRecord record;
    QVector<DataFile> files;   // in pixel order
    double elapsed_now = 0.0;  // seconds since the run's start at preparation
    double last_time = -1.0;   // the latest row on disk, over all files
    // The lock of the run record, held from the preparation to the end of the resumed run:
    // no other process may run this record meanwhile.
    std::shared_ptr<UnitLock> record_lock;
    // The run's data files, held alike: this lock holds whatever the lock folder.
    std::shared_ptr<RunFilesLock> files_lock;
};

// What prepare() may be asked to allow.
struct Allow {
    bool failed = false;      // a record in state "failed"
    bool other_host = false;  // a record started on another machine
};

// Reads the record and its files and decides whether the run can go on at `now` (the data files
// must pass dataFileRefusal). A record in state "failed" is resumed only with `allow_failed`.
// The record's lock is taken first (a run still going on in another process is refused) and
// kept in the plan; a record of another host is refused (its run may still be going on there)
// unless allowed.
Plan prepare(const QString& record_path, bool allow_failed, const QDateTime& now,
             bool keep_samples = false);
Plan prepare(const QString& record_path, const Allow& allow, const QDateTime& now,
             bool keep_samples = false);

// The elapsed time a resume goes on from: the wall clock's, unless it reads earlier than the
// latest row on disk (the clock was set back): then that row's time, so that no row is ever
// written with a time below one already there. `clock_back` tells which.
double continueFrom(const Plan& plan, double wall_elapsed, bool* clock_back);
// "The clock reads h:mm:ss before the last row on disk: the run goes on from that row's time"
QString clockBackMessage(const Plan& plan, double wall_elapsed);

// Why the record's data files may not be continued, empty when they may: a resume appends to
// them and shortens them, so each must be, once ".." and links are resolved, a file directly in
// the run's save directory (the folder that holds the folder of the record, "Settings") named
// as the Lifetime tab names the file of its pixel ("{device} Pixel {pixel}.csv", or numbered
// "{device} Pixel {pixel} (n).csv"), and no two may be the same file. Only looks at the disk.
QString dataFileRefusal(const LifetimeRunRecord& record, const QString& record_path);

// The refusal when the unit answering at the run's address is not the run's unit; empty when
// it is.
QString unitRefusal(const Plan& plan, const QString& serial);

// Moves every cut last row to "{file}.partial" (appended when that file exists) and shortens
// the data file to its whole rows. Returns the user messages, one per file so treated; false in
// `ok` when a file could not be changed (the message says which).
QStringList setAsideCutRows(const Plan& plan, bool* ok);

// The gap since the latest row on disk (or since the start, without rows) at `elapsed`.
double gapSeconds(const Plan& plan, double elapsed);
// Said when a resume continues a record that still says "running" though no process runs it.
QString leftRunningMessage();
// "Resumed after h:mm:ss without measurements"
QString gapMessage(double seconds);
// "h:mm:ss", seconds rounded down.
QString clockText(double seconds);

// Records the continuation in the run record (state running, the resume and its gap) and saves
// it; false with `error` when it could not be written.
bool markResumed(Plan& plan, const QDateTime& at, double gap, QString* error);

}  // namespace LifetimeResume
