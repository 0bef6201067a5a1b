#pragma once

#include "varnalis/Clock.h"

#include <memory>

// The engines sleep on the same clock as the handles they open, so one injected clock moves
// every wait of a run: the engine's own, the board drivers' and the handle's pause before each
// write.
using Clock = varnalis::Clock;
