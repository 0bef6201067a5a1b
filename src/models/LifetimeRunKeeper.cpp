#include "models/LifetimeRunKeeper.h"

#include "util/RunFilesLock.h"
#include "util/UnitLock.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcRunRecord, "Lumivar.LifetimeRun")

constexpr int kFinalSaveAttempts = 5;
constexpr int kFinalSaveRetryMs = 200;

std::atomic<bool> g_systemEnd{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A change made before the run reaches its unit: the run goes on without it when it fails.
void saveOrWarn(const LifetimeResume::Plan& plan) {
    QString error;
    if (!plan.record.save(plan.record_path, &error))
        qCWarning(lcRunRecord, "run record %s not written: %s", qPrintable(plan.record_path),
                  qPrintable(error));
}

}  // namespace

void LifetimeRunKeeper::noteSystemEnd() {
    g_systemEnd.store(true);
}

struct LifetimeRunKeeper::State {
    std::mutex mutex;  // the record is written on the run's thread, then on the caller's
    bool resume = false;
    bool refused = false;
    bool checked = false;                   // the run has reached its unit
    LifetimeResume::Plan plan;              // plan.record is the record in either case
    std::unique_ptr<UnitLock> serial_lock;  // the unit by its serial number, once known
    // Where a resume goes on from, measured when it reached its unit.
    double resumed_at = 0.0;
    QElapsedTimer since_check;
};

bool LifetimeRunKeeper::startNew(const SettingDict& settings, const QStringList& data_files,
                                 const QString& settings_file, QString* error,
                                 const QString& summary_file) {
    state_ = std::make_shared<State>();
    LifetimeRunRecord& r = state_->plan.record;
    const SettingSection save = settings.value(QStringLiteral("SAVE"));
    state_->plan.record_path = QFileInfo(LifetimeRunFiles::newRunRecordPath(
                                             save.value(QStringLiteral("directory")).toText(),
                                             save.value(QStringLiteral("device")).toText()))
                                   .absoluteFilePath();
    r.start = QDateTime::currentDateTimeUtc();
    r.host = QSysInfo::machineHostName();
    r.settings = settings;
    for (const QString& f : data_files) r.data_files << QFileInfo(f).absoluteFilePath();
    r.settings_file =
        settings_file.isEmpty() ? QString() : QFileInfo(settings_file).absoluteFilePath();
    r.summary_file =
        summary_file.isEmpty() ? QString() : QFileInfo(summary_file).absoluteFilePath();
    r.address = settings.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address")).toText();
    r.state = LifetimeRunRecord::State::Running;
    // Held while this run lives, so that no other process resumes the record meanwhile.
    state_->plan.record_lock = UnitLock::onRunRecord(state_->plan.record_path);
    QString busy;  // a new run's files are its own: nothing else can hold them yet
    state_->plan.files_lock = RunFilesLock::take(r.data_files, &busy);
    return r.save(state_->plan.record_path, error);
}

void LifetimeRunKeeper::setDrive(const LifetimeRunRecord::Drive& drive) {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->plan.record.drive = drive;
    saveOrWarn(state_->plan);
}

void LifetimeRunKeeper::setFigures(int end_level, double dark) {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->plan.record.end_level = end_level;
    state_->plan.record.dark = dark;
    saveOrWarn(state_->plan);
}

LifeDrive LifetimeRunKeeper::engineDrive(const LifetimeRunRecord::Drive& d, int pixels,
                                         double area_cm2, bool resume) {
    LifeDrive e;
    if (!d.regulated()) return e;
    e.k = d.k;
    e.dark = d.dark;
    if (resume && d.current > 0) {
        // A resumed run holds the current it held, from the voltage it last held: a luminance
        // run's start gave it its current once, at its start.
        e.mode = LifeDrive::Mode::Current;
        e.current = d.current;
        e.start_voltage = d.last_voltage;
    } else if (d.mode == QLatin1String("luminance")) {
        e.mode = LifeDrive::Mode::Luminance;
        e.luminance = d.target;
    } else {
        e.mode = LifeDrive::Mode::Current;
        e.current = d.target * 1e-3 * area_cm2 * std::max(1, pixels);
    }
    return e;
}

void LifetimeRunKeeper::startResume(LifetimeResume::Plan plan) {
    state_ = std::make_shared<State>();
    state_->resume = true;
    state_->plan = std::move(plan);
}

