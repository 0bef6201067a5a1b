#pragma once

#include "util/Clock.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace varnalis {
class Device;
}

// Opens a handle on a unit by its address; tests hand the engines their own.
using DeviceOpener = std::function<std::unique_ptr<varnalis::Device>(const QString& address)>;
// Serial port or TCP 8888 by the address-kind rule of the command library.
DeviceOpener defaultDeviceOpener();

// Current limit per range index, in amperes. Index 0 stands for "beyond the largest range".
// Range 1 allows 110 % of its full scale, ranges 2 to 5 only 75 %, so that a range reached by
// stepping down never starts near its own top.
inline constexpr double limit_i[6] = {0.22, 0.22, 0.015, 0.0015, 0.00015, 0.000015};

// One SMU channel's ranging state.
struct RangeChannel {
    QString name;             // "smu1" or "smu2"
    bool auto_range = false;  // the settings chose 0
    int i_range = 1;          // 1..5, or 0 after a range-up past range 1 (compliance)

    // Settings index 0 means autorange starting on range 1.
    void configure(const QString& channel, qint64 setting) {
        name = channel;
        auto_range = setting == 0;
        i_range = auto_range ? 1 : int(setting);
    }
};

// A oneshot reading at a set voltage, with the compliance of its range-up.
struct LedReading {
    double voltage = 0.0;
    double current = 0.0;
    bool compliance = false;
};

// Autoranging and compliance detection for the LED and photodiode channels, shared by both
// engines. Every operation runs on the measurement thread; `stop` is written by the GUI thread.
class CurrentRanging {
  public:
    static constexpr double kRangeWait = 0.05;

    explicit CurrentRanging(const std::atomic<bool>& stop) : stop_(stop) {}

    void setAddress(const QString& address) { address_ = address; }
    void setDeviceOpener(DeviceOpener opener) { opener_ = std::move(opener); }
    void setClock(std::shared_ptr<Clock> clock) { clock_ = Clock::orReal(std::move(clock)); }
    Clock& clock() const { return *clock_; }

    // A new handle on the unit, whose own 1 ms pauses go through the clock.
    std::unique_ptr<varnalis::Device> open() const;

    RangeChannel led;
    RangeChannel pd;

    // Sends the range and waits; always false (no compliance).
    bool setRange(varnalis::Device& dev, const RangeChannel& channel, int index) const;
    bool changeLEDRangeUp(varnalis::Device& dev) { return changeRangeUp(dev, led); }
    bool changePDRangeUp(varnalis::Device& dev) { return changeRangeUp(dev, pd); }
    // One adjustment after a reading, on a connection of its own.
    bool autoRangeLED(double current) { return autoRange(led, current); }
    bool autoRangePD(double current) { return autoRange(pd, current); }
    // Starting-range searches; true means compliance.
    bool resetRangeLED(double v0);
    bool resetRangePD();

    // "{led} oneshot V", stepping up a range whenever no reading comes back.
    LedReading readLED(varnalis::Device& dev, double v);
    // In-step range-up while the reading is at or above the range's limit (signed).
    bool checkCompliance(varnalis::Device& dev, double v, double current);
    // "{pd} measurei" with the same in-step range-up; returns the last current read.
    double measurePD(varnalis::Device& dev);

    // "{channel} get error" answered "true" + NUL.
    bool errorFlag(varnalis::Device& dev, const RangeChannel& channel) const;

  private:
    bool changeRangeUp(varnalis::Device& dev, RangeChannel& channel) const;
    bool autoRange(RangeChannel& channel, double current);

    const std::atomic<bool>& stop_;
    QString address_;
    DeviceOpener opener_ = defaultDeviceOpener();
    std::shared_ptr<Clock> clock_ = Clock::real();
};

// Reply helpers shared by the engines. A oneshot without a reading yields nullopt; any reply
// that is neither a reading nor the empty answer fails with ReplyFormatError.
namespace unitreply {
bool oneshot(varnalis::Device& dev, const QString& channel, double v, double* voltage,
             double* current);
double measurei(varnalis::Device& dev, const QString& channel);
}  // namespace unitreply
