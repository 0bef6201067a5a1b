/*
 * Implements the Device handle. Its state sits behind a pointer, so moves are cheap and the old
 * state closes its links when freed. Words collected by operator[] are joined with spaces and sent
 * by operator() through the first connection, under a mutex that keeps exchanges from overlapping.
 * A formatter then converts the reply. A send with a callback runs on a background thread;
 * finished threads are reaped on later sends and all are joined when the state is destroyed,
 * before its connections close. Static shortcuts open units by port, number or network address,
 * and wait or search until one appears.
 */
#include "varnalis/Device.h"

#include "varnalis/AddressKind.h"
#include "varnalis/Discovery.h"
#include "varnalis/Errors.h"
#include "varnalis/Logging.h"
#include "varnalis/SerialConnection.h"
#include "varnalis/SocketConnection.h"
#include "varnalis/serial_utils.h"

#include <QDate>
#include <QRegularExpression>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace varnalis {

// ---- Device --------------------------------------------------------------------------------

namespace {
// Programming the serial number: bytes from the top address downwards.
constexpr int kSerialBytes = 6;
// Byte i of the serial number goes to address 16383 - i, so the least significant byte sits at the
// top address.
constexpr int kSerialTopAddress = 16383;

// Sets the flag for its own lifetime, so the flag clears even when the exchange throws.
class InProgressMark {
  public:
    explicit InProgressMark(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~InProgressMark() { flag_ = false; }

  private:
    std::atomic<bool>& flag_;
};
}  // namespace

struct Device::State {
    std::vector<std::shared_ptr<Connection>> connections;  // guarded by connectionsMutex
    mutable std::mutex connectionsMutex;
    // The command being composed. Not shared: one thread composes and sends at a time.
    QVector<Word> current_selection;
    // True for the whole exchange, including the pause before the write.
    std::atomic<bool> in_progress{false};
    // Held for the length of each exchange, so exchanges on one handle never overlap.
    std::mutex exchange;
    std::shared_ptr<Clock> clock = Clock::real();  // set before use from other threads

    struct Background {
        std::thread thread;
        // Shared between the thread and its list entry, so the reaper can tell a finished thread
        // apart without joining it.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex backgroundMutex;
    std::list<Background> background;  // guarded by backgroundMutex
    // Set when the handle goes away; from then on no background send may start, so that a
    // callback that sends again (polling) cannot outlive the handle.
    bool closing = false;  // guarded by backgroundMutex

    // The wait flag passed to read is the returns flag. With no connection the result is nothing
    // rather than an exception.
    std::optional<QString> command(const QString& cmd, bool returns,
                                   std::optional<double> sleep_time) {
        std::lock_guard<std::mutex> lock(exchange);
        InProgressMark mark(in_progress);
        if (sleep_time) clock->sleep(*sleep_time);
        // Only the first connection is used for exchanges; later ones are kept and closed with it.
        const std::shared_ptr<Connection> first = firstConnection();
        if (!first) {
            qCCritical(lcVarnalis).noquote()
                << QStringLiteral(
                       "Can't send command '%1'                because there are no "
                       "open connections'")
                       .arg(cmd);
            qCCritical(lcVarnalis).noquote()
                << QStringLiteral(
                       "Can't send command '%1'            because there are no open "
                       "connections")
                       .arg(cmd);
            return std::nullopt;
        }
        first->write(cmd.toUtf8());
        return first->read(returns);
    }

    std::shared_ptr<Connection> firstConnection() const {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        return connections.empty() ? nullptr : connections.front();
    }

    // Entries are moved out under the lock but joined after it is released, because a running
    // callback may send again and take backgroundMutex itself.
    void reapBackground(bool all) {
        std::list<Background> finished;
        {
            std::lock_guard<std::mutex> lock(backgroundMutex);
            for (auto it = background.begin(); it != background.end();) {
                if (all || it->done->load()) {
                    finished.splice(finished.end(), background, it++);
                } else {
                    ++it;
                }
            }
        }
        for (Background& b : finished) {
            // A thread cannot join itself (std::thread::join would throw), so the thread that is
            // running this code is detached instead.
            if (b.thread.get_id() == std::this_thread::get_id())
                b.thread.detach();  // a callback that dropped its own handle
            else if (b.thread.joinable())
                b.thread.join();
        }
    }

    // Waits for an exchange under way, so a port is never closed in the middle of one.
    void closeAll() {
        // Taking the exchange lock first makes close wait for an exchange already under way.
        std::lock_guard<std::mutex> lock(exchange);
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard<std::mutex> guard(connectionsMutex);
            // The copy lets the close calls run without holding connectionsMutex.
            all = connections;
        }
        for (const auto& c : all) c->close();
    }

