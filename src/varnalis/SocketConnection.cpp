/*
 * Talks to a unit over TCP, with the QTcpSocket created, used and destroyed only on io_. The
 * constructor connects within connectTimeout(). A read can first wait up to replyTimeout() for
 * text, then gathers chunks until timeout_ passes with no data or the unit closes the connection;
 * one decoder state spans the whole reply, and both the byte limit and invalid text throw. A write
 * waits until the socket's buffer is empty, bounded by connectTimeout(). close and the destructor
 * free the socket on io_, as the constructor created it there.
 */
#include "varnalis/SocketConnection.h"

#include "varnalis/Errors.h"
#include "varnalis/IoThread.h"
#include "varnalis/Limits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTextCodec>

#include <algorithm>

namespace varnalis {

SocketConnection::SocketConnection(const QString& host, int port, double timeout)
    : host_(host), port_(port), timeout_(timeout), io_(std::make_unique<IoThread>()) {
    io_->call([this] { connectOnThread(); });
    qCDebug(lcVarnalis).noquote() << "opened" << toString();
}

SocketConnection::~SocketConnection() {
    try {
        // socket_ would otherwise be destroyed before io_, on the caller's thread; any failure is
        // only logged, since a destructor must not throw.
        io_->call([this] { socket_.reset(); });
    } catch (...) {
        qCWarning(lcVarnalis).noquote() << "closing" << toString() << "failed";
    }
}

void SocketConnection::connectOnThread() {
    auto sock = std::make_unique<QTcpSocket>();
    // Connects directly, whatever proxy the application has set.
    sock->setProxy(QNetworkProxy::NoProxy);
    QHostAddress address;
    // A literal IP address connects as given; any other text is a host name for connectToHost to
    // look up.
    if (address.setAddress(host_))
        sock->connectToHost(address, quint16(port_));
    else
        sock->connectToHost(host_, quint16(port_));
    const double limit = connectTimeout();
    // A time-out names the limit in seconds; any other failure gives Qt's error text.
    if (!sock->waitForConnected(int(limit * 1000))) {
        const QString why = sock->error() == QAbstractSocket::SocketTimeoutError
                                ? QStringLiteral("no answer within %1 s").arg(limit)
                                : sock->errorString();
        throw NetworkError(
            QStringLiteral("Could not connect to %1:%2: %3").arg(host_).arg(port_).arg(why));
    }
    // Turns off send batching, so a short command leaves at once.
    sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_ = std::move(sock);
}

QString SocketConnection::read(bool wait) {
    QString reply;
    io_->call([&] { reply = readOnThread(wait); });
    return reply;
}

QString SocketConnection::readOnThread(bool wait) {
    QTcpSocket* sock = socket_.get();
    if (!sock) throw NetworkError(QStringLiteral("Connection %1 is closed").arg(toString()));

    QTextCodec* codec = QTextCodec::codecForMib(106);
    // One decoder state for the whole reply, so a character cut by a chunk boundary survives.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    QString reply;
    const qint64 byteLimit = replyByteLimit();
    qint64 received = 0;
    auto takeChunk = [&] {
        // Reads at most kChunkSize bytes at a time; the limit is checked after each chunk, so the
        // read stops with NetworkError as soon as the total exceeds it.
        const QByteArray chunk = sock->read(kChunkSize);
        received += chunk.size();
        if (received > byteLimit) throw NetworkError(replyLimitMessage(toString()));
        reply += codec->toUnicode(chunk.constData(), chunk.size(), &state);
        // Unlike the serial read, which cuts the reply short, invalid bytes fail the whole read.
        if (state.invalidChars > 0)
            throw ReplyFormatError(
                QStringLiteral("Reply from %1 is not valid UTF-8").arg(toString()));
    };
    auto peerClosed = [&] {
        return sock->state() != QAbstractSocket::ConnectedState ||
               sock->error() == QAbstractSocket::RemoteHostClosedError;
    };
    // timeout_ 0.07 gives 70 ms; the floor of 1 ms keeps a tiny timeout from becoming a zero wait.
    const int silenceMs = std::max(1, int(timeout_ * 1000 + 0.5));

    if (wait) {
        const double limit = replyTimeout();
        QElapsedTimer elapsed;
        elapsed.start();
        // Bytes that decode to no character yet, such as the first byte of a split character,
        // leave reply empty, so the wait goes on.
        while (reply.isEmpty()) {
            if (sock->bytesAvailable() > 0) {
                takeChunk();
                continue;
            }
            const qint64 left = qint64(limit * 1000) - elapsed.elapsed();
            if (left <= 0)
                throw TimeoutError(QStringLiteral("No reply from %1:%2 within %3 s")
                                       .arg(host_)
                                       .arg(port_)
                                       .arg(limit));
            // Only a failed wait with nothing buffered and the peer gone ends the wait early; any
            // other failure loops back to the deadline check.
            if (!sock->waitForReadyRead(int(std::min<qint64>(left, silenceMs))) &&
                sock->bytesAvailable() == 0 && peerClosed())
                throw NetworkError(QStringLiteral("The unit at %1:%2 closed the connection")
                                       .arg(host_)
                                       .arg(port_));
        }
    }
    for (;;) {
        if (sock->bytesAvailable() > 0) {
            takeChunk();
            continue;
        }
        // Data counts as arriving either when the wait reports it or when bytes came in alongside
        // a failed wait.
        if (sock->waitForReadyRead(silenceMs) || sock->bytesAvailable() > 0) continue;
        if (peerClosed()) {
            // With bytes left over from a split character, the close is not reported here; the
            // check below names the cut character instead.
            if (reply.isEmpty() && state.remainingChars == 0)
                throw NetworkError(QStringLiteral("The unit at %1:%2 closed the connection")
                                       .arg(host_)
                                       .arg(port_));
            break;
        }
        break;  // silence: the reply is complete
    }
    if (state.remainingChars > 0)
        throw ReplyFormatError(
            QStringLiteral("Reply from %1 ends inside a UTF-8 character").arg(toString()));
    qCDebug(lcVarnalis).noquote() << "read" << toString() << reply;
    return reply;
}

void SocketConnection::write(const QByteArray& cmd) {
    io_->call([&] { writeOnThread(cmd); });
}

void SocketConnection::writeOnThread(const QByteArray& cmd) {
    QTcpSocket* sock = socket_.get();
    if (!sock || sock->state() != QAbstractSocket::ConnectedState)
        throw NetworkError(
            QStringLiteral("Cannot send to %1:%2: the connection is closed").arg(host_).arg(port_));
    qCDebug(lcVarnalis).noquote() << "write" << toString() << cmd;
    if (sock->write(cmd) != cmd.size())
        throw NetworkError(QStringLiteral("Sending to %1:%2 failed: %3")
                               .arg(host_)
                               .arg(port_)
                               .arg(sock->errorString()));
    const double limit = connectTimeout();
    QElapsedTimer elapsed;
    elapsed.start();
    while (sock->bytesToWrite() > 0) {
        const qint64 left = qint64(limit * 1000) - elapsed.elapsed();
        // A failed wait while still connected loops back to recheck the deadline; it fails at once
        // only when bytes are left and the connection is gone.
        if (left <= 0 || (!sock->waitForBytesWritten(int(left)) && sock->bytesToWrite() > 0 &&
                          sock->state() != QAbstractSocket::ConnectedState))
            throw NetworkError(QStringLiteral("Sending to %1:%2 failed: %3")
                                   .arg(host_)
                                   .arg(port_)
                                   .arg(sock->errorString()));
    }
}

void SocketConnection::close() {
    bool wasOpen = false;
    io_->call([&] {
        // wasOpen records whether a socket existed, so only a real close is logged and a second
        // close does nothing.
        wasOpen = bool(socket_);
        if (socket_) socket_->close();
        socket_.reset();
    });
    if (wasOpen) qCDebug(lcVarnalis).noquote() << "closed" << toString();
}

QString SocketConnection::toString() const {
    return QStringLiteral("<Socket %1:%2 />").arg(host_).arg(port_);
}

}  // namespace varnalis
