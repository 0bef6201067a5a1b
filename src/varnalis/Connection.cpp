/*
 * Defines the base Connection, whose operations only log that they are not implemented, along with
 * the Error constructor and the library's log category.
 */
#include "varnalis/Connection.h"

#include "varnalis/Errors.h"

#include <QLoggingCategory>

namespace varnalis {

Q_LOGGING_CATEGORY(lcVarnalis, "Varnalis")

Error::Error(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {
void notImplemented(const char* operation) {
    // Written through the top-level ("default") logger on purpose.
    qCritical("Method not implemented (%s)", operation);
}
}  // namespace

Connection::~Connection() = default;

// After logging, returns empty text instead of throwing.
QString Connection::read(bool) {
    notImplemented("read");
    return {};
}

void Connection::write(const QByteArray&) {
    notImplemented("write");
}

void Connection::close() {
    notImplemented("close");
}

// A subclass overrides this to show its own address.
QString Connection::toString() const {
    return QStringLiteral("<Connection />");
}

}  // namespace varnalis
