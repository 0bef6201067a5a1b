// `lumivar-cli check-update`: the application's update check without a window, for scripts and
// for trying a version file before it is published.
#include "CliCommon.h"

#include "util/Defaults.h"
#include "util/UpdateCheck.h"
#include "util/UpdateMessages.h"

#include <QUrl>

namespace {

// Starts from the built-in address; a later --url replaces an earlier one, and any argument other
// than --url, -h or --help is a usage error. Help returns at once with exit 0.
int runCheckUpdate(const QStringList& args) {
    QUrl url(Defaults::REMOTE_UPDATE_URL);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(QStringLiteral(
                       "Usage: lumivar-cli check-update [--url URL]\n"
                       "Fetches the published version file, compares it with this version (%1)\n"
                       "as the application's \"Check for updates\" does, and prints the message\n"
                       "the tabs would show.\n"
                       "\n"
                       "Options:\n"
                       "  --url URL                  the version file's address\n"
                       "                             (default %2)\n"
                       "  -h, --help                 show this help\n"
                       "\n"
                       "Exit status: 0 the check worked (a newer version or none), 1 the check\n"
                       "failed, 2 usage error.\n")
                       .arg(Defaults::version(), Defaults::REMOTE_UPDATE_URL));
            return ExitOk;
        }
        if (a == QLatin1String("--url")) {
            // --url as the last argument has no address after it and is a usage error.
            if (i + 1 >= args.size())
                return cliUsageError(QStringLiteral("check-update"),
                                     QStringLiteral("--url needs an address"));
            url = QUrl(args.at(++i));
            continue;
        }
        return cliUsageError(QStringLiteral("check-update"),
                             QStringLiteral("unknown argument '%1'").arg(a));
    }

    // This build's own version string is parsed and passed in with the address.
    const UpdateCheck::Result result = UpdateCheck::run(url, *Version::parse(Defaults::version()));
    // Both successful outcomes print to stdout and return 0; only Failed breaks out to the two
    // stderr lines below and exit 1.
    switch (result.outcome) {
        case UpdateCheck::Outcome::UpdateAvailable:
            cliOut(QStringLiteral("Version %1 available: %2\n")
                       .arg(result.version, Defaults::DOWNLOAD_PAGE));
            return ExitOk;
        case UpdateCheck::Outcome::UpToDate:
            cliOut(UpdateMessages::upToDate() + QLatin1Char('\n'));
            return ExitOk;
        case UpdateCheck::Outcome::Failed:
            break;
    }
    // First the message the window shows for a failed check, then a line with the reason for the
    // failure.
    cliError(UpdateMessages::checkFailed());
    cliError(QStringLiteral("lumivar-cli check-update: %1").arg(result.reason));
    return ExitFailure;
}

// Registered during static initialisation under the name "check-update".
const CliCommandRegistration checkUpdateCommand(
    {QStringLiteral("check-update"),
     QStringLiteral("tell whether a newer version has been published"), runCheckUpdate});

}  // namespace
