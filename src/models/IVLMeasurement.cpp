/*
 * Runs the I-V-L engine: it turns the IVL settings into a list of set voltages, then for each
 * pixel it checks the unit, prepares the unit and board, finds starting ranges, and sweeps the LED
 * channel. After each step it records voltage, LED current and photodiode current, and adjusts the
 * autoranging channels. The ranging state in `ranging_`, the sweep in `sweep_`, and the `stop_`
 * and `switch_clicked_` flags are shared by every step. Each stage opens its own device handle
 * through `ranging_.open()` and closes it when the handle leaves scope. A calibration path reuses
 * the same preparation to take one dark and one lit photodiode reading.
 */
#include "models/IVLMeasurement.h"

#include "models/EngineSupport.h"
#include "util/AppErrors.h"
#include "util/Smartboardv1.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <algorithm>
#include <cmath>

using enginesupport::setting;
using varnalis::Device;

// Example: start 0, end 1, inc 0.5 gives s = 1.5 and count = ceil(1.5 / 0.5) = 3, so the list is
// 0, 0.5, 1. With inc 0.4 the count is ceil(about 3.5) = 4, so the list is 0, 0.4, 0.8, 1.2, and
// the last point passes the end.
QVector<double> IVLMeasurement::voltageList(double start, double end, double inc) {
    // Every operation in double precision, in this order: the exact doubles are what the unit
    // receives and what lands in the data file (0.30000000000000004 and all).
    const double s = end + inc;
    const double count = std::ceil((s - start) / inc);
    // A zero or negative count gives an empty list rather than a negative reserve.
    const qint64 n = count > 0 ? qint64(count) : 0;
    QVector<double> list;
    list.reserve(int(n));
    // `d` is the step as it actually rounds when added to `start`. From the third point on, each
    // value is `start + i*d` rather than a running sum, so rounding errors do not pile up from one
    // point to the next.
    const double d = (start + inc) - start;
    for (qint64 i = 0; i < n; ++i) {
        if (i == 0)
            list.append(start);
        else if (i == 1)
            list.append(start + inc);
        else
            list.append(start + double(i) * d);
    }
    return list;
}

// Reads the IVL section, turns it into the unit's sign, validates it and builds the list. Example:
// start 0, end 1, inc 0.5 on an inverted device becomes 0, -1, -0.5, and the list is 0, -0.5, -1.
IVLMeasurement::Sweep IVLMeasurement::sweepSettings(const SettingDict& dict) {
    Sweep sw;
    sw.start_v = setting(dict, "IVL", "start_v").toReal();
    sw.end_v = setting(dict, "IVL", "end_v").toReal();
    sw.inc_v = setting(dict, "IVL", "inc_v").toReal();
    sw.settle_time = setting(dict, "IVL", "settle_time").toReal();
    sw.hysteresis = setting(dict, "IVL", "hysteresis").toInteger() != 0;

    if (setting(dict, "DEVICE", "inverted").toInteger() == 1) {
        sw.start_v = -sw.start_v;
        sw.end_v = -sw.end_v;
        sw.inc_v = -sw.inc_v;
    }
    // The zero increment is rejected first. Both checks throw InvalidValueError, which
    // plannedSteps and sweepSummary turn into 0 and an empty string.
    if (sw.inc_v == 0) throw InvalidValueError(QStringLiteral("Voltage increment cannot be zero."));
    if (sw.start_v == sw.end_v)
        throw InvalidValueError(QStringLiteral("Start and end voltage cannot be equal."));
    // The increment is made to point towards the end whatever sign the user gave it. For example,
    // start 0, end -1, inc 0.5 runs with -0.5.
    if ((sw.start_v < sw.end_v && sw.inc_v < 0) || (sw.start_v > sw.end_v && sw.inc_v > 0))
        sw.inc_v = -sw.inc_v;
    sw.volt_list = voltageList(sw.start_v, sw.end_v, sw.inc_v);
    return sw;
}

