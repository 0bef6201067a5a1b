#include "models/LifeMeasurement.h"

#include "models/EngineSupport.h"
#include "util/AppErrors.h"
#include "util/Smartboardv1.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

using enginesupport::setting;
using varnalis::Device;

namespace {
const QString kComplianceText = QStringLiteral("Current compliance reached, stopping measurement");
}

void LifeMeasurement::updateSettings(const SettingDict& dict) {
    takeCommonSettings(dict);
    duration = setting(dict, "LIFETIME", "duration").toReal() * 3600;
    interval = setting(dict, "LIFETIME", "interval").toReal() * 60;
    hold_v = setting(dict, "LIFETIME", "hold_v").toReal();
    if (inverted) hold_v = -hold_v;
}

void LifeMeasurement::initialiseDevice() {
    std::unique_ptr<Device> dev = ranging_.open();
    const RangeChannel& led = ranging_.led;
    const RangeChannel& pd = ranging_.pd;
    auto send = [&](const QString& channel, const char* what, const varnalis::Word& value,
                    double wait) { sendSet(*dev, channel, what, value, wait); };
    send(led.name, "range", led.i_range, kCommandWait);
    send(led.name, "osr", osr, kCommandWait);
    send(pd.name, "range", pd.i_range, kCommandWait);
    send(pd.name, "osr", osr, kCommandWait);
    send(led.name, "voltage", hold_v, kCommandWait);
    send(pd.name, "voltage", 0, kCommandWait);
    if (switching == 0) Smartboardv1::reset(*dev);
    enableOutput(*dev, led.name, kEnableWait);
    enableOutput(*dev, pd.name, kEnableWait);
}

bool LifeMeasurement::boardSwitches(int pixel) const {
    if (switching == 0) return true;  // a pixel without a switch fails the run
    return Smartboardv1::hasSwitch(pixel);
}

bool LifeMeasurement::pixelOn(int pixel) {
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        Smartboardv1::reset(*dev);
        clock_->sleep(kCommandWait);
        // The reset has let go of the board's pixels and its route to the unit, so the unit
        // reads the pixel wired by hand.
        if (!boardSwitches(pixel)) return true;
        Smartboardv1::setPixel(*dev, pixel);
        clock_->sleep(kCommandWait);
        Smartboardv1::setDevice(*dev, QStringLiteral("ext"));
        clock_->sleep(kCommandWait);
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        return false;
    }
    return true;
}

bool LifeMeasurement::toggleAllPixels(bool enable) {
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        if (enable) {
            QVector<int> pixels;
            for (int pixel : pixel_list)
                if (boardSwitches(pixel)) pixels << pixel;
            Smartboardv1::setAllPixels(*dev, pixels);
        } else {
            Smartboardv1::reset(*dev);
        }
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        return false;
    }
    return true;
}

LifetimeSample LifeMeasurement::measureIVL(double elapsed) {
    LedReading led;
    double pd_current = 0.0;
    {
        std::unique_ptr<Device> dev = ranging_.open();
        led = ranging_.readLED(*dev, hold_v);
        pd_current = ranging_.measurePD(*dev);
    }
    LifetimeSample sample;
    sample.time = elapsed;
    sample.voltage = inverted ? -led.voltage : led.voltage;
    // A reading cut short by compliance carries a current of exactly zero; keep it unsigned.
    sample.led_current = (inverted && !led.compliance) ? -led.current : led.current;
    sample.pd_current = pd_current;
    return sample;
}

void LifeMeasurement::switchOff() {
    // No board reset: the pixels connected last stay connected.
    std::unique_ptr<Device> dev = ranging_.open();
    switchOffOutputs(*dev);
}

Worker* LifeMeasurement::createWorker(const SettingDict& setting_dict) {
    queueRun(setting_dict);
    return new Worker(&LifeMeasurement::measurement, std::make_tuple(this, setting_dict));
}

