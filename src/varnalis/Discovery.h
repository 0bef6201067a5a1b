#pragma once

#include <QString>

#include <functional>

namespace varnalis {

// The discovery target: LUMIVAR_BROADCAST_ADDRESS when set, else the limited broadcast address
// (the default, 255.255.255.255). Tests and demos set the variable to 127.255.255.255.
QString broadcastTarget();

// The one network discovery, shared by Device::discover and the search: binds a UDP socket on
// all local IPv4 interfaces at a random port from 6000 up to 50000, sends "varn" to UDP 8889 of
// `broadcast_address` (empty: broadcastTarget()) and calls `answer` with each sender's address,
// in the order of the answers (a unit that answers twice is named twice). Listening ends at the
// first silence of `timeout` seconds (the window restarts with each answer, before `answer` is
// called, so a slow `answer` shortens it) and, however many answers keep coming, at most
// kDiscoveryLimit after the datagram was sent. Throws NetworkError when the broadcast cannot be
// made; the socket is closed whatever ends the listening (an exception from `answer` included).
void discoverAddresses(const QString& broadcast_address, double timeout,
                       const std::function<void(const QString& address)>& answer);

}  // namespace varnalis
