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
// The GUI thread only touches the two flags (setStop, setSwitchClicked) and reads the last
// run's settings record.
class IVLMeasurement : public MeasurementEngine {
    Q_OBJECT
  public:
    static constexpr double kSettlePoll = 0.001;
    static constexpr double kSwitchPoll = 0.01;

    using MeasurementEngine::MeasurementEngine;

    IVLResult measurement(const SettingDict& setting_dict, const MessageCallback& message_callback,
                          const DataCallback& data_callback = {},
                          const SwitchCallback& switch_callback = {},
                          const NextCallback& next_callback = {});

    void setSwitchClicked() { switch_clicked_.store(true); }

    // The set voltages of the forward sweep for a validated start/end/increment, the increment
    // already pointing towards the end. Exposed because the list's exact doubles matter.
    static QVector<double> voltageList(double start, double end, double inc);
    // Sweep steps a run of these settings will take (all pixels, return sweeps included);
    // 0 when the settings would fail validation. For progress displays.
    static qint64 plannedSteps(const SettingDict& setting_dict);

    // Fields taken from the settings at the start of a run, besides the common ones.
    double start_v = 0.0, end_v = 0.0, inc_v = 0.0;
    double settle_time = 0.0;
    bool hysteresis = false;
    QVector<double> volt_list;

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

    void updateSettings(const SettingDict& setting_dict);
    bool waitForSwitch();
    bool initialiseDevice(int pixel, const Callbacks& cb);
    Reading measureIVPD(double v);
    bool sweepStep(double v, PixelRecord& record, bool compliance, const Callbacks& cb);
    bool sweepVoltage(PixelRecord& record, const Callbacks& cb);
    void switchOff() override;

    std::atomic<bool> switch_clicked_{false};
};