QVector<double> IVLMeasurement::sweepVoltages(const SettingDict& dict) {
    return sweepSettings(dict).volt_list;
}

qint64 IVLMeasurement::plannedSteps(const SettingDict& dict) {
    Sweep sw;
    try {
        sw = sweepSettings(dict);
    } catch (const InvalidValueError&) {
        return 0;
    }
    // The return sweep repeats every point except the turning one. Five voltages with hysteresis
    // give 5 + 4 = 9 steps per pixel, so 27 steps for three pixels.
    const qint64 per_pixel = sw.volt_list.size() + (sw.hysteresis ? sw.volt_list.size() - 1 : 0);
    return per_pixel * setting(dict, "DEVICE", "pixel_list").toIntList().size();
}

QString IVLMeasurement::sweepSummary(const SettingDict& dict) {
    Sweep sw;
    try {
        sw = sweepSettings(dict);
    } catch (const InvalidValueError&) {
        return QString();
    }
    if (sw.volt_list.isEmpty()) return QString();
    // The list carries the unit's sign; the user typed the other one for an inverted device.
    const double sign = setting(dict, "DEVICE", "inverted").toInteger() == 1 ? -1.0 : 1.0;
    // Twelve digits hide the last bit of a step sum (1.2000000000000002 reads "1.2"); a sum that
    // lands a rounding error beside 0 V (3 - 30 * 0.1) is 0 V as the user set it.
    const double tiny = 1e-9 * std::fabs(sw.inc_v);
    // Values within a billionth of a step of zero print as 0, and the rest print with twelve
    // significant digits.
    const auto volts = [tiny](double v) {
        return QString::number(std::fabs(v) <= tiny ? 0.0 : v, 'g', 12);
    };
    return QStringLiteral("Sweep from %1 V to %2 V in %3 V steps.")
        .arg(volts(sign * sw.volt_list.first()), volts(sign * sw.volt_list.last()),
             volts(std::fabs(sw.inc_v)));
}

// Common settings are taken before the sweep is validated. If sweepSettings throws, `sweep_` keeps
// the previous run's sweep.
void IVLMeasurement::updateSettings(const SettingDict& dict) {
    takeCommonSettings(dict);
    sweep_ = sweepSettings(dict);
}

// Polls every kSwitchPoll seconds through the clock. It returns true once the flag is set, or
// false as soon as a stop is seen.
bool IVLMeasurement::waitForSwitch() {
    // The prompt is modal in the GUI, but a terminal prompt can be interrupted: a stop must
    // not leave the run waiting for a confirmation that will never come.
    while (!switch_clicked_.load()) {
        if (stop_.load()) return false;
        clock_->sleep(kSwitchPoll);
    }
    return true;
}

// Each command is followed by kCommandWait. Ranges and oversampling are sent to both channels
// before the board is touched.
void IVLMeasurement::prepareUnit(Device& dev, int pixel) {
    const RangeChannel& led = ranging_.led;
    const RangeChannel& pd = ranging_.pd;
    auto send = [&](const QString& channel, const char* what, const varnalis::Word& value,
                    double wait) { sendSet(dev, channel, what, value, wait); };
    // A previous pixel may have ended beyond range 1 (index 0), where the unit actually
    // stayed on range 1; 0 is no range the unit knows.
    send(led.name, "range", std::max(1, led.i_range), kCommandWait);
    send(led.name, "osr", osr, kCommandWait);
    send(pd.name, "range", std::max(1, pd.i_range), kCommandWait);
    send(pd.name, "osr", osr, kCommandWait);
    // The board is driven only when `switching` is 0; otherwise sweepRun has already waited for
    // the user's switch.
    if (switching == 0) {
        Smartboardv1::reset(dev);
        clock_->sleep(kCommandWait);
        Smartboardv1::setPixel(dev, pixel);
        clock_->sleep(kCommandWait);
        Smartboardv1::setDevice(dev, QStringLiteral("ext"));
        clock_->sleep(kCommandWait);
    }
}

