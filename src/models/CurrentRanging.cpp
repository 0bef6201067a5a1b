/*
 * Reads currents from a unit through varnalis devices and keeps each channel's current range in
 * step with them. The unitreply functions send single oneshot or measurei commands and pull
 * numbers out of the replies. CurrentRanging holds a range index for its led and pd channels and
 * compares readings with the limit_i table. It opens a fresh device through the injected opener
 * for each operation and uses the injected clock for every settling wait. Searches start on range
 * 1 and step until a reading fits; a range step that reports compliance ends the search.
 */
#include "models/CurrentRanging.h"

#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <cmath>

using varnalis::Device;
using varnalis::Reply;
using varnalis::SendOptions;
using Args = std::vector<varnalis::Word>;

// CurrentRanging::open calls this opener for every operation and throws NetworkError when it
// yields null.
DeviceOpener defaultDeviceOpener() {
    return [](const QString& address) { return varnalis::openAddress(address); };
}

namespace unitreply {

namespace {
QString describe(const Reply& reply) {
    return reply.toJson();
}

// An empty text reply is the unit's no-reading answer; oneshot turns it into false rather than an
// error.
bool isNoReading(const Reply& reply) {
    return reply.kind() == Reply::Kind::Text && reply.text().isEmpty();
}
}  // namespace

// Takes voltage and current from the first row of a matrix reply and writes the outputs only on
// success; any other shape, such as a first row with a single element, throws ReplyFormatError.
bool oneshot(Device& dev, const QString& channel, double v, double* voltage, double* current) {
    const Reply reply = dev[channel]["oneshot"](Args{v});
    if (isNoReading(reply)) return false;
    if (reply.kind() == Reply::Kind::Matrix && reply.size() > 0 && reply.at(0).size() >= 2) {
        const Reply row = reply.at(0);
        *voltage = row.at(0).real();
        *current = row.at(1).real();
        return true;
    }
    throw varnalis::ReplyFormatError(
        QStringLiteral("Unexpected reply to '%1 oneshot %2': %3")
            .arg(channel, varnalis::Word(v).toText(), describe(reply)));
}

// Accepts an array (its first element) or a single real; any other reply, an empty array included,
// throws.
double measurei(Device& dev, const QString& channel) {
    const Reply reply = dev[channel]["measurei"]();
    if (reply.kind() == Reply::Kind::Array && reply.size() > 0) return reply.at(0).real();
    if (reply.kind() == Reply::Kind::Real) return reply.real();
    throw varnalis::ReplyFormatError(QStringLiteral("No current in the reply to '%1 measurei': %2")
                                         .arg(channel, describe(reply)));
}

}  // namespace unitreply

namespace {
// Without the error flag a search steps down at most four times.
constexpr int kSearchStepLimit = 32;

// A oneshot inside a search or an in-step range-up must give a reading; only the first
// reading at a set voltage treats its absence as compliance.
double requiredOneshotCurrent(Device& dev, const QString& channel, double v) {
    double voltage = 0.0, current = 0.0;
    if (!unitreply::oneshot(dev, channel, v, &voltage, &current))
        throw varnalis::ReplyFormatError(
            QStringLiteral("No reading in the reply to '%1 oneshot %2'")
                .arg(channel, varnalis::Word(v).toText()));
    return current;
}
}  // namespace

std::unique_ptr<Device> CurrentRanging::open() const {
    std::unique_ptr<Device> dev = opener_(address_);
    if (!dev)
        throw varnalis::NetworkError(QStringLiteral("Cannot open unit at '%1'").arg(address_));
    dev->set_clock(clock_);
    return dev;
}

// The flag counts as set only when the reply is text equal to "true" followed by a NUL character;
// any other kind or text counts as clear.
bool CurrentRanging::errorFlag(Device& dev, const RangeChannel& channel) const {
    static const QString flagSet = QStringLiteral("true") + QChar(0);
    const Reply reply = dev[channel.name]["get"]["error"]();
    return reply.kind() == Reply::Kind::Text && reply.text() == flagSet;
}

// Sends the index without waiting for a reply, then sleeps kRangeWait for the unit to settle.
// Returning false lets callers pass the result on as no compliance.
bool CurrentRanging::setRange(Device& dev, const RangeChannel& channel, int index) const {
    dev[channel.name]["set"]["range"](Args{index}, SendOptions::noReply());
    clock_->sleep(kRangeWait);
    return false;
}

