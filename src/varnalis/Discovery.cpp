/*
 * Finds units on the network with one UDP broadcast and reports the sender of each reply.
 * broadcastTarget picks the destination. discoverAddresses sends the datagram from a freshly bound
 * local socket, then listens until either a quiet window passes with no answer or the overall
 * limit since sending runs out.
 */
#include "varnalis/Discovery.h"

#include "varnalis/Connection.h"
#include "varnalis/Errors.h"
#include "varnalis/Limits.h"
#include "varnalis/Logging.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <algorithm>

namespace varnalis {

namespace {
constexpr quint16 kDiscoveryPort = 8889;
const QByteArray kDiscoveryDatagram = QByteArrayLiteral("varn");
}  // namespace

QString broadcastTarget() {
    const QString configured = qEnvironmentVariable("LUMIVAR_BROADCAST_ADDRESS").trimmed();
    return configured.isEmpty() ? QStringLiteral("255.255.255.255") /* default */ : configured;
}

void discoverAddresses(const QString& broadcast_address, double timeout,
                       const std::function<void(const QString&)>& answer) {
    initLogging();
    const QString target = broadcast_address.isEmpty() ? broadcastTarget() : broadcast_address;
    const QHostAddress targetAddress(target);
    if (targetAddress.isNull())
        throw NetworkError(QStringLiteral("Invalid broadcast address '%1'").arg(target));

    QUdpSocket socket;  // closed when it goes, whatever ends the listening
    socket.setProxy(QNetworkProxy::NoProxy);
    // QRandomGenerator::bounded excludes its upper bound, so the local port lies in 6000..49999;
    // ShareAddress lets other sockets bind the same port.
    const quint16 localPort = quint16(QRandomGenerator::global()->bounded(6000, 50000));
    if (!socket.bind(QHostAddress::AnyIPv4, localPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        throw NetworkError(QStringLiteral("Could not bind UDP port %1: %2")
                               .arg(localPort)
                               .arg(socket.errorString()));
    // A partial write fails here just as an error return of -1 does.
    if (socket.writeDatagram(kDiscoveryDatagram, targetAddress, kDiscoveryPort) !=
        kDiscoveryDatagram.size())
        throw NetworkError(QStringLiteral("Could not send the discovery datagram to %1: %2")
                               .arg(target, socket.errorString()));

    // A negative window would make the waits below unbounded.
    const qint64 windowMs = std::max<qint64>(0, qint64(timeout * 1000));
    // With a timeout of 0.1 the limit is kDiscoveryLimit, 3 s; with a timeout of 5 it is 5 s, so
    // the limit never cuts the first window short.
    const qint64 limitMs = qint64(std::max(kDiscoveryLimit, timeout) * 1000);
    QElapsedTimer sinceSent;
    sinceSent.start();
    QElapsedTimer sinceLast;
    sinceLast.start();
    int answers = 0;
    for (;;) {
        const qint64 untilLimit = limitMs - sinceSent.elapsed();
        if (untilLimit <= 0) {
            qCWarning(lcVarnalis).noquote()
                << QStringLiteral(
                       "Discovery stopped listening after %1 s: answers kept coming; "
                       "the %2 heard are kept")
                       .arg(limitMs / 1000.0)
                       .arg(answers);
            break;
        }
        // Waits only until the sooner of the window's end and the limit; e.g. window 100 ms, 40 ms
        // since the last answer and 2 s to the limit gives a 60 ms wait.
        const qint64 left = std::min(windowMs - sinceLast.elapsed(), untilLimit);
        if (left <= 0) break;
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(left))) {
            // The limit, not a quiet window, cut this wait short: answers were still coming.
            if (sinceSent.elapsed() >= limitMs && sinceLast.elapsed() < windowMs) continue;
            break;
        }
        // A ready-read signal may come with no datagram queued; go round again instead of reading
        // nothing.
        if (!socket.hasPendingDatagrams()) continue;
        QHostAddress sender;
        char head[4];  // the content is not examined; an answer of any length counts
        // Only four bytes are copied out; readDatagram drops the rest of a longer datagram, which
        // still counts as one answer.
        if (socket.readDatagram(head, sizeof head, &sender) < 0) continue;
        sinceLast.restart();
        ++answers;
        bool isV4 = false;
        // A sender given as an IPv4-mapped IPv6 address is reported in plain dotted IPv4 form, so
        // the caller gets a usual address to connect to.
        const quint32 v4 = sender.toIPv4Address(&isV4);
        const QString address = isV4 ? QHostAddress(v4).toString() : sender.toString();
        qCDebug(lcVarnalis) << "discovery answer from" << address;
        answer(address);
    }
}

}  // namespace varnalis