// The LED output is enabled before the photodiode's, and the longer kEnableWait follows the second
// one. Only SerialError becomes a link failure that ends the run; any other exception reaches
// sweepRun's catch.
bool IVLMeasurement::initialiseDevice(int pixel, const Callbacks& cb) {
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        prepareUnit(*dev, pixel);
        enableOutput(*dev, ranging_.led.name, kCommandWait);
        enableOutput(*dev, ranging_.pd.name, kEnableWait);
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        endOnLinkFailure(cb.message);
        return false;
    }
    return true;
}

// The fallback carries the set voltage in the user's sign and zero currents. It is what a step
// records when it ends early.
Reading IVLMeasurement::measureIVPD(double v, bool* compliance_out) {
    Reading fallback;
    fallback.voltage = inverted ? -v : v;
    fallback.led_current = MeasuredValue::whole(0);
    fallback.pd_current = MeasuredValue::whole(0);

    std::unique_ptr<Device> dev = ranging_.open();
    // readLED steps up ranges while no reading comes back. Compliance there ends the step at once.
    const LedReading first = ranging_.readLED(*dev, v);
    if (compliance_out) *compliance_out = first.compliance;
    if (first.compliance) return fallback;
    // checkCompliance may step up further if the first reading sits at the range's limit.
    const bool compliance = ranging_.checkCompliance(*dev, v, first.current);
    if (compliance_out) *compliance_out = compliance;

    const double t0 = clock_->now();
    double elapsed = clock_->now() - t0;
    // The stop and compliance checks happen only inside this wait, so a settle time of 0 goes
    // straight to the final reading.
    while (elapsed < sweep_.settle_time) {
        clock_->sleep(kSettlePoll);
        elapsed = clock_->now() - t0;
        if (stop_.load() || compliance) return fallback;
    }

    Reading r;
    double voltage = 0.0, current = 0.0;
    // This second oneshot, taken after settling, is the recorded value. With no reading, the set
    // voltage and 0 A are kept.
    if (unitreply::oneshot(*dev, ranging_.led.name, v, &voltage, &current)) {
        r.voltage = inverted ? -voltage : voltage;
        r.led_current = inverted ? -current : current;
    } else {
        r.voltage = inverted ? -v : v;
        r.led_current = MeasuredValue::whole(0);
    }
    // The photodiode is read on the same handle, after the LED reading.
    r.pd_current = ranging_.measurePD(*dev);
    return r;
}

// Returns the compliance state carried to the next step. It is left unchanged when neither channel
// autoranges or a stop arrived; otherwise it becomes the OR of the autoRange results.
bool IVLMeasurement::sweepStep(double v, PixelRecord& record, bool compliance,
                               const Callbacks& cb) {
    const Reading r = measureIVPD(v);
    record.append(r);
    // The whole record so far is sent after every point, not just the new reading.
    if (cb.data) cb.data(QVariant::fromValue(record));
    // A stop keeps the point just taken but skips the range adjustment.
    if (stop_.load()) return compliance;
    bool adjusted = false, any = false;
    if (ranging_.led.auto_range) {
        adjusted = true;
        any = ranging_.autoRangeLED(r.led_current.value()) || any;
    }
    if (ranging_.pd.auto_range) {
        adjusted = true;
        any = ranging_.autoRangePD(r.pd_current.value()) || any;
    }
    return adjusted ? any : compliance;
}

