#pragma once

#include "unitsim/SimConfig.h"
#include "unitsim/SimUnit.h"

#include "varnalis/Connection.h"

#include <memory>
#include <mutex>

namespace unitsim {

// A varnalis connection straight into a SimUnit, for fast deterministic tests:
//
//   auto conn = std::make_shared<unitsim::SimConnection>(unitsim::SimConfig{});
//   varnalis::Device device;
//   device.add_connection(conn);
//   ... conn->unit()->traceCommands() ...
//
// Several connections may share one unit (an engine opens one per group of commands).
// Replies collect in the connection like bytes in a socket: read() returns all that has not
// been read yet (normally the reply of the last command, with its line feed) and "" when there
// is none; it never waits, since the model answers at once. After config().drop_after commands
// the connection is dropped: writes fail with NetworkError and reads give "".
class SimConnection : public varnalis::Connection {
  public:
    explicit SimConnection(SimConfig config = {});
    explicit SimConnection(std::shared_ptr<SimUnit> unit);

    QString read(bool wait = true) override;
    using varnalis::Connection::write;
    void write(const QByteArray& cmd) override;
    void close() override;
    QString toString() const override;

    const std::shared_ptr<SimUnit>& unit() const { return unit_; }
    std::vector<TraceEntry> trace() const { return unit_->trace(); }
    QStringList traceCommands() const { return unit_->traceCommands(); }
    bool isClosed() const;

  private:
    std::shared_ptr<SimUnit> unit_;
    mutable std::mutex mutex_;
    QByteArray pending_;
    long commands_ = 0;
    bool closed_ = false;
    bool dropped_ = false;
};

}  // namespace unitsim
