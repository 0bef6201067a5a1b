#pragma once

#include <QtGlobal>

namespace varnalis {

// The level names of the log lines: DEBUG, INFO, WARNING, ERROR (qCritical), CRITICAL (qFatal).
const char* levelName(QtMsgType type);

// Sets up the library's log once: the "Varnalis" category's threshold from the environment
// variable LOG ("debug", "info", "warn", "error", any case; WARNING otherwise), and, when the
// host has installed no Qt message handler of its own, a default destination on standard error.
// Called when the library loads and again by every Device; later calls do nothing.
void initLogging();

// A host that installs its own Qt message handler calls this before (or right after) doing so;
// the library then never touches the message handler. Installing a handler with
// qInstallMessageHandler() after the library loaded also works: the library only ever installs
// its default destination at load time or when it finds Qt's own handler in place.
void setHostLogHandlerInstalled();

// The threshold parsed from a LOG value (exposed for tests): 0 debug, 1 info, 2 warning,
// 3 error.
int logThresholdFromText(const char* value);

}  // namespace varnalis