bool LifeMeasurement::measurement(const SettingDict& setting_dict,
                                  const MessageCallback& message_callback,
                                  const DataCallback& data_callback, const SwitchCallback&,
                                  const NextCallback&) {
    auto say = [&](const QString& text) {
        if (message_callback) message_callback(text);
    };
    auto endWith = [&](RunEnd end) {
        endRun(end);
        return end == RunEnd::Completed;
    };
    auto linkFailure = [&] {
        endOnLinkFailure(message_callback);
        return false;
    };
    beginRun();
    updateSettings(setting_dict);
    const LifeRunOptions options = std::exchange(run_options_, LifeRunOptions{});
    drive_ = options.drive;
    drive_paused_ = false;
    limit_said_ = false;
    next_regulation_ = 0.0;
    // A regulated run starts from its start voltage (0, or where a resumed run left off), not
    // from the settings' hold voltage.
    if (drive_.regulated()) hold_v = inverted ? -drive_.start_voltage : drive_.start_voltage;
    if (pixel_list.size() > 1) {
        // Between samples the board can hold only the pixels it switches, and a pixel wired by
        // hand would stay connected while the others are read: every reading would mix pixels.
        for (int pixel : pixel_list) {
            if (Smartboardv1::hasSwitch(pixel)) continue;
            endRun(RunEnd::Failed);
            throw InvalidValueError(
                QStringLiteral("Pixel %1 has no switch on the board: a lifetime run of several "
                               "pixels can only measure pixels 1 to 8. Measure a pixel wired by "
                               "hand on its own.")
                    .arg(pixel));
        }
    }
    const PassCheck end_condition = std::move(end_condition_);
    end_condition_ = nullptr;
    bool led_compliance = false, pd_compliance = false;
    // Stopped before it began (the window closed while the run was queued): nothing is on yet.
    if (stop_.load()) return endWith(RunEnd::Stopped);

    unit_serial_.clear();
    // The unit's serial number is read before anything else when a check wants it, and when
    // the run may reconnect: only the unit it started on may be set up again.
    if (options.check_unit || options.reconnect_window > 0) {
        QString refusal;
        try {
            unit_serial_ = readSerial();
            if (options.check_unit) refusal = options.check_unit(unit_serial_);
        } catch (const varnalis::SerialError&) {
            return linkFailure();
        } catch (...) {
            endRun(RunEnd::Failed);
            throw;
        }
        if (!refusal.isEmpty()) {
            say(refusal);
            return endWith(RunEnd::Refused);
        }
    }

    // The run clock starts before the initialisation, so the first sample's time includes it.
    // A resumed run keeps the origin it started with.
    const double resumed = options.resumed_elapsed ? options.resumed_elapsed() : 0.0;
    double t0 = clock_->now() - resumed;
    // A new run's schedule starts at its first pass, after the set-up; a resumed one stays on
    // the grid of its original origin.
    schedule_origin_ = 0.0;
    bool schedule_started = resumed > 0;
    double next_due = resumed > 0 ? dueAtOrAfter(resumed) : 0.0;
    double lost_at = -1.0;  // the run's clock at the first loss since the last measured pass
    QString lost_text;
    double elapsed = resumed;
    LifetimeBatch batch;  // the pass under way
    // Files pair with the pixels by position, so the readings a pass took before it failed are
    // kept as a shorter batch.
    // A pass that ends normally hands over its batch even when empty (an empty pixel list still
    // marks every due time); one that fails only when it has readings.
    auto handOverPass = [&](bool ended) {
        if ((ended || !batch.isEmpty()) && data_callback) data_callback(QVariant::fromValue(batch));
        batch.clear();
    };

    try {
        initialiseDevice();
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        return linkFailure();
    } catch (...) {
        endRun(RunEnd::Failed);
        switchOffQuietly();
        throw;
    }

    try {
        const bool single = pixel_list.size() == 1;
        if (single && !pixelOn(pixel_list.first())) return linkFailure();
        if (drive_.regulated() && !pixel_list.isEmpty()) {
            // Several pixels are held together through the board's route to the unit, as
            // between passes, so that the start sees what the run will hold.
            if (!single && !connectAllToUnit()) return linkFailure();
            QString why;
            switch (startDrive(&why, message_callback)) {
                case DriveStart::Settled:
                    break;
                case DriveStart::Stopped:
                    switchOff();
                    return endWith(RunEnd::Stopped);
                case DriveStart::Unreachable:
                    say(why);
                    switchOff();
                    return endWith(RunEnd::Failed);
            }
        }
        if (single) {
            if (ranging_.led.auto_range) led_compliance = ranging_.resetRangeLED(hold_v);
            if (ranging_.pd.auto_range) pd_compliance = ranging_.resetRangePD();
            if (led_compliance || pd_compliance) {
                say(kComplianceText);
                switchOff();
                return endWith(RunEnd::Compliance);
            }
            // The range searches took their time while the pixel aged: settled again before
            // the first pass.
            for (int k = 0; k < 20 && !stop_.load() && !regulate(message_callback, true); ++k)
                clock_->sleep(kCommandWait);
        }
        if (stop_.load()) {
            switchOff();
            return endWith(RunEnd::Stopped);
        }
        // A new regulated run starts once settled: the ramp is behind its first pass, time zero.
        if (drive_.regulated() && !(resumed > 0) && !pixel_list.isEmpty()) {
            const double ramp = clock_->now() - t0;
            t0 += ramp;
            if (options.origin_moved) options.origin_moved(ramp);
        }
        // A new run lasts its duration from its first pass, so the end pass stays on the schedule.
        while (elapsed < duration + schedule_origin_) {
            if (stop_.load()) {
                switchOff();
                return endWith(RunEnd::Stopped);
            }
            elapsed = clock_->now() - t0;
            if (elapsed < next_due) {
                regulate(message_callback);
                clock_->sleep(kPoll);
                continue;
            }
            // A held current is corrected just before it is measured.
            regulate(message_callback, true);
            // One pass; a lost link is answered below, where the reconnect window may apply.
            enum class Pass { Done, Compliance, LinkLost };
            bool end_now = false;  // the pass brought every pixel to the chosen level
            const auto takePass = [&]() -> Pass {
                batch.clear();
                // Several pixels are held only while all are connected.
                drive_paused_ = !single;
                if (!single && !toggleAllPixels(false)) return Pass::LinkLost;
                for (int pixel : pixel_list) {
                    if (!single) {
                        if (!pixelOn(pixel)) return Pass::LinkLost;
                        say(QStringLiteral("Measuring pixel %1").arg(pixel));
                    }
                    const LifetimeSample sample = measureIVL(elapsed);
                    if (single) {
                        if (ranging_.led.auto_range)
                            led_compliance = ranging_.autoRangeLED(sample.led_current.value());
                        if (ranging_.pd.auto_range)
                            pd_compliance = ranging_.autoRangePD(sample.pd_current.value());
                    }
                    if (led_compliance || pd_compliance) return Pass::Compliance;
                    batch.insert(pixel, sample);
                }
                end_now = end_condition && end_condition(batch);
                handOverPass(true);
                lost_at = -1.0;  // measured again: a later loss opens a new window
                if (!schedule_started) {
                    schedule_started = true;
                    schedule_origin_ = elapsed;
                    next_due = elapsed;
                }
                next_due += interval;
                if (!single && !toggleAllPixels(true)) return Pass::LinkLost;
                drive_paused_ = false;
                if (drive_.regulated() && drive_.held)
                    drive_.held(drive_.current, std::fabs(hold_v));
                return Pass::Done;
            };
            std::exception_ptr lost;
            Pass pass = Pass::Done;
            try {
                pass = takePass();
            } catch (const varnalis::Error& e) {
                if (!(options.reconnect_window > 0) || !isLinkError(e)) throw;
                lost = std::current_exception();
                pass = Pass::LinkLost;
            }
            if (pass == Pass::Compliance) {
                say(kComplianceText);
                switchOff();
                return endWith(RunEnd::Compliance);
            }
            if (pass == Pass::LinkLost) {
                // The pixels read before the link dropped reach the files whatever comes next.
                handOverPass(false);
                if (lost_at < 0) {
                    lost_at = clock_->now();
                    lost_text = QTime::currentTime().toString(QStringLiteral("hh:mm"));
                }
                switch (reconnect(lost_at, lost_text, options.reconnect_window, message_callback,
                                  single)) {
                    case Reconnect::Restored:
                        // A single pixel is held again from the last voltage; several wait for
                        // the next pass to connect them.
                        drive_paused_ = !single;
                        // Passes due while the unit was away are not taken late.
                        next_due = std::max(next_due, dueAtOrAfter(clock_->now() - t0));
                        continue;
                    case Reconnect::Stopped:
                        return endWith(RunEnd::Stopped);
                    case Reconnect::Compliance:
                        say(kComplianceText);
                        switchOff();
                        return endWith(RunEnd::Compliance);
                    case Reconnect::GaveUp:
                        if (lost) std::rethrow_exception(lost);
                        return linkFailure();
                    case Reconnect::OtherUnit:
                        return endWith(RunEnd::Failed);
                }
            }
            if (pass == Pass::Done && end_now) break;
        }
        switchOff();
    } catch (...) {
        endRun(RunEnd::Failed);
        // A failure midway would leave the pixels driven at the hold voltage.
        switchOffQuietly();
        handOverPass(false);
        throw;
    }
    return endWith(RunEnd::Completed);
}
