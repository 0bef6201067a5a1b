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

QVector<double> IVLMeasurement::voltageList(double start, double end, double inc) {
    // Every operation in double precision, in this order: the exact doubles are what the unit
    // receives and what lands in the data file (0.30000000000000004 and all).
    const double s = end + inc;
    const double count = std::ceil((s - start) / inc);
    const qint64 n = count > 0 ? qint64(count) : 0;
    QVector<double> list;
    list.reserve(int(n));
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

qint64 IVLMeasurement::plannedSteps(const SettingDict& dict) {
    IVLMeasurement probe;
    try {
        probe.updateSettings(dict);
    } catch (const InvalidValueError&) {
        return 0;
    }
    const qint64 per_pixel =
        probe.volt_list.size() + (probe.hysteresis ? probe.volt_list.size() - 1 : 0);
    return per_pixel * probe.pixel_list.size();
}

void IVLMeasurement::updateSettings(const SettingDict& dict) {
    takeCommonSettings(dict);
    start_v = setting(dict, "IVL", "start_v").toReal();
    end_v = setting(dict, "IVL", "end_v").toReal();
    inc_v = setting(dict, "IVL", "inc_v").toReal();
    settle_time = setting(dict, "IVL", "settle_time").toReal();
    hysteresis = setting(dict, "IVL", "hysteresis").toInteger() != 0;

    if (inverted) {
        start_v = -start_v;
        end_v = -end_v;
        inc_v = -inc_v;
    }
    if (inc_v == 0) throw InvalidValueError(QStringLiteral("Voltage increment cannot be zero."));
    if (start_v == end_v)
        throw InvalidValueError(QStringLiteral("Start and end voltage cannot be equal."));
    if ((start_v < end_v && inc_v < 0) || (start_v > end_v && inc_v > 0)) inc_v = -inc_v;
    volt_list = voltageList(start_v, end_v, inc_v);
}

bool IVLMeasurement::waitForSwitch() {
    // The prompt is modal in the GUI, but a terminal prompt can be interrupted: a stop must
    // not leave the run waiting for a confirmation that will never come.
    while (!switch_clicked_.load()) {
        if (stop_.load()) return false;
        clock_->sleep(kSwitchPoll);
    }
    return true;
}

bool IVLMeasurement::initialiseDevice(int pixel, const Callbacks& cb) {
    try {
        std::unique_ptr<Device> dev = ranging_.open();
        const RangeChannel& led = ranging_.led;
        const RangeChannel& pd = ranging_.pd;
        auto send = [&](const QString& channel, const char* what, const varnalis::Word& value,
                        double wait) { sendSet(*dev, channel, what, value, wait); };
        // A previous pixel may have ended beyond range 1 (index 0), where the unit actually
        // stayed on range 1; 0 is no range the unit knows.
        send(led.name, "range", std::max(1, led.i_range), kCommandWait);
        send(led.name, "osr", osr, kCommandWait);
        send(pd.name, "range", std::max(1, pd.i_range), kCommandWait);
        send(pd.name, "osr", osr, kCommandWait);
        if (switching == 0) {
            Smartboardv1::reset(*dev);
            clock_->sleep(kCommandWait);
            Smartboardv1::setPixel(*dev, pixel);
            clock_->sleep(kCommandWait);
            Smartboardv1::setDevice(*dev, QStringLiteral("ext"));
            clock_->sleep(kCommandWait);
        }
        send(led.name, "enabled", 1, kCommandWait);
        send(pd.name, "enabled", 1, kEnableWait);
    } catch (const varnalis::SerialError&) {
        cb.say(QStringLiteral("Error communicating with system."));
        return false;
    }
    return true;
}

Reading IVLMeasurement::measureIVPD(double v) {
    Reading fallback;
    fallback.voltage = inverted ? -v : v;
    fallback.led_current = MeasuredValue::whole(0);
    fallback.pd_current = MeasuredValue::whole(0);

    std::unique_ptr<Device> dev = ranging_.open();
    const LedReading first = ranging_.readLED(*dev, v);
    if (first.compliance) return fallback;
    const bool compliance = ranging_.checkCompliance(*dev, v, first.current);

    const double t0 = clock_->now();
    double elapsed = clock_->now() - t0;
    while (elapsed < settle_time) {
        clock_->sleep(kSettlePoll);
        elapsed = clock_->now() - t0;
        if (stop_.load() || compliance) return fallback;
    }

    Reading r;
    double voltage = 0.0, current = 0.0;
    if (unitreply::oneshot(*dev, ranging_.led.name, v, &voltage, &current)) {
        r.voltage = inverted ? -voltage : voltage;
        r.led_current = inverted ? -current : current;
    } else {
        r.voltage = inverted ? -v : v;
        r.led_current = MeasuredValue::whole(0);
    }
    r.pd_current = ranging_.measurePD(*dev);
    return r;
}

bool IVLMeasurement::sweepStep(double v, PixelRecord& record, bool compliance,
                               const Callbacks& cb) {
    const Reading r = measureIVPD(v);
    record.append(r);
    if (cb.data) cb.data(QVariant::fromValue(record));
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

bool IVLMeasurement::sweepVoltage(PixelRecord& record, const Callbacks& cb) {
    bool compliance = false;
    for (double v : volt_list) {
        if (stop_.load()) return compliance;
        compliance = sweepStep(v, record, compliance, cb);
    }
    if (hysteresis) {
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

IVLResult IVLMeasurement::measurement(const SettingDict& setting_dict,
                                      const MessageCallback& message_callback,
                                      const DataCallback& data_callback,
                                      const SwitchCallback& switch_callback,
                                      const NextCallback& next_callback) {
    const Callbacks cb{message_callback, data_callback, switch_callback, next_callback};
    stop_.store(false);
    updateSettings(setting_dict);

    IVLResult result;
    try {
        for (int pixel : pixel_list) {
            if (stop_.load()) {
                switchOff();
                return result;
            }
            if (cb.next) cb.next(QString::number(pixel));
            if (switching != 0) {
                switch_clicked_.store(false);
                if (cb.switch_) cb.switch_(pixel);
                if (!waitForSwitch()) {
                    switchOff();
                    return result;
                }
            }
            if (!initialiseDevice(pixel, cb)) return result;

            bool led_compliance = false, pd_compliance = false;
            if (ranging_.led.auto_range) led_compliance = ranging_.resetRangeLED(start_v);
            if (ranging_.pd.auto_range) pd_compliance = ranging_.resetRangePD();
            if (led_compliance || pd_compliance)
                cb.say(QStringLiteral("Current compliance reached."));

            cb.say(QStringLiteral("Measuring pixel %1").arg(pixel));
            PixelRecord record;
            const bool compliance = sweepVoltage(record, cb);
            result.insert(pixel, record);
            if (compliance) cb.say(QStringLiteral("Current compliance reached."));
        }
        switchOff();
    } catch (...) {
        // A failure midway would leave the output on at the last voltage.
        switchOffQuietly();
        throw;
    }
    return result;
}
