#include "varnalis/Device.h"

#include "varnalis/Errors.h"
#include "varnalis/Logging.h"
#include "varnalis/NumberText.h"
#include "varnalis/SerialConnection.h"
#include "varnalis/SocketConnection.h"
#include "varnalis/serial_utils.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

namespace varnalis {

// ---- Word ----------------------------------------------------------------------------------

QString Word::toText() const {
    struct Visitor {
        QString operator()(const QString& s) const { return s; }
        QString operator()(qint64 v) const { return formatInteger(v); }
        QString operator()(double v) const { return formatReal(v); }
        QString operator()(bool v) const { return formatBool(v); }
    };
    return std::visit(Visitor{}, value_);
}

// ---- SerialNumber --------------------------------------------------------------------------

namespace {
struct SerialField {
    const char* name;
    qint64 SerialNumber::*member;
    int shift;
    int width;
};
// The serial number's fields from bit 0 upwards.
const SerialField serialFields[] = {
    {"board_number", &SerialNumber::board_number, 0, 16},
    {"week", &SerialNumber::week, 16, 6},
    {"year", &SerialNumber::year, 22, 8},
    {"model", &SerialNumber::model, 30, 8},
    {"product", &SerialNumber::product, 38, 10},
};
constexpr int kSerialBytes = 6;
constexpr int kSerialTopAddress = 16383;
}  // namespace

QMap<QString, qint64> SerialNumber::toMap() const {
    QMap<QString, qint64> map;
    for (const SerialField& f : serialFields) map.insert(QLatin1String(f.name), this->*f.member);
    return map;
}

QString SerialNumber::toJson() const {
    QStringList parts;
    for (const SerialField& f : serialFields)
        parts << QStringLiteral("\"%1\": %2").arg(QLatin1String(f.name)).arg(this->*f.member);
    return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
}

quint64 SerialNumber::value() const {
    quint64 v = 0;
    for (const SerialField& f : serialFields) {
        const quint64 mask = (quint64(1) << f.width) - 1;
        v |= (quint64(this->*f.member) & mask) << f.shift;
    }
    return v;
}

SerialNumber SerialNumber::fromValue(quint64 value) {
    SerialNumber s;
    for (const SerialField& f : serialFields) {
        const quint64 mask = (quint64(1) << f.width) - 1;
        s.*f.member = qint64((value >> f.shift) & mask);
    }
    return s;
}

// ---- Device --------------------------------------------------------------------------------

namespace {
void defaultSleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class InProgressMark {
  public:
    explicit InProgressMark(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~InProgressMark() { flag_ = false; }

  private:
    std::atomic<bool>& flag_;
};

// Week of the year with weeks starting on Monday; the days before the first Monday are week 0.
int mondayWeek(const QDate& date) {
    const int yday = date.dayOfYear() - 1;
    const int weekdayFromMonday = date.dayOfWeek() - 1;
    return (yday + 7 - weekdayFromMonday) / 7;
}
}  // namespace

struct Device::State {
    std::vector<std::shared_ptr<Connection>> connections;  // guarded by connectionsMutex
    mutable std::mutex connectionsMutex;
    // The command being composed. Not shared: one thread composes and sends at a time.
    QVector<Word> current_selection;
    std::atomic<bool> in_progress{false};
    // Held for the length of each exchange, so exchanges on one handle never overlap.
    std::mutex exchange;
    std::function<void(double)> sleeper = defaultSleep;  // set before use from other threads

    struct Background {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex backgroundMutex;
    std::list<Background> background;  // guarded by backgroundMutex
    // Set when the handle goes away; from then on no background send may start, so that a
    // callback that sends again (polling) cannot outlive the handle.
    bool closing = false;  // guarded by backgroundMutex

    std::optional<QString> command(const QString& cmd, bool returns,
                                   std::optional<double> sleep_time) {
        std::lock_guard<std::mutex> lock(exchange);
        InProgressMark mark(in_progress);
        if (sleep_time) sleeper(*sleep_time);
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
            if (b.thread.get_id() == std::this_thread::get_id())
                b.thread.detach();  // a callback that dropped its own handle
            else if (b.thread.joinable())
                b.thread.join();
        }
    }

