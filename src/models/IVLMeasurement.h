#pragma once

#include "models/MeasurementEngine.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "util/Worker.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// What the photodiode calibration reads through the unit for one pixel: the photodiode with the
// pixel's LED off, then with the pixel lit at one voltage.
struct PhotodiodeReadings {
    double dark = 0.0;         // A, the LED channel's output off
    double lit = 0.0;          // A, the pixel lit
    double voltage = 0.0;      // V as the unit reported it, in the user's sign
    double led_current = 0.0;  // A, in the user's sign
    // A channel ran out of its ranges (or the unit flagged it): the readings are no measure of
    // the light and must not be used.
    bool compliance = false;
    bool cancelled = false;  // stopped (setStop) before the readings were complete
    bool kept_lit = false;   // the pixel is still lit at the voltage (see keep_lit)
    // With an expected unit (createCalibrationWorker): the serial number (hexadecimal) of the
    // unit that answered, and whether it was another unit, on which nothing was driven.
    QString serial;
    bool other_unit = false;
};
Q_DECLARE_METATYPE(PhotodiodeReadings)

// The I-V-L engine: for each pixel, connect it, find starting ranges and sweep the LED
// channel's voltage (and back, with hysteresis), recording voltage, LED and photodiode current.
// The GUI thread only touches the two flags (setStop, setSwitchClicked) during a run.
//
// A run that fails after a pixel's sweep was reached does not lose what it measured: the
// worker's `error` carries an IVLResult with the pixels measured so far, the one cut short
// included with its points (see Worker::PartialResult). A serial-port error while a pixel is
// initialised is no failure: the run says "Error communicating with system." and returns what
// it measured (lastRunEnd() is then LinkFailure).
class IVLMeasurement : public MeasurementEngine {
    Q_OBJECT
  public:
    static constexpr double kSettlePoll = 0.001;
    static constexpr double kSwitchPoll = 0.01;

    using MeasurementEngine::MeasurementEngine;

    // Also clears the manual-switch flag; the worker's result is the IVLResult.
    Worker* createWorker(const SettingDict& setting_dict) override;

    IVLResult measurement(const SettingDict& setting_dict, const MessageCallback& message_callback,
                          const DataCallback& data_callback = {},
                          const SwitchCallback& switch_callback = {},
                          const NextCallback& next_callback = {});

    void setSwitchClicked() { switch_clicked_.store(true); }

    // For the next run only: called on the run's thread with the unit's serial number
    // (hexadecimal), read before anything else is sent. A non-empty answer refuses the run: the
    // text is said, nothing is switched on and the run ends as RunEnd::Refused. Front ends use
    // it to take the unit's serial-number lock (UnitSerialLock). Set it before createWorker().
    using UnitCheck = std::function<QString(const QString& serial)>;
    void setUnitCheck(UnitCheck check) { unit_check_ = std::move(check); }

    // One calibration measurement of `pixel` at `voltage` (the user's sign) with the SYSTEM
    // section's channels, ranges and sampling, DEVICE switching and inverted, and the sweep's
    // settle time: the unit and pixel are prepared as for a sweep, the photodiode is read with
    // the LED output off, then the LED output is enabled and one sweep step is taken at the
    // voltage. The outputs are switched off on every way out, a failure included. It is no run:
    // the record of the last sweep (settingDict) and how it ended stay as they were.
    // With `keep_lit` usable readings leave the pixel lit (so that a meter can be read under
    // the same light) until calibrationLightOff; a stop (setStop) between its steps ends it
    // with the outputs off and `cancelled` set.
    PhotodiodeReadings photodiodeReadings(const SettingDict& setting_dict, int pixel,
                                          double voltage, bool keep_lit = false,
                                          const MessageCallback& message_callback = {},
                                          const DataCallback& data_callback = {},
                                          const SwitchCallback& switch_callback = {},
                                          const NextCallback& next_callback = {});
    // The worker for photodiodeReadings, to be started on the pool while no sweep runs; its
    // result is the PhotodiodeReadings.
    // With `unit` (the unit's serial number in hexadecimal, or the search's label "Q<board>")
    // the serial number is read first and a unit that does not match is not driven at all
    // (other_unit): another unit may have taken the address since the dialog was opened.
    Worker* createCalibrationWorker(const SettingDict& setting_dict, int pixel, double voltage,
                                    bool keep_lit = false, const QString& unit = {});
    // Switches off what photodiodeReadings left lit (outputs off, no pixel on); the worker's
    // result is true.
    bool calibrationLightOff(const MessageCallback& message_callback = {},
                             const DataCallback& data_callback = {},
                             const SwitchCallback& switch_callback = {},
                             const NextCallback& next_callback = {});
    Worker* createLightOffWorker();

