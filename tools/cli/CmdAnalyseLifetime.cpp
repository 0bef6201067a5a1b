// `lumivar-cli analyse lifetime`: the lifetime table of saved pixel files, as the Lifetime tab
// shows it during a run.

#include "CmdAnalyseLifetime.h"

#include "CliCommon.h"
#include "FiguresOutput.h"

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeReport.h"
#include "analysis/LifetimeScaling.h"
#include "varnalis/Errors.h"

#include "analysis/FigureText.h"
#include "analysis/LifetimeVoltage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

// The command name put into every usage error and message from this kind.
const QString kCommand = QStringLiteral("analyse lifetime");

// Printed as soon as -h or --help is met in the arguments.
QString helpText() {
    return QStringLiteral(
        "Usage: lumivar-cli analyse lifetime FILE... [--dark A] [--json]\n"
        "           [--calibration K --scale-to LREF --acceleration N]\n"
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
        "  --calibration K   photodiode calibration in cd/m^2 per A: L0 = K (P0 - I_dark)\n"
        "  --scale-to LREF --acceleration N\n"
        "              also report each measured LTxx scaled to a starting luminance of\n"
        "              LREF cd/m^2 by the acceleration law LT(LREF) = LT(L0) (L0/LREF)^N;\n"
        "              N is yours to give (the field often uses 1.5 to 2), none without it\n"
        "  --json      print a JSON array, one object per file in the order given\n"
        "  -h, --help  show this help\n\n"
        "Exit status: 0 done, 1 a file missing or not a lifetime pixel file, 2 usage error.\n");
}

// name has no leading dashes. It is also used to pick which variable the value goes into.
struct NumberOption {
    QString name;
    bool positive;  // above 0; otherwise 0 and above
};

// Matches "--name" exactly or "--name=..." as a prefix. So "--darkness" matches no option and is
// later rejected as unknown. The pointer is into a static array, so it stays valid after the call;
// null means the argument is no number option.
const NumberOption* numberOptionOf(const QString& arg) {
    static const NumberOption options[] = {{QStringLiteral("dark"), false},
                                           {QStringLiteral("calibration"), true},
                                           {QStringLiteral("scale-to"), true},
                                           {QStringLiteral("acceleration"), true}};
    for (const NumberOption& o : options)
        if (arg == QLatin1String("--") + o.name ||
            arg.startsWith(QLatin1String("--") + o.name + '='))
            return &o;
    return nullptr;
}

using Scaling = LifetimeScaling;

// Keys of "lt" are the level numbers as text, such as "95". A level whose scaled time cannot be
// formed is JSON null, not left out, so every object has all kLevelCount keys.
QJsonObject scaledJson(const LifetimeFigures::Figures& f, const Scaling& s) {
    QJsonObject lt;
    for (int i = 0; i < LifetimeFigures::kLevelCount; ++i) {
        const std::optional<double> v = s.scaled(f, i);
        lt.insert(QString::number(LifetimeFigures::kLevels[size_t(i)]),
                  v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null));
    }
    const std::optional<double> l = s.l0(f);
    return QJsonObject{{QStringLiteral("l0"), l ? QJsonValue(*l) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("to"), s.to},
                       {QStringLiteral("acceleration"), s.n},
                       {QStringLiteral("lt"), lt}};
}

// A second table below the main one: a title that states the law with LREF and n filled in, then
// one row per file in the order given.
QString scaledText(const QVector<LifetimeReport::Row>& rows, const Scaling& s) {
    QString out =
        QStringLiteral("\nScaled to %1 cd/m^2 with acceleration n = %2: LT x (L0 / %1)^%2\n")
            .arg(s.to)
            .arg(s.n);
    QStringList titles{QStringLiteral("File"), QStringLiteral("L0 (cd/m^2)")};
    for (int level : LifetimeFigures::kLevels)
        titles << QStringLiteral("LT%1 %2 (h)").arg(level).arg(s.target(QStringLiteral("cd/m^2")));
    out += titles.join(QStringLiteral("  ")) + QLatin1Char('\n');
    for (const LifetimeReport::Row& row : rows) {
        // FigureText::shown turns a missing value into the placeholder shown for figures that
        // cannot be formed.
        QStringList cells{row.label, FigureText::shown(s.l0(row.figures))};
        for (int i = 0; i < LifetimeFigures::kLevelCount; ++i)
            cells << FigureText::shown(s.scaled(row.figures, i));
        out += cells.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return out;
}

}  // namespace

