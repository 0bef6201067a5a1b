/*
 * Talks to a unit over a serial port, with every use of the QSerialPort handed to io_ and run on
 * that one thread: the constructor opens it there, read and write run their work there and hand
 * back the result once call returns, and close and the destructor free it there. A read can first
 * wait up to replyTimeout() for a first byte, then takes bytes until one look at the port finds
 * none waiting, decoding each piece and stopping at replyByteLimit(). A write hands the bytes to
 * Qt, waits until Qt's buffer is empty within the write time-out, and on Unix also waits for the
 * driver's output queue to drain.
 */
#include "varnalis/SerialConnection.h"

#include "varnalis/Errors.h"
#include "varnalis/IoThread.h"
#include "varnalis/Limits.h"
#include "varnalis/TextDecode.h"
#include "varnalis/serial_utils.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace varnalis {

namespace {

// Windows drivers may hold bytes back from a zero wait; give the look a few milliseconds there.
#if defined(Q_OS_WIN)
constexpr int kLookMs = 5;
#else
constexpr int kLookMs = 0;
#endif

// A wait that just ran out, or no error at all, is not a port failure; callers clear it and go on
// looping or end the reply instead of throwing.
bool isTransient(QSerialPort::SerialPortError e) {
    return e == QSerialPort::NoError || e == QSerialPort::TimeoutError;
}

}  // namespace

SerialConnection::SerialConnection(const QString& port, double timeout, double write_timeout)
    : port_(port),
      timeout_(timeout),
      write_timeout_(write_timeout),
      io_(std::make_unique<IoThread>()) {
    // The port is created on io_, the thread that later reads and writes it; a SerialError from
    // openPort leaves the constructor, so no object exists without an open port.
    io_->call([this] { openPort(); });
    qCDebug(lcVarnalis).noquote() << "opened" << toString();
}

SerialConnection::~SerialConnection() {
    try {
        // connection_ is declared after io_ and so would be destroyed before it on the caller's
        // thread; resetting it here frees the port on io_. Destructors must not throw, so any
        // failure is only logged.
        io_->call([this] { connection_.reset(); });
    } catch (...) {
        qCWarning(lcVarnalis).noquote() << "closing" << toString() << "failed";
    }
}

void SerialConnection::openPort() {
    auto sp = std::make_unique<QSerialPort>();
    if (!openUnitPort(*sp, port_))
        throw SerialError(
            QStringLiteral("could not open port '%1': %2").arg(port_, sp->errorString()));
    // The port is stored only once it is open, so after a failed open connection_ stays null and
    // the unique_ptr frees the QSerialPort.
    connection_ = std::move(sp);
}

QString SerialConnection::read(bool wait) {
    QString reply;
    io_->call([&] { reply = readOnThread(wait); });
    return reply;
}

