#pragma once

#include "util/DeviceDict.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace varnalis {
class Device;
}

// The search for test systems: units on the serial ports and, by UDP broadcast, on the local
// network. Candidates are probed and queried concurrently, so a search takes about as long as
// the slowest candidate instead of the sum of all; the map is assembled in the fixed order
// (serial units in port-listing order, then network units in answer order) regardless.
namespace FindDevices {

// The map of units found: address -> "Q{board_number}". A candidate that fails in any way
// (no answer, a reply that is not hexadecimal, a failed connection) and a failed broadcast are
// skipped; the search never throws and keeps what it found.
DeviceDict findDevices();

// The riser board's identifier of the unit at `address` (0: none fitted). Opens the unit (serial
// when the address contains "COM"/"com" or is a device path, else TCP 8888) for this one query.
// Throws the connection's error when the unit cannot be opened.
int getSmartRiserID(const QString& address);

// The raw probe of one serial port: "product id" written as 10 bytes at 9600 8N1, up to 5 bytes
// read within 0.1 s; true when they are "Q-310". Never throws.
bool probeSerialPort(const QString& port);

// The broadcast half of the search: sends "varn" to UDP 8889 of the broadcast address and calls
// `answer` with each sender's address, in order, until 0.1 s pass without an answer. Returns
// false (after logging why) when the broadcast itself could not be made.
bool collectBroadcastAnswers(const std::function<void(const QString& address)>& answer,
                             double timeout = 0.1);

// The pieces the search is made of, replaceable for tests. Each defaults to the real one.
struct Seams {
    std::function<QStringList()> list_ports;
    std::function<bool(const QString& port)> probe;
    std::function<bool(const std::function<void(const QString&)>& answer)> broadcast;
    // Opens a handle: port 0 a serial port by name, 8888 the unit's TCP port.
    std::function<std::unique_ptr<varnalis::Device>(const QString& address, int port)> open;
};
Seams realSeams();
DeviceDict findDevices(const Seams& seams);

}  // namespace FindDevices
