// `lumivar-cli analyse lifetime`: the lifetime table of saved pixel files, as the Lifetime tab
// shows it during a run.

#include "CmdAnalyseLifetime.h"

#include "CliCommon.h"
#include "FiguresOutput.h"

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeReport.h"
#include "varnalis/Errors.h"

#include <QJsonDocument>

namespace {

const QString kCommand = QStringLiteral("analyse lifetime");

QString helpText() {
    return QStringLiteral(
        "Usage: lumivar-cli analyse lifetime FILE... [--dark A] [--json]\n"
        "Reads lifetime pixel files (\"{device} Pixel {pixel}.csv\") and prints, for each, the\n"
        "first photodiode current P0, the last L/L0 = (P - I_dark) / (P0 - I_dark), the hours\n"
        "at which L/L0 fell to 95, 90, 80, 70 and 50 % (LT95 ... LT50, interpolated between\n"
        "passes), and the fit L/L0 = exp(-(t/tau)^beta) over all passes with its RMS residual\n"
        "and the hours it projects for each level. A figure that cannot be formed is shown as\n"
        "'–'; a step or a plateau the model cannot describe gets no fit; '~' marks a projection\n"
        "more than 10 times beyond the last pass. A last row cut short by a crash is skipped\n"
        "with a warning; a reading that is not a finite number is skipped. V0 is the first\n"
        "pass's voltage, V now the last's, dV their difference and dV at LTxx the rise at\n"
        "each measured level: flat at a held voltage, the voltage rise at a held current.\n\n"
        "Options:\n"
        "  --dark A    the photodiode's dark current in A (default 0)\n"
        "  --json      print a JSON array, one object per file in the order given\n"
        "  -h, --help  show this help\n\n"
        "Exit status: 0 done, 1 a file missing or not a lifetime pixel file, 2 usage error.\n");
}

}  // namespace

int analyseLifetime(const QStringList& args) {
    bool json = false;
    double dark = 0.0;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(helpText());
            return ExitOk;
        }
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--dark") || a.startsWith(QLatin1String("--dark="))) {
            const bool joined = a.contains(QLatin1Char('='));
            if (!joined && i + 1 >= args.size())
                return cliUsageError(kCommand, QStringLiteral("--dark needs a current in A"));
            const QString value = joined ? a.section(QLatin1Char('='), 1) : args[++i];
            const QString problem =
                FiguresOutput::numberOption(QStringLiteral("dark"), value, false, true, &dark);
            if (!problem.isEmpty()) return cliUsageError(kCommand, problem);
        } else if (a.startsWith(QLatin1String("--"))) {
            return cliUsageError(kCommand, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) return cliUsageError(kCommand, QStringLiteral("no file given"));

    QVector<LifetimeReport::Row> rows;
    for (const QString& path : files) {
        try {
            const LifetimePixelFile::Contents contents = LifetimePixelFile::read(path);
            for (const QString& warning : contents.warnings)
                cliError(QStringLiteral("lumivar-cli %1: warning: %2").arg(kCommand, warning));
            QVector<double> hours(contents.seconds.size());
            for (int j = 0; j < hours.size(); ++j) hours[j] = contents.seconds[j] / 3600.0;
            const LifetimeFigures::Figures figures =
                LifetimeFigures::figures(hours, contents.pd, dark);
            rows.append(
                {path, figures, LifetimeVoltage::riseOf(hours, contents.volts, figures.measured)});
        } catch (const varnalis::Error& e) {
            cliError(QStringLiteral("lumivar-cli %1: %2").arg(kCommand, e.message()));
            return ExitFailure;
        }
    }
    if (json)
        cliOut(QString::fromUtf8(QJsonDocument(LifetimeReport::json(rows)).toJson()));
    else
        cliOut(LifetimeReport::text(rows, QStringLiteral("File")));
    return ExitOk;
}
