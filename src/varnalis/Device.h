#pragma once

#include "varnalis/Clock.h"
#include "varnalis/Connection.h"
#include "varnalis/DeviceDuplicate.h"
#include "varnalis/Formatters.h"
#include "varnalis/Reply.h"
#include "varnalis/SendOptions.h"
#include "varnalis/SerialNumber.h"
#include "varnalis/Word.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

namespace varnalis {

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

    // Every pause of the handle, and of the board drivers working on it, is taken on this
    // clock (the real one unless set; set it before the handle is shared between threads).
    void set_clock(std::shared_ptr<Clock> clock);
    Clock& clock() const;

    // Opening shortcuts.
    static Device USB(const QString& com = {}, double serial_timeout = 0.1,
                      double write_timeout = 0.1);
    static Device COM(int number, double serial_timeout = 0.1, double write_timeout = 0.1);
    static Device Network(const QString& ip);
    static Device first();
    // One handle per discovery answer, each on TCP 8888 of the answer's sender, opened as the
    // answer comes in (see discoverAddresses). broadcast_address empty: broadcastTarget().
    static std::vector<Device> discover(const QString& broadcast_address = {},
                                        double timeout = 0.1);

    // The reply formats ("strip", "array", "matrix", "number", "none", "auto").
    static const Formatter* formatters() { return varnalis::formatters(); }
    static int formatter_count() { return varnalis::formatterCount(); }

  private:
    friend class DeviceDuplicate;
    // The duplicate hands its composed prefix over as the selection to send.
    void replace_selection(QVector<Word> words);

    struct State;
    std::unique_ptr<State> d;
};

}  // namespace varnalis
