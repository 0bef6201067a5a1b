#pragma once

#include "models/LifeRunOptions.h"
#include "models/MeasurementEngine.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "util/Worker.h"

#include <functional>

namespace varnalis {
class Error;
}

// The lifetime engine: holds the selected pixels at a fixed voltage for a set duration and, once
// per interval, reads each pixel and reports the interval's readings as one batch. With one pixel
// it stays connected and ranges are adjusted; with several, all are driven together between
// samples and connected one at a time for their readings.
//
// A serial-port error while the unit is initialised or while the board switches a pixel ends
// the run early ("Error communicating with system.", switch-off, false): a reading taken after
// a failed switch would be filed under the wrong pixel. The readings the pass took before it
// are handed over first, as a batch of the pixels read so far.
class LifeMeasurement : public MeasurementEngine {
    Q_OBJECT
  public:
    static constexpr double kPoll = 0.01;

    using MeasurementEngine::MeasurementEngine;

    // The worker's result is the truth value of measurement().
    Worker* createWorker(const SettingDict& setting_dict) override;

    // Options for the next run only (a resume, a reconnect window, the unit check); the run
    // takes them as it begins and later runs go without. Set before the run is queued.
    void setRunOptions(LifeRunOptions options) { run_options_ = std::move(options); }

    // True when the whole duration ran; false on a stop, compliance or a serial-port error
    // while initialising or switching pixels. switch_callback and next_callback are accepted
    // and ignored.
    bool measurement(const SettingDict& setting_dict, const MessageCallback& message_callback,
                     const DataCallback& data_callback = {},
                     const SwitchCallback& switch_callback = {},
                     const NextCallback& next_callback = {});

    // Opt-in end for the next run: called on the worker thread with each pass's batch after it
    // was handed over; true ends the run there as if its duration had passed (outputs off,
    // true). Checked on the worker so that no further pass can slip in while the answer
    // travels. Set before createWorker; the run takes it over, so it applies to one run.
    using PassCheck = std::function<bool(const LifetimeBatch&)>;
    void setEndCondition(PassCheck check) { end_condition_ = std::move(check); }

  private:
    // Under manual switching a pixel the board has no switch for (a hand-edited profile may
    // list pixels above 8) is wired to the unit by hand: the board connects none of its own
    // pixels while it is read. Only a run of that one pixel gets this far; a list of several
    // with such a pixel is refused before anything is sent.
    bool boardSwitches(int pixel) const;
    // Board operations of the run, each on its own connection; false after a serial-port error.
    bool pixelOn(int pixel);
    bool toggleAllPixels(bool enable);
    void updateSettings(const SettingDict& setting_dict);
    void initialiseDevice();
    LifetimeSample measureIVL(double elapsed);
    void switchOff() override;

    // After a lost link (LifeReconnect.cpp).
    enum class Reconnect { Restored, Stopped, Compliance, GaveUp, OtherUnit };
    static bool isLinkError(const varnalis::Error& error);
    QString readSerial();
    // Retries until the run's own unit answers (its serial number, read first, is a reply) and
    // is set up as at a start, the window that opened at the first loss (`lost_at` on the run's
    // clock, `lost_text` as the user saw it) closes, or a stop. Another unit at the address is
    // never set up: OtherUnit, with the reason said.
    Reconnect reconnect(double lost_at, const QString& lost_text, double window,
                        const MessageCallback& message_callback, bool single);
    // The first due time at or after `elapsed` on the run's schedule.
    double dueAtOrAfter(double elapsed) const;

    // A regulated drive (LifeRegulation.cpp). The start ramps the held voltage from the drive's
    // start voltage to the one that gives the target, the pixels connected; Unreachable says
    // why in `why` (nothing has been measured yet).
    enum class DriveStart { Settled, Unreachable, Stopped };
    // A resume whose pixel aged to the voltage limit during the break goes on there.
    DriveStart startDrive(QString* why, const MessageCallback& message_callback);
    // The held current is out of reach at the voltage limit: said once, and the drive's
    // at_limit called, so that the table marks the run's pixels.
    void holdAtLimit(double current, const MessageCallback& message_callback);
    // Between passes: when a correction is due, reads the LED channel's current and moves the
    // held voltage by one bounded, damped step. A lost link pauses it until the next pass.
    // `now` corrects at once, whatever the cadence (before a pass, after the range searches).
    // True when the current is within the settled share of its target.
    bool regulate(const MessageCallback& message_callback, bool now = false);
    // The next held voltage (magnitude) for a reading `value` against `target`, both above any
    // offset; learns the pixel's volts per e-fold of current from the steps it takes.
    double nextVoltage(double v, double value, double target);
    void applyVoltage(varnalis::Device& dev, double magnitude);
    // Connects every pixel of the run through the board's route to the unit ("ext"), as a
    // pass leaves them, in both switching modes; false after a serial-port error.
    bool connectAllToUnit();
    // The slowest range that reads `target` with room, for an autoranged channel; false when
    // a fixed range cannot read it.
    bool fitRange(varnalis::Device& dev, RangeChannel& channel, double target);

    LifeDrive drive_;             // the run's drive (run's thread)
    double drive_slope_ = 0.0;    // V per e-fold of current, learnt
    double drive_last_v_ = -1.0;  // the previous step's voltage and reading
    double drive_last_value_ = 0.0;
    double next_regulation_ = 0.0;  // run's clock
    bool drive_paused_ = false;     // no pixels held, or the link lost, until the next pass
    bool limit_said_ = false;

    LifeRunOptions run_options_;  // thread of createWorker, then the run's
    QString unit_serial_;         // the run's unit, once read (run's thread)
    double schedule_origin_ = 0;  // elapsed time of the schedule's first pass

    // Fields taken from the settings at the start of a run, besides the common ones.
    double duration = 0.0;  // seconds
    double interval = 0.0;  // seconds
    double hold_v = 0.0;    // as applied (negated for an inverted device)
    PassCheck end_condition_;
};
