/*
 * Holds two process-wide registries filled by static registration objects: one of subcommands, and
 * one of application-object makers keyed by command name. It also provides helpers that write to
 * standard error and standard output.
 */
#include "CliCommon.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

namespace {
// A function-local static is built on first use, so registration objects in other files find it
// ready whatever their initialisation order.
QList<CliCommand>& registry() {
    static QList<CliCommand> commands;
    return commands;
}
QHash<QString, CliApplicationMaker>& applicationMakers() {
    static QHash<QString, CliApplicationMaker> makers;
    return makers;
}
}  // namespace

CliApplicationRegistration::CliApplicationRegistration(const QString& command,
                                                       CliApplicationMaker make) {
    // Inserting a second maker for the same command replaces the first one.
    applicationMakers().insert(command, std::move(make));
}

QCoreApplication* cliMakeApplication(const QString& command, int& argc, char** argv) {
    // For an unregistered command, value() yields an empty function, and the command gets a plain
    // QCoreApplication.
    const CliApplicationMaker make = applicationMakers().value(command);
    return make ? make(argc, argv) : new QCoreApplication(argc, argv);
}

CliCommandRegistration::CliCommandRegistration(CliCommand command) {
    registry().append(std::move(command));
}

const QList<CliCommand>& cliCommands() {
    return registry();
}

QString cliPrintable(const QString& text, bool keepLineBreaks) {
    QString out = text;
    for (QChar& c : out) {
        if (keepLineBreaks && c == QLatin1Char('\n')) continue;
        // Control and format characters become "?", so an escape sequence such as ESC "[31m"
        // prints as "?[31m"; tabs and carriage returns are replaced as well.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return out;
}

void cliError(const QString& line) {
    const QByteArray bytes = (cliPrintable(line, true) + QLatin1Char('\n')).toUtf8();
    // Flushes at once so the line reaches the terminal before any later output.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int cliUsageError(const QString& command, const QString& message) {
    cliError(
        QStringLiteral("lumivar-cli %1: %2 (see 'lumivar-cli %1 --help')").arg(command, message));
    return ExitUsage;
}

void cliOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
