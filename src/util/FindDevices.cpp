#include "util/FindDevices.h"

#include "util/Smartboardv2.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"
#include "varnalis/serial_utils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTextCodec>
#include <QThreadPool>
#include <QUdpSocket>
#include <QVector>
#include <QtConcurrent>

#include <optional>

namespace FindDevices {

namespace {
Q_LOGGING_CATEGORY(lcSearch, "FindDevices")

using Label = std::optional<QString>;

constexpr int probeTimeoutMs = 100;
constexpr int unitTcpPort = 8888;
constexpr quint16 discoveryPort = 8889;
// The search reads this value of the serial number's year field as a board type never listed.
constexpr qint64 excludedYear = 67;
const QString productId = QStringLiteral("Q-310");

QString labelOf(const varnalis::SerialNumber& s) {
    return QStringLiteral("Q") + QString::number(s.board_number);
}

// A strict decode: a byte sequence that is not complete UTF-8 is a failed probe.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return std::nullopt;
    return text;
}

Label querySerialCandidate(const Seams& seams, const QString& port) {
    if (!seams.probe(port)) return std::nullopt;
    try {
        std::unique_ptr<varnalis::Device> unit = seams.open(port, 0);
        const varnalis::SerialNumber forLabel = unit->serial();
        const varnalis::SerialNumber forYear = unit->serial();
        if (forYear.year == excludedYear) return std::nullopt;
        return labelOf(forLabel);
    } catch (const std::exception& e) {
        qCInfo(lcSearch).noquote()
            << "Skipping" << port << "- its serial number could not be read:" << e.what();
    }
    return std::nullopt;
}

Label queryNetworkCandidate(const Seams& seams, const QString& address) {
    try {
        std::unique_ptr<varnalis::Device> unit = seams.open(address, unitTcpPort);
        const varnalis::SerialNumber forLabel = unit->serial();
        const varnalis::SerialNumber forYear = unit->serial();
        const varnalis::Reply product = (*unit)(std::vector<varnalis::Word>{"product", "id"});
        if (product.kind() != varnalis::Reply::Kind::Text || product.text() != productId)
            return std::nullopt;
        if (forYear.year == excludedYear) return std::nullopt;
        return labelOf(forLabel);
    } catch (const std::exception& e) {
        qCInfo(lcSearch).noquote()
            << "Skipping" << address << "- it could not be queried:" << e.what();
    }
    return std::nullopt;
}

}  // namespace

bool probeSerialPort(const QString& name) {
    QSerialPort port;
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) return false;
    // Whatever the port held from before is no answer to this probe.
    port.clear(QSerialPort::Input);

    const QByteArray command("product id");
    bool ok = port.write(command) == command.size();
    QDeadlineTimer writeDeadline(probeTimeoutMs);
    while (ok && port.bytesToWrite() > 0)
        if (!port.waitForBytesWritten(int(qMax<qint64>(writeDeadline.remainingTime(), 0))))
            ok = false;

    QByteArray answer;
    QDeadlineTimer readDeadline(probeTimeoutMs);
    while (ok && answer.size() < 5) {
        if (port.bytesAvailable() == 0 &&
            !port.waitForReadyRead(int(qMax<qint64>(readDeadline.remainingTime(), 0))))
            break;
        answer += port.read(5 - answer.size());
    }
    port.close();
    if (!ok) return false;
    const std::optional<QString> text = decodeUtf8(answer);
    return text && *text == productId;
}

