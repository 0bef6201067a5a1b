#pragma once

#include <QVector>

#include <array>
#include <functional>

namespace varnalis {
class Device;
}

// Driver of the second-generation pixel-switching board, driven one pin at a time. Every
// operation but getRiserType returns true when all its commands were sent and false when a
// communication failure interrupted them; each command is followed by a 50 ms wait.
namespace Smartboardv2 {

// The waits between board commands give the relays time to settle, so they are part of the
// contract; they go through this function (seconds) so that engines with a virtual clock and
// tests can take them without waiting. The default really sleeps.
using Sleeper = std::function<void(double seconds)>;
void realSleep(double seconds);

struct NamedPin {
    const char* name;
    int pin;
};
// Pixels 1 to 12 are on pins 0 to 11; these are the other lines.
constexpr std::array<NamedPin, 3> SB_PINS{{
    {"EXTERNAL", 12},    // external BNC connector
    {"SMU_SWITCH", 13},  // 0: SMU 1 on the board's BNC, 1: SMU 2
    {"LUX_SENSOR", 14},  // light sensor
}};
constexpr int first_pixel = 1;
constexpr int last_pixel = 12;

int namedPin(const char* name);  // -1 for an unknown name

bool Initialise(varnalis::Device& board, const Sleeper& sleep = realSleep);
// A pixel outside 1..12 is refused (false, nothing sent): its pin would drive another line.
bool Pixel(varnalis::Device& board, int pixel, bool enable, const Sleeper& sleep = realSleep);
bool PixelMultiple(varnalis::Device& board, const QVector<int>& pixels, bool enable,
                   const Sleeper& sleep = realSleep);
bool ExternalBNC(varnalis::Device& board, bool enable, const Sleeper& sleep = realSleep);
bool SwitchSMU(varnalis::Device& board, int smu, const Sleeper& sleep = realSleep);
bool LuxSensor(varnalis::Device& board, bool enable, const Sleeper& sleep = realSleep);
// The riser board's identifier; 0 when none is fitted, the reply is empty or the exchange fails.
int getRiserType(varnalis::Device& board);

}  // namespace Smartboardv2
