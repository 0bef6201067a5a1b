#pragma once

#include "varnalis/Connection.h"
#include "varnalis/Formatters.h"
#include "varnalis/Reply.h"

#include <QMap>

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace varnalis {

// One word of a command or one argument of a send: text, integer, real or truth value.
class Word {
  public:
    Word(const char* text) : value_(QString::fromUtf8(text)) {}
    Word(const QString& text) : value_(text) {}
    Word(int v) : value_(qint64(v)) {}
    Word(long v) : value_(qint64(v)) {}
    Word(long long v) : value_(qint64(v)) {}
    Word(unsigned v) : value_(qint64(v)) {}
    Word(unsigned long v) : value_(qint64(v)) {}
    Word(unsigned long long v) : value_(qint64(v)) {}
    Word(double v) : value_(v) {}
    Word(bool v) : value_(v) {}
    QString toText() const;  // text itself, integer digits, shortest real, "True"/"False"
    bool operator==(const Word& other) const { return value_ == other.value_; }
    bool operator!=(const Word& other) const { return !(*this == other); }

  private:
    std::variant<QString, qint64, double, bool> value_;
};

using ReplyCallback = std::function<void(const Reply&)>;

struct SendOptions {
    // Not an aggregate, so that dev["x"]({2.0}) reads as arguments, not as options.
    SendOptions() {}

    bool response = true;                      // false: send without waiting for a reply
    std::optional<QString> format;             // nullopt: "auto"; "": raw text, no warning
    ReplyCallback callback;                    // set: exchange runs on a background thread
    std::optional<double> sleep_time = 0.001;  // pause before writing; nullopt: none

    static SendOptions noReply() {
        SendOptions o;
        o.response = false;
        return o;
    }
    static SendOptions withFormat(const QString& name) {
        SendOptions o;
        o.format = name;
        return o;
    }
};

// The five fields of a unit's 48-bit serial number.
struct SerialNumber {
    qint64 board_number = 0;  // bits 0..15
    qint64 week = 0;          // bits 16..21
    qint64 year = 0;          // bits 22..29, years after 2000
    qint64 model = 0;         // bits 30..37
    qint64 product = 0;       // bits 38..47

    // Field name to value, for callers that want the map form.
    QMap<QString, qint64> toMap() const;
    // {"board_number": .., "week": .., "year": .., "model": .., "product": ..}, fields in bit
    // order.
    QString toJson() const;
    quint64 value() const;  // the 48-bit number the fields form
    static SerialNumber fromValue(quint64 value);
    bool operator==(const SerialNumber& o) const {
        return board_number == o.board_number && week == o.week && year == o.year &&
               model == o.model && product == o.product;
    }
};

// Fields to program; a missing one takes its default (current week and year, else 0).
struct SerialFields {
    std::optional<qint64> board_number, week, year, model, product;
};

class DeviceDuplicate;

// The handle through which commands are composed word by word and sent to a unit.
// Leaving the handle's scope closes every connection (also while an exception passes).
class Device {
  public:
    Device();  // no connection; add one with add_connection
    // port given and not 0: TCP to (addr, port); else addr given: serial port addr; else none.
    explicit Device(const QString& addr, int port = 0, double serial_timeout = 0.1,
                    double write_timeout = 0.1);
    ~Device();
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Connection& connection() const;  // the first connection; throws when there is none
    std::vector<std::shared_ptr<Connection>> connections() const;
    void add_connection(std::shared_ptr<Connection> connection);
    QVector<Word> current_selection() const;
    bool in_progress() const;

    // Selection appends a word and returns this same handle, so selections chain.
    Device& operator[](const Word& word);
    // Sending: appends the arguments, composes and sends, returns the converted reply
    // (an empty reply when a callback was given).
    Reply operator()(const std::vector<Word>& args = {}, const SendOptions& options = {});
    Reply operator()(const SendOptions& options) { return (*this)({}, options); }

    // One raw exchange; nullopt when the handle has no connection.
    std::optional<QString> command(const QString& cmd, bool returns = false,
                                   std::optional<double> sleep_time = 0.001);
    void close();

    SerialNumber serial();                            // sends "serial"
    SerialNumber serial(const SerialFields& fields);  // programs via "eeprom set", reads back

    DeviceDuplicate dup();
    QString toString() const;  // "<Device connection={connection}/>"

    // Test seam: every pause of the handle goes through this function (seconds).
    void set_sleeper(std::function<void(double)> sleeper);

    // Opening shortcuts.
    static Device USB(const QString& com = {}, double serial_timeout = 0.1,
                      double write_timeout = 0.1);
    static Device fromUSB(const QString& com = {}) { return USB(com); }
    static Device openUSB(const QString& com = {}) { return USB(com); }
    static Device COM(int number, double serial_timeout = 0.1, double write_timeout = 0.1);
    static Device fromCOM(int number) { return COM(number); }
    static Device openCOM(int number) { return COM(number); }
    static Device Network(const QString& ip);
    static Device fromNetwork(const QString& ip) { return Network(ip); }
    static Device openNetwork(const QString& ip) { return Network(ip); }
    static Device first();
    // broadcast_address empty: broadcastTarget().
    static std::vector<Device> discover(const QString& broadcast_address = {},
                                        double timeout = 0.1);

    // The reply formats ("strip", "array", "matrix", "number", "none", "auto").
    static const Formatter* formatters() { return varnalis::formatters(); }
    static int formatter_count() { return varnalis::formatterCount(); }

  private:
    struct State;
    std::unique_ptr<State> d;
    friend class DeviceDuplicate;
};

// Made by Device::dup(); refers to its handle, which must outlive it (and not be moved).
class DeviceDuplicate {
  public:
    DeviceDuplicate& operator[](const Word& word);
    Reply operator()(const std::vector<Word>& args = {}, const SendOptions& options = {});
    Reply operator()(const SendOptions& options) { return (*this)({}, options); }

    Device& device() const { return *device_; }
    const QVector<Word>& command_base() const { return command_base_; }
    const QVector<Word>& current_selection() const { return current_selection_; }

  private:
    friend class Device;
    DeviceDuplicate(Device* device, QVector<Word> base)
        : device_(device), command_base_(std::move(base)) {}
    Device* device_;
    QVector<Word> command_base_;
    QVector<Word> current_selection_;
};

// Address kind, used by everything that opens a unit by address: an address containing "COM"
// is a serial port, and so is an absolute device path ("/dev/...") on Linux and macOS; anything
// else is a network unit on TCP port 8888.
bool isSerialAddress(const QString& address);
// The discovery target: LUMIVAR_BROADCAST_ADDRESS when set, else the limited broadcast address
// (the default, 255.255.255.255). Tests and demos set the variable to 127.255.255.255.
QString broadcastTarget();
// Opens a handle on the address by that rule.
std::unique_ptr<Device> openAddress(const QString& address);

}  // namespace varnalis
