/*
 * Keeps the process-wide limits in atomics, so any thread can read or change them without a lock.
 * Each setter maps zero or negative input back to a default. The reply timeout reads the
 * environment lazily, on first use or when it is reset.
 */
#include "varnalis/Limits.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace varnalis {

namespace {
double replyTimeoutFromEnvironment() {
    bool ok = false;
    const double seconds = qEnvironmentVariable("LUMIVAR_REPLY_TIMEOUT").toDouble(&ok);
    return ok && seconds > 0 ? seconds : 10.0;
}

constexpr qint64 kDefaultReplyBytes = 1024 * 1024;

// -1 marks the reply timeout as not yet read from the environment; replyTimeout fills it in on its
// first call.
std::atomic<double> replyLimit{-1.0};
std::atomic<double> connectLimit{3.0};
std::atomic<qint64> replyBytes{kDefaultReplyBytes};
}  // namespace

double replyTimeout() {
    double v = replyLimit.load();
    if (v < 0) {
        v = replyTimeoutFromEnvironment();
        replyLimit = v;
    }
    return v;
}

void setReplyTimeout(double seconds) {
    // A reset re-reads LUMIVAR_REPLY_TIMEOUT, so it returns to the environment's value rather than
    // to a fixed 10 s.
    replyLimit = seconds > 0 ? seconds : replyTimeoutFromEnvironment();
}

double connectTimeout() {
    return connectLimit.load();
}

void setConnectTimeout(double seconds) {
    connectLimit = seconds > 0 ? seconds : 3.0;
}

qint64 replyByteLimit() {
    return replyBytes.load();
}

void setReplyByteLimit(qint64 bytes) {
    replyBytes = bytes > 0 ? bytes : kDefaultReplyBytes;
}

QString replyLimitMessage(const QString& link) {
    const qint64 bytes = replyByteLimit();
    // 1048576 bytes is shown as "1 MiB", 2097152 as "2 MiB" and 1000 as "1000 bytes".
    const QString limit = bytes % (1024 * 1024) == 0
                              ? QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024))
                              : QStringLiteral("%1 bytes").arg(bytes);
    return QStringLiteral("The reply from %1 is longer than %2: the unit keeps sending")
        .arg(link, limit);
}

}  // namespace varnalis
