#pragma once

#include <QStringList>

namespace varnalis {

// The names of the serial ports that can be opened, in candidate order. Candidates: Windows
// COM1..COM256; Linux and Cygwin /dev/tty[A-Za-z0-9]* in directory order; macOS /dev/tty.usb*.
// The environment variable LUMIVAR_SERIAL_PORTS (comma-separated) replaces the platform's
// candidates. Each candidate is opened (read time-out 0.01 s) and closed at once; those that
// fail to open are left out. Throws UnsupportedPlatformError on any other platform.
QStringList serial_ports();

// The platform's candidates (or those of LUMIVAR_SERIAL_PORTS), before the open test.
QStringList serial_port_candidates();

}  // namespace varnalis
