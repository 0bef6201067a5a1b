#pragma once

#include "models/CurrentRanging.h"
#include "models/MeasurementRecords.h"
#include "util/Clock.h"
#include "util/SettingsRecord.h"
#include "util/ThreadWorker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

namespace varnalis {
class Device;
}

// The I-V-L engine: for each pixel, connect it, find starting ranges and sweep the LED
// channel's voltage (and back, with hysteresis), recording voltage, LED and photodiode current.
// One object lives as long as the application; each run is one call of measurement() on a pool
// thread. The GUI thread only touches the two flags (setStop, setSwitchClicked) and reads the
// last run's settings record.
class IVLMeasurement : public QObject {
    Q_OBJECT
  public:
    static constexpr double kCommandWait = 0.05;
    static constexpr double kEnableWait = 1.0;
    static constexpr double kSettlePoll = 0.001;
    static constexpr double kSwitchPoll = 0.01;

    explicit IVLMeasurement(QObject* parent = nullptr);

    // Test seams; both default to the real thing.
    void setDeviceOpener(DeviceOpener opener);
    void setClock(std::shared_ptr<Clock> clock);

    IVLResult measurement(const SettingDict& setting_dict, const MessageCallback& message_callback,
                          const DataCallback& data_callback = {},
                          const SwitchCallback& switch_callback = {},
                          const NextCallback& next_callback = {});

    void setStop() { stop_.store(true); }
    void setSwitchClicked() { switch_clicked_.store(true); }

    // The record of the last run (whole, as it was handed over); safe from any thread.
    SettingDict settingDict() const;

    // The set voltages of the forward sweep for a validated start/end/increment, the increment
    // already pointing towards the end. Exposed because the list's exact doubles matter.
    static QVector<double> voltageList(double start, double end, double inc);
    // Sweep steps a run of these settings will take (all pixels, return sweeps included);
    // 0 when the settings would fail validation. For progress displays.
    static qint64 plannedSteps(const SettingDict& setting_dict);

    // Fields taken from the settings at the start of a run.
    QString address;
    double start_v = 0.0, end_v = 0.0, inc_v = 0.0;
    double settle_time = 0.0;
    bool hysteresis = false;
    int switching = 0;
    QList<int> pixel_list;
    bool inverted = false;
    int osr = 6;
    QVector<double> volt_list;
    const RangeChannel& ledChannel() const { return ranging_.led; }
    const RangeChannel& pdChannel() const { return ranging_.pd; }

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
    void switchOff();
    void switchOffQuietly() noexcept;
    std::function<void(double)> boardSleeper() const;

    std::atomic<bool> stop_{false};
    std::atomic<bool> switch_clicked_{false};
    CurrentRanging ranging_{stop_};
    std::shared_ptr<Clock> clock_ = Clock::real();
    std::shared_ptr<const SettingDict> setting_dict_ = std::make_shared<SettingDict>();
};
