// `lumivar-cli analyse KIND`: figures from saved data files, without a unit. Each kind is a row
// of the table at the end; `analyse ivl` reads an "IV Data" file, `analyse lifetime` the
// per-pixel files of lifetime runs.

#include "CliCommon.h"
#include "CmdAnalyseLifetime.h"
#include "FiguresOutput.h"
#include "PaperFiguresOutput.h"
#include "SpectralRoute.h"

#include "analysis/IVDataReader.h"

#include <QCommandLineParser>

namespace {

// The command name given to cliUsageError, so that usage errors from this kind are reported as
// "analyse ivl" and not as plain "analyse".
const QString kIVLCommand = QStringLiteral("analyse ivl");

// Help is checked straight after parsing and before the file and --area checks, so `analyse ivl
// --help` prints this text even with nothing else given.
QString ivlHelp() {
    return QStringLiteral(
        "Usage: lumivar-cli analyse ivl FILE --area CM2 [--calibration K] [--dark A] [--json]\n"
        "       lumivar-cli analyse ivl FILE --area CM2 --spectrum FILE --responsivity FILE\n"
        "                               --pd-area MM2 --distance MM [--dark A] [--json]\n"
        "Reads a saved \"IV Data\" file (any number of pixels, with or without the return\n"
        "sweep) and prints, per pixel, the figures of its forward sweep: turn-on voltage\n"
        "(1 cd/m^2), V, J, CE and PE at 1000 cd/m^2, the largest current efficiency and its\n"
        "voltage, J and L at the last forward point. Luminance needs the photodiode\n"
        "calibration: L = K * |I_PD - I_dark|.\n\n"
        "Options:\n"
        "  --area CM2                 pixel area in cm^2 (0: no current density)\n"
        "  --calibration K            cd/m^2 per A of photodiode current\n"
        "  --dark A                   photodiode dark current in A (default 0)\n"
        "  --spectrum FILE            the emission spectrum (nm, relative power), with\n"
        "  --responsivity FILE        the photodiode's responsivity (nm, A/W),\n"
        "  --pd-area MM2              its active area and\n"
        "  --distance MM              its distance from the pixel: K from the spectrum\n"
        "                             instead of --calibration, and EQE, peak, FWHM and\n"
        "                             CIE (x, y) added (Lambertian pixel; needs --area)\n"
        "  --json                     print a JSON array, one object per pixel; a figure\n"
        "                             that cannot be formed is null\n"
        "  -h, --help                 show this help\n\n"
        "Exit status: 0 done, 1 the file cannot be read (its line is named), 2 usage error.\n");
}

// The checks run in a fixed order: parse, help, exactly one file, --area, the area's value, the
// calibration, and last the file itself. So a usage error exits with 2 before the file is opened.
// The output is then built in layers: the basic figures, then the paper figures, then the spectral
// figures when they were asked for.
int analyseIVL(const QStringList& args) {
    QCommandLineParser p;
    // With this mode, options may follow the file, as in `analyse ivl run.csv --area 0.04`.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption areaOpt(QStringLiteral("area"), QString(), QStringLiteral("CM2"));
    const QCommandLineOption calOpt(QStringLiteral("calibration"), QString(), QStringLiteral("K"));
    const QCommandLineOption darkOpt(QStringLiteral("dark"), QString(), QStringLiteral("A"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOptions({areaOpt, calOpt, darkOpt, jsonOpt, helpOpt});
    // The route gets the parser before parse() runs, so whatever it sets up on the parser is in
    // place when the arguments are read.
    SpectralRoute spectral(&p);
    // QCommandLineParser takes the first element as the program name, so one is put in front of
    // the kind's own arguments.
    if (!p.parse(QStringList{QStringLiteral("lumivar-cli")} + args))
        return cliUsageError(kIVLCommand, p.errorText());
    if (p.isSet(helpOpt)) {
        cliOut(ivlHelp());
        return ExitOk;
    }
    const QStringList files = p.positionalArguments();
    if (files.size() != 1)
        return cliUsageError(kIVLCommand,
                             files.isEmpty()
                                 ? QStringLiteral("no file given")
                                 : QStringLiteral("one file only, not %1").arg(files.size()));
    // --area is needed on both routes; the spectral route also uses it, as the help text says.
    if (!p.isSet(areaOpt)) return cliUsageError(kIVLCommand, QStringLiteral("--area is needed"));
    double area = 0.0;
    QString problem =
        FiguresOutput::numberOption(QStringLiteral("area"), p.value(areaOpt), true, true, &area);
    Photometry::Calibration cal;
    // K and the dark current come from --calibration and --dark only off the spectral route; on
    // it, load() below fills cal. The problem.isEmpty() test makes a bad --area the error that is
    // reported, and the calibration options are not checked after it.
    if (problem.isEmpty() && !spectral.requested(p))
        problem = FiguresOutput::calibrationOptions(p, calOpt, darkOpt, &cal);
    if (!problem.isEmpty()) return cliUsageError(kIVLCommand, problem);
    if (spectral.requested(p)) {
        const SpectralRoute::Outcome o = spectral.load(p, calOpt, darkOpt, area, &cal);
        // A usage problem from the spectral files gets the usage message and exit 2; any other
        // non-zero exit is printed as an error and passed on unchanged.
        if (o.exit == ExitUsage) return cliUsageError(kIVLCommand, o.message);
        if (o.exit != ExitOk) {
            cliError(QStringLiteral("lumivar-cli analyse ivl: %1").arg(o.message));
            return o.exit;
        }
    }

    // The file is read only after every option has been accepted.
    const IVDataReader::Result data = IVDataReader::read(files.first());
    if (!data.ok) {
        cliError(QStringLiteral("lumivar-cli analyse ivl: %1")
                     .arg(IVDataReader::message(files.first(), data)));
        return ExitFailure;
    }
    // In JSON each later layer takes the text so far and returns it with its own figures merged
    // in; as a table each layer's section is appended below the one before.
    QString out = p.isSet(jsonOpt) ? FiguresOutput::json(data.pixels, area, cal)
                                   : FiguresOutput::table(data.pixels, area, cal);
    // Null unless the spectral route was asked for, so the paper figures get the spectral
    // calibration only on that route.
    const Spectral::Calibration* sc =
        spectral.requested(p) ? &spectral.source().calibration : nullptr;
    out = p.isSet(jsonOpt) ? PaperFiguresOutput::json(out, data.pixels, area, cal, sc)
                           : out + PaperFiguresOutput::table(data.pixels, area, cal, sc);
    if (spectral.requested(p))
        out = p.isSet(jsonOpt) ? spectral.json(out, data.pixels, area, cal)
                               : out + spectral.table(data.pixels, area, cal);
    cliOut(out);
    return ExitOk;
}

// One kind of analysis: name is matched exactly against the first argument, summary is its line in
// the help, and run gets the arguments after the kind.
struct AnalysisKind {
    const char* name;
    const char* summary;
    int (*run)(const QStringList& args);
};

// One row per kind of data file.
const AnalysisKind kKinds[] = {
    {"ivl", "photometry of an \"IV Data\" file: J, L, CE, PE, turn-on", analyseIVL},
    {"lifetime", "LT95 ... LT50 and their projections from \"Pixel\" files", analyseLifetime},
};

// No arguments is a usage error with exit 2, while -h or --help prints the list of kinds with exit
// 0. Any other first word must match a row of kKinds.
int analyse(const QStringList& args) {
    QString kinds;
    for (const AnalysisKind& k : kKinds)
        kinds += QStringLiteral("  %1  %2\n")
                     .arg(QLatin1String(k.name), -10)
                     .arg(QLatin1String(k.summary));
    if (args.isEmpty() || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("--help")) {
        const QString text = QStringLiteral(
                                 "Usage: lumivar-cli analyse KIND FILE... [OPTIONS]\n"
                                 "Computes the figures of saved data files, without a unit.\n\n"
                                 "Kinds:\n%1\n"
                                 "Options:\n"
                                 "  -h, --help                 show this help\n\n"
                                 "Run 'lumivar-cli analyse KIND --help' for a kind's options.\n"
                                 "Exit status: 0 done, 1 a file cannot be read, 2 usage error.\n")
                                 .arg(kinds);
        if (args.isEmpty())
            return cliUsageError(QStringLiteral("analyse"), QStringLiteral("no kind given"));
        cliOut(text);
        return ExitOk;
    }
    for (const AnalysisKind& k : kKinds)
        if (args.first() == QLatin1String(k.name)) return k.run(args.mid(1));
    return cliUsageError(QStringLiteral("analyse"),
                         QStringLiteral("unknown kind '%1'").arg(args.first()));
}

// Registered when the program's statics are initialised.
const CliCommandRegistration analyseCommand({QStringLiteral("analyse"),
                                             QStringLiteral("figures of saved data files (ivl)"),
                                             analyse});

}  // namespace