    // The order matters: closing first stops new background sends, then every thread is reaped,
    // then the links close. A destructor must not throw, so failures are only logged.
    ~State() {
        try {
            {
                std::lock_guard<std::mutex> lock(backgroundMutex);
                closing = true;
            }
            reapBackground(true);
            closeAll();
        } catch (const std::exception& e) {
            qCWarning(lcVarnalis) << "closing a connection failed:" << e.what();
        } catch (...) {
            qCWarning(lcVarnalis) << "closing a connection failed";
        }
    }
};

Device::Device() : d(std::make_unique<State>()) {
    initLogging();
}

Device::Device(const QString& addr, int port, double serial_timeout, double write_timeout)
    : Device() {
    // A nonzero port opens a socket. Port 0 with an empty address leaves the handle with no
    // connection, and its commands then return nothing.
    if (port != 0)
        add_connection(std::make_shared<SocketConnection>(addr, port));
    else if (!addr.isEmpty())
        add_connection(std::make_shared<SerialConnection>(addr, serial_timeout, write_timeout));
}

Device::~Device() = default;

Device::Device(Device&& other) noexcept : d(std::move(other.d)) {
    // The moved-from handle gets a fresh, empty state, so it stays usable and its destructor has
    // something to free.
    other.d = std::make_unique<State>();
}

Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        d = std::move(other.d);  // the old state closes its connections as it goes
        other.d = std::make_unique<State>();
    }
    return *this;
}

// Unlike command, this throws when the handle has no connection.
Connection& Device::connection() const {
    const std::shared_ptr<Connection> first = d->firstConnection();
    if (!first) throw Error(QStringLiteral("The device has no connection"));
    return *first;
}

// Returns a copy taken under the lock.
std::vector<std::shared_ptr<Connection>> Device::connections() const {
    std::lock_guard<std::mutex> lock(d->connectionsMutex);
    return d->connections;
}

void Device::add_connection(std::shared_ptr<Connection> connection) {
    if (!connection) throw Error(QStringLiteral("add_connection: no connection given"));
    std::lock_guard<std::mutex> lock(d->connectionsMutex);
    d->connections.push_back(std::move(connection));
}

QVector<Word> Device::current_selection() const {
    return d->current_selection;
}

bool Device::in_progress() const {
    return d->in_progress.load();
}

// Calls chain, so several words build up one command before it is sent.
Device& Device::operator[](const Word& word) {
    d->current_selection.append(word);
    return *this;
}

Reply Device::operator()(const std::vector<Word>& args, const SendOptions& options) {
    for (const Word& w : args) d->current_selection.append(w);
    // A reply is awaited when one is asked for or when a callback will receive it.
    const bool awaited = options.response || bool(options.callback);

    QStringList words;
    for (const Word& w : d->current_selection) words << w.toText();
    // Cleared before sending, so the next command starts from nothing even if this send throws.
    d->current_selection.clear();
    const QString cmd = words.join(QLatin1Char(' '));

    const Formatter* formatter = nullptr;  // none: the raw text
    if (awaited) {
        // "auto" is the default formatter; an explicit empty name means the raw text.
        const QString name = options.format.value_or(QStringLiteral("auto"));
        if (!name.isEmpty()) {
            formatter = findFormatter(name);
            // A formatter that cannot be found falls back to the raw text, with a warning.
            if (!formatter) qCWarning(lcVarnalis) << "Formatter not found";
        }
    }
    auto convert = [formatter](const std::optional<QString>& raw) -> Reply {
        // No reply (no connection) converts to an empty Reply.
        if (!raw) return {};
        return formatter ? formatter->convert(*raw) : Reply::fromText(*raw);
    };

    if (options.callback) {
        // The thread uses the raw State pointer. State's destructor reaps every background thread
        // before the state is freed.
        State* state = d.get();
        auto done = std::make_shared<std::atomic<bool>>(false);
        ReplyCallback callback = options.callback;
        // Finished threads are reaped first, so the list does not grow with each send.
        state->reapBackground(false);
        std::lock_guard<std::mutex> lock(state->backgroundMutex);
        // closing is checked under the same lock the destructor uses to set it, so no thread can
        // be added after the final reap.
        if (state->closing)
            throw Error(QStringLiteral("Can't send '%1': the device is being closed").arg(cmd));
        state->background.push_back(
            {std::thread([state, cmd, convert, callback, done] {
                 // Nothing may escape a thread function: that would end the whole program.
                 try {
                     // Background sends always await a reply and pause 1 ms, whatever response and
                     // sleep_time say.
                     callback(convert(state->command(cmd, true, 0.001)));
                 } catch (const std::exception& e) {
                     qCCritical(lcVarnalis).noquote()
                         << QStringLiteral("Background send '%1' failed: %2")
                                .arg(cmd, QString::fromUtf8(e.what()));
                 } catch (...) {
                     qCCritical(lcVarnalis).noquote()
                         << QStringLiteral("Background send '%1' failed").arg(cmd);
                 }
                 *done = true;
             }),
             done});
        // The caller gets an empty Reply at once; the real one goes to the callback.
        return {};
    }
    return convert(d->command(cmd, awaited, options.sleep_time));
}

