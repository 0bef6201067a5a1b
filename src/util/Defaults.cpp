/*
 * Turns the build-time macros from DefaultsConfig.h into the values the rest of the program reads.
 * The three web addresses are namespace-scope constants, so they are set during static
 * initialisation.
 */
#include "util/Defaults.h"

#include "util/DefaultsConfig.h"

namespace Defaults {
QString version() {
    return QStringLiteral(LUMIVAR_VERSION_VALUE);
}
QString organisationName() {
    return QStringLiteral("Kestrine");
}
QString applicationName() {
    return QStringLiteral("Lumivar");
}
QString organisationDomain() {
    return QStringLiteral(LUMIVAR_ORGANISATION_DOMAIN_VALUE);
}
const QString REMOTE_UPDATE_URL = QStringLiteral(LUMIVAR_UPDATE_URL_VALUE);
const QString DOWNLOAD_PAGE = QStringLiteral(LUMIVAR_DOWNLOADS_URL_VALUE);
const QString MANUAL_PAGE = QStringLiteral(LUMIVAR_MANUAL_URL_VALUE);
}  // namespace Defaults
