#pragma once

#include "models/CurrentRanging.h"
#include "models/MeasurementRecords.h"
#include "util/Clock.h"
#include "util/SettingsRecord.h"
#include "util/ThreadWorker.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The lifetime engine: holds the selected pixels at a fixed voltage for a set duration and, once
// per interval, reads each pixel and reports the interval's readings as one batch. With one pixel
// it stays connected and ranges are adjusted; with several, all are driven together between
// samples and connected one at a time for their readings.
class LifeMeasurement : public QObject {
    Q_OBJECT
  public:
    static constexpr double kCommandWait = 0.05;
    static constexpr double kEnableWait = 1.0;
    static constexpr double kPoll = 0.01;

    explicit LifeMeasurement(QObject* parent = nullptr);

    void setDeviceOpener(DeviceOpener opener);
    void setClock(std::shared_ptr<Clock> clock);

    // True when the whole duration ran; false on a stop, compliance or a serial-port error
    // while initialising. switch_callback and next_callback are accepted and ignored.
    bool measurement(const SettingDict& setting_dict, const MessageCallback& message_callback,
                     const DataCallback& data_callback = {},
                     const SwitchCallback& switch_callback = {},
                     const NextCallback& next_callback = {});

    void setStop() { stop_.store(true); }

    SettingDict settingDict() const;

    // Board operations of the run, each on its own connection; false after a serial-port error.
    bool pixelOn(int pixel);
    bool toggleAllPixels(bool enable);

    // Fields taken from the settings at the start of a run.
    QString address;
    double duration = 0.0;  // seconds
    double interval = 0.0;  // seconds
    double hold_v = 0.0;    // as applied (negated for an inverted device)
    int switching = 0;
    QList<int> pixel_list;
    bool inverted = false;
    int osr = 6;
    const RangeChannel& ledChannel() const { return ranging_.led; }
    const RangeChannel& pdChannel() const { return ranging_.pd; }

  private:
    void updateSettings(const SettingDict& setting_dict);
    void initialiseDevice();
    LifetimeSample measureIVL(double elapsed);
    void switchOff();
    void switchOffQuietly() noexcept;
    std::function<void(double)> boardSleeper() const;

    std::atomic<bool> stop_{false};
    CurrentRanging ranging_{stop_};
    std::shared_ptr<Clock> clock_ = Clock::real();
    std::shared_ptr<const SettingDict> setting_dict_ = std::make_shared<SettingDict>();
};
