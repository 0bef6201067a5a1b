/*
 * Holds the run steps that the measurement engines share. queueRun, on the queuing thread, clears
 * the stop flag and keeps the record; beginRun, on the pool thread, clears the per-run state;
 * takeCommonSettings copies the SYSTEM and DEVICE values into the fields and into ranging_. Writes
 * to the unit go through sendSet, and enableOutput marks outputs_sent_ so that switchOffQuietly
 * reopens the unit after a failure only when an output may be on. endOnLinkFailure reports the
 * failure, switches off and records LinkFailure; the cause was kept earlier by noteLinkFailure.
 */
#include "models/MeasurementEngine.h"

#include "models/EngineSupport.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcEngine, "MeasurementEngine")
}  // namespace

using enginesupport::setting;
using varnalis::Device;
using varnalis::SendOptions;
using Args = std::vector<varnalis::Word>;

MeasurementEngine::MeasurementEngine(QObject* parent) : QObject(parent) {
    Worker::registerTypes();
}

void MeasurementEngine::setDeviceOpener(DeviceOpener opener) {
    // An empty opener is replaced with the default one rather than handed on.
    ranging_.setDeviceOpener(opener ? std::move(opener) : defaultDeviceOpener());
}

void MeasurementEngine::setClock(std::shared_ptr<Clock> clock) {
    // ranging_ gets the same clock, so its waits and sendSet's waits run on one clock.
    clock_ = Clock::orReal(std::move(clock));
    ranging_.setClock(clock_);
}

void MeasurementEngine::queueRun(const SettingDict& setting_dict) {
    stop_.store(false);
    setting_dict_ = setting_dict;
}

void MeasurementEngine::beginRun() {
    outputs_sent_ = false;
    run_serial_.clear();
    link_failure_cause_.clear();
}

void MeasurementEngine::takeCommonSettings(const SettingDict& dict) {
    address = setting(dict, "SYSTEM", "address").toText();
    ranging_.setAddress(address);
    const qint64 led_smu_no = setting(dict, "SYSTEM", "led_smu_no").toInteger();
    ranging_.led.configure(enginesupport::ledChannelName(led_smu_no),
                           setting(dict, "SYSTEM", "led_i_range").toInteger());
    ranging_.pd.configure(enginesupport::pdChannelName(led_smu_no),
                          setting(dict, "SYSTEM", "pd_i_range").toInteger());
    // The setting is stored one higher: a SYSTEM osr of 5 gives osr 6.
    osr = int(setting(dict, "SYSTEM", "osr").toInteger()) + 1;
    switching = int(setting(dict, "DEVICE", "switching").toInteger());
    pixel_list = setting(dict, "DEVICE", "pixel_list").toIntList();
    // Only exactly 1 counts as inverted; 0, 2 or any other value does not.
    inverted = setting(dict, "DEVICE", "inverted").toInteger() == 1;
}

void MeasurementEngine::sendSet(Device& dev, const QString& channel, const char* what,
                                const varnalis::Word& value, double wait) const {
    dev[channel]["set"][what](Args{value}, SendOptions::noReply());
    clock_->sleep(wait);
}

void MeasurementEngine::enableOutput(Device& dev, const QString& channel, double wait) {
    // Counted before the write: a write that fails half-way may still have reached the unit.
    outputs_sent_ = true;
    sendSet(dev, channel, "enabled", 1, wait);
}

void MeasurementEngine::switchOffOutputs(Device& dev) {
    sendSet(dev, ranging_.led.name, "voltage", 0, kCommandWait);
    sendSet(dev, ranging_.led.name, "enabled", false, kCommandWait);
    sendSet(dev, ranging_.pd.name, "enabled", false, kCommandWait);
    // Cleared only after all three writes have returned, so if one throws the flag stays set and
    // switchOffQuietly tries again.
    outputs_sent_ = false;
}

void MeasurementEngine::switchOffQuietly() noexcept {
    if (!outputs_sent_) return;
    try {
        if (!run_serial_.isEmpty()) {
            QString answered;
            try {
                // Written in hexadecimal to match run_serial_, so a value of 0xAB12 gives "ab12",
                // which the case-insensitive compare below takes as equal to "AB12".
                answered = QString::number(ranging_.open()->serial().value(), 16);
            } catch (const varnalis::Error&) {
                // No answer: perhaps the run's own unit, mute; the switch-off is still tried.
            }
            // An empty answer (the unit did not reply) falls through to switchOff, as does a
            // matching serial.
            if (!answered.isEmpty() && answered.compare(run_serial_, Qt::CaseInsensitive) != 0) {
                qCWarning(lcEngine).noquote() << "Not switching off unit" << answered << "at"
                                              << address << ": the run's unit was" << run_serial_;
                return;
            }
        }
        switchOff();
    } catch (...) {
        // Best effort only: the failure that brought us here is the one to report.
    }
}

void MeasurementEngine::noteLinkFailure(const std::exception& cause) {
    link_failure_cause_ = QString::fromUtf8(cause.what());
    qCInfo(lcEngine).noquote() << "The link to the unit failed:" << link_failure_cause_;
}

QString MeasurementEngine::linkFailureCause() const {
    // The cause is only reported while the last run ended on a link failure; after any other end
    // this is empty, even if noteLinkFailure was called.
    return run_end_.load() == RunEnd::LinkFailure ? link_failure_cause_ : QString();
}

void MeasurementEngine::endOnLinkFailure(const MessageCallback& message_callback) {
    if (message_callback) message_callback(QStringLiteral("Error communicating with system."));
    switchOffQuietly();
    endRun(RunEnd::LinkFailure);
}
