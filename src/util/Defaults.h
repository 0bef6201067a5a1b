#pragma once

#include <QString>

// Values fixed when the program is built (CMake cache variables).
namespace Defaults {
QString version();           // "2.2.2"
QString organisationName();  // "Kestrine"
QString applicationName();   // "Lumivar"
QString organisationDomain();
// Web addresses: the version file of the update check, the page new versions are downloaded
// from, and the user manual.
extern const QString REMOTE_UPDATE_URL;
extern const QString DOWNLOAD_PAGE;
extern const QString MANUAL_PAGE;
}  // namespace Defaults