// A reading above limit_i[i] moves the index to i-1. From 2 to 5 it steps down one and sends the
// new range; otherwise it sets 0 without sending anything and reports compliance. Example: 3
// becomes 2, and 1 becomes 0 and returns true.
bool CurrentRanging::changeRangeUp(Device& dev, RangeChannel& channel) const {
    if (channel.i_range >= 2 && channel.i_range <= 5) {
        channel.i_range -= 1;
        return setRange(dev, channel, channel.i_range);
    }
    // Beyond range 1 there is nothing to select: the unit stays on range 1.
    channel.i_range = 0;
    return true;
}

// Makes at most one step per call. It steps up when the current is over its range's limit or the
// flag is set, and down one when the current is below the next range's limit and the index is not
// 5. Example: on range 2 with |current| below limit_i[3], it moves to 3.
bool CurrentRanging::autoRange(RangeChannel& channel, double current) {
    std::unique_ptr<Device> dev = open();
    const bool flag = errorFlag(*dev, channel);
    const double magnitude = std::fabs(current);
    if (magnitude > limit_i[channel.i_range] || flag) return changeRangeUp(*dev, channel);
    if (channel.i_range != 5 && magnitude < limit_i[channel.i_range + 1]) {
        channel.i_range += 1;
        return setRange(*dev, channel, channel.i_range);
    }
    return false;
}

// A flag raised right after range 1 and v0 are set counts as compliance at once.
bool CurrentRanging::resetRangeLED(double v0) {
    led.i_range = 1;
    double current = 0.0;
    {
        std::unique_ptr<Device> dev = open();
        setRange(*dev, led, 1);
        (*dev)[led.name]["set"]["voltage"](Args{v0}, SendOptions::noReply());
        clock_->sleep(kRangeWait);
        if (errorFlag(*dev, led)) return true;
        current = requiredOneshotCurrent(*dev, led.name, v0);
    }
    bool compliance = false;
    int compliances = 0, steps = 0;
    while (led.i_range != 5 && std::fabs(current) < limit_i[led.i_range + 1]) {
        compliance = autoRangeLED(current);
        // Past range 1 a small current keeps the search going; a flag that clears lets it
        // step back down, but one that stays up (or keeps coming back) would make it
        // report compliance for ever. A flag that flickers between two lower ranges could
        // keep it going too: a search that finds no steady range counts as compliance.
        if (compliance && ++compliances > 1) return true;
        if (++steps > kSearchStepLimit) return true;
        std::unique_ptr<Device> dev = open();
        current = requiredOneshotCurrent(*dev, led.name, v0);
    }
    return compliance;
}

// The photodiode search, with no voltage to set: it reads the current before checking the flag.
bool CurrentRanging::resetRangePD() {
    pd.i_range = 1;
    double current = 0.0;
    {
        std::unique_ptr<Device> dev = open();
        setRange(*dev, pd, 1);
        current = unitreply::measurei(*dev, pd.name);
        if (errorFlag(*dev, pd)) return true;
    }
    bool compliance = false;
    int compliances = 0, steps = 0;
    while (pd.i_range != 5 && std::fabs(current) < limit_i[pd.i_range + 1]) {
        compliance = autoRangePD(current);
        if (compliance && ++compliances > 1) return true;  // see resetRangeLED
        if (++steps > kSearchStepLimit) return true;
        std::unique_ptr<Device> dev = open();
        current = unitreply::measurei(*dev, pd.name);
    }
    return compliance;
}

// Retries the oneshot while there is no reading, stepping the range up if auto ranging is on. When
// a step reports compliance, or auto ranging is off, it returns voltage v and current 0.
LedReading CurrentRanging::readLED(Device& dev, double v) {
    LedReading r;
    r.voltage = v;
    for (;;) {
        double voltage = 0.0, current = 0.0;
        if (unitreply::oneshot(dev, led.name, v, &voltage, &current)) {
            r.voltage = voltage;
            r.current = current;
            r.compliance = false;
            return r;
        }
        r.compliance = led.auto_range ? changeLEDRangeUp(dev) : true;
        if (r.compliance) {
            r.voltage = v;
            r.current = 0.0;
            return r;
        }
    }
}

// Re-reads at v after each step up and ends early on compliance or when stop_ is set.
bool CurrentRanging::checkCompliance(Device& dev, double v, double current) {
    bool compliance = false;
    while (led.auto_range && current >= limit_i[led.i_range]) {
        compliance = changeLEDRangeUp(dev);
        if (compliance || stop_.load()) break;
        current = requiredOneshotCurrent(dev, led.name, v);
    }
    return compliance;
}

// Even after compliance or a stop, it returns the last reading.
double CurrentRanging::measurePD(Device& dev) {
    double current = unitreply::measurei(dev, pd.name);
    while (pd.auto_range && current >= limit_i[pd.i_range]) {
        if (changePDRangeUp(dev) || stop_.load()) break;
        current = unitreply::measurei(dev, pd.name);
    }
    return current;
}
