/*
 * Runs lumivar-cli's command dispatch. It installs the log first, then builds the application
 * object for the named command and sets the organisation, name and version that later code reads
 * from QCoreApplication. It treats the first argument as a command name or a top-level option, and
 * passes the remaining arguments to the matching entry of cliCommands(). Unknown names and an
 * empty command line print usage to standard error.
 */
#include "CliCommon.h"
#include "CliLog.h"
#include "util/Defaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {
// Sorts the command table by name and pads each name to 12 columns (the negative width left-aligns
// it). For errors, the text is trimmed, goes through cliError and gives ExitUsage; for --help it
// goes to standard output with ExitOk.
int usage(bool toError) {
    QString text = QStringLiteral(
        "Usage: lumivar-cli COMMAND [ARGS...]\n"
        "Runs Lumivar's instrument link and measurement engines without a window.\n\n"
        "Commands:\n");
    QList<CliCommand> commands = cliCommands();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    for (const CliCommand& c : commands)
        text += QStringLiteral("  %1  %2\n").arg(c.name, -12).arg(c.summary);
    text += QStringLiteral(
        "\nOptions:\n"
        "  -h, --help    show this help\n"
        "  --version     show the version\n"
        "\nRun 'lumivar-cli COMMAND --help' for a command's options.\n");
    if (toError) {
        cliError(text.trimmed());
        return ExitUsage;
    }
    cliOut(text);
    return ExitOk;
}
}  // namespace

int main(int argc, char** argv) {
    // Before the application object: making a QApplication already has things to say (the
    // platform's warnings), and they belong in the log, not on standard error.
    CliLog::install();
    // The name is read from raw argv because no application object, and so no arguments(), exists
    // yet.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const std::unique_ptr<QCoreApplication> application(cliMakeApplication(command, argc, argv));
    QCoreApplication& app = *application;
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    QCoreApplication::setApplicationVersion(Defaults::version());
    // mid(1) drops the program's own path, so args starts at the command name.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage(true);
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) return usage(false);
    if (name == QLatin1String("--version")) {
        cliOut(QStringLiteral("lumivar-cli %1\n").arg(Defaults::version()));
        return ExitOk;
    }
    // The first command whose name matches runs with the remaining arguments, and its return value
    // becomes the process's exit code.
    for (const CliCommand& c : cliCommands())
        if (c.name == name) return c.run(args);
    cliError(QStringLiteral("lumivar-cli: unknown command '%1'").arg(name));
    return usage(true);
}
