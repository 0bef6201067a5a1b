#pragma once

#include <QStringList>

#include <functional>

// One subcommand of lumivar-cli. Each subcommand's file registers itself with a static
// CliCommandRegistration, so adding one needs no change here.
struct CliCommand {
    QString name;
    QString summary;  // one line for the overall --help
    // Receives the arguments after the subcommand's name; returns the exit status
    // (0 done, 1 failure, 2 usage or invalid settings, 130 interrupted; a run ended by
    // SIGTERM or SIGHUP exits with 143 or 129).
    std::function<int(const QStringList& args)> run;
};

struct CliCommandRegistration {
    explicit CliCommandRegistration(CliCommand command);
};

const QList<CliCommand>& cliCommands();

class QCoreApplication;
// A subcommand that needs more than QCoreApplication (drawing needs QApplication) registers how
// its application object is made; main makes it before anything else runs.
using CliApplicationMaker = std::function<QCoreApplication*(int& argc, char** argv)>;
struct CliApplicationRegistration {
    CliApplicationRegistration(const QString& command, CliApplicationMaker make);
};
// The application object for `command`: its own kind when it registered one, else a
// QCoreApplication.
QCoreApplication* cliMakeApplication(const QString& command, int& argc, char** argv);

// Exit statuses shared by the subcommands.
enum CliExit { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitInterrupted = 130 };

// Text from outside (files, run records, the broker) with its control characters (a terminal's
// escape sequences among them) shown as "?"; with `keepLineBreaks`, "\n" stays.
QString cliPrintable(const QString& text, bool keepLineBreaks = false);

// Writes one line to standard error (a failure or usage message). Messages quote files and
// records, so it is made printable on the way (line breaks kept).
void cliError(const QString& line);
// "lumivar-cli COMMAND: MESSAGE (see 'lumivar-cli COMMAND --help')"; returns ExitUsage.
int cliUsageError(const QString& command, const QString& message);
// Writes text to standard output as UTF-8, unchanged.
void cliOut(const QString& text);