std::optional<QString> Device::command(const QString& cmd, bool returns,
                                       std::optional<double> sleep_time) {
    return d->command(cmd, returns, sleep_time);
}

void Device::close() {
    d->closeAll();
}

SerialNumber Device::serial() {
    // The empty format name asks for the raw reply text.
    const Reply reply = (*this)[QStringLiteral("serial")](SendOptions::withFormat(QString()));
    if (reply.isEmpty()) throw ReplyFormatError(QStringLiteral("No serial number: no reply"));
    const QString text = reply.text();
    // The whole reply must be hex digits, with white space allowed only at the end; for example
    // "1A2B\r\n" reads as 0x1A2B.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9A-Fa-f]+\\s*\\z"));
    bool ok = false;
    // A match whose value does not fit 64 bits leaves ok false, and so does no match, so both end
    // in the error below.
    const quint64 value =
        hex.match(text).hasMatch() ? text.trimmed().toULongLong(&ok, 16) : quint64(0);
    if (!ok) throw ReplyFormatError(QStringLiteral("Invalid serial number reply '%1'").arg(text));
    return SerialNumber::fromValue(value);
}

SerialNumber Device::serial(const SerialFields& fields) {
    // Fields left unset are filled from today's date before the value is built.
    const quint64 value = fields.withDefaults(QDate::currentDate()).value();
    for (int i = 0; i < kSerialBytes; ++i) {
        // For a value of 0x0102, i=0 writes 0x02 to address 16383, i=1 writes 0x01 to 16382, and
        // the other four addresses get 0.
        const int byte = int((value >> (8 * i)) & 0xff);
        (*this)[QStringLiteral("eeprom")][QStringLiteral("set")](
            {Word(kSerialTopAddress - i), Word(byte)}, SendOptions::noReply());
        // A 100 ms pause on the handle's clock separates the writes.
        d->clock->sleep(0.1);
    }
    // The result is read back from the unit, not derived from the fields.
    return serial();
}

void Device::replace_selection(QVector<Word> words) {
    d->current_selection = std::move(words);
}

// The composed words become the duplicate's base and are cleared here, so this handle starts its
// next command empty.
DeviceDuplicate Device::dup() {
    QVector<Word> base = d->current_selection;
    d->current_selection.clear();
    return DeviceDuplicate(this, std::move(base));
}

QString Device::toString() const {
    const std::shared_ptr<Connection> first = d->firstConnection();
    const QString c = first ? first->toString() : QStringLiteral("None");
    return QStringLiteral("<Device connection=%1/>").arg(c);
}

// Passing no clock restores the real one.
void Device::set_clock(std::shared_ptr<Clock> clock) {
    d->clock = Clock::orReal(std::move(clock));
}

Clock& Device::clock() const {
    return *d->clock;
}

// ---- Opening shortcuts ---------------------------------------------------------------------

namespace {
// Pause between tries of the shortcuts that wait for a unit to appear.
constexpr double kRetryPause = 0.25;
}  // namespace

// With an empty port name, this polls every 0.25 s on the real clock, not the handle's, until a
// port appears; it has no timeout.
Device Device::USB(const QString& com, double serial_timeout, double write_timeout) {
    QString port = com;
    while (port.isEmpty()) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            port = ports.first();
        else
            Clock::real()->sleep(kRetryPause);
    }
    return Device(port, 0, serial_timeout, write_timeout);
}

Device Device::COM(int number, double serial_timeout, double write_timeout) {
    // For example, 3 becomes "COM3".
    return USB(QStringLiteral("COM%1").arg(number), serial_timeout, write_timeout);
}

Device Device::Network(const QString& ip) {
    return Device(ip, kUnitTcpPort);
}

// Serial ports take precedence over network units. It retries on the real clock until either kind
// turns up.
Device Device::first() {
    for (;;) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty()) return USB(ports.first());
        std::vector<Device> found = discover();
        if (!found.empty()) return std::move(found.front());
        Clock::real()->sleep(kRetryPause);
    }
}

// Returns every unit that answered within the timeout, in order of answer, each already connected
// on the unit's TCP port.
std::vector<Device> Device::discover(const QString& broadcast_address, double timeout) {
    std::vector<Device> found;
    // Each answer is connected at once, inside the listening window, as the protocol has it.
    discoverAddresses(broadcast_address, timeout, [&found](const QString& address) {
        found.emplace_back(address, kUnitTcpPort);
    });
    return found;
}

}  // namespace varnalis
