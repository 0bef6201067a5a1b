#pragma once

#include <QString>

// Values fixed when the program is built (CMake cache variables).
namespace Defaults {
QString version();           // "2.2.2"
QString organisationName();  // "Kestrine"
QString applicationName();   // "Lumivar"
QString organisationDomain();
QString updateUrl();
QString downloadsUrl();
QString manualUrl();
}  // namespace Defaults