// The return sweep starts at the second-to-last voltage, so the turning point is not measured
// twice: 0, 0.5, 1 becomes 0, 0.5, 1, 0.5, 0. A stop returns without switching off, and sweepRun
// does it on its next check or at the end.
bool IVLMeasurement::sweepVoltage(PixelRecord& record, const Callbacks& cb) {
    const QVector<double>& volt_list = sweep_.volt_list;
    bool compliance = false;
    for (double v : volt_list) {
        if (stop_.load()) return compliance;
        compliance = sweepStep(v, record, compliance, cb);
    }
    if (sweep_.hysteresis) {
        for (int i = volt_list.size() - 2; i >= 0; --i) {
            if (stop_.load()) return compliance;
            compliance = sweepStep(volt_list[i], record, compliance, cb);
        }
    }
    switchOff();
    return compliance;
}

void IVLMeasurement::switchOff() {
    std::unique_ptr<Device> dev = ranging_.open();
    switchOffOutputs(*dev);
    // Unlike the lifetime run, the sweep leaves no pixel connected.
    Smartboardv1::reset(*dev);
}

// The flag is cleared before the run is queued, so a click left over from an earlier run does not
// count.
Worker* IVLMeasurement::createWorker(const SettingDict& setting_dict) {
    switch_clicked_.store(false);
    queueRun(setting_dict);
    // The check belongs to this run: the worker carries it, the next run needs its own.
    UnitCheck check = std::move(unit_check_);
    // The moved-from function is set to null explicitly so the next run starts with no check.
    unit_check_ = nullptr;
    return new Worker(&IVLMeasurement::checkedMeasurement,
                      std::make_tuple(this, setting_dict, std::move(check)));
}

IVLResult IVLMeasurement::measurement(const SettingDict& setting_dict,
                                      const MessageCallback& message_callback,
                                      const DataCallback& data_callback,
                                      const SwitchCallback& switch_callback,
                                      const NextCallback& next_callback) {
    return sweepRun(setting_dict, {},
                    Callbacks{message_callback, data_callback, switch_callback, next_callback});
}

IVLResult IVLMeasurement::checkedMeasurement(const SettingDict& setting_dict,
                                             const UnitCheck& check,
                                             const MessageCallback& message_callback,
                                             const DataCallback& data_callback,
                                             const SwitchCallback& switch_callback,
                                             const NextCallback& next_callback) {
    return sweepRun(setting_dict, check,
                    Callbacks{message_callback, data_callback, switch_callback, next_callback});
}

// With no check the serial number is not even read. Any failure other than SerialError marks the
// run Failed and is rethrown.
bool IVLMeasurement::unitAccepted(const UnitCheck& check, const Callbacks& cb) {
    if (!check) return true;
    QString refusal;
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        // The serial number is formatted in hexadecimal, the same form the check and setRunSerial
        // receive.
        const QString serial = QString::number(dev->serial().value(), 16);
        setRunSerial(serial);
        refusal = check(serial);
    } catch (const varnalis::SerialError& e) {
        noteLinkFailure(e);
        endOnLinkFailure(cb.message);
        return false;
    } catch (...) {
        endRun(RunEnd::Failed);
        throw;
    }
    if (refusal.isEmpty()) return true;
    cb.say(refusal);
    endRun(RunEnd::Refused);
    return false;
}

