#pragma once

#include <QVector>

#include <array>

namespace varnalis {
class Device;
}

// Driver of the second-generation pixel-switching board, driven one pin at a time. Every
// operation but getRiserType returns true when all its commands were sent and false when a
// communication failure interrupted them; each command is followed by a 50 ms wait.
namespace Smartboardv2 {

// The waits between board commands give the relays time to settle, so they are part of the
// contract; they are taken on the handle's clock (Device::set_clock), so that engines with a
// virtual clock and tests take them without waiting.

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

bool Initialise(varnalis::Device& board);
// A pixel outside 1..12 is refused (false, nothing sent): its pin would drive another line.
bool Pixel(varnalis::Device& board, int pixel, bool enable);
bool PixelMultiple(varnalis::Device& board, const QVector<int>& pixels, bool enable);
bool ExternalBNC(varnalis::Device& board, bool enable);
bool SwitchSMU(varnalis::Device& board, int smu);
bool LuxSensor(varnalis::Device& board, bool enable);
// The riser board's identifier; 0 when none is fitted, the reply is empty or the exchange fails.
int getRiserType(varnalis::Device& board);

}  // namespace Smartboardv2