    // The set voltages of the forward sweep for a validated start/end/increment, the increment
    // already pointing towards the end. Exposed because the list's exact doubles matter.
    static QVector<double> voltageList(double start, double end, double inc);
    // The set voltages a run of these settings sweeps (inverted-device sign rule and increment
    // direction applied); throws InvalidValueError as the run would.
    static QVector<double> sweepVoltages(const SettingDict& setting_dict);
    // Sweep steps a run of these settings will take (all pixels, return sweeps included);
    // 0 when the settings would fail validation. For progress displays.
    static qint64 plannedSteps(const SettingDict& setting_dict);
    // "Sweep from 0 V to 1.2 V in 0.3 V steps.": the voltages the sweep really reaches, in
    // the user's sign. The end is the last grid point, which passes the end voltage when that
    // is not on the grid. Empty when the settings would fail validation.
    static QString sweepSummary(const SettingDict& setting_dict);

  private:
    struct Callbacks {
        MessageCallback message;
        DataCallback data;
        SwitchCallback switch_;
        NextCallback next;
        void say(const QString& text) const {
            if (message) message(text);
        }
    };

    // The IVL section as the run uses it; throws on invalid settings.
    struct Sweep {
        double start_v = 0.0, end_v = 0.0, inc_v = 0.0;
        double settle_time = 0.0;
        bool hysteresis = false;
        QVector<double> volt_list;
    };
    static Sweep sweepSettings(const SettingDict& setting_dict);

    // measurement() with the unit check of setUnitCheck, for the worker.
    IVLResult checkedMeasurement(const SettingDict& setting_dict, const UnitCheck& check,
                                 const MessageCallback& message_callback,
                                 const DataCallback& data_callback,
                                 const SwitchCallback& switch_callback,
                                 const NextCallback& next_callback);
    IVLResult sweepRun(const SettingDict& setting_dict, const UnitCheck& check,
                       const Callbacks& cb);
    // Reads the serial number and asks the check; false when the run must end (said).
    bool unitAccepted(const UnitCheck& check, const Callbacks& cb);
    void updateSettings(const SettingDict& setting_dict);
    bool waitForSwitch();
    // Ranges, sampling and, with automated switching, the board's connection of `pixel`.
    void prepareUnit(varnalis::Device& dev, int pixel);
    bool initialiseDevice(int pixel, const Callbacks& cb);
    // `compliance`, when given, is set when the LED channel ran out of ranges during the step.
    Reading measureIVPD(double v, bool* compliance = nullptr);
    bool sweepStep(double v, PixelRecord& record, bool compliance, const Callbacks& cb);
    bool sweepVoltage(PixelRecord& record, const Callbacks& cb);
    void switchOff() override;

    std::atomic<bool> switch_clicked_{false};
    // Handed from setUnitCheck to the run by createWorker; the run's copy is its own.
    UnitCheck unit_check_;
    QString calibration_unit_;  // createCalibrationWorker's `unit`, read on the pool thread
    Sweep sweep_;               // pool thread only
};
