#pragma once

#include <QStringList>

class QSerialPort;

namespace varnalis {

// The names of the serial ports that can be opened, in candidate order. Candidates: Windows
// COM1..COM256; Linux and Cygwin /dev/tty[A-Za-z0-9]* in directory order; macOS /dev/tty.usb*.
// The environment variable LUMIVAR_SERIAL_PORTS (comma-separated) replaces the platform's
// candidates. Each candidate is opened (read time-out 0.01 s) and closed at once; those that
// fail to open are left out. Throws UnsupportedPlatformError on any other platform.
QStringList serial_ports();

// The platform's candidates (or those of LUMIVAR_SERIAL_PORTS), before the open test.
QStringList serial_port_candidates();

// Opens `port` on the device `name` the way every link to a unit is opened, the search's probe
// included: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control; then DTR and RTS
// raised (many USB serial devices stay silent until the host raises DTR) and the input left
// from before the open dropped. False, with the port's error, when the device cannot be opened;
// a device without those lines (a pseudo-terminal) is opened all the same.
bool openUnitPort(QSerialPort& port, const QString& name);

}  // namespace varnalis
