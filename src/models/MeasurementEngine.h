#pragma once

#include "models/CurrentRanging.h"
#include "util/Clock.h"
#include "util/SettingsRecord.h"
#include "util/Worker.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace varnalis {
class Device;
class Word;
}  // namespace varnalis

// What the I-V-L and lifetime engines have in common: the seams (device opener, clock), the
// stop flag, the ranging state, the SYSTEM/DEVICE fields both read the same way and the record
// of the last run. One object lives as long as the application; each run is one call of the
// engine's measurement() on a pool thread.
//
// Threads: during a run everything but the atomic flags belongs to the pool thread. The thread
// that queues runs (the GUI thread) may call setStop() (and the I-V-L engine's
// setSwitchClicked()) at any time, and createWorker(), settingDict() and lastRunEnd() between
// runs; nothing else.
class MeasurementEngine : public QObject {
    Q_OBJECT
  public:
    static constexpr double kCommandWait = 0.05;
    static constexpr double kEnableWait = 1.0;

    // How the last run ended.
    enum class RunEnd {
        None,         // no run has ended yet
        Completed,    // it ran to its end
        Stopped,      // on a stop request
        Compliance,   // the lifetime run stopped on compliance
        LinkFailure,  // a serial-port error ended it early; it still returned normally
        Failed,       // it failed, and the worker reported the failure
        Refused,      // the lifetime run refused the unit it found (LifeRunOptions::check_unit)
    };

    explicit MeasurementEngine(QObject* parent = nullptr);

    // Test seams; both default to the real thing. Not during a run.
    void setDeviceOpener(DeviceOpener opener);
    void setClock(std::shared_ptr<Clock> clock);

    // The worker for one run of this engine with `setting_dict`, to be started on the pool.
    // Call it on the thread that requests stops: the flags are cleared here, before the run is
    // queued, so that a stop requested from now on is never lost. A run started by calling
    // measurement() directly leaves the flags as they are.
    virtual Worker* createWorker(const SettingDict& setting_dict) = 0;

    // Called from the GUI thread; the run notices it at its next stop point.
    void setStop() { stop_.store(true); }

    // The record of the last run created by createWorker, whole as it was handed over. It is
    // kept on the thread that calls createWorker and read there; the run uses its own copy.
    SettingDict settingDict() const { return setting_dict_; }

    // Written by the run as it ends; read it once the worker has finished.
    RunEnd lastRunEnd() const { return run_end_.load(); }
    // What broke the link when lastRunEnd() is LinkFailure ("Could not open /dev/ttyUSB0: No
    // such file or directory"), for a front end that shows more than the run's message.
    QString linkFailureCause() const;

  protected:
    // createWorker's share on the caller's thread: clears the stop flag, keeps the record.
    void queueRun(const SettingDict& setting_dict);
    // The start of measurement(), on the pool thread.
    void beginRun();
    void endRun(RunEnd end) { run_end_.store(end); }

    // Takes address, channels, ranges, osr, switching, pixel_list and inverted.
    void takeCommonSettings(const SettingDict& setting_dict);

    // "{channel} set {what} {value}", no reply awaited, then the wait.
    void sendSet(varnalis::Device& dev, const QString& channel, const char* what,
                 const varnalis::Word& value, double wait) const;
    // "{channel} set enabled 1": from here on every way out of the run switches off.
    void enableOutput(varnalis::Device& dev, const QString& channel, double wait);
    // LED channel to 0 V, both channels disabled.
    void switchOffOutputs(varnalis::Device& dev);

    virtual void switchOff() = 0;
    // After a failure: try to switch off, but let the original failure be the one reported.
    // Only when an output was enabled since the last switch-off: reopening a unit that has just
    // failed costs another connect time-out before the error can show.
    // When the run's unit is known (setRunSerial), a unit that answers with another serial
    // number is left alone: after a lost link another unit may hold the address, and its
    // outputs may be another run's. A unit that does not answer is still switched off.
    void switchOffQuietly() noexcept;
    // The run's unit, once its serial number (hexadecimal) was read; cleared by beginRun().
    void setRunSerial(const QString& serial) { run_serial_ = serial; }
    // A serial-port error ended the run early: "Error communicating with system.", then the
    // switch-off when an output may be on. The run then returns normally.
    void endOnLinkFailure(const MessageCallback& message_callback);
    // Keeps the error behind a coming endOnLinkFailure; the cause goes to the log as well.
    void noteLinkFailure(const std::exception& cause);

    std::atomic<bool> stop_{false};
    CurrentRanging ranging_{stop_};
    std::shared_ptr<Clock> clock_ = Clock::real();

    // Fields taken from the settings at the start of a run; pool thread only.
    QString address;
    int switching = 0;
    QList<int> pixel_list;
    bool inverted = false;
    int osr = 6;

  private:
    SettingDict setting_dict_;  // thread of createWorker only
    std::atomic<RunEnd> run_end_{RunEnd::None};
    // An enable was sent since the run began or the outputs were last switched off; pool
    // thread only.
    bool outputs_sent_ = false;
    QString run_serial_;  // pool thread only
    // Written on the pool thread before run_end_ is stored, read after it was loaded.
    QString link_failure_cause_;
};
