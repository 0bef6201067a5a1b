#include "SimServer.h"

#include "unitsim/CommandSplitter.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcUnitSim)

namespace unitsim {

// One byte stream to the unit (a TCP client or the pseudo-terminal). Bytes are collected
// until `gap_ms` pass without another byte, or a line feed arrives; the collected bytes are
// then cut into commands. The application writes each command in one write and only then
// waits for the reply, so a short gap never splits a command, and commands it writes back to
// back (1 ms apart) are cut apart by their first words.
class Link : public QObject {
  public:
    using Sender = std::function<void(const QByteArray&)>;
    using Closer = std::function<void()>;

    Link(std::shared_ptr<SimUnit> unit, const ServerOptions& opt, Sender send, Closer close,
         QObject* parent)
        : QObject(parent),
          unit_(std::move(unit)),
          opt_(opt),
          send_(std::move(send)),
          close_(std::move(close)) {
        gap_.setSingleShot(true);
        gap_.setInterval(opt_.gap_ms);
        QObject::connect(&gap_, &QTimer::timeout, this, [this] { process(); });
    }

    void feed(const QByteArray& bytes) {
        if (dropped_) return;
        buffer_ += bytes;
        // A flood without pauses must not grow without bound.
        if (buffer_.size() > 65536) {
            process(buffer_.size());
            return;
        }
        // Typed lines end at their line feed; what follows it is the start of the next one.
        const int lf = buffer_.lastIndexOf('\n');
        if (lf >= 0) process(lf + 1);
        if (!buffer_.isEmpty()) gap_.start();
    }

    void process() { process(buffer_.size()); }

    void process(int length) {
        gap_.stop();
        const QByteArray bytes = buffer_.left(length);
        buffer_.remove(0, length);
        for (const QByteArray& command : splitCommands(bytes)) {
            if (dropped_) return;
            const auto reply = unit_->handle(command);
            const bool drop = opt_.drop_after >= 0 && ++count_ >= opt_.drop_after;
            if (drop) dropped_ = true;
            if (!reply && !drop) continue;
            QPointer<Link> self(this);
            auto deliver = [self, reply, drop] {
                if (!self) return;
                if (reply) self->send_(*reply);
                if (drop) self->close_();
            };
            if (opt_.reply_delay_ms > 0)
                QTimer::singleShot(opt_.reply_delay_ms, this, deliver);
            else
                deliver();
        }
    }

