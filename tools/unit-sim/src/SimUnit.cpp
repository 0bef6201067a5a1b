/*
 * Simulates the unit's command protocol and the physics behind its readings. handle() takes one
 * command under the mutex, ages the routed pixels for the clock time since the last call, records
 * the command, splits it into words and passes it to the smu, smartio or eeprom handler, which
 * either changes state silently or returns one reply line. The fault settings act on that reply
 * last. The route, derived from the smartio port and pin registers and the configuration, decides
 * which pixels the LED channel drives and which channel reads the photodiode; measurement, the
 * error flags and ageing all go through it. The public getters take the same mutex and clamp their
 * indices, while the private helpers run with it already held.
 */
#include "unitsim/SimUnit.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcUnitSim, "unitsim")

namespace unitsim {

namespace {

// The last six bytes of this EEPROM hold the serial number, so serialValue() and "eeprom set"
// share them.
constexpr int kEepromSize = 16384;
constexpr double kOverRange = 1.1;  // a reading fits up to 110 % of the full scale
// Indexed by range 1..5, each a tenth of the one before: range 1 is 0.2 A and range 5 is 20 µA, so
// range 3 flags an error above 1.1 × 2 mA = 2.2 mA.
constexpr double kFullScale[] = {0.2, 0.02, 0.002, 0.0002, 0.00002};

// Base pixel of the substrate and the spread between pixels (relative standard deviations;
// log-normal for the two that vary by orders of magnitude between real pixels).
const PixelParams kBasePixel{};
// Series resistance given to pixel config_.low_resistance_pixel in place of its drawn value.
constexpr double kLowSeriesResistance = 15.0;

// Keeps the top 53 bits and centres them in their step, so the result lies strictly between 0 and
// 1 and normal() never takes the log of zero.
double uniform01(std::mt19937_64& rng) {
    return ((rng() >> 11) + 0.5) * 0x1.0p-53;
}

double normal(std::mt19937_64& rng) {
    // Box-Muller by hand: the standard library's distributions differ between implementations,
    // and a seed must give the same unit everywhere.
    const double u1 = uniform01(rng), u2 = uniform01(rng);
    // Uses one of the two values the transform could give, so every call consumes exactly two
    // draws from rng.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// Logs at most 200 bytes, writes each byte outside 0x20..0x7e as a two-digit lower-case hex
// escape, and appends "..." when it cut the input.
QByteArray printable(const QByteArray& bytes) {
    QByteArray out;
    for (char c : bytes.left(200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    if (bytes.size() > 200) out += "...";
    return out;
}

// Decimal only, with inclusive bounds; any trailing character makes toLong fail, so "3x" is
// rejected like an out-of-range value.
std::optional<long> toInt(const QByteArray& word, long lo, long hi) {
    bool ok = false;
    const long v = word.toLong(&ok, 10);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

// Infinity and NaN are rejected as well as text that does not parse.
std::optional<double> toReal(const QByteArray& word) {
    bool ok = false;
    const double v = word.toDouble(&ok);  // C locale, whatever the process locale is
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Only these six spellings are accepted; anything else, such as "yes", makes the command invalid.
std::optional<bool> toBool(const QByteArray& word) {
    if (word == "1" || word == "True" || word == "true") return true;
    if (word == "0" || word == "False" || word == "false") return false;
    return std::nullopt;
}

QByteArray bracket(const QByteArray& inner) {
    return "[" + inner + "]\n";
}

}  // namespace

// Owns the open trace file; it exists only after setTraceFile() has succeeded.
struct SimUnit::TraceFile {
    QFile file;
};

SimUnit::SimUnit(SimConfig config) : config_(std::move(config)), eeprom_(kEepromSize, 0) {
    // The pixel count is clamped to 1..12, the most that route() can select through the
    // second-generation pins.
    config_.pixels = std::clamp(config_.pixels, 1, 12);
    // An injected clock replaces the default, which counts steady seconds from construction.
    if (config_.clock) {
        clock_ = config_.clock;
    } else {
        const auto start = std::chrono::steady_clock::now();
        clock_ = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
    const double base_eta = photodiodeEfficiency(config_);
    // The spread draws come in a fixed order, five normals per pixel (is, n, rs, rsh, eta), so a
    // seed always gives the same substrate; reordering them or adding a draw changes every pixel
    // of every seed.
    std::mt19937_64 spread(config_.seed);
    for (int k = 0; k < config_.pixels; ++k) {
        PixelParams p = kBasePixel;
        p.eta = base_eta;
        p.is *= std::exp(0.3 * normal(spread));
        p.n *= 1.0 + 0.02 * normal(spread);
        p.rs *= 1.0 + 0.05 * normal(spread);
        p.rsh *= std::exp(0.3 * normal(spread));
        p.eta *= 1.0 + 0.05 * normal(spread);
        // low_resistance_pixel is 1-based, so 0 matches no pixel.
        if (k + 1 == config_.low_resistance_pixel) p.rs = kLowSeriesResistance;
        pixels_.emplace_back(p);
    }
    // Noise uses its own generator, seeded apart from the spread, so the number of readings taken
    // never changes the pixels.
    noise_rng_.seed(config_.seed ^ 0x9e3779b97f4a7c15ull);

    // Bits 0..15 hold the board number, 16..21 the week, 22..29 the year, 30..37 the model and
    // 38..47 the product; with main's defaults 1, 10, 24, 3 and 310 this gives 0x4d80c60a0001,
    // which "serial" replies as 4d80c60a0001.
    const std::uint64_t serial = (std::uint64_t(config_.board_number) & 0xffff) |
                                 (std::uint64_t(config_.week) & 0x3f) << 16 |
                                 (std::uint64_t(config_.year) & 0xff) << 22 |
                                 (std::uint64_t(config_.model) & 0xff) << 30 |
                                 (std::uint64_t(config_.product) & 0x3ff) << 38;
    // Stored least significant byte first, counting down from the last address: the low byte sits
    // at address 16383.
    for (int i = 0; i < 6; ++i) eeprom_[kEepromSize - 1 - i] = (serial >> (8 * i)) & 0xff;
    // With every direction bit set, portBit() and pinOn() read all bits as off until a client
    // clears directions, so no pixel is routed through the board at start.
    ports_dir_.fill(0xff);
    ppins_dir_.fill(0xff);
    // Ageing starts at construction, not at the clock's zero.
    last_time_ = clock_();
}

SimUnit::~SimUnit() = default;

double SimUnit::now() const {
    return clock_();
}

double SimUnit::fullScale(int range) {
    return kFullScale[std::clamp(range, 1, 5) - 1];
}

// Seven significant digits; non-finite values are written as 0, and 1e+10 becomes "1e10".
QByteArray SimUnit::formatNumber(double value) {
    if (!std::isfinite(value)) value = 0.0;
    // 'g' writes a lower-case exponent; the reply patterns do not accept "+" in it.
    return QByteArray::number(value, 'g', 7).replace("e+", "e");
}

// Ageing is brought up to the present before the command is handled, so a reading reflects all the
// time that passed since the previous command.
std::optional<QByteArray> SimUnit::handle(const QByteArray& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    // Every command is counted, empty ones included, and the count drives silent_after.
    ++commands_;
    TraceEntry entry{clock_(), QString::fromUtf8(command.constData(), command.size())};
    if (trace_file_) {
        trace_file_->file.write(QByteArray::number(entry.time, 'f', 6) + '\t' + printable(command) +
                                '\n');
        trace_file_->file.flush();
    }
    if (config_.keep_trace) trace_.push_back(std::move(entry));

    // Runs of spaces yield empty words, which are dropped, so "smu1  oneshot" equals "smu1
    // oneshot".
    QList<QByteArray> words;
    for (const QByteArray& w : command.split(' '))
        if (!w.isEmpty()) words.append(w);
    std::optional<QByteArray> reply;
    if (!words.isEmpty()) reply = dispatch(words);
    // A command with no reply stays silent under every fault setting; garbage only replaces
    // replies that exist.
    if (!reply) return std::nullopt;
    // The count already includes this command: with silent_after 3 the first three still answer
    // and the fourth onward get nothing.
    if (config_.silent_after >= 0 && commands_ > config_.silent_after) return std::nullopt;
    if (config_.garbage) return QByteArray("#?!~\n");
    return reply;
}

std::optional<QByteArray> SimUnit::dispatch(const QList<QByteArray>& words) {
    const QByteArray& head = words[0];
    std::optional<QByteArray> reply;
    bool known = true;
    // Requires the exact form "product id"; "serial" must stand alone.
    if (head == "product" && words.size() == 2 && words[1] == "id") {
        reply = config_.product_id.toUtf8() + '\n';
    } else if (head == "serial" && words.size() == 1) {
        reply = QByteArray::number(qulonglong(serialValue()), 16) + '\n';
    } else if (head == "smu1" || head == "smu2") {
        return channelCommand(head == "smu1" ? 0 : 1, words.mid(1));
    } else if (head == "smartio") {
        return smartioCommand(words.mid(1));
    } else if (head == "eeprom") {
        return eepromCommand(words.mid(1));
    } else {
        known = false;
    }
    if (!known) qCWarning(lcUnitSim, "unknown command: %s", printable(words.join(' ')).constData());
    return reply;
}

// ch is 0-based; w holds the words after "smu1" or "smu2".
std::optional<QByteArray> SimUnit::channelCommand(int ch, const QList<QByteArray>& w) {
    Channel& c = channels_[ch];
    const int n = w.size();
    auto invalid = [&]() -> std::optional<QByteArray> {
        qCWarning(lcUnitSim, "unknown or invalid command: smu%d %s", ch + 1,
                  printable(w.join(' ')).constData());
        return std::nullopt;
    };
    // Set commands never reply, whether they succeed or fail.
    if (n == 3 && w[0] == "set") {
        if (w[1] == "range") {
            const auto r = toInt(w[2], 1, 5);
            if (!r) return invalid();
            c.range = int(*r);
        } else if (w[1] == "osr") {
            const auto o = toInt(w[2], 1, 9);
            if (!o) return invalid();
            c.osr = int(*o);
        } else if (w[1] == "voltage") {
            const auto v = toReal(w[2]);
            if (!v) return invalid();
            applyVoltage(ch, *v);
        } else if (w[1] == "enabled") {
            const auto e = toBool(w[2]);
            if (!e) return invalid();
            c.enabled = *e;
        } else {
            return invalid();
        }
        // The unit watches its output all the time, so a change of range, voltage or output
        // decides the error flag at once.
        for (int k = 0; k < 2; ++k) reevaluate(k);
        return std::nullopt;
    }
    // An optional voltage is applied before the reading; the LED channel it sets then takes part
    // in the route.
    if ((n == 1 || n == 2) && w[0] == "oneshot") {
        if (n == 2) {
            const auto v = toReal(w[1]);
            if (!v) return invalid();
            applyVoltage(ch, *v);
        }
        const double i = measure(ch);
        // Over range, oneshot replies with an empty bracket pair instead of numbers.
        if (c.error) return QByteArray("[]\n");
        // Averaging factor: osr 1 averages 2^7 = 128 samples, giving k = 1, and osr 9 averages
        // 32768, giving k = 1/16, so voltage noise falls from 20 µV to 1.25 µV.
        const double k = std::sqrt(128.0 / std::exp2(c.osr + 6));
        // A disabled output reads as 0 V plus noise, whatever voltage is set.
        const double v = (c.enabled ? c.voltage : 0.0) + gauss(20e-6 * k);
        return bracket(formatNumber(v) + ',' + formatNumber(i));
    }
    if (n == 1 && w[0] == "measurei") {
        double i = measure(ch);
        // Over range, measurei reports the limit 1.1 × full scale with the sign of the noisy
        // reading instead of the reading itself.
        if (c.error) i = std::copysign(kOverRange * fullScale(c.range), i);
        return bracket(formatNumber(i));
    }
    if (n == 2 && w[0] == "get") {
        // The explicit length of 6 keeps the NUL byte between "true" and the line feed.
        if (w[1] == "error") return c.error ? QByteArray("true\0\n", 6) : QByteArray("false\n");
        if (w[1] == "range") return bracket(QByteArray::number(c.range));
        if (w[1] == "osr") return bracket(QByteArray::number(c.osr));
        if (w[1] == "voltage") return bracket(formatNumber(c.voltage));
        if (w[1] == "enabled") return bracket(QByteArray::number(c.enabled ? 1 : 0));
    }
    return invalid();
}

std::optional<QByteArray> SimUnit::smartioCommand(const QList<QByteArray>& w) {
    auto invalid = [&]() -> std::optional<QByteArray> {
        qCWarning(lcUnitSim, "unknown or invalid command: smartio %s",
                  printable(w.join(' ')).constData());
        return std::nullopt;
    };
    const int n = w.size();
    // Replies with the configured riser board id.
    if (n == 2 && w[0] == "get" && w[1] == "rbid")
        return bracket(QByteArray::number(config_.riser));
    if (n == 4 && w[0] == "get" && w[1] == "value" && w[2] == "port") {
        const auto p = toInt(w[3], 0, 3);
        if (!p) return invalid();
        // Returns the stored port value as written, not masked by its direction as portBit() masks
        // it.
        return bracket(QByteArray::number(ports_[*p]));
    }
    // Every remaining smartio command has five words and starts with "set", and none replies.
    if (n != 5 || w[0] != "set") return invalid();
    if (w[1] == "direction" && w[2] == "port") {
        const auto p = toInt(w[3], 0, 3);
        const auto d = toInt(w[4], 0, 255);
        if (!p || !d) return invalid();
        ports_dir_[*p] = int(*d);
    } else if (w[1] == "value" && w[2] == "port") {
        const auto p = toInt(w[3], 0, 3);
        const auto v = toInt(w[4], 0, 255);
        if (!p || !v) return invalid();
        ports_[*p] = int(*v);
    } else if (w[1] == "direction" && w[2] == "ppins") {
        const auto p = toInt(w[3], 0, 1);
        const auto d = toInt(w[4], 0, 255);
        if (!p || !d) return invalid();
        ppins_dir_[*p] = int(*d);
    } else if (w[1] == "value" && w[2] == "pin") {
        // Pins 0..14 are stored; route() reads pins 0..11 as pixels and pin 13 as the channel
        // switch.
        const auto p = toInt(w[3], 0, 14);
        const auto v = toBool(w[4]);
        if (!p || !v) return invalid();
        pins_[*p] = *v;
    } else {
        return invalid();
    }
    return std::nullopt;
}

std::optional<QByteArray> SimUnit::eepromCommand(const QList<QByteArray>& w) {
    if (w.size() == 3 && w[0] == "set") {
        // Any address up to 16383 can be written, including the six serial bytes, which changes
        // what "serial" reports.
        const auto a = toInt(w[1], 0, kEepromSize - 1);
        const auto b = toInt(w[2], 0, 255);
        if (a && b) {
            eeprom_[*a] = std::uint8_t(*b);
            return std::nullopt;
        }
    } else if (w.size() == 2 && w[0] == "get") {
        if (const auto a = toInt(w[1], 0, kEepromSize - 1))
            return bracket(QByteArray::number(eeprom_[*a]));
    }
    qCWarning(lcUnitSim, "unknown or invalid command: eeprom %s",
              printable(w.join(' ')).constData());
    return std::nullopt;
}

// A bit reads as on only when it is set in the value and its direction bit is clear.
bool SimUnit::portBit(int port, int bit) const {
    const int effective = ports_[port] & ~ports_dir_[port];
    return (effective >> bit) & 1;
}

// Pins 0..7 take their direction from ppins_dir_[0] and pins 8..15 from ppins_dir_[1]: pin 13 uses
// bit 5 of ppins_dir_[1].
bool SimUnit::pinOn(int pin) const {
    return pins_[pin] && !((ppins_dir_[pin / 8] >> (pin % 8)) & 1);
}

// The board routes by priority: port 2 bit 4 selects the first-generation scheme, any lit pin
// selects the second, and otherwise the manual pixel is used; route().led_channel is 1 or 2 and is
// used as an index after subtracting 1.
SimUnit::Route SimUnit::route() const {
    Route r;
    const int count = int(pixels_.size());
    // Which SMU is cabled to the pixels is the bench's wiring, not the board's: the configured
    // channel, or the one that drives a voltage, so either "Voltage Source" choice works.
    const int wired = config_.led_channel == 1 || config_.led_channel == 2 ? config_.led_channel
                                                                           : follow_channel_;
    if (portBit(2, 4)) {
        // First-generation board: "ext" puts the LED channel on the pixel bus, port 0 picks
        // the pixels.
        r.led_channel = wired;
        // At most eight pixels are reachable this way, one per bit of port 0.
        for (int k = 0; k < std::min(8, count); ++k)
            if (portBit(0, k)) r.pixels.push_back(k);
        return r;
    }
    for (int k = 0; k < std::min(12, count); ++k)
        if (pinOn(k)) r.pixels.push_back(k);
    if (!r.pixels.empty()) {
        // On the second-generation board pin 13 moves the LED role to channel 2; otherwise channel
        // 1 has it.
        r.led_channel = pinOn(13) ? 2 : 1;  // second-generation board: SMU_SWITCH
        return r;
    }
    // No board route: the front connector, wired by hand to one pixel.
    r.led_channel = wired;
    // manual_pixel is 1-based; 0 or a number beyond the substrate leaves the route without pixels.
    if (config_.manual_pixel >= 1 && config_.manual_pixel <= count)
        r.pixels.push_back(config_.manual_pixel - 1);
    return r;
}

// ch is 0-based. A disabled channel carries no current, including the photodiode channel.
double SimUnit::channelCurrent(int ch) const {
    const Channel& c = channels_[ch];
    if (!c.enabled) return 0.0;
    const Route r = route();
    // The LED channel carries the sum of the routed pixels' currents at its own voltage.
    if (ch + 1 == r.led_channel) {
        double sum = 0.0;
        for (int k : r.pixels) sum += pixels_[k].current(c.voltage);
        return sum;
    }
    // The other channel holds the photodiode, which sees only light.
    double light = 0.0;
    // Light reaches the photodiode only while the LED channel is enabled, but its dark current
    // flows either way.
    const Channel& led = channels_[r.led_channel - 1];
    if (led.enabled)
        for (int k : r.pixels) {
            const PixelModel& p = pixels_[k];
            light += p.params().eta * p.efficiency() * p.diodeCurrent(led.voltage);
        }
    return config_.dark_current + light;
}

// Returns 0 when noise is off or sd is not positive, which also covers a NaN sd.
double SimUnit::gauss(double sd) {
    if (!config_.noise || !(sd > 0)) return 0.0;
    return sd * normal(noise_rng_);
}

double SimUnit::measure(int ch) {
    Channel& c = channels_[ch];
    const double fs = fullScale(c.range);
    const double i = channelCurrent(ch);
    // Averaging 2^(osr+6) samples: the noise falls with the square root of their number.
    const double k = std::sqrt(128.0 / std::exp2(c.osr + 6));
    // The noise is k × (1 ppm of full scale + 0.02 % of the current): on range 3 at 1 mA with osr
    // 1 the deviation is 2 nA + 200 nA = 202 nA.
    const double reading = i + gauss(k * (1e-6 * fs + 2e-4 * std::abs(i)));
    // The flag is decided on the noisy reading, so a current close to 1.1 × full scale can flag on
    // one reading and clear on the next.
    c.error = std::abs(reading) > kOverRange * fs;
    return reading;
}

// Unlike measure(), this uses the noise-free current and clears the flag on a disabled channel.
void SimUnit::reevaluate(int ch) {
    Channel& c = channels_[ch];
    c.error = c.enabled && std::abs(channelCurrent(ch)) > kOverRange * fullScale(c.range);
}

void SimUnit::applyVoltage(int ch, double v) {
    channels_[ch].voltage = v;
    // Setting 0 V leaves follow_channel_ alone, so turning the LED voltage to zero does not hand
    // the route to the other channel.
    if (v != 0.0) follow_channel_ = ch + 1;
}

void SimUnit::advance() {
    const double t = clock_();
    const double dt = t - last_time_;
    // Also returns on a backwards or NaN step, leaving last_time_ unchanged.
    if (!(dt > 0)) return;
    // Taken before the LED check, so time spent with the LED off or no pixels routed is never aged
    // later.
    last_time_ = t;
    const Route r = route();
    const Channel& led = channels_[r.led_channel - 1];
    if (!led.enabled || r.pixels.empty()) return;
    // Charge to half light: with 0.01 A and 50 h this is 0.01 × 50 × 3600 = 1800 C.
    const double qhalf = config_.reference_current * config_.half_life_hours * 3600.0;
    // A negative time scale is treated as zero and stops ageing.
    const double scaled = dt * std::max(0.0, config_.time_scale);
    for (int k : r.pixels) {
        PixelModel& p = pixels_[k];
        // Small slices, so that the decay within one long pause follows the falling current.
        const double total = p.diodeCurrent(led.voltage) * scaled;
        // One slice per 1 % of Q_half, from 1 to 1000: 90 C against 1800 C gives 90 / 18 = 5
        // slices.
        const int slices = int(std::clamp(std::ceil(total / (0.01 * qhalf)), 1.0, 1000.0));
        // Each slice recomputes the diode current from the pixel as the previous slice left it.
        for (int s = 0; s < slices; ++s)
            p.age(p.diodeCurrent(led.voltage) * scaled / slices, qhalf, config_.stretch,
                  config_.voltage_rise);
    }
}

std::vector<TraceEntry> SimUnit::trace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

QStringList SimUnit::traceCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (const TraceEntry& e : trace_) out << e.command;
    return out;
}

void SimUnit::clearTrace() {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}

bool SimUnit::setTraceFile(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto f = std::make_unique<TraceFile>();
    f->file.setFileName(path);
    // On failure the previous trace file, if any, stays in use.
    if (!f->file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    trace_file_ = std::move(f);
    return true;
}

long SimUnit::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::uint64_t SimUnit::serialNumber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serialValue();
}

// Callers hold the mutex; the value is rebuilt from the EEPROM bytes, so EEPROM writes show up
// here.
std::uint64_t SimUnit::serialValue() const {
    std::uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v |= std::uint64_t(eeprom_[kEepromSize - 1 - i]) << (8 * i);
    return v;
}

// These getters take 1-based channel numbers and clamp them into 1..2.
#define UNITSIM_CHANNEL_GETTER(type, name, field)              \
    type SimUnit::name(int channel) const {                    \
        std::lock_guard<std::mutex> lock(mutex_);              \
        return channels_[std::clamp(channel, 1, 2) - 1].field; \
    }
UNITSIM_CHANNEL_GETTER(int, range, range)
UNITSIM_CHANNEL_GETTER(int, osr, osr)
UNITSIM_CHANNEL_GETTER(double, voltage, voltage)
UNITSIM_CHANNEL_GETTER(bool, enabled, enabled)
UNITSIM_CHANNEL_GETTER(bool, errorFlag, error)
#undef UNITSIM_CHANNEL_GETTER

int SimUnit::port(int index) const {
    // Index clamped into 0..3, as pin() clamps into 0..14.
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_[std::clamp(index, 0, 3)];
}

bool SimUnit::pin(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pins_[std::clamp(index, 0, 14)];
}

std::vector<int> SimUnit::connectedPixels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (int k : route().pixels) out.push_back(k + 1);
    return out;
}

int SimUnit::ledChannel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return route().led_channel;
}

// Ages the pixels to the present first, then returns the current without noise or over-range
// clipping.
double SimUnit::trueCurrent(int channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    return channelCurrent(std::clamp(channel, 1, 2) - 1);
}

// The number is 1-based and clamped onto the substrate; the result is a copy of the pixel model at
// this moment.
PixelModel SimUnit::pixel(int pixel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixels_.at(std::clamp(pixel, 1, int(pixels_.size())) - 1);
}

}  // namespace unitsim
