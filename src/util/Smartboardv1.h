#pragma once

#include <QString>
#include <QVector>

#include <array>

namespace varnalis {
class Device;
}

// Driver of the first-generation pixel-switching board: four 8-bit ports written whole through
// the unit's "smartio" commands. No operation awaits a reply; every operation works on an open
// handle given by the caller and neither opens nor closes it.
namespace Smartboardv1 {

// The waits between board commands give the relays time to settle, so they are part of the
// contract; they are taken on the handle's clock (Device::set_clock), so that engines with a
// virtual clock and tests take them without waiting.

// Port 0 bit value of each pixel that has a switch.
struct PixelSwitch {
    int pixel;
    int value;
};
constexpr std::array<PixelSwitch, 8> pixel_switches{{
    {1, 1},
    {2, 2},
    {3, 4},
    {4, 8},
    {5, 16},
    {6, 32},
    {7, 64},
    {8, 128},
}};

// Named lines, each a whole port value (the port-2 values keep the security line, bit 0, on).
struct NamedDevice {
    const char* name;
    int port;
    int value;
};
constexpr std::array<NamedDevice, 7> named_devices{{
    {"security", 2, 1},
    {"ext", 2, 17},
    {"fan", 2, 33},
    {"shutter", 2, 65},
    {"short", 2, 129},
    {"pd", 1, 1},
    {"temp", 1, 12},
}};

// Whether the board has a switch for the pixel (pixels 1 to 8 do).
bool hasSwitch(int pixel);
// The pixel's port 0 value; throws varnalis::IndexError for a pixel without a switch.
int pixelValue(int pixel);

// All ports as outputs, everything off except the security line; ends with its own 50 ms wait.
void reset(varnalis::Device& board);
void setSecurity(varnalis::Device& board);
// Connects exactly this pixel. A pixel without a switch throws before anything is sent.
void setPixel(varnalis::Device& board, int pixel);
// Connects exactly these pixels (an empty list disconnects all); same failure as setPixel.
void setAllPixels(varnalis::Device& board, const QVector<int>& pixels);
// Never throws: an unknown name or any failure prints "No such device: {name}" on stdout.
void setDevice(varnalis::Device& board, const QString& name);

}  // namespace Smartboardv1
