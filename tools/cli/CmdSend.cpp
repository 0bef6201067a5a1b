// lumivar-cli send / serial: one exchange with a unit, for scripts and quick checks.

#include "CliCommon.h"

#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"
#include "varnalis/Formatters.h"

#include <exception>
#include <memory>
#include <vector>

namespace {

const char* const kSendHelp =
    "Usage: lumivar-cli send ADDRESS WORD... [--no-reply] [--format NAME]\n"
    "Sends one command, made of the WORDs joined by single spaces, to the unit at ADDRESS and\n"
    "prints the reply as JSON (null, a string, a list of strings, a number, a list of numbers\n"
    "or a list of lists of numbers).\n\n"
    "ADDRESS  a serial port (a name containing COM, or a /dev/... path) or an IPv4 address\n"
    "         (TCP port 8888).\n\n"
    "Options:\n"
    "  --no-reply     send without waiting for a reply (prints what was already waiting)\n"
    "  --format NAME  reply format: auto (default), strip, array, matrix, number, none\n"
    "  --             the arguments after it are words, even when they start with --\n"
    "  -h, --help     show this help\n\n"
    "Environment: LUMIVAR_REPLY_TIMEOUT (seconds to wait for a reply's first byte, default 10).\n"
    "Exit status: 0 done, 1 failure (one line on standard error), 2 usage error.\n";

const char* const kSerialHelp =
    "Usage: lumivar-cli serial ADDRESS\n"
    "Reads the serial number of the unit at ADDRESS and prints its five fields as a JSON\n"
    "object: board_number, week, year, model, product.\n\n"
    "ADDRESS  a serial port (a name containing COM, or a /dev/... path) or an IPv4 address\n"
    "         (TCP port 8888).\n\n"
    "Options:\n"
    "  -h, --help  show this help\n\n"
    "Exit status: 0 done, 1 failure (one line on standard error), 2 usage error.\n";

// Messages may quote a unit's reply, line feeds included; the failure must stay one line.
QString failureText(const std::exception& e) {
    // Errors from the varnalis library show as "kind: message", anything else by its what() text;
    // line breaks are then escaped, so a quoted reply "OK\r\n" appears as the literal characters
    // OK\r\n on one line.
    const auto* v = dynamic_cast<const varnalis::Error*>(&e);
    QString text = v ? QStringLiteral("%1: %2").arg(QLatin1String(v->kind()), v->message())
                     : QString::fromUtf8(e.what());
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Opens the unit, runs `exchange` and turns any failure into one line and exit status 1.
template <typename Exchange>
int withUnit(const QString& command, const QString& address, Exchange exchange) {
    try {
        // The unique_ptr owns the opened device, so it is released when the try block is left,
        // whether by return or by an exception from exchange or close.
        std::unique_ptr<varnalis::Device> device = varnalis::openAddress(address);
        const QString json = exchange(*device);
        // close comes before printing: a failure while closing still ends in exit status 1 with no
        // JSON on standard output.
        device->close();
        cliOut(json + QLatin1Char('\n'));
        return ExitOk;
    } catch (const std::exception& e) {
        cliError(QStringLiteral("lumivar-cli %1: %2").arg(command, failureText(e)));
        return ExitFailure;
    }
}

// Arguments are scanned once, left to right: options are recognised until "--", the first other
// argument is the ADDRESS and every later one a WORD, so options and words may be interleaved, as
// in "send COM3 --no-reply RESET".
int runSend(const QStringList& args) {
    QString address;
    std::vector<varnalis::Word> words;
    varnalis::SendOptions options;
    bool onlyWords = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!onlyWords && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            cliOut(QString::fromUtf8(kSendHelp));
            return ExitOk;
        }
        if (!onlyWords && a == QLatin1String("--")) {
            onlyWords = true;
        } else if (!onlyWords && a == QLatin1String("--no-reply")) {
            options.response = false;
        } else if (!onlyWords &&
                   (a == QLatin1String("--format") || a.startsWith(QLatin1String("--format=")))) {
            QString name;
            if (a == QLatin1String("--format")) {
                if (i + 1 >= args.size())
                    return cliUsageError(QStringLiteral("send"),
                                         QStringLiteral("--format needs a NAME"));
                // "--format NAME" takes the next argument as NAME whatever it looks like, even one
                // starting with --, and the scan skips past it.
                name = args.at(++i);
            } else {
                // sizeof "--format=" counts the terminating NUL, 10, so the name starts at index
                // 9: "--format=array" gives "array".
                name = a.mid(int(sizeof "--format=") - 1);
            }
            // An empty name, as from "--format=", skips the lookup and is stored as given; any
            // other name must be known to findFormatter, so a typo fails before the unit is
            // opened.
            if (!name.isEmpty() && !varnalis::findFormatter(name))
                return cliUsageError(QStringLiteral("send"),
                                     QStringLiteral("unknown format '%1'").arg(name));
            options.format = name;
        } else if (!onlyWords && a.startsWith(QLatin1String("--"))) {
            return cliUsageError(QStringLiteral("send"),
                                 QStringLiteral("unknown option '%1'").arg(a));
        } else if (address.isNull()) {
            address = a;
        } else {
            // Words go out exactly as typed ("-1.5" is a word, not an option).
            words.emplace_back(a);
        }
    }
    if (address.isEmpty())
        return cliUsageError(QStringLiteral("send"), QStringLiteral("missing ADDRESS"));
    if (words.empty()) return cliUsageError(QStringLiteral("send"), QStringLiteral("missing WORD"));
    // withUnit calls the lambda before it returns, so capturing words and options by reference is
    // enough.
    return withUnit(QStringLiteral("send"), address,
                    [&](varnalis::Device& device) { return device(words, options).toJson(); });
}

// Any argument starting with -- is refused, but one with a single dash is taken as the ADDRESS; a
// second ADDRESS is a usage error rather than ignored.
int runSerial(const QStringList& args) {
    QString address;
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(QString::fromUtf8(kSerialHelp));
            return ExitOk;
        }
        if (a.startsWith(QLatin1String("--")))
            return cliUsageError(QStringLiteral("serial"),
                                 QStringLiteral("unknown option '%1'").arg(a));
        if (!address.isNull())
            return cliUsageError(QStringLiteral("serial"), QStringLiteral("one ADDRESS only"));
        address = a;
    }
    if (address.isEmpty())
        return cliUsageError(QStringLiteral("serial"), QStringLiteral("missing ADDRESS"));
    return withUnit(QStringLiteral("serial"), address,
                    [](varnalis::Device& device) { return device.serial().toJson(); });
}

const CliCommandRegistration sendRegistration(
    {QStringLiteral("send"),
     QStringLiteral("send one command to a unit and print its reply as JSON"), runSend});
const CliCommandRegistration serialRegistration(
    {QStringLiteral("serial"), QStringLiteral("print a unit's serial-number fields as JSON"),
     runSerial});

}  // namespace
