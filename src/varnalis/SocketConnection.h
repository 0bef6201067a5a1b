#pragma once

#include "varnalis/Connection.h"

#include <memory>

class QTcpSocket;

namespace varnalis {

class IoThread;

// A unit on TCP (port 8888 in practice). A reply ends at the first 0.07 s of silence, so every
// read lasts at least that long after its last byte.
class SocketConnection : public Connection {
  public:
    // Connects at once, waiting at most connectTimeout(); throws NetworkError on failure.
    explicit SocketConnection(const QString& host, int port, double timeout = 0.07);
    ~SocketConnection() override;

    // With `wait`, waits for the first byte at most replyTimeout() (then TimeoutError). A unit
    // that closed the connection ends the read: with nothing received that is a NetworkError,
    // otherwise the text received so far is the reply. A reply longer than replyByteLimit() is
    // a NetworkError.
    QString read(bool wait = true) override;
    void write(const QByteArray& cmd) override;
    using Connection::write;
    void close() override;
    QString toString() const override;  // "<Socket {host}:{port} />"

    QString host() const { return host_; }
    int port() const { return port_; }
    double timeout() const { return timeout_; }

    static constexpr int kChunkSize = 576;

  private:
    void connectOnThread();
    QString readOnThread(bool wait);
    void writeOnThread(const QByteArray& cmd);

    QString host_;
    int port_;
    double timeout_;
    std::unique_ptr<IoThread> io_;
    // Created, used and destroyed on io_ only.
    std::unique_ptr<QTcpSocket> socket_;
};

}  // namespace varnalis
