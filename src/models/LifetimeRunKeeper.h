#pragma once

#include "models/LifeRunOptions.h"
#include "models/MeasurementEngine.h"
#include "models/UnitSerialLock.h"
#include "util/LifetimeResume.h"
#include "util/LifetimeRunRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Keeps a saved lifetime run's record up to date for the Lifetime tab and lumivar-cli alike:
// written as the run starts, stamped with its unit and time origin once the unit has answered,
// and given its end state when the run is over. For a resumed run it also makes the unit check,
// sets aside the rows the crash cut short and reports the gap.
//
// Threads: made and finished on the caller's thread; the options it hands out run on the run's
// thread before the first command that switches anything on, and tell the user through
// `notify`, which must therefore be safe to call from any thread.
class LifetimeRunKeeper {
  public:
    using Notify = std::function<void(const QString& text, bool error)>;

    // A new run: the record goes to "Settings/{device} Lifetime Run.json" of the save directory.
    // False with `error` when it could not be written (the run may still go on).
    bool startNew(const SettingDict& settings, const QStringList& data_files,
                  const QString& settings_file, QString* error,
                  const QString& summary_file = QString());
    // A new run's drive, kept in its record (call after startNew). A voltage run needs none.
    void setDrive(const LifetimeRunRecord::Drive& drive);
    // A new run's end level (LTxx, 0 for none) and dark current, kept for a resume likewise.
    void setFigures(int end_level, double dark);
    // A resumed run, from a plan prepare() accepted.
    void startResume(LifetimeResume::Plan plan);

    // The options for the run: the unit check (with the lock on the unit's serial number) and,
    // for a resume, the time origin; a regulated drive's target (a resume's from its record,
    // from its last voltage), whose held current and voltage go into the record as they come.
    LifeRunOptions options(const Notify& notify, double reconnect_window) const;

    // After the run: the record's end state from how it ended (a refused resume leaves the
    // record as it was). `last_message` is the failure's text. A stop is "aborted" (the user's
    // own end), unless the system ended the process (see noteSystemEnd): then "interrupted",
    // which a resume continues. Returns the message to show when the record could not be
    // written even after a few tries (empty when it was, or nothing had to be written).
    QString finish(MeasurementEngine::RunEnd end, const QString& last_message);

    // Called when the system asks the process to end (SIGTERM, SIGHUP: a shutdown, a closed
    // session), from a signal handler too: the runs it stops are recorded as interrupted, not
    // aborted. Only a lock-free atomic store.
    static void noteSystemEnd();

    // The engine's drive for a record's: a new run's target (mA/cm² over `pixels` pixels of
    // `area_cm2`, or a starting luminance), or a resume's held current from its last voltage.
    static LifeDrive engineDrive(const LifetimeRunRecord::Drive& drive, int pixels, double area_cm2,
                                 bool resume);

    QString recordPath() const;
    // The run's time origin as its record holds it: a new run's is set as it reaches its unit
    // (before its first pass); invalid without a record.
    QDateTime origin() const;
    bool active() const { return bool(state_); }

  private:
    struct State;
    std::shared_ptr<State> state_;
    // A run without a record (saving off) still holds its unit by its serial number.
    UnitSerialLock serial_only_;
};
