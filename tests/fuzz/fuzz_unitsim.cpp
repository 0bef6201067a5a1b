// unit-sim's command splitting and command handling: any bytes a peer sends are cut into
// commands and handled without bringing the unit down, and every answer is one the
// application's reply conversion can take.

#include "FuzzCheck.h"

#include "unitsim/CommandSplitter.h"
#include "unitsim/SimUnit.h"

#include "varnalis/Errors.h"
#include "varnalis/Formatters.h"

#include <QByteArray>

#include <cctype>
#include <cmath>

namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    unitsim::SimConfig config;
    double now = 0.0;
    config.clock = [&now] { return now; };  // a fixed, moving clock: runs are repeatable
    config.keep_trace = false;
    unitsim::SimUnit unit(config);

    for (const QByteArray& command : unitsim::splitCommands(bytes)) {
        FUZZ_CHECK(!command.isEmpty(), "no empty command");
        FUZZ_CHECK(!isSpace(command.front()) && !isSpace(command.back()), "commands are trimmed");
        FUZZ_CHECK(!command.contains('\n') && !command.contains('\0'), "one line per command");
        now += 0.5;
        const std::optional<QByteArray> reply = unit.handle(command);
        if (!reply) continue;
        FUZZ_CHECK(reply->endsWith('\n'), "a reply ends in one line feed");
        try {
            varnalis::formatAuto(QString::fromUtf8(reply->constData(), reply->size()));
        } catch (const varnalis::ReplyFormatError& e) {
            qFatal("fuzz property broken: reply '%s' to '%s' does not convert: %s",
                   reply->constData(), command.constData(), qPrintable(e.message()));
        }
    }
    for (int ch = 1; ch <= 2; ++ch) {
        FUZZ_CHECK(unit.range(ch) >= 1 && unit.range(ch) <= 5, "range stays 1 to 5");
        FUZZ_CHECK(unit.osr(ch) >= 1 && unit.osr(ch) <= 9, "oversampling stays 1 to 9");
        FUZZ_CHECK(std::isfinite(unit.voltage(ch)), "the applied voltage is a number");
    }
    return 0;
}