QString SerialConnection::readOnThread(bool wait) {
    QSerialPort* sp = connection_.get();
    if (!sp || !sp->isOpen())
        throw SerialError(
            QStringLiteral("Attempting to use a port that is not open (%1)").arg(port_));
    if (wait) {
        const double limit = replyTimeout();
        QElapsedTimer elapsed;
        elapsed.start();
        // Waits in slices of at most 100 ms and rechecks the deadline each pass; a limit of 0.25 s
        // gives waits of 100, 100 and 50 ms, then TimeoutError.
        while (sp->bytesAvailable() == 0) {
            const qint64 left = qint64(limit * 1000) - elapsed.elapsed();
            if (left <= 0)
                throw TimeoutError(
                    QStringLiteral("No reply from %1 within %2 s").arg(port_).arg(limit));
            if (!sp->waitForReadyRead(int(std::min<qint64>(left, 100)))) {
                if (!isTransient(sp->error()))
                    throw SerialError(
                        QStringLiteral("Reading from %1 failed: %2").arg(port_, sp->errorString()));
                // Clearing a transient error keeps a stale TimeoutError from being read as the
                // state of the next wait.
                sp->clearError();
            }
        }
    }
    QString reply;
    const qint64 byteLimit = replyByteLimit();
    qint64 received = 0;
    for (;;) {
        if (sp->bytesAvailable() == 0) {
            // One look at the port; nothing waiting ends the reply.
            sp->waitForReadyRead(kLookMs);
            if (sp->bytesAvailable() == 0) {
                // A real port error at this point is only logged: the reply read so far is still
                // returned.
                if (!isTransient(sp->error()))
                    qCWarning(lcVarnalis).noquote()
                        << "reading from" << port_ << "failed:" << sp->errorString();
                sp->clearError();
                break;
            }
        }
        // Reading at most byteLimit + 1 bytes shows an overlong reply without taking much more:
        // with a limit of 1000 and 1200 bytes waiting, 1001 are read, received becomes 1001 and
        // the read throws.
        const QByteArray bytes = sp->read(std::min(sp->bytesAvailable(), byteLimit + 1));
        received += bytes.size();
        if (received > byteLimit) throw SerialError(replyLimitMessage(toString()));
        // Each piece is decoded by itself; a piece that fails ends the reply with the text decoded
        // before it, with a warning and no exception.
        const std::optional<QString> piece = decodeStrictUtf8(bytes);
        if (!piece) {
            qCWarning(lcVarnalis).noquote()
                << "reply from" << port_ << "is not valid UTF-8; cut short";
            break;
        }
        reply += *piece;
    }
    qCDebug(lcVarnalis).noquote() << "read" << port_ << reply;
    return reply;
}

void SerialConnection::write(const QByteArray& cmd) {
    io_->call([&] { writeOnThread(cmd); });
}

void SerialConnection::writeOnThread(const QByteArray& cmd) {
    QSerialPort* sp = connection_.get();
    if (!sp || !sp->isOpen())
        throw SerialError(
            QStringLiteral("Attempting to use a port that is not open (%1)").arg(port_));
    qCDebug(lcVarnalis).noquote() << "write" << port_ << cmd;
    if (sp->write(cmd) != cmd.size())
        throw SerialError(QStringLiteral("Writing to %1 failed: %2").arg(port_, sp->errorString()));
    // A write time-out of 0.1 s gives limitMs 100; the same timer also bounds the Unix drain
    // below.
    const qint64 limitMs = qint64(write_timeout_ * 1000);
    QElapsedTimer elapsed;
    elapsed.start();
    while (sp->bytesToWrite() > 0) {
        const qint64 left = limitMs - elapsed.elapsed();
        if (left <= 0) throw WriteTimeoutError(QStringLiteral("Write timeout (%1)").arg(port_));
        if (!sp->waitForBytesWritten(int(left))) {
            if (!isTransient(sp->error()))
                throw SerialError(
                    QStringLiteral("Writing to %1 failed: %2").arg(port_, sp->errorString()));
            sp->clearError();
        }
    }
#if defined(Q_OS_UNIX)
    // Wait until the driver has sent everything, bounded by the time 9600 baud needs (10 bits a
    // byte) plus the write time-out, so a stuck line fails instead of hanging.
    const qint64 drainMs = limitMs + qint64(cmd.size()) * 10 * 1000 / 9600 + 1;
    for (;;) {
        int queued = 0;
        // A failing ioctl ends the wait as if the queue were empty; otherwise the queue is polled
        // every 200 microseconds.
        if (::ioctl(int(sp->handle()), TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        if (elapsed.elapsed() > drainMs)
            throw WriteTimeoutError(QStringLiteral("Write timeout (%1)").arg(port_));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
#endif
}

void SerialConnection::close() {
    bool wasOpen = false;
    io_->call([&] {
        // wasOpen records whether a port existed, so only a real close is logged and a second
        // close does nothing.
        wasOpen = bool(connection_);
        if (connection_) connection_->close();
        connection_.reset();
    });
    if (wasOpen) qCDebug(lcVarnalis).noquote() << "closed" << toString();
}

QString SerialConnection::toString() const {
    return QStringLiteral("<Serial/USB %1 />").arg(port_);
}

}  // namespace varnalis