LifeRunOptions LifetimeRunKeeper::options(const Notify& notify, double reconnect_window) const {
    LifeRunOptions o;
    o.reconnect_window = reconnect_window;
    if (!state_) {
        o.check_unit = serial_only_.check(QStringLiteral("a lifetime run"));
        return o;
    }
    const std::shared_ptr<State> s = state_;
    o.check_unit = [s, notify](const QString& serial) -> QString {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->checked = true;
        QString error;
        // The address lock cannot see the same unit reached at another address (its serial
        // port and its network address); its serial number can.
        s->serial_lock =
            UnitLock::onSerial(serial, UnitLock::thisProgram(), QStringLiteral("a lifetime run"));
        if (!s->serial_lock->acquired()) {
            s->refused = true;
            return s->serial_lock->refusal();
        }
        if (!s->resume) {
            // The origin of every row's time: this moment, as the engine's clock starts now.
            s->plan.record.serial = serial;
            s->plan.record.start = QDateTime::currentDateTimeUtc();
            if (!s->plan.record.save(s->plan.record_path, &error)) {
                qCWarning(lcRunRecord, "run record %s not written: %s",
                          qPrintable(s->plan.record_path), qPrintable(error));
                notify(QStringLiteral("Error saving the run record: this run cannot be resumed"),
                       true);
            }
            return QString();
        }
        const QString refusal = LifetimeResume::unitRefusal(s->plan, serial);
        if (!refusal.isEmpty()) {
            s->refused = true;
            return refusal;
        }
        // Its process ended without recording how (killed, a power cut, a record it could not
        // write at its end): the run goes on as an interrupted one would.
        if (s->plan.record.state == LifetimeRunRecord::State::Running)
            notify(LifetimeResume::leftRunningMessage(), false);
        bool ok = true;
        for (const QString& text : LifetimeResume::setAsideCutRows(s->plan, &ok)) notify(text, !ok);
        if (!ok) {
            s->refused = true;
            return QStringLiteral("Cannot resume: a data file could not be repaired");
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const double wall = s->plan.record.start.msecsTo(now) / 1000.0;
        bool clock_back = false;
        s->resumed_at = LifetimeResume::continueFrom(s->plan, wall, &clock_back);
        s->since_check.start();
        if (clock_back) notify(LifetimeResume::clockBackMessage(s->plan, wall), false);
        const double gap = LifetimeResume::gapSeconds(s->plan, s->resumed_at);
        if (!LifetimeResume::markResumed(s->plan, now, gap, &error))
            notify(QStringLiteral("Error saving the run record: %1").arg(error), true);
        notify(LifetimeResume::gapMessage(gap), false);
        return QString();
    };
    const LifetimeRunRecord::Drive& drive = state_->plan.record.drive;
    const SettingDict& settings = state_->plan.record.settings;
    o.drive = engineDrive(
        drive,
        settings.value(QStringLiteral("DEVICE"))
            .value(QStringLiteral("pixel_list"))
            .toIntList()
            .size(),
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal(),
        state_->resume);
    if (o.drive.regulated()) {
        o.drive.held = [s](double current, double voltage) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->plan.record.drive.current = current;
            s->plan.record.drive.last_voltage = voltage;
            QString error;
            if (!s->plan.record.save(s->plan.record_path, &error))
                qCWarning(lcRunRecord, "run record %s not updated: %s",
                          qPrintable(s->plan.record_path), qPrintable(error));
        };
    }
    if (!state_->resume) {
        // The rows' origin follows the engine's past a regulated start's ramp.
        o.origin_moved = [s](double seconds) {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!s->plan.record.start.isValid()) return;
            s->plan.record.start = s->plan.record.start.addMSecs(qRound64(seconds * 1000));
            QString error;
            if (!s->plan.record.save(s->plan.record_path, &error))
                qCWarning(lcRunRecord, "run record %s not updated: %s",
                          qPrintable(s->plan.record_path), qPrintable(error));
        };
    }
    if (state_->resume) {
        // From where the check decided, moved on by the steady clock: the wall clock is read
        // once, and compared with the rows on disk.
        o.resumed_elapsed = [s] {
            std::lock_guard<std::mutex> lock(s->mutex);
            return s->resumed_at +
                   (s->since_check.isValid() ? s->since_check.elapsed() / 1000.0 : 0.0);
        };
    }
    return o;
}

QString LifetimeRunKeeper::finish(MeasurementEngine::RunEnd end, const QString& last_message) {
    serial_only_.release();
    if (!state_) return QString();
    std::lock_guard<std::mutex> lock(state_->mutex);
    // However it ended, its record and unit are free for the next run from here on.
    struct Release {
        State& s;
        ~Release() {
            s.serial_lock.reset();
            s.plan.record_lock.reset();
            s.plan.files_lock.reset();
        }
    } release{*state_};
    using RunEnd = MeasurementEngine::RunEnd;
    LifetimeRunRecord& r = state_->plan.record;
    // A resume that was refused, or that ended before it reached the unit, leaves the record
    // as it found it: the run can still be resumed.
    if (state_->resume && (state_->refused || !state_->checked)) return QString();
    switch (end) {
        case RunEnd::Refused:
            // A new run refused at its start measured nothing: it cannot be continued.
            if (state_->resume) return QString();
            r.state = LifetimeRunRecord::State::Failed;
            r.message = last_message;
            break;
        case RunEnd::None:
        case RunEnd::Stopped:
            r.state = g_systemEnd.load() ? LifetimeRunRecord::State::Interrupted
                                         : LifetimeRunRecord::State::Aborted;
            break;
        case RunEnd::Completed:
            r.state = LifetimeRunRecord::State::Finished;
            break;
        case RunEnd::Compliance:
        case RunEnd::LinkFailure:
        case RunEnd::Failed:
            r.state = LifetimeRunRecord::State::Failed;
            r.message = last_message;
            break;
    }
    // A record left "running" is resumed as an interrupted run would be, but a finished or
    // failed one must say so: a passing fault (a disk full for an instant) gets a few tries.
    QString error;
    for (int attempt = 1; attempt <= kFinalSaveAttempts; ++attempt) {
        if (r.save(state_->plan.record_path, &error)) return QString();
        if (attempt < kFinalSaveAttempts)
            QThread::msleep(static_cast<unsigned long>(kFinalSaveRetryMs));
    }
    qCWarning(lcRunRecord, "run record %s not updated: %s", qPrintable(state_->plan.record_path),
              qPrintable(error));
    return QStringLiteral(
               "Error saving the run record %1: %2. It still says \"running\"; a resume "
               "takes the run as interrupted")
        .arg(QDir::toNativeSeparators(state_->plan.record_path), error);
}

QDateTime LifetimeRunKeeper::origin() const {
    if (!state_) return {};
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->plan.record.start;
}

QString LifetimeRunKeeper::recordPath() const {
    return state_ ? state_->plan.record_path : QString();
}