IVLResult IVLMeasurement::sweepRun(const SettingDict& setting_dict, const UnitCheck& check,
                                   const Callbacks& cb) {
    // beginRun comes before validation, so a settings error still ends the run as Failed.
    beginRun();
    try {
        updateSettings(setting_dict);
    } catch (...) {
        endRun(RunEnd::Failed);
        throw;
    }

    IVLResult result;
    // The unit first, before a pixel is asked for or anything is set on it.
    if (!unitAccepted(check, cb)) return result;
    PixelRecord record;  // of the pixel whose sweep is under way
    int sweeping = 0;
    bool in_sweep = false;
    try {
        for (int pixel : pixel_list) {
            if (stop_.load()) {
                switchOff();
                endRun(RunEnd::Stopped);
                return result;
            }
            if (cb.next) cb.next(QString::number(pixel));
            if (switching != 0) {
                // The flag is cleared before the prompt, so a click for the previous pixel cannot
                // release this one.
                switch_clicked_.store(false);
                if (cb.switch_) cb.switch_(pixel);
                if (!waitForSwitch()) {
                    switchOff();
                    endRun(RunEnd::Stopped);
                    return result;
                }
            }
            // On false, initialiseDevice has already ended the run as a link failure.
            if (!initialiseDevice(pixel, cb)) return result;

            bool led_compliance = false, pd_compliance = false;
            // The LED search starts from `start_v`, which already carries the unit's sign.
            if (ranging_.led.auto_range) led_compliance = ranging_.resetRangeLED(sweep_.start_v);
            if (ranging_.pd.auto_range) pd_compliance = ranging_.resetRangePD();
            if (led_compliance || pd_compliance)
                cb.say(QStringLiteral("Current compliance reached."));

            cb.say(QStringLiteral("Measuring pixel %1").arg(pixel));
            record = PixelRecord();
            sweeping = pixel;
            in_sweep = true;
            const bool compliance = sweepVoltage(record, cb);
            // The pixel is inserted even when a stop cut its sweep short.
            result.insert(pixel, record);
            in_sweep = false;
            if (compliance) cb.say(QStringLiteral("Current compliance reached."));
        }
        switchOff();
    } catch (...) {
        endRun(RunEnd::Failed);
        // A failure midway would leave the output on at the last voltage.
        switchOffQuietly();
        // The pixel cut short keeps its points, as a stopped one does.
        if (in_sweep) result.insert(sweeping, record);
        // Records without a single point are no data: nothing to save or to guard on close.
        const auto& entries = result.entries();
        // If no pixel has a single point, the original exception is rethrown as it was.
        if (std::none_of(entries.begin(), entries.end(),
                         [](const IVLResult::Entry& e) { return !e.second.isEmpty(); }))
            throw;
        // The partial result is thrown with the current exception nested inside it, so the
        // original failure is not lost.
        std::throw_with_nested(Worker::PartialResult(QVariant::fromValue(result)));
    }
    // A stop during the last pixel still ends the run as Stopped.
    endRun(stop_.load() ? RunEnd::Stopped : RunEnd::Completed);
    return result;
}

Worker* IVLMeasurement::createCalibrationWorker(const SettingDict& setting_dict, int pixel,
                                                double voltage, bool keep_lit,
                                                const QString& unit) {
    // Not queueRun: the record of the last sweep is what that sweep's files are written from.
    stop_.store(false);
    calibration_unit_ = unit;
    // `keep_lit` and the pixel travel in the worker's tuple, while the unit travels in
    // `calibration_unit_`.
    return new Worker(&IVLMeasurement::photodiodeReadings,
                      std::make_tuple(this, setting_dict, pixel, voltage, keep_lit));
}

bool IVLMeasurement::calibrationLightOff(const MessageCallback&, const DataCallback&,
                                         const SwitchCallback&, const NextCallback&) {
    try {
        // If the normal switch-off throws, the quiet variant still tries, and the error is then
        // passed on.
        switchOff();
    } catch (...) {
        switchOffQuietly();
        throw;
    }
    return true;
}

Worker* IVLMeasurement::createLightOffWorker() {
    return new Worker(&IVLMeasurement::calibrationLightOff, std::make_tuple(this));
}

namespace {

// `unit` is a serial number in hexadecimal or the search's label of a unit ("Q<board>").
bool sameUnit(const varnalis::SerialNumber& answered, const QString& unit) {
    // A label compares the board number in decimal. For example, "Q12" matches board 12, and
    // "1A2b" matches the serial value 0x1a2b in any case.
    if (unit.startsWith(QLatin1Char('Q')))
        return unit == QStringLiteral("Q") + QString::number(answered.board_number);
    return unit.compare(QString::number(answered.value(), 16), Qt::CaseInsensitive) == 0;
}

}  // namespace

