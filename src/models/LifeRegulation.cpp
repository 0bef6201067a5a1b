// A lifetime run at constant current or from a starting luminance: the unit only sources a
// voltage, so the held voltage is regulated to keep the LED channel's current at its target.

#include "models/LifeMeasurement.h"

#include "util/Smartboardv1.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <algorithm>
#include <cmath>

using varnalis::Device;

namespace {
// The panel's voltage bound: no regulation goes beyond it.
constexpr double kVoltageLimit = 10.5;
// One correction moves the voltage by at most this much, so a noisy or odd reading can never
// send the pixel far from where it was.
constexpr double kMaxStep = 0.05;
// Only part of the step a reading asks for is taken: the learnt slope is an estimate.
constexpr double kDamping = 0.7;
// An OLED's volts per e-fold of current near its working point, before one has been learnt.
constexpr double kStartSlope = 0.1;
// The start is settled within this share of the target; between passes a reading this close
// is left alone, well inside the 1 % the run promises.
constexpr double kSettled = 0.005;
constexpr double kDeadband = 0.002;
// Between passes a correction every second follows ageing (hours) with ample margin.
constexpr double kRegulateEvery = 1.0;
// 10.5 V in 0.05 V steps and the settling after it.
constexpr int kMaxRampSteps = 400;
// A fit range keeps the target below this share of its limit.
constexpr double kRangeRoom = 0.8;
}  // namespace

bool LifeMeasurement::fitRange(Device& dev, RangeChannel& channel, double target) {
    if (!channel.auto_range) return channel.i_range >= 1 && target < limit_i[channel.i_range];
    int fit = 0;
    for (int r = 5; r >= 1 && fit == 0; --r)
        if (target <= kRangeRoom * limit_i[r]) fit = r;
    if (fit == 0) return false;
    channel.i_range = fit;
    ranging_.setRange(dev, channel, fit);
    return true;
}

// Several pixels are switched by the board in manual switching too (each pass connects them
// through it), so they are connected in both modes. Manual switching leaves the board as it
// was at the initialisation, its lines perhaps still inputs: it is reset first, as a pass's
// pixelOn does.
bool LifeMeasurement::connectAllToUnit() {
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        if (switching != 0) {
            Smartboardv1::reset(*dev);
            clock_->sleep(kCommandWait);
        }
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        return false;
    }
    if (!toggleAllPixels(true)) return false;
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        clock_->sleep(kCommandWait);
        Smartboardv1::setDevice(*dev, QStringLiteral("ext"));
        clock_->sleep(kCommandWait);
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        return false;
    }
    return true;
}

void LifeMeasurement::applyVoltage(Device& dev, double magnitude) {
    hold_v = inverted ? -magnitude : magnitude;
    sendSet(dev, ranging_.led.name, "voltage", hold_v, kCommandWait);
}

double LifeMeasurement::nextVoltage(double v, double value, double target) {
    double step = kMaxStep;
    if (value > 0) {
        // The slope from the last step, when it moved both enough to tell.
        if (drive_last_v_ >= 0 && drive_last_value_ > 0 && std::fabs(v - drive_last_v_) > 0.002) {
            const double dlog = std::log(value / drive_last_value_);
            if (std::fabs(dlog) > 0.005) {
                const double slope = (v - drive_last_v_) / dlog;
                if (slope > 0) drive_slope_ = std::clamp(slope, 0.02, 1.0);
            }
        }
        if (!(drive_slope_ > 0)) drive_slope_ = kStartSlope;
        step = std::clamp(kDamping * drive_slope_ * std::log(target / value), -kMaxStep, kMaxStep);
    }
    drive_last_v_ = v;
    drive_last_value_ = value;
    return std::clamp(v + step, 0.0, kVoltageLimit);
}

void LifeMeasurement::holdAtLimit(double current, const MessageCallback& message_callback) {
    if (limit_said_) return;
    limit_said_ = true;
    if (message_callback)
        message_callback(QStringLiteral("holding at the voltage limit; current now %1 A")
                             .arg(current, 0, 'g', 4));
    if (drive_.at_limit) drive_.at_limit();
}

