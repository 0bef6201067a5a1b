/*
 * Drives the second-generation board one pin at a time through the caller's open Device handle.
 * Every pin write goes through send, which logs a failed exchange and returns false, and after a
 * sent command waits 50 ms on the handle's clock. Pixel maps pixels 1 to 12 onto pins 0 to 11
 * after a range check, and the other lines are looked up by name in SB_PINS. getRiserType is the
 * one call that reads a reply, reduced to a number by firstNumber.
 */
#include "util/Smartboardv2.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QLoggingCategory>

#include <cmath>

namespace Smartboardv2 {

namespace {
Q_LOGGING_CATEGORY(lcBoard, "Smartboardv2")

constexpr double settle = 0.05;

// One command and its settling wait; false when the unit could not be reached.
bool send(varnalis::Device& board, const std::vector<varnalis::Word>& words) {
    try {
        board(words, varnalis::SendOptions::noReply());
    } catch (const varnalis::Error& e) {
        qCWarning(lcBoard) << "Board command failed:" << e.what();
        // Only varnalis::Error is caught; a command that was not sent skips the settling wait
        // below.
        return false;
    }
    board.clock().sleep(settle);
    return true;
}

bool setPin(varnalis::Device& board, int pin, const varnalis::Word& value) {
    return send(board, {"smartio", "set", "value", "pin", pin, value});
}

int toId(double value) {
    // Rounds to the nearest integer, so 2.6 gives 3; NaN or infinity gives 0.
    return std::isfinite(value) ? int(std::lround(value)) : 0;
}

// The first number of the reply; 0 when there is none.
int firstNumber(const varnalis::Reply& reply) {
    using Kind = varnalis::Reply::Kind;
    switch (reply.kind()) {
        case Kind::Real:
            return toId(reply.real());
        case Kind::Array:
            return reply.array().isEmpty() ? 0 : toId(reply.array().first());
        case Kind::Matrix: {
            const auto rows = reply.matrix();
            return rows.isEmpty() || rows.first().isEmpty() ? 0 : toId(rows[0][0]);
        }
        case Kind::Text: {
            bool ok = false;
            // A text reply such as " 7 " gives 7; text that is not a whole number gives 0.
            const int v = reply.text().trimmed().toInt(&ok);
            return ok ? v : 0;
        }
        default:
            return 0;
    }
}
}  // namespace

int namedPin(const char* name) {
    for (const NamedPin& p : SB_PINS)
        if (qstrcmp(p.name, name) == 0) return p.pin;
    return -1;
}

bool Initialise(varnalis::Device& board) {
    for (int group = 0; group < 2; ++group)
        if (!send(board, {"smartio", "set", "direction", "ppins", group, 0})) return false;
    QVector<int> all;
    for (int pixel = first_pixel; pixel <= last_pixel; ++pixel) all << pixel;
    // These report through their own results; the board is as initialised as it can be.
    PixelMultiple(board, all, false);
    SwitchSMU(board, 0);
    return true;
}

bool Pixel(varnalis::Device& board, int pixel, bool enable) {
    if (pixel < first_pixel || pixel > last_pixel) {
        qCWarning(lcBoard) << "Pixel" << pixel << "has no switch on the board";
        return false;
    }
    // Pixel 1 drives pin 0 and pixel 12 drives pin 11.
    return setPin(board, pixel - 1, enable);
}

bool PixelMultiple(varnalis::Device& board, const QVector<int>& pixels, bool enable) {
    // Stops at the first refused or failed pixel, and the pixels before it stay switched; an empty
    // list returns true.
    for (int pixel : pixels)
        if (!Pixel(board, pixel, enable)) return false;
    return true;
}

bool ExternalBNC(varnalis::Device& board, bool enable) {
    return setPin(board, namedPin("EXTERNAL"), enable);
}

bool SwitchSMU(varnalis::Device& board, int smu) {
    return setPin(board, namedPin("SMU_SWITCH"), smu);
}

bool LuxSensor(varnalis::Device& board, bool enable) {
    return setPin(board, namedPin("LUX_SENSOR"), enable);
}

int getRiserType(varnalis::Device& board) {
    try {
        return firstNumber(board(std::vector<varnalis::Word>{"smartio", "get", "rbid"}));
    } catch (const varnalis::Error& e) {
        qCWarning(lcBoard) << "Reading the riser type failed:" << e.what();
        return 0;
    }
}

}  // namespace Smartboardv2
