#pragma once

#include "unitsim/SimUnit.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTcpServer;
class QUdpSocket;
class QSocketNotifier;

namespace unitsim {

struct ServerOptions {
    QHostAddress address{QStringLiteral("127.0.0.2")};
    quint16 tcp_port = 8888;
    quint16 udp_port = 8889;
    bool tcp = true;
    bool udp = true;
    bool allow_remote = false;  // listen on and answer beyond loopback
    QString serial_link;        // empty: no pseudo-terminal
    int gap_ms = 3;             // silence that ends a command
    int reply_delay_ms = 0;
    long drop_after = -1;  // per connection
    bool answer_twice = false;
};

class Link;

// Serves one SimUnit over TCP, the discovery datagram and a pseudo-terminal, on the calling
// thread's event loop.
class SimServer : public QObject {
  public:
    SimServer(std::shared_ptr<SimUnit> unit, ServerOptions options, QObject* parent = nullptr);
    ~SimServer() override;

    // Opens every listener; on failure returns false with a message and opens nothing more.
    bool start(QString* error);
    // One line per open listener: "tcp A:P", "udp 0.0.0.0:P", "serial DEV -> LINK".
    QStringList listenerLines() const { return lines_; }
    // Closes everything and removes the serial link.
    void stop();

  private:
    bool startTcp(QString* error);
    bool startUdp(QString* error);
    bool startPty(QString* error);
    void readDatagrams();
    void readPty();
    void addLink(Link* link);

    std::shared_ptr<SimUnit> unit_;
    ServerOptions opt_;
    QStringList lines_;
    QTcpServer* tcp_ = nullptr;
    QUdpSocket* udp_ = nullptr;
    QUdpSocket* udp_reply_ = nullptr;
    int pty_master_ = -1;
    int pty_slave_ = -1;
    QString pty_device_;
    QSocketNotifier* pty_notifier_ = nullptr;
    Link* pty_link_ = nullptr;
    bool link_created_ = false;
};

}  // namespace unitsim
