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
// (no answer, a reply that is not hexadecimal or too long, a failed connection) and a failed
// broadcast are skipped; the search never throws and keeps what it found. The network half
// listens at most a few seconds (varnalis::discoverAddresses), and a unit that keeps answering
// is queried again only once its earlier queries are down to one, so a flood of answers cannot
// queue up queries without end.
DeviceDict findDevices();

// The riser board's identifier of the unit at `address` (0: none fitted). Opens the unit by the
// address kind (varnalis/AddressKind.h), taking "com" in any case as a serial port, for this one
// query. Throws the connection's error when the unit cannot be opened.
int getSmartRiserID(const QString& address);

// The raw probe of one serial port, opened as every unit port is (varnalis::openUnitPort):
// "product id" written as 10 bytes, up to 5 bytes read within 0.1 s; true when they are
// "Q-310". Never throws.
bool probeSerialPort(const QString& port);

// The pieces the search is made of, replaceable for tests. Each defaults to the real one.
struct Seams {
    std::function<QStringList()> list_ports;
    std::function<bool(const QString& port)> probe;
    // Calls `answer` with each discovery answer's address; false when no broadcast was made.
    std::function<bool(const std::function<void(const QString&)>& answer)> broadcast;
    // Opens a handle: port 0 a serial port by name, 8888 the unit's TCP port.
    std::function<std::unique_ptr<varnalis::Device>(const QString& address, int port)> open;
};
Seams realSeams();
DeviceDict findDevices(const Seams& seams);

}  // namespace FindDevices
