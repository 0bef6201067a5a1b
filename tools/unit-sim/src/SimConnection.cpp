/*
 * Implements a varnalis connection that feeds writes into a SimUnit and buffers its replies for
 * read(). A mutex guards the buffer and the closed and dropped states. Dropping is counted per
 * connection, across all its writes.
 */
#include "unitsim/SimConnection.h"

#include "unitsim/CommandSplitter.h"

#include "varnalis/Errors.h"

namespace unitsim {

SimConnection::SimConnection(SimConfig config)
    : unit_(std::make_shared<SimUnit>(std::move(config))) {}

// A null unit is replaced by a default-config one, so unit_ is never null.
SimConnection::SimConnection(std::shared_ptr<SimUnit> unit) : unit_(std::move(unit)) {
    if (!unit_) unit_ = std::make_shared<SimUnit>();
}

// The wait flag is ignored; each call hands over and empties everything buffered.
QString SimConnection::read(bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With its size: the QByteArray overload would stop at the NUL of "true\0".
    const QString out = QString::fromUtf8(pending_.constData(), pending_.size());
    pending_.clear();
    return out;
}

void SimConnection::write(const QByteArray& cmd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) throw varnalis::NetworkError(QStringLiteral("Write on a closed connection"));
    if (dropped_) throw varnalis::NetworkError(QStringLiteral("Connection closed by the unit"));
    // One write may hold several glued commands; they are handled in order and their replies
    // appended.
    for (const QByteArray& command : splitCommands(cmd)) {
        if (auto reply = unit_->handle(command)) pending_ += *reply;
        const long limit = unit_->config().drop_after;
        // With drop_after 0, the first command is still handled and answered before the drop, and
        // the rest of that write is discarded.
        if (limit >= 0 && ++commands_ >= limit) {
            dropped_ = true;  // the reply of the last command still arrives
            break;
        }
    }
}

void SimConnection::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Closing discards unread replies; later writes throw and reads return "".
    pending_.clear();
}

bool SimConnection::isClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

QString SimConnection::toString() const {
    return QStringLiteral("<SimConnection unit-sim />");
}

}  // namespace unitsim
