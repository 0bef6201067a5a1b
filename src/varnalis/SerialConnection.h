#pragma once

#include "varnalis/Connection.h"

#include <memory>

class QSerialPort;

namespace varnalis {

class IoThread;

// A unit on a (USB virtual) serial port, opened by openUnitPort (9600 baud, 8 data bits, no
// parity, 1 stop bit, no flow control, DTR and RTS raised). A reply has no terminator: it ends the
// first time the read looks at the port and finds no byte waiting.
class SerialConnection : public Connection {
  public:
    // Opens the port at once; throws SerialError when it cannot be opened.
    explicit SerialConnection(const QString& port, double timeout = 0.1,
                              double write_timeout = 0.1);
    ~SerialConnection() override;

    // With `wait`, waits for the first byte at most replyTimeout() (then TimeoutError). A reply
    // longer than replyByteLimit() is a SerialError.
    QString read(bool wait = true) override;
    // Throws WriteTimeoutError when the bytes cannot be sent within the write time-out.
    void write(const QByteArray& cmd) override;
    using Connection::write;
    void close() override;
    QString toString() const override;  // "<Serial/USB {port} />"

    QString port() const { return port_; }
    double timeout() const { return timeout_; }
    double write_timeout() const { return write_timeout_; }

  private:
    void openPort();
    QString readOnThread(bool wait);
    void writeOnThread(const QByteArray& cmd);

    QString port_;
    double timeout_;
    double write_timeout_;
    std::unique_ptr<IoThread> io_;
    // Created, used and destroyed on io_ only.
    std::unique_ptr<QSerialPort> connection_;
};

}  // namespace varnalis
