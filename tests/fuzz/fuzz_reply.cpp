// Reply conversion: the text a unit sends back, through every reply format ("auto" included)
// and the send path's format lookup; and the number text form that commands, files and profiles
// are written in, which must read back to the very value it was made from.

#include "FuzzCheck.h"

#include "varnalis/Errors.h"
#include "varnalis/Formatters.h"
#include "varnalis/NumberText.h"
#include "varnalis/Reply.h"

#include <QString>

#include <cmath>
#include <cstring>

namespace {

// Callers take replies apart by position and lumivar-cli prints them as JSON.
void walk(const varnalis::Reply& reply) {
    reply.toJson();
    const int n = reply.size();
    FUZZ_CHECK(n >= 0, "a reply has a size");
    if (n > 0) {
        // A text's element is a one-character text again: go down only from the containers.
        if (reply.kind() != varnalis::Reply::Kind::Text) walk(reply.at(0));
        FUZZ_CHECK(reply.at(-1) == reply.at(n - 1), "negative positions count from the end");
    }
    bool refused = false;
    try {
        reply.at(n);
    } catch (const varnalis::IndexError&) {
        refused = true;
    }
    FUZZ_CHECK(refused, "a position past the end is refused");
}

void numberTextRoundTrip(double value) {
    const QString text = varnalis::formatReal(value);
    if (!std::isfinite(value)) return;  // "nan" and "inf" are words, not readings
    FUZZ_CHECK(text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')),
               "a real is written with a point or an exponent");
    const double back = varnalis::parseReal(text);
    FUZZ_CHECK(back == value && std::signbit(back) == std::signbit(value),
               "the number text reads back to the same double");
}

void integerTextRoundTrip(qint64 value) {
    bool ok = false;
    FUZZ_CHECK(varnalis::formatInteger(value).toLongLong(&ok) == value && ok,
               "the integer text reads back to the same value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    for (int i = 0; i < varnalis::formatterCount(); ++i) {
        try {
            walk(varnalis::formatters()[i].convert(text));
        } catch (const varnalis::ReplyFormatError&) {
            // a reply the format cannot read: the send fails with this error, as it should
        }
    }
    // A send looks its format up by name; the name comes from the caller, any text is possible.
    if (const varnalis::Formatter* f = varnalis::findFormatter(text))
        FUZZ_CHECK(text == QLatin1String(f->name), "a format is found only by its own name");

    try {
        numberTextRoundTrip(varnalis::parseReal(text));
    } catch (const varnalis::ReplyFormatError&) {
    }
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        numberTextRoundTrip(value);
        qint64 whole;
        std::memcpy(&whole, data, sizeof whole);
        integerTextRoundTrip(whole);
    }
    return 0;
}
