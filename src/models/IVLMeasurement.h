#pragma once

#include "models/MeasurementEngine.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "util/Worker.h"

#include <QString>
#include <QVector>

#include <atomic>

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

    void updateSettings(const SettingDict& setting_dict);
    bool waitForSwitch();
    bool initialiseDevice(int pixel, const Callbacks& cb);
    Reading measureIVPD(double v);
    bool sweepStep(double v, PixelRecord& record, bool compliance, const Callbacks& cb);
    bool sweepVoltage(PixelRecord& record, const Callbacks& cb);
    void switchOff() override;

    std::atomic<bool> switch_clicked_{false};
    Sweep sweep_;  // pool thread only
};
