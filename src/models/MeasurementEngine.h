#pragma once

#include "models/CurrentRanging.h"
#include "util/Clock.h"
#include "util/SettingsRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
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
class MeasurementEngine : public QObject {
    Q_OBJECT
  public:
    static constexpr double kCommandWait = 0.05;
    static constexpr double kEnableWait = 1.0;

    explicit MeasurementEngine(QObject* parent = nullptr);

    // Test seams; both default to the real thing.
    void setDeviceOpener(DeviceOpener opener);
    void setClock(std::shared_ptr<Clock> clock);

    // Called from the GUI thread; the run notices it at its next stop point.
    void setStop() { stop_.store(true); }

    // The record of the last run (whole, as it was handed over); safe from any thread.
    SettingDict settingDict() const;

    // Fields taken from the settings at the start of a run.
    QString address;
    int switching = 0;
    QList<int> pixel_list;
    bool inverted = false;
    int osr = 6;
    const RangeChannel& ledChannel() const { return ranging_.led; }
    const RangeChannel& pdChannel() const { return ranging_.pd; }

  protected:
    // Keeps the record for settingDict() and takes address, channels, ranges, osr, switching,
    // pixel_list and inverted.
    void takeCommonSettings(const SettingDict& setting_dict);

    // "{channel} set {what} {value}", no reply awaited, then the wait.
    void sendSet(varnalis::Device& dev, const QString& channel, const char* what,
                 const varnalis::Word& value, double wait) const;
    // LED channel to 0 V, both channels disabled.
    void switchOffOutputs(varnalis::Device& dev) const;

    virtual void switchOff() = 0;
    // After a failure: try to switch off, but let the original failure be the one reported.
    void switchOffQuietly() noexcept;

    std::atomic<bool> stop_{false};
    CurrentRanging ranging_{stop_};
    std::shared_ptr<Clock> clock_ = Clock::real();

  private:
    std::shared_ptr<const SettingDict> setting_dict_ = std::make_shared<SettingDict>();
};
