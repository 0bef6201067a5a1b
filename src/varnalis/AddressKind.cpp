/*
 * Classifies an address as a serial port or a network unit and opens a Device of that kind.
 */
#include "varnalis/AddressKind.h"

#include "varnalis/Device.h"

namespace varnalis {

bool isSerialAddress(const QString& address, Qt::CaseSensitivity portPrefixCase) {
    // A match anywhere in the address counts, not only at its start.
    if (address.contains(QLatin1String("COM"), portPrefixCase)) return true;
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    if (address.startsWith(QLatin1String("/dev/"))) return true;
#endif
    return false;
}

std::unique_ptr<Device> openAddress(const QString& address, Qt::CaseSensitivity portPrefixCase) {
    const bool serial = isSerialAddress(address, portPrefixCase);
    // Port 0 tells Device to open a serial connection.
    return std::make_unique<Device>(address, serial ? 0 : kUnitTcpPort);
}

}  // namespace varnalis
