#pragma once

#include "unitsim/PixelModel.h"
#include "unitsim/SimConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace unitsim {

// One command as the unit received it, stamped with the unit's monotonic clock (seconds).
struct TraceEntry {
    double time = 0.0;
    QString command;
};

// The model of one unit: two SMU channels, the substrate of pixels with its photodiode, both
// generations of switching board, the eeprom that holds the serial number, and a trace of
// every command received. Safe to use from several threads; every transport (in-process,
// TCP, pseudo-terminal) feeds complete commands into handle().
//
// Commands served ({ch} is smu1 or smu2); replies end in one line feed, numbers in plain or
// lower-case exponent form without "+":
//   product id                       -> "Q-310"
//   serial                           -> 48-bit serial number in hexadecimal, e.g. "4d80c60a0001"
//   {ch} set range {1..5}            (200 mA, 20 mA, 2000 uA, 200 uA, 20 uA full scale)
//   {ch} set osr {1..9}              (2^(n+6) samples per reading)
//   {ch} set voltage {V}
//   {ch} set enabled {1|0|True|False}
//   {ch} oneshot [V]                 -> "[v,i]", or "[]" and the error flag when |i| does not
//                                       fit 110 % of the range's full scale
//   {ch} measurei                    -> "[i]"; over range: the saturated value and the flag
//   {ch} get error                   -> "true\0" while the flag is set, else "false"
//   {ch} get range|osr|voltage|enabled -> "[n]"
//   smartio set direction port {0..3} {d}, smartio set value port {0..3} {0..255}
//   smartio set direction ppins {0|1} {d}, smartio set value pin {0..14} {True|False|1|0}
//   smartio get value port {0..3}    -> "[v]"
//   smartio get rbid                 -> "[riser]"
//   eeprom set {0..16383} {0..255},  eeprom get {a} -> "[b]"
// Anything else is logged and not answered.
class SimUnit {
  public:
    explicit SimUnit(SimConfig config = {});
    ~SimUnit();

    // Handles one complete command. Returns the reply, or nothing when the command has none
    // (or the unit has been told to go silent).
    std::optional<QByteArray> handle(const QByteArray& command);

    const SimConfig& config() const { return config_; }
    double now() const;

    // Trace of every command received, in order.
    std::vector<TraceEntry> trace() const;
    QStringList traceCommands() const;
    void clearTrace();
    // Appends every later command to `path` as "seconds<TAB>command" lines; false when the
    // file cannot be opened.
    bool setTraceFile(const QString& path);
    long commandCount() const;

    // Inspection for tests and demonstrations.
    std::uint64_t serialNumber() const;
    int range(int channel) const;
    int osr(int channel) const;
    double voltage(int channel) const;
    bool enabled(int channel) const;
    bool errorFlag(int channel) const;
    int port(int index) const;
    bool pin(int index) const;
    int pixelCount() const { return static_cast<int>(pixels_.size()); }
    // Pixels the LED channel drives right now (1-based) and which channel that is.
    std::vector<int> connectedPixels() const;
    int ledChannel() const;
    // Noise-free currents at the present state (ageing brought up to now).
    double trueCurrent(int channel);
    // A copy of pixel `pixel` (1-based) as it is now.
    PixelModel pixel(int pixel) const;

    // Full scale of range 1..5, in amperes; readings fit up to 110 % of it.
    static double fullScale(int range);
    // The text form of a reading.
    static QByteArray formatNumber(double value);

  private:
    struct Channel {
        int range = 1;
        int osr = 1;
        double voltage = 0.0;
        bool enabled = false;
        bool error = false;
    };
    struct Route {
        int led_channel = 1;
        std::vector<int> pixels;  // 0-based
    };

    std::optional<QByteArray> dispatch(const QList<QByteArray>& words);
    std::optional<QByteArray> channelCommand(int ch, const QList<QByteArray>& words);
    std::optional<QByteArray> smartioCommand(const QList<QByteArray>& words);
    std::optional<QByteArray> eepromCommand(const QList<QByteArray>& words);

    Route route() const;
    bool portBit(int port, int bit) const;  // as driven: outputs only
    bool pinOn(int pin) const;
    std::uint64_t serialValue() const;
    double channelCurrent(int ch) const;  // noise-free, no ageing update
    double measure(int ch);               // with noise; sets the error flag
    void reevaluate(int ch);
    void advance();
    void applyVoltage(int ch, double v);
    double gauss(double sd);

    SimConfig config_;
    mutable std::mutex mutex_;
    std::array<Channel, 2> channels_;
    std::vector<PixelModel> pixels_;
    // Ports and pin groups start as inputs (direction bits set) until told otherwise, as the
    // board does at power-up; only outputs drive the switches.
    std::array<int, 4> ports_{};
    std::array<int, 4> ports_dir_{};
    std::array<bool, 15> pins_{};
    std::array<int, 2> ppins_dir_{};
    std::vector<std::uint8_t> eeprom_;
    int follow_channel_ = 1;
    double last_time_ = 0.0;
    long commands_ = 0;
    std::vector<TraceEntry> trace_;
    std::mt19937_64 noise_rng_;
    struct TraceFile;
    std::unique_ptr<TraceFile> trace_file_;
    std::function<double()> clock_;
};

}  // namespace unitsim