  private:
    std::shared_ptr<SimUnit> unit_;
    ServerOptions opt_;
    Sender send_;
    Closer close_;
    QTimer gap_;
    QByteArray buffer_;
    long count_ = 0;
    bool dropped_ = false;
};

SimServer::SimServer(std::shared_ptr<SimUnit> unit, ServerOptions options, QObject* parent)
    : QObject(parent), unit_(std::move(unit)), opt_(std::move(options)) {}

SimServer::~SimServer() {
    stop();
}

bool SimServer::start(QString* error) {
    // The discovery answer is sent from this address too, so it must be loopback for either.
    if (!opt_.allow_remote && (opt_.tcp || opt_.udp) && !opt_.address.isLoopback()) {
        *error = QStringLiteral("%1 is not a loopback address; add --allow-remote to listen on it")
                     .arg(opt_.address.toString());
        return false;
    }
    if (opt_.tcp && !startTcp(error)) return false;
    if (opt_.udp && !startUdp(error)) return false;
    if (!opt_.serial_link.isEmpty() && !startPty(error)) return false;
    return true;
}

bool SimServer::startTcp(QString* error) {
    tcp_ = new QTcpServer(this);
    tcp_->setProxy(QNetworkProxy::NoProxy);
    if (!tcp_->listen(opt_.address, opt_.tcp_port)) {
        *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(opt_.address.toString())
                     .arg(opt_.tcp_port)
                     .arg(tcp_->errorString());
        return false;
    }
    QObject::connect(tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
            socket->setParent(this);
            // Replies go out at once, not held back for the peer's acknowledgement.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QPointer<QTcpSocket> guard(socket);
            auto* link = new Link(
                unit_, opt_,
                [guard](const QByteArray& bytes) {
                    if (guard) guard->write(bytes);
                },
                [guard] {
                    if (guard) guard->disconnectFromHost();
                },
                socket);
            QObject::connect(socket, &QTcpSocket::readyRead, link,
                             [socket, link] { link->feed(socket->readAll()); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    lines_ << QStringLiteral("tcp %1:%2").arg(opt_.address.toString()).arg(tcp_->serverPort());
    return true;
}

bool SimServer::startUdp(QString* error) {
    udp_ = new QUdpSocket(this);
    udp_->setProxy(QNetworkProxy::NoProxy);
    // Several simulated units share the discovery port; each answers from its own address.
    if (!udp_->bind(QHostAddress::AnyIPv4, opt_.udp_port,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        *error = QStringLiteral("cannot bind UDP port %1: %2")
                     .arg(opt_.udp_port)
                     .arg(udp_->errorString());
        return false;
    }
    udp_reply_ = new QUdpSocket(this);
    udp_reply_->setProxy(QNetworkProxy::NoProxy);
    if (!udp_reply_->bind(opt_.address, 0)) {
        *error = QStringLiteral("cannot bind a UDP socket to %1: %2")
                     .arg(opt_.address.toString())
                     .arg(udp_reply_->errorString());
        return false;
    }
    QObject::connect(udp_, &QUdpSocket::readyRead, this, [this] { readDatagrams(); });
    lines_ << QStringLiteral("udp 0.0.0.0:%1").arg(udp_->localPort());
    return true;
}

void SimServer::readDatagrams() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram(64);
        if (!d.isValid() || d.data() != "varn") continue;
        const QHostAddress sender = d.senderAddress();
        if (!opt_.allow_remote && !sender.isLoopback()) continue;
        // A datagram sent to another unit's own address is that unit's to answer.
        const QHostAddress dest = d.destinationAddress();
        const quint32 d4 = dest.toIPv4Address();
        const bool broadcast = (d4 & 0xff) == 0xff;
        if (!dest.isNull() && !broadcast &&
            !dest.isEqual(opt_.address, QHostAddress::TolerantConversion))
            continue;
        const int answers = opt_.answer_twice ? 2 : 1;
        for (int k = 0; k < answers; ++k)
            udp_reply_->writeDatagram(QByteArray("varn"), sender, quint16(d.senderPort()));
    }
}

bool SimServer::startPty(QString* error) {
    const QFileInfo link(opt_.serial_link);
    if (link.exists() && !link.isSymLink()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it")
                     .arg(opt_.serial_link);
        return false;
    }
    pty_master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty_master_ < 0 || grantpt(pty_master_) != 0 || unlockpt(pty_master_) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(strerror(errno));
        return false;
    }
    const char* name = ptsname(pty_master_);
    pty_device_ = QString::fromLocal8Bit(name ? name : "");
    // Holding the slave open keeps the master readable while no client has the port open,
    // and makes the line raw from the start: the default line discipline would echo every
    // reply back as if it were a command.
    pty_slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (pty_slave_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(pty_device_, strerror(errno));
        return false;
    }
    termios tio{};
    if (tcgetattr(pty_slave_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(pty_slave_, TCSANOW, &tio);
    }
    fcntl(pty_master_, F_SETFL, fcntl(pty_master_, F_GETFL) | O_NONBLOCK);

    const QByteArray path = QFile::encodeName(opt_.serial_link);
    if (link.isSymLink()) ::unlink(path.constData());
    if (::symlink(name, path.constData()) != 0) {
        *error =
            QStringLiteral("cannot create the link %1: %2").arg(opt_.serial_link, strerror(errno));
        return false;
    }
    link_created_ = true;

    const int fd = pty_master_;
    ServerOptions serial_opt = opt_;
    serial_opt.drop_after = -1;  // a serial line cannot be hung up from the unit's side
    pty_link_ = new Link(
        unit_, serial_opt,
        [fd](const QByteArray& bytes) {
            qsizetype done = 0;
            for (int tries = 0; done < bytes.size() && tries < 100; ++tries) {
                const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
                if (n > 0)
                    done += n;
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                else
                    usleep(1000);
            }
            if (done < bytes.size()) qCWarning(lcUnitSim, "reply on the serial line cut short");
        },
        [] {}, this);
    pty_notifier_ = new QSocketNotifier(pty_master_, QSocketNotifier::Read, this);
    QObject::connect(pty_notifier_, &QSocketNotifier::activated, this, [this] { readPty(); });
    lines_ << QStringLiteral("serial %1 -> %2").arg(pty_device_, opt_.serial_link);
    return true;
}

void SimServer::readPty() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pty_master_, buf, sizeof buf);
        if (n > 0) {
            pty_link_->feed(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

void SimServer::stop() {
    if (tcp_) tcp_->close();
    if (udp_) udp_->close();
    if (udp_reply_) udp_reply_->close();
    delete pty_notifier_;
    pty_notifier_ = nullptr;
    if (link_created_) {
        // Only our own link is removed, never a file someone put there since.
        const QByteArray path = QFile::encodeName(opt_.serial_link);
        if (QFileInfo(opt_.serial_link).symLinkTarget() == pty_device_) ::unlink(path.constData());
        link_created_ = false;
    }
    if (pty_slave_ >= 0) ::close(pty_slave_);
    if (pty_master_ >= 0) ::close(pty_master_);
    pty_slave_ = pty_master_ = -1;
}

}  // namespace unitsim
