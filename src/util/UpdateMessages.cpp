#include "util/UpdateMessages.h"

namespace UpdateMessages {

QString updateAvailable(const QString& version) {
    return QStringLiteral("Version %1 available, click to visit the downloads page").arg(version);
}

QString updateAvailableLink(const QString& version, const QString& downloadsPage) {
    // The version comes from the network: escaped so that it can only ever be text.
    return QStringLiteral("<a href=\"%1\">%2</a>.")
        .arg(downloadsPage.toHtmlEscaped(), updateAvailable(version).toHtmlEscaped());
}

QString upToDate() {
    return QStringLiteral("Software is up to date.");
}

QString checkFailed() {
    return QStringLiteral("Error: Unable to check if software update is available");
}

}  // namespace UpdateMessages