bool collectBroadcastAnswers(const std::function<void(const QString&)>& answer, double timeout) {
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    const quint16 localPort = quint16(QRandomGenerator::global()->bounded(6000, 50000));
    if (!socket.bind(QHostAddress::AnyIPv4, localPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        qCWarning(lcSearch).noquote()
            << "No network search: cannot bind a UDP socket:" << socket.errorString();
        return false;
    }
    const QHostAddress target(varnalis::broadcastTarget());
    if (socket.writeDatagram(QByteArray("varn"), target, discoveryPort) != 4) {
        qCWarning(lcSearch).noquote() << "No network search: the broadcast to" << target.toString()
                                      << "failed:" << socket.errorString();
        return false;
    }
    // The window restarts with each answer and closes at the first silence of `timeout`.
    const qint64 windowMs = qint64(timeout * 1000.0);
    QElapsedTimer sinceLast;
    sinceLast.start();
    for (;;) {
        const qint64 left = windowMs - sinceLast.elapsed();
        if (left <= 0) break;
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(left))) break;
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            char head[4];
            if (socket.readDatagram(head, sizeof head, &sender) < 0) continue;
            bool isV4 = false;
            const quint32 v4 = sender.toIPv4Address(&isV4);
            answer(isV4 ? QHostAddress(v4).toString() : sender.toString());
            sinceLast.restart();
        }
    }
    return true;
}

Seams realSeams() {
    Seams s;
    s.list_ports = [] { return varnalis::serial_ports(); };
    s.probe = probeSerialPort;
    s.broadcast = [](const std::function<void(const QString&)>& answer) {
        return collectBroadcastAnswers(answer);
    };
    s.open = [](const QString& address, int port) {
        return std::make_unique<varnalis::Device>(address, port);
    };
    return s;
}

DeviceDict findDevices() {
    return findDevices(realSeams());
}

DeviceDict findDevices(const Seams& seams) {
    // Every candidate gets a thread of its own: a silent serial port costs its full probe
    // time-out and a network unit three TCP exchanges, and these waits overlap freely.
    QThreadPool pool;
    pool.setMaxThreadCount(256);

    struct SerialResult {
        QString port;
        Label label;
    };
    QFuture<QVector<SerialResult>> serialHalf = QtConcurrent::run(&pool, [&seams, &pool] {
        QStringList ports;
        try {
            ports = seams.list_ports();
        } catch (const std::exception& e) {
            qCWarning(lcSearch).noquote()
                << "No serial search: listing the ports failed:" << e.what();
        }
        QVector<QFuture<Label>> probes;
        for (const QString& port : ports)
            probes << QtConcurrent::run(
                &pool, [&seams, port] { return querySerialCandidate(seams, port); });
        QVector<SerialResult> results;
        for (int i = 0; i < ports.size(); ++i) results.append({ports[i], probes[i].result()});
        return results;
    });

    // Each answer is queried as soon as it comes in; a unit that answers twice is queried twice,
    // one query after the other, so it never has to serve two connections from us at once.
    struct Answer {
        QString address;
        QFuture<Label> label;
    };
    QVector<Answer> answers;
    QHash<QString, QFuture<Label>> latestQuery;
    try {
        seams.broadcast([&](const QString& address) {
            QFuture<Label> before = latestQuery.value(address);
            QFuture<Label> query = QtConcurrent::run(&pool, [&seams, address, before]() mutable {
                before.waitForFinished();
                return queryNetworkCandidate(seams, address);
            });
            latestQuery.insert(address, query);
            answers.append({address, query});
        });
    } catch (const std::exception& e) {
        qCWarning(lcSearch).noquote() << "The network search failed:" << e.what();
    }

    DeviceDict found;
    for (const SerialResult& r : serialHalf.result())
        if (r.label) found.insert(r.port, *r.label);
    for (Answer& a : answers) {
        const Label label = a.label.result();
        if (label) found.insert(a.address, *label);
    }
    return found;
}

int getSmartRiserID(const QString& address) {
    const bool serial = address.contains(QLatin1String("COM"), Qt::CaseInsensitive) ||
                        varnalis::isSerialAddress(address);
    varnalis::Device unit(address, serial ? 0 : unitTcpPort);
    return Smartboardv2::getRiserType(unit);
}

}  // namespace FindDevices
