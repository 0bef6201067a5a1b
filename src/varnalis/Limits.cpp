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

std::atomic<double> replyLimit{-1.0};
std::atomic<double> connectLimit{3.0};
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
    replyLimit = seconds > 0 ? seconds : replyTimeoutFromEnvironment();
}

double connectTimeout() {
    return connectLimit.load();
}

void setConnectTimeout(double seconds) {
    connectLimit = seconds > 0 ? seconds : 3.0;
}

QString replyLimitMessage(const QString& link) {
    return QStringLiteral("The reply from %1 is longer than %2 MiB: the unit keeps sending")
        .arg(link)
        .arg(kReplyLimitBytes / (1024 * 1024));
}

}  // namespace varnalis