LifeMeasurement::DriveStart LifeMeasurement::startDrive(QString* why,
                                                        const MessageCallback& message_callback) {
    const double sign = inverted ? -1.0 : 1.0;
    const bool by_light = drive_.mode == LifeDrive::Mode::Luminance;
    const int n = std::max(1, int(pixel_list.size()));
    // Several pixels are connected together, so the photodiode sees their sum.
    const double offset = by_light ? drive_.dark : 0.0;
    const double target = by_light ? n * drive_.luminance / drive_.k : drive_.current;
    const auto amps = [](double a) { return QString::number(a, 'g', 4) + QStringLiteral(" A"); };
    drive_slope_ = 0.0;
    drive_last_v_ = -1.0;
    if (!(target > 0) || !std::isfinite(target) || (by_light && !(drive_.k > 0))) {
        *why = QStringLiteral(
            "No target to hold (a current density needs the pixel area, a "
            "luminance a calibration): ending the run");
        return DriveStart::Unreachable;
    }
    {
        std::unique_ptr<Device> dev = ranging_.open();
        if (!by_light && !fitRange(*dev, ranging_.led, target)) {
            *why =
                QStringLiteral(
                    "The target current %1 is beyond the LED channel's compliance "
                    "(%2): ending the run")
                    .arg(
                        amps(target),
                        amps(limit_i[ranging_.led.auto_range ? 1
                                                             : std::max(0, ranging_.led.i_range)]));
            return DriveStart::Unreachable;
        }
        if (by_light && !fitRange(*dev, ranging_.pd, target + offset)) {
            *why = QStringLiteral(
                       "The starting luminance needs a photodiode current (%1) beyond "
                       "its range: ending the run")
                       .arg(amps(target + offset));
            return DriveStart::Unreachable;
        }
    }
    double v = std::clamp(drive_.start_voltage, 0.0, kVoltageLimit);
    double last_value = 0.0, last_v = v;
    for (int step = 0; step < kMaxRampSteps; ++step) {
        if (stop_.load()) return DriveStart::Stopped;
        std::unique_ptr<Device> dev = ranging_.open();
        applyVoltage(*dev, v);
        double led = sign * unitreply::measurei(*dev, ranging_.led.name);
        // Compliance: an autoranged channel goes up a range, a fixed one (or range 1) ends it.
        while (std::fabs(led) >= limit_i[std::max(0, ranging_.led.i_range)]) {
            if (!ranging_.led.auto_range || ranging_.changeLEDRangeUp(*dev)) {
                *why = QStringLiteral(
                           "Current compliance reached at %1 V before the target: "
                           "ending the run")
                           .arg(v, 0, 'f', 3);
                return DriveStart::Unreachable;
            }
            led = sign * unitreply::measurei(*dev, ranging_.led.name);
        }
        const double value =
            (by_light ? unitreply::measurei(*dev, ranging_.pd.name) : led) - offset;
        if (std::fabs(value / target - 1.0) <= kSettled) {
            if (by_light) {
                // From here on the run holds the current that gave L0.
                drive_.current = led;
                if (!(led > 0) || !fitRange(*dev, ranging_.led, led)) {
                    *why = QStringLiteral(
                               "The LED current at the starting luminance (%1) cannot "
                               "be held: ending the run")
                               .arg(amps(led));
                    return DriveStart::Unreachable;
                }
            }
            drive_last_v_ = -1.0;  // the pass's slope is learnt afresh on the held quantity
            if (drive_.held) drive_.held(drive_.current, v);
            return DriveStart::Settled;
        }
        last_value = value;
        last_v = v;
        const double next = nextVoltage(v, value, target);
        if (next == v && value < target) {
            if (!by_light && drive_.start_voltage > 0) {
                // A resume: the target was held before the break, and the pixel has aged to
                // the limit since. The run goes on there, as it would have without the break.
                drive_last_v_ = -1.0;
                holdAtLimit(led, message_callback);
                if (drive_.held) drive_.held(drive_.current, v);
                return DriveStart::Settled;
            }
            *why = QStringLiteral(
                       "The target cannot be reached: %1 at the voltage limit of "
                       "%2 V: ending the run")
                       .arg(amps(value + offset))
                       .arg(kVoltageLimit);
            return DriveStart::Unreachable;
        }
        v = next;
    }
    // A target below what the pixel passes at the smallest step (its leakage, the channel's
    // resolution) is stepped over and under without end: say which.
    *why = QStringLiteral(
               "The held current did not settle at its target of %1 (last read %2 at %3 V): "
               "ending the run")
               .arg(amps(target + offset), amps(last_value + offset))
               .arg(last_v, 0, 'f', 3);
    return DriveStart::Unreachable;
}

bool LifeMeasurement::regulate(const MessageCallback& message_callback, bool at_once) {
    if (!drive_.regulated() || drive_paused_) return true;
    const double now = clock_->now();
    if (!at_once && now < next_regulation_) return true;
    next_regulation_ = now + kRegulateEvery;
    const double sign = inverted ? -1.0 : 1.0;
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        const double current = sign * unitreply::measurei(*dev, ranging_.led.name);
        const double off = std::fabs(current / drive_.current - 1.0);
        if (off <= kDeadband) return true;
        const double v = std::fabs(hold_v);
        const double next = nextVoltage(v, current, drive_.current);
        if (next == v) {
            if (current < drive_.current * 0.99) holdAtLimit(current, message_callback);
            return true;  // nothing more to do at the limit
        }
        applyVoltage(*dev, next);
        return off <= kSettled;
    } catch (const varnalis::Error& e) {
        // The pass that follows meets the same loss, where the reconnect window applies; the
        // voltage stays as it was.
        if (!isLinkError(e)) throw;
        drive_paused_ = true;
    }
    return true;
}