    // Waits for an exchange under way, so a port is never closed in the middle of one.
    void closeAll() {
        std::lock_guard<std::mutex> lock(exchange);
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard<std::mutex> guard(connectionsMutex);
            all = connections;
        }
        for (const auto& c : all) c->close();
    }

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
    if (port != 0)
        add_connection(std::make_shared<SocketConnection>(addr, port));
    else if (!addr.isEmpty())
        add_connection(std::make_shared<SerialConnection>(addr, serial_timeout, write_timeout));
}

Device::~Device() = default;

Device::Device(Device&& other) noexcept : d(std::move(other.d)) {
    other.d = std::make_unique<State>();
}

Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        d = std::move(other.d);  // the old state closes its connections as it goes
        other.d = std::make_unique<State>();
    }
    return *this;
}

Connection& Device::connection() const {
    const std::shared_ptr<Connection> first = d->firstConnection();
    if (!first) throw Error(QStringLiteral("The device has no connection"));
    return *first;
}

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

Device& Device::operator[](const Word& word) {
    d->current_selection.append(word);
    return *this;
}

Reply Device::operator()(const std::vector<Word>& args, const SendOptions& options) {
    for (const Word& w : args) d->current_selection.append(w);
    const bool awaited = options.response || bool(options.callback);

    QStringList words;
    for (const Word& w : d->current_selection) words << w.toText();
    d->current_selection.clear();
    const QString cmd = words.join(QLatin1Char(' '));

    const Formatter* formatter = nullptr;  // none: the raw text
    if (awaited) {
        const QString name = options.format.value_or(QStringLiteral("auto"));
        if (!name.isEmpty()) {
            formatter = findFormatter(name);
            if (!formatter) qCWarning(lcVarnalis) << "Formatter not found";
        }
    }
    auto convert = [formatter](const std::optional<QString>& raw) -> Reply {
        if (!raw) return {};
        return formatter ? formatter->convert(*raw) : Reply::fromText(*raw);
    };

    if (options.callback) {
        State* state = d.get();
        auto done = std::make_shared<std::atomic<bool>>(false);
        ReplyCallback callback = options.callback;
        state->reapBackground(false);
        std::lock_guard<std::mutex> lock(state->backgroundMutex);
        if (state->closing)
            throw Error(QStringLiteral("Can't send '%1': the device is being closed").arg(cmd));
        state->background.push_back(
            {std::thread([state, cmd, convert, callback, done] {
                 // Nothing may escape a thread function: that would end the whole program.
                 try {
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
    const Reply reply = (*this)[QStringLiteral("serial")](SendOptions::withFormat(QString()));
    if (reply.isEmpty()) throw ReplyFormatError(QStringLiteral("No serial number: no reply"));
    const QString text = reply.text();
    static const QRegularExpression hex(QStringLiteral("\\A[0-9A-Fa-f]+\\s*\\z"));
    bool ok = false;
    const quint64 value =
        hex.match(text).hasMatch() ? text.trimmed().toULongLong(&ok, 16) : quint64(0);
    if (!ok) throw ReplyFormatError(QStringLiteral("Invalid serial number reply '%1'").arg(text));
    return SerialNumber::fromValue(value);
}

SerialNumber Device::serial(const SerialFields& fields) {
    const QDate today = QDate::currentDate();
    SerialNumber s;
    s.board_number = fields.board_number.value_or(0);
    s.week = fields.week.value_or(mondayWeek(today));
    s.year = fields.year.value_or(today.year() - 2000);
    s.model = fields.model.value_or(0);
    s.product = fields.product.value_or(0);
    const quint64 value = s.value();
    for (int i = 0; i < kSerialBytes; ++i) {
        const int byte = int((value >> (8 * i)) & 0xff);
        (*this)[QStringLiteral("eeprom")][QStringLiteral("set")](
            {Word(kSerialTopAddress - i), Word(byte)}, SendOptions::noReply());
        d->sleeper(0.1);
    }
    return serial();
}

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

void Device::set_sleeper(std::function<void(double)> sleeper) {
    d->sleeper = sleeper ? std::move(sleeper) : defaultSleep;
}

// ---- Opening shortcuts ---------------------------------------------------------------------

namespace {
// Pause between tries of the shortcuts that wait for a unit to appear.
constexpr double kRetryPause = 0.25;
}  // namespace

Device Device::USB(const QString& com, double serial_timeout, double write_timeout) {
    QString port = com;
    while (port.isEmpty()) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            port = ports.first();
        else
            defaultSleep(kRetryPause);
    }
    return Device(port, 0, serial_timeout, write_timeout);
}

Device Device::COM(int number, double serial_timeout, double write_timeout) {
    return USB(QStringLiteral("COM%1").arg(number), serial_timeout, write_timeout);
}

Device Device::Network(const QString& ip) {
    return Device(ip, 8888);
}

Device Device::first() {
    for (;;) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty()) return USB(ports.first());
        std::vector<Device> found = discover();
        if (!found.empty()) return std::move(found.front());
        defaultSleep(kRetryPause);
    }
}

std::vector<Device> Device::discover(const QString& broadcast_address, double timeout) {
    initLogging();
    const QString target = broadcast_address.isEmpty() ? broadcastTarget() : broadcast_address;
    const QHostAddress targetAddress(target);
    if (targetAddress.isNull())
        throw NetworkError(QStringLiteral("Invalid broadcast address '%1'").arg(target));

    QUdpSocket socket;  // closed when it goes, whatever ends the search
    socket.setProxy(QNetworkProxy::NoProxy);
    const quint16 localPort = quint16(QRandomGenerator::global()->bounded(6000, 50000));
    if (!socket.bind(QHostAddress::AnyIPv4, localPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        throw NetworkError(QStringLiteral("Could not bind UDP port %1: %2")
                               .arg(localPort)
                               .arg(socket.errorString()));
    if (socket.writeDatagram(QByteArrayLiteral("varn"), targetAddress, 8889) != 4)
        throw NetworkError(QStringLiteral("Could not send the discovery datagram to %1: %2")
                               .arg(target, socket.errorString()));

    // A negative window would make the wait below unbounded.
    const qint64 windowMs = std::max<qint64>(0, qint64(timeout * 1000));
    std::vector<Device> found;
    QElapsedTimer start;
    start.start();
    for (;;) {
        if (start.elapsed() > windowMs) break;
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(windowMs))) break;
        if (!socket.hasPendingDatagrams()) continue;
        QHostAddress sender;
        char head[4];
        socket.readDatagram(head, sizeof head, &sender);
        start.restart();
        bool isV4 = false;
        const quint32 v4 = sender.toIPv4Address(&isV4);
        const QString address = isV4 ? QHostAddress(v4).toString() : sender.toString();
        qCDebug(lcVarnalis) << "discovery answer from" << address;
        found.emplace_back(address, 8888);
    }
    socket.close();
    return found;
}

// ---- DeviceDuplicate -----------------------------------------------------------------------

DeviceDuplicate& DeviceDuplicate::operator[](const Word& word) {
    current_selection_.append(word);
    return *this;
}

Reply DeviceDuplicate::operator()(const std::vector<Word>& args, const SendOptions& options) {
    QStringList words;
    for (const Word& w : command_base_) words << w.toText();
    for (const Word& w : current_selection_) words << w.toText();
    current_selection_.clear();
    device_->d->current_selection.clear();
    const QString joined = words.join(QLatin1Char(' '));
    if (!joined.isEmpty()) device_->d->current_selection.append(Word(joined));
    return (*device_)(args, options);
}

// ---- Address kind --------------------------------------------------------------------------

QString broadcastTarget() {
    const QString configured = qEnvironmentVariable("LUMIVAR_BROADCAST_ADDRESS").trimmed();
    return configured.isEmpty() ? QStringLiteral("255.255.255.255") /* default */ : configured;
}

bool isSerialAddress(const QString& address) {
    if (address.contains(QLatin1String("COM"))) return true;
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    if (address.startsWith(QLatin1String("/dev/"))) return true;
#endif
    return false;
}

std::unique_ptr<Device> openAddress(const QString& address) {
    if (isSerialAddress(address)) return std::make_unique<Device>(address, 0);
    return std::make_unique<Device>(address, 8888);
}

}  // namespace varnalis
