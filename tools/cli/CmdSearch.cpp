// `lumivar-cli search` and `lumivar-cli riser`: the test-system search and the riser-board query
// as the application runs them, for scripts and quick checks at the bench.
#include "CliCommon.h"

#include "util/FindDevices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <exception>

namespace {

// Returns text as a quoted JSON string literal: the one-element array serialises as ["…"] and
// mid(1, size - 2) drops the brackets, so a"b becomes ["a\"b"] and then "a\"b".
QString jsonString(const QString& text) {
    // A one-element array is the simplest way to get Qt's string escaping.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Written by hand: QJsonObject would sort the keys, and the map's order is the search's order.
QString toJson(const DeviceDict& found) {
    QStringList members;
    for (const auto& entry : found.entries())
        members << jsonString(entry.first) + QStringLiteral(": ") + jsonString(entry.second);
    // Members are "key": "value" joined by ", "; an empty result gives {}.
    return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Arguments are checked in order, so the first unknown one ends the run with a usage error even
// when --help comes after it; --json may repeat.
int runSearch(const QStringList& args) {
    bool json = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(QStringLiteral(
                "Usage: lumivar-cli search [--json]\n"
                "Looks for units on every serial port and, by UDP broadcast, on the local\n"
                "network, and prints one 'ADDRESS LABEL' line per unit found, serial ports\n"
                "first. With --json, prints one JSON object from address to label instead.\n"
                "Finding nothing is not a failure.\n\n"
                "Options:\n"
                "  --json      print one JSON object\n"
                "  -h, --help  show this help\n\n"
                "Exit status: 0 done, 2 usage error.\n"));
            return ExitOk;
        }
        if (a == QLatin1String("--json")) {
            json = true;
            continue;
        }
        return cliUsageError(QStringLiteral("search"),
                             QStringLiteral("unknown argument '%1'").arg(a));
    }
    // The search starts only once every argument has been accepted, so a usage error never touches
    // the ports or the network.
    const DeviceDict found = FindDevices::findDevices();
    if (json) {
        cliOut(toJson(found) + QLatin1Char('\n'));
    } else {
        // One "ADDRESS LABEL" line per entry in the search's order; with nothing found cliOut gets
        // an empty string and the exit status stays ExitOk.
        QString lines;
        for (const auto& entry : found.entries())
            lines += entry.first + QLatin1Char(' ') + entry.second + QLatin1Char('\n');
        cliOut(lines);
    }
    return ExitOk;
}

int runRiser(const QStringList& args) {
    // Unlike search, --help or -h anywhere in the arguments wins, even beside extra or unknown
    // ones.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        cliOut(QStringLiteral(
            "Usage: lumivar-cli riser ADDRESS\n"
            "Prints the identifier of the riser board on the unit at ADDRESS, 0 when no riser\n"
            "board is fitted.\n\n"
            "ADDRESS  a serial port (a name containing COM, or a /dev/... path) or an IPv4 "
            "address\n"
            "         (TCP port 8888).\n\n"
            "Options:\n"
            "  -h, --help  show this help\n\n"
            "Exit status: 0 done, 1 failure (one line on standard error), 2 usage error.\n"));
        return ExitOk;
    }
    // Exactly one argument, and it may not start with '-', so a mistyped option is never taken for
    // an address.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')))
        return cliUsageError(QStringLiteral("riser"), QStringLiteral("expected one ADDRESS"));
    // Any std::exception from the query becomes one line on standard error naming the address, and
    // ExitFailure; the identifier is printed as a decimal number.
    try {
        cliOut(QString::number(FindDevices::getSmartRiserID(args.first())) + QLatin1Char('\n'));
        return ExitOk;
    } catch (const std::exception& e) {
        cliError(QStringLiteral("lumivar-cli riser: cannot reach the unit at %1: %2")
                     .arg(args.first(), QString::fromUtf8(e.what())));
        return ExitFailure;
    }
}

// Namespace-scope objects, constructed before main, that hand each command's name, one-line
// summary and runner to CliCommandRegistration.
const CliCommandRegistration searchCommand(
    {QStringLiteral("search"), QStringLiteral("list the units on serial ports and the network"),
     runSearch});
const CliCommandRegistration riserCommand(
    {QStringLiteral("riser"), QStringLiteral("print the riser board's identifier of a unit"),
     runRiser});

}  // namespace