PhotodiodeReadings IVLMeasurement::photodiodeReadings(const SettingDict& setting_dict, int pixel,
                                                      double voltage, bool keep_lit,
                                                      const MessageCallback&, const DataCallback&,
                                                      const SwitchCallback&, const NextCallback&) {
    beginRun();
    takeCommonSettings(setting_dict);
    // The sweep is cleared so that only its settle time, which measureIVPD waits on, comes from
    // the settings.
    sweep_ = Sweep();
    sweep_.settle_time = setting(setting_dict, "IVL", "settle_time").toReal();
    // The user's voltage is turned into the unit's sign; measureIVPD turns its readings back.
    const double v = inverted ? -voltage : voltage;

    PhotodiodeReadings out;
    bool compliance = false;
    // The unit's own word on a fixed range, whose readings saturate without a range-up.
    auto flagged = [this](Device& dev) {
        return ranging_.errorFlag(dev, ranging_.led) || ranging_.errorFlag(dev, ranging_.pd);
    };
    // Asked to stop between two steps: the outputs go off and nothing is read further.
    const auto stopped = [this, &out] {
        if (!stop_.load()) return false;
        switchOff();
        out.cancelled = true;
        return true;
    };
    try {
        {
            std::unique_ptr<Device> dev = ranging_.open();
            if (!calibration_unit_.isEmpty()) {
                const varnalis::SerialNumber answered = dev->serial();
                out.serial = QString::number(answered.value(), 16);
                out.other_unit = !sameUnit(answered, calibration_unit_);
                // Another unit gets nothing sent beyond the serial query, and its readings stay
                // zero.
                if (out.other_unit) return out;
                setRunSerial(out.serial);
            }
            prepareUnit(*dev, pixel);
            // The LED channel stays off: what the photodiode sees now is its dark current.
            enableOutput(*dev, ranging_.pd.name, kEnableWait);
        }
        // Each `stopped()` check sits between two unit operations, so a stop switches off and
        // returns with whatever has been read.
        if (stopped()) return out;
        if (ranging_.pd.auto_range) compliance = ranging_.resetRangePD() || compliance;
        if (stopped()) return out;
        {
            std::unique_ptr<Device> dev = ranging_.open();
            out.dark = ranging_.measurePD(*dev);
            compliance =
                ranging_.pd.i_range == 0 || ranging_.errorFlag(*dev, ranging_.pd) || compliance;
            // The LED output is enabled only after the dark reading, on the same handle.
            enableOutput(*dev, ranging_.led.name, kCommandWait);
        }
        // The lit pixel gets the ranges a sweep starting at this voltage would find.
        if (stopped()) return out;
        if (ranging_.led.auto_range) compliance = ranging_.resetRangeLED(v) || compliance;
        if (stopped()) return out;
        if (ranging_.pd.auto_range) compliance = ranging_.resetRangePD() || compliance;
        if (stopped()) return out;
        bool step_compliance = false;
        const Reading lit = measureIVPD(v, &step_compliance);
        out.voltage = lit.voltage.value();
        out.led_current = lit.led_current.value();
        out.lit = lit.pd_current.value();
        {
            std::unique_ptr<Device> dev = ranging_.open();
            // Any source counts as compliance: a step range-up failure, a channel past range 1,
            // the unit's error flag, or an earlier search.
            compliance = step_compliance || ranging_.led.i_range == 0 || ranging_.pd.i_range == 0 ||
                         flagged(*dev) || compliance;
        }
        if (stopped()) return out;
        // The pixel stays lit only when asked and the readings are usable; otherwise the outputs
        // go off here.
        out.kept_lit = keep_lit && !compliance;
        if (!out.kept_lit) switchOff();
    } catch (...) {
        // On any failure the outputs are switched off quietly and the partial readings are dropped
        // with the rethrow.
        switchOffQuietly();
        throw;
    }
    out.compliance = compliance;
    return out;
}