// Arguments are read by hand, in order. An error in an earlier argument is reported before a later
// --help, so `--bogus -h` gives exit 2. A number option given twice keeps its last value, and any
// argument not starting with "--" is taken as a file.
int analyseLifetime(const QStringList& args) {
    bool json = false;
    double dark = 0.0;
    double k = 0.0, scale_to = 0.0, acceleration = 0.0;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(helpText());
            return ExitOk;
        }
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (const NumberOption* o = numberOptionOf(a)) {
            // Both `--dark=1e-9` and `--dark 1e-9` are accepted.
            const bool joined = a.contains(QLatin1Char('='));
            if (!joined && i + 1 >= args.size())
                return cliUsageError(kCommand, QStringLiteral("--%1 needs a number").arg(o->name));
            // section(..., 1) keeps everything after the first '='. In the separate form, ++i
            // takes the next argument as the value, even one starting with '-', such as `--dark
            // -1e-9`, so it is not also read as a file.
            const QString value = joined ? a.section(QLatin1Char('='), 1) : args[++i];
            // The chain falls through to acceleration, the only name left in numberOptionOf's
            // table.
            double* target = o->name == QLatin1String("dark")          ? &dark
                             : o->name == QLatin1String("calibration") ? &k
                             : o->name == QLatin1String("scale-to")    ? &scale_to
                                                                       : &acceleration;
            const QString problem =
                FiguresOutput::numberOption(o->name, value, o->positive, !o->positive, target);
            if (!problem.isEmpty()) return cliUsageError(kCommand, problem);
        } else if (a.startsWith(QLatin1String("--"))) {
            return cliUsageError(kCommand, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) return cliUsageError(kCommand, QStringLiteral("no file given"));
    // The three numeric options start at 0 and only take positive values when given, so "> 0"
    // means "given". For example, --scale-to 1000 alone fails, --scale-to with --acceleration but
    // no --calibration fails, and --calibration alone is accepted.
    if ((scale_to > 0) != (acceleration > 0) || ((scale_to > 0) && !(k > 0)))
        return cliUsageError(kCommand, QStringLiteral("--scale-to and --acceleration go together, "
                                                      "with --calibration for L0"));

    QVector<LifetimeReport::Row> rows;
    for (const QString& path : files) {
        // A varnalis::Error from any file stops the whole command with exit 1. Nothing is printed
        // for files read before it, because output starts only after the loop.
        try {
            // Row by row into the figures, as a run feeds them: a file of weeks is never held
            // as text or as columns it does not need, only as the passes the fit takes. The fit
            // takes the run's own subsample, so a file's figures are those its run showed and
            // kept in its summary (on noisy passes a fit over all of them differs in the
            // fourth digit).
            LifetimeFigures::Tracker tracker(LifetimeFigures::Tracker::kDefaultFitPoints, dark);
            // Voltage tracker fed each row together with the figures as they stand after that
            // row's current was added, which is why tracker.add comes first.
            LifetimeVoltage::Tracker volts;
            const QStringList warnings =
                LifetimePixelFile::readRows(path, [&](const LifetimePixelFile::Row& row) {
                    // For example, a row at 7200 s is at 2.0 h.
                    const double hours = row.seconds / 3600.0;
                    tracker.add(hours, row.pd);
                    volts.add(hours, row.volts, tracker.figures());
                });
            // Warnings go to stderr and do not change the exit status.
            for (const QString& warning : warnings)
                cliError(QStringLiteral("lumivar-cli %1: warning: %2").arg(kCommand, warning));
            // The figures kept for the row are those after refit(), not as the last add() left
            // them.
            tracker.refit();
            // The path is the row's label, shown under the "File" column title passed below.
            rows.append({path, tracker.figures(), volts.rise()});
        } catch (const varnalis::Error& e) {
            cliError(QStringLiteral("lumivar-cli %1: %2").arg(kCommand, e.message()));
            return ExitFailure;
        }
    }
    // wanted() decides whether the scaled block or the "scaled" key appears at all.
    const Scaling scaling{k, dark, scale_to, acceleration};
    if (json) {
        QJsonArray array = LifetimeReport::json(rows);
        // rows and the array are built in the same order, so array[r] belongs to rows[r].
        // toObject() gives a copy, so the changed object has to be written back into the array.
        if (scaling.wanted())
            for (int r = 0; r < rows.size(); ++r) {
                QJsonObject o = array[r].toObject();
                o.insert(QStringLiteral("scaled"), scaledJson(rows[r].figures, scaling));
                array[r] = o;
            }
        cliOut(QString::fromUtf8(QJsonDocument(array).toJson()));
    } else {
        cliOut(LifetimeReport::text(rows, QStringLiteral("File")));
        // The scaled table follows the main table as a separate block.
        if (scaling.wanted()) cliOut(scaledText(rows, scaling));
    }
    return ExitOk;
}
