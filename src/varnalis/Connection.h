#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

namespace varnalis {

Q_DECLARE_LOGGING_CATEGORY(lcVarnalis)

// A link to one unit. Exchanges on a link never overlap (Device takes care of that), but one
// exchange may run on a different thread from the one before, so implementations must not
// depend on thread-bound notifiers.
class Connection {
  public:
    virtual ~Connection();

    // The text of a reply; waits for its first byte only when `wait` is true.
    virtual QString read(bool wait = true);
    // Sends the bytes exactly as given: no terminator is added.
    virtual void write(const QByteArray& cmd);
    void write(const QString& cmd) { write(cmd.toUtf8()); }
    virtual void close();
    // For diagnostics, e.g. "<Socket 127.0.0.2:8888 />".
    virtual QString toString() const;
};

}  // namespace varnalis
