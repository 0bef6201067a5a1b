#pragma once

#include "util/OrderedMap.h"

// The device address map: address (serial port or IPv4 address) -> board label ("Q215"),
// serial units first in port order, then network units in answer order.
using DeviceDict = OrderedMap<QString>;
