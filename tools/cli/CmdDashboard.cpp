// `lumivar-cli dashboard --print-config`: the broker lines that serve the lab's dashboard page.
// The page speaks MQTT over WebSockets and is served by the broker itself (mosquitto's
// http_dir on a websockets listener), so a lab needs no web server of its own.
#include "CliCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kDefaultPort = 9001;

// Where the package puts the page: share/lumivar/dashboard beside the program's bin folder
// (the build tree has the same layout).
QString installedPage() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/lumivar/dashboard"));
}

int runDashboard(const QStringList& args) {
    const QString command = QStringLiteral("dashboard");
    bool print = false;
    int port = kDefaultPort;
    QString dir = installedPage();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(QStringLiteral(
                       "Usage: lumivar-cli dashboard --print-config [--port PORT] [--dir PATH]\n"
                       "Prints the mosquitto configuration lines that serve the lab dashboard\n"
                       "page from the broker (a websockets listener with http_dir). Add them to\n"
                       "the broker's configuration beside its plain MQTT listener: mosquitto\n"
                       "starts no websockets listener when that is its only one.\n"
                       "\n"
                       "Options:\n"
                       "  --print-config             print the lines\n"
                       "  --port PORT                the page's and WebSockets' port (default %1)\n"
                       "  --dir PATH                 the page's folder (default %2)\n"
                       "  -h, --help                 show this help\n"
                       "\n"
                       "Exit status: 0 printed, 1 the folder holds no dashboard page, 2 usage\n"
                       "error.\n")
                       .arg(kDefaultPort)
                       .arg(installedPage()));
            return ExitOk;
        }
        if (a == QLatin1String("--print-config")) {
            print = true;
        } else if (a == QLatin1String("--port") || a == QLatin1String("--dir")) {
            if (i + 1 >= args.size())
                return cliUsageError(command, QStringLiteral("%1 needs a value").arg(a));
            const QString value = args.at(++i);
            if (a == QLatin1String("--dir")) {
                dir = QDir::cleanPath(QFileInfo(value).absoluteFilePath());
                continue;
            }
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return cliUsageError(
                    command,
                    QStringLiteral("--port needs a number from 1 to 65535, not '%1'").arg(value));
        } else {
            return cliUsageError(command, QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (!print) return cliUsageError(command, QStringLiteral("say --print-config"));
    if (!QFileInfo(QDir(dir).filePath(QStringLiteral("index.html"))).isReadable()) {
        cliError(QStringLiteral("lumivar-cli dashboard: no dashboard page in '%1' (index.html "
                                "missing); give its folder with --dir")
                     .arg(dir));
        return ExitFailure;
    }
    // mosquitto reads a path up to the end of the line, spaces included.
    cliOut(QStringLiteral("# Lumivar lab dashboard: http://BROKER:%1/ (keep the plain MQTT "
                          "listener too)\n"
                          "listener %1\n"
                          "protocol websockets\n"
                          "http_dir %2\n")
               .arg(port)
               .arg(dir));
    return ExitOk;
}

const CliCommandRegistration dashboardCommand(
    {QStringLiteral("dashboard"),
     QStringLiteral("print the broker lines that serve the lab dashboard page"), runDashboard});

}  // namespace
