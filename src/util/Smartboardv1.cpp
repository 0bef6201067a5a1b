#include "util/Smartboardv1.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <cstdio>

namespace Smartboardv1 {

namespace {
constexpr double settle = 0.05;

void writePort(varnalis::Device& board, const char* what, int port, int value) {
    board({"smartio", "set", what, "port", port, value}, varnalis::SendOptions::noReply());
}
}  // namespace

namespace {
const PixelSwitch* switchOf(int pixel) {
    for (const PixelSwitch& s : pixel_switches)
        if (s.pixel == pixel) return &s;
    return nullptr;
}
}  // namespace

bool hasSwitch(int pixel) {
    return switchOf(pixel) != nullptr;
}

int pixelValue(int pixel) {
    if (const PixelSwitch* s = switchOf(pixel)) return s->value;
    throw varnalis::IndexError(
        QStringLiteral("Pixel %1 has no switch on the board (pixels 1 to 8 have one)").arg(pixel));
}

void reset(varnalis::Device& board) {
    for (int port = 0; port < 4; ++port) writePort(board, "direction", port, 0);
    // Everything off, but the security line stays on.
    const int values[4] = {0, 0, 1, 0};
    for (int port = 0; port < 4; ++port) {
        writePort(board, "value", port, values[port]);
        board.clock().sleep(settle);
    }
}

void setSecurity(varnalis::Device& board) {
    writePort(board, "value", 2, 1);
    board.clock().sleep(2 * settle);
}

void setPixel(varnalis::Device& board, int pixel) {
    writePort(board, "value", 0, pixelValue(pixel));
}

void setAllPixels(varnalis::Device& board, const QVector<int>& pixels) {
    // OR rather than a sum, so that a pixel listed twice cannot turn into another pixel's bit.
    int value = 0;
    for (int pixel : pixels) value |= pixelValue(pixel);
    writePort(board, "value", 0, value);
}

void setDevice(varnalis::Device& board, const QString& name) {
    try {
        for (const NamedDevice& d : named_devices) {
            if (name == QLatin1String(d.name)) {
                writePort(board, "value", d.port, d.value);
                return;
            }
        }
    } catch (const std::exception&) {
        // Reported below like an unknown name; a run carries on without the named line.
    }
    const QByteArray line = QStringLiteral("No such device: %1\n").arg(name).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace Smartboardv1
