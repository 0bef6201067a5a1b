#pragma once

#include <QString>

#include <memory>

namespace varnalis {

class Device;

// The unit's TCP port, for addresses that are not serial ports.
constexpr int kUnitTcpPort = 8888;

// The address kind, used by everything that opens a unit by address: an address containing
// "COM" is a serial port, and so is an absolute device path ("/dev/...") on Linux and macOS;
// anything else is a network unit on TCP port 8888. The riser query of the search also takes
// "com" in any case (`portPrefixCase` Qt::CaseInsensitive); everything else only "COM".
bool isSerialAddress(const QString& address,
                     Qt::CaseSensitivity portPrefixCase = Qt::CaseSensitive);
// Opens a handle on the address by that rule; throws the connection's error when it can't.
std::unique_ptr<Device> openAddress(const QString& address,
                                    Qt::CaseSensitivity portPrefixCase = Qt::CaseSensitive);

}  // namespace varnalis
