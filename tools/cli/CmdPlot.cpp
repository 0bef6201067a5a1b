// `lumivar-cli plot`: the tabs' plots drawn offscreen from saved data files, as PNG, PDF or SVG.
// The same plot classes as the window draw them, so a figure made by a script looks like the
// one on screen.

#include "CliCommon.h"
#include "FiguresOutput.h"

#include "analysis/DataFileKind.h"
#include "analysis/IVDataReader.h"
#include "analysis/LifetimePixelFile.h"
#include "varnalis/Errors.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/PlotExport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

const QString kCommand = QStringLiteral("plot");
// Inclusive bounds for each side given to --size. parseSize applies them to width and height
// alike, so a six-digit side that the pattern accepts is still refused here.
constexpr int min_side_px = 100;
constexpr int max_side_px = 10000;

QString helpText() {
    return QStringLiteral(
        "Usage: lumivar-cli plot FILE... --out OUT.(png|pdf|svg) [--mode MODE] [--log]\n"
        "                        [--size WxH] [--font-pt PT] [--area CM2] [--calibration K]\n"
        "                        [--dark A]\n"
        "Draws saved data as the window's plots show them and writes the figure, without a\n"
        "window: an \"IV Data\" file (every pixel, LED current solid on the left axis,\n"
        "photodiode current dashed on the right) or one or more lifetime pixel files\n"
        "(\"{device} Pixel {n}.csv\"; the pixel number is taken from the name, pixels 1 to 8;\n"
        "files of several devices are named by device and pixel, so that one pixel of two\n"
        "devices can be compared).\n"
        "The format follows the suffix of OUT: PNG pixel for pixel at --size, PDF and SVG as\n"
        "vector figures of the same layout with text kept as text.\n\n"
        "Options:\n"
        "  --out FILE                 the figure to write (.png, .pdf or .svg); an existing\n"
        "                             file is replaced\n"
        "  --mode MODE                currents (default): the measured currents;\n"
        "                             jvl: J and L against V (needs --area and --calibration);\n"
        "                             efficiency: CE and PE against J (needs both too);\n"
        "                             rolloff: CE and PE against L, L on a log axis\n"
        "                             (needs both too);\n"
        "                             normalised: L/L0 in % (lifetime files)\n"
        "  --log                      logarithmic current, density and luminance axes\n"
        "                             (IV Data; points at or below zero are left out)\n"
        "  --size WxH                 the figure's size in pixels (default 1200x800)\n"
        "  --font-pt PT               axis labels in PT points (5 to 24), ticks and legend one\n"
        "                             point less (default: the window's sizes)\n"
        "  --area CM2                 pixel area in cm^2, for J\n"
        "  --calibration K            cd/m^2 per A of photodiode current, for L\n"
        "  --dark A                   photodiode dark current in A (default 0)\n"
        "  -h, --help                 show this help\n\n"
        "Exit status: 0 done, 1 a file cannot be read (its line is named) or the figure\n"
        "cannot be written, 2 usage error.\n");
}

// Chosen by kindOf for a single file. Whenever more than one file is given, plotCommand takes
// Lifetime without opening any of them.
enum class Kind { IVData, Lifetime };

// One --mode name, with the IVLPlot mode it selects and the kinds of file that accept it.
// drawLifetime ignores `ivl` and tests the name instead.
struct ModeRow {
    const char* name;
    IVLPlot::Mode ivl;
    bool forIVData;
    bool forLifetime;
};

// Names are unique, so modeNamed's first match is the only one. "currents" is the only row that
// both kinds accept, and "normalised" carries Currents only to fill the field.
const ModeRow kModes[] = {
    {"currents", IVLPlot::Mode::Currents, true, true},
    {"jvl", IVLPlot::Mode::JVL, true, false},
    {"efficiency", IVLPlot::Mode::Efficiency, true, false},
    {"rolloff", IVLPlot::Mode::EfficiencyL, true, false},
    {"normalised", IVLPlot::Mode::Currents, false, true},
};

// Exact, case-sensitive comparison in table order. A nullptr result is turned into a usage error
// that lists the accepted names.
const ModeRow* modeNamed(const QString& name) {
    for (const ModeRow& row : kModes)
        if (name == QLatin1String(row.name)) return &row;
    return nullptr;
}

// Accepts W and H of one to six digits joined by x or X, then range-checks both sides. For
// example, "1200X800" gives 1200x800 and true, and "50x800" gives false because 50 is below
// min_side_px. On a range failure *size has already been overwritten, but plotCommand then returns
// a usage error and never uses it.
bool parseSize(const QString& text, QSize* size) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,6})[xX](\\d{1,6})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    *size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    auto inRange = [](int side) { return side >= min_side_px && side <= max_side_px; };
    return inRange(size->width()) && inRange(size->height());
}

// A lifetime pixel file starts with its own header; anything else is read as an IV Data file,
// whose reader names what is wrong with it.
Kind kindOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened is still handed to the IV Data reader, so that the read failure
    // is reported through IVDataReader::message with the path.
    if (!file.open(QIODevice::ReadOnly)) return Kind::IVData;
    // Only the first line, up to 4096 bytes, is examined.
    return DataFileKind::ofHead(file.readLine(4096)) == DataFileKind::Kind::LifetimePixel
               ? Kind::Lifetime
               : Kind::IVData;
}

// Prefixes "lumivar-cli plot: " and gives exit status 1. Problems with the command line go through
// cliUsageError instead, for status 2.
int fail(const QString& message) {
    cliError(QStringLiteral("lumivar-cli %1: %2").arg(kCommand, message));
    return ExitFailure;
}

// One row per step k, from 0 to sweep.size() - 1, holding that step's voltage, LED current and
// photodiode current.
PixelRecord recordOf(const Photometry::Sweep& sweep) {
    PixelRecord record;
    for (int k = 0; k < sweep.size(); ++k)
        record.append({sweep.voltage[k], sweep.led_current[k], sweep.pd_current[k]});
    return record;
}

// The output path plus export options. options.logical also sizes the plot widget before drawing,
// so the layout matches the exported size.
struct Figure {
    QString out;
    PlotExport::Options options;
};

// Order matters here: size and photometry first, then resetPlot with every pixel number, then one
// addCurve/updatePlot pair per pixel. The mode and log boxes are set as a user would set them
// before the replot, and only then is the graph saved.
int drawIVData(const QString& path, const ModeRow& mode, bool log, double area,
               const Photometry::Calibration& calibration, const Figure& figure) {
    const IVDataReader::Result data = IVDataReader::read(path);
    if (!data.ok) return fail(IVDataReader::message(path, data));
    IVLPlot plot;
    plot.resize(figure.options.logical);
    plot.setPhotometry(area, calibration);
    QList<int> pixels;
    for (const IVDataReader::PixelSweep& p : data.pixels) pixels << p.first;
    plot.resetPlot(pixels);
    for (const IVDataReader::PixelSweep& p : data.pixels) {
        plot.addCurve(QString::number(p.first));
        plot.updatePlot(recordOf(p.second));
    }
    // The enum's value is used as the combo box index.
    plot.mode_box->setCurrentIndex(int(mode.ivl));
    // The roll-off is read over decades of L: its axis is logarithmic with or without --log.
    plot.log_left_check->setChecked(log || mode.ivl == IVLPlot::Mode::EfficiencyL);
    // The right-axis log box is touched only for Currents and JVL. For the efficiency modes it is
    // left as the plot has it.
    if (mode.ivl == IVLPlot::Mode::Currents || mode.ivl == IVLPlot::Mode::JVL)
        plot.log_right_check->setChecked(log);
    plot.graph_iv->replot();
    const QString problem = PlotExport::save(plot.graph_iv, figure.out, figure.options);
    // An empty string from PlotExport::save means the figure was written.
    return problem.isEmpty() ? ExitOk : fail(problem);
}

// The plot's place (its curve pair) for each file: its pixel number, unless files of one pixel
// number come from several devices or runs; then the files in the order given, each a colour of its
// own. `labelled` when the curves must be told apart by file rather than by pixel.
QString lifetimePlaces(const QStringList& files, QList<int>* places, bool* labelled) {
    QList<int> pixels;
    QSet<QString> devices, seen;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // With no pixel number found in the name, the whole command is refused before any file is
        // read.
        const std::optional<int> pixel = LifetimePixelFile::pixelOfName(info.fileName());
        if (!pixel)
            return QStringLiteral(
                       "%1: cannot tell the pixel from the name (lifetime pixel "
                       "files are named \"{device} Pixel {n}.csv\")")
                .arg(path);
        if (*pixel < 1 || *pixel > LifetimePlot::max_pixel)
            return QStringLiteral("%1: pixel %2: the plot draws pixels 1 to %3")
                .arg(path)
                .arg(*pixel)
                .arg(LifetimePlot::max_pixel);
        // canonicalFilePath is empty for a file that does not exist, so the absolute path stands
        // in. Spellings such as "./a/D Pixel 1.csv" and "a/D Pixel 1.csv" still collide either
        // way.
        const QString same =
            info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        if (seen.contains(same))
            return QStringLiteral("usage:two files of pixel %1 are the same file").arg(*pixel);
        seen.insert(same);
        const QString stem = info.completeBaseName();
        // The device is the stem before the last " Pixel ", for example "DevA Pixel 3" gives
        // "DevA". It is used only to count distinct devices.
        devices.insert(stem.left(stem.lastIndexOf(QStringLiteral(" Pixel "))));
        pixels << *pixel;
    }
    // For example, "DevA Pixel 1" and "DevB Pixel 1" give pixels [1,1]; the set has size 1 < 2, so
    // the names are repeated and the places become [1,2]. "DevA Pixel 3" and "DevB Pixel 5" are
    // not repeated, so the places stay [3,5], but the two devices make `labelled` true.
    const bool repeated = QSet<int>(pixels.begin(), pixels.end()).size() < pixels.size();
    *labelled = repeated || devices.size() > 1;
    if (!repeated) {
        *places = pixels;
        return {};
    }
    // When numbers repeat, each file takes a place of its own from 1 to n, so n cannot exceed the
    // plot's pixel count.
    if (files.size() > LifetimePlot::max_pixel)
        return QStringLiteral("usage:at most %1 files when they share pixel numbers")
            .arg(LifetimePlot::max_pixel);
    places->clear();
    for (int k = 1; k <= files.size(); ++k) *places << k;
    return {};
}

int drawLifetime(const QStringList& files, const ModeRow& mode, const Figure& figure) {
    QList<int> places;
    bool labelled = false;
    // Places are settled from the names alone before any file is read, so a naming problem never
    // costs a read.
    const QString refused = lifetimePlaces(files, &places, &labelled);
    if (refused.startsWith(QLatin1String("usage:"))) return cliUsageError(kCommand, refused.mid(6));
    if (!refused.isEmpty()) return fail(refused);
    QVector<LifetimePixelFile::Contents> contents;
    for (const QString& path : files) {
        // Every file is read before the plot is built. The first unreadable one ends the command
        // with status 1, while warnings are only printed.
        try {
            contents << LifetimePixelFile::read(path);
        } catch (const varnalis::Error& e) {
            return fail(e.message());
        }
        for (const QString& warning : contents.last().warnings)
            cliError(QStringLiteral("lumivar-cli %1: warning: %2").arg(kCommand, warning));
    }
    LifetimePlot plot;
    plot.resize(figure.options.logical);
    // "{device} Pixel {n}", as the file is named, when devices are compared.
    for (int f = 0; labelled && f < files.size(); ++f)
        plot.setCurveName(places[f], QFileInfo(files[f]).completeBaseName());
    plot.resetPlot(places);
    for (int f = 0; f < files.size(); ++f) {
        const LifetimePixelFile::Contents& c = contents[f];
        // Rows run to the shorter of seconds and pd. A missing voltage or LED current becomes NaN
        // through value(j, NaN). Each row is fed as its own one-entry batch at the file's place.
        for (int j = 0; j < c.seconds.size() && j < c.pd.size(); ++j) {
            LifetimeBatch batch;
            batch.insert(places[f], {c.seconds[j], c.volts.value(j, qQNaN()),
                                     c.led.value(j, qQNaN()), c.pd[j]});
            plot.updatePlot(batch);
        }
    }
    // Compared by name, because the "normalised" row shares Mode::Currents with "currents".
    plot.setNormalised(QLatin1String(mode.name) == QLatin1String("normalised"));
    // The ranges follow the data at a redraw.
    plot.graph_life->replot();
    const QString problem = PlotExport::save(plot.graph_life, figure.out, figure.options);
    return problem.isEmpty() ? ExitOk : fail(problem);
}

int plotCommand(const QStringList& args) {
    QCommandLineParser p;
    // Lets options follow the file names, as in `plot a.csv --out f.png`.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption modeOpt(QStringLiteral("mode"), QString(), QStringLiteral("MODE"));
    const QCommandLineOption logOpt(QStringLiteral("log"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QString(), QStringLiteral("WxH"));
    const QCommandLineOption fontOpt(QStringLiteral("font-pt"), QString(), QStringLiteral("PT"));
    const QCommandLineOption areaOpt(QStringLiteral("area"), QString(), QStringLiteral("CM2"));
    const QCommandLineOption calOpt(QStringLiteral("calibration"), QString(), QStringLiteral("K"));
    const QCommandLineOption darkOpt(QStringLiteral("dark"), QString(), QStringLiteral("A"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOptions({outOpt, modeOpt, logOpt, sizeOpt, fontOpt, areaOpt, calOpt, darkOpt, helpOpt});
    // QCommandLineParser treats the first element as the program name, so one is put in front of
    // the arguments.
    if (!p.parse(QStringList{QStringLiteral("lumivar-cli")} + args))
        return cliUsageError(kCommand, p.errorText());
    if (p.isSet(helpOpt)) {
        cliOut(helpText());
        return ExitOk;
    }
    const QStringList files = p.positionalArguments();
    if (files.isEmpty()) return cliUsageError(kCommand, QStringLiteral("no file given"));
    if (!p.isSet(outOpt)) return cliUsageError(kCommand, QStringLiteral("--out is needed"));

    Figure figure;
    figure.out = p.value(outOpt);
    // The format is chosen from the suffix before any data file is opened.
    if (!PlotExport::formatOfSuffix(figure.out, &figure.options.format))
        return cliUsageError(kCommand, QStringLiteral("--out must end in .png, .pdf or .svg"));
    figure.options.logical = QSize(1200, 800);
    if (p.isSet(sizeOpt) && !parseSize(p.value(sizeOpt), &figure.options.logical))
        return cliUsageError(kCommand, QStringLiteral("--size must be WxH in pixels, each "
                                                      "from %1 to %2, not '%3'")
                                           .arg(min_side_px)
                                           .arg(max_side_px)
                                           .arg(p.value(sizeOpt)));
    if (p.isSet(fontOpt)) {
        bool ok = false;
        const double pt = p.value(fontOpt).toDouble(&ok);
        // The negated range test also refuses NaN, since every comparison with NaN is false.
        if (!ok || !(pt >= PlotExport::min_font_pt && pt <= PlotExport::max_font_pt))
            return cliUsageError(kCommand, QStringLiteral("--font-pt must be a size in points "
                                                          "from %1 to %2, not '%3'")
                                               .arg(PlotExport::min_font_pt)
                                               .arg(PlotExport::max_font_pt)
                                               .arg(p.value(fontOpt)));
        figure.options.font_pt = pt;
    }
    const QString modeName = p.isSet(modeOpt) ? p.value(modeOpt) : QStringLiteral("currents");
    const ModeRow* mode = modeNamed(modeName);
    if (!mode)
        return cliUsageError(kCommand, QStringLiteral("unknown mode '%1' (currents, jvl, "
                                                      "efficiency, rolloff, normalised)")
                                           .arg(modeName));

    double area = 0.0;
    Photometry::Calibration cal;
    QString problem;
    if (p.isSet(areaOpt))
        problem = FiguresOutput::numberOption(QStringLiteral("area"), p.value(areaOpt), true, true,
                                              &area);
    // Runs even without --calibration, so --dark and the calibration are checked together in one
    // place.
    if (problem.isEmpty()) problem = FiguresOutput::calibrationOptions(p, calOpt, darkOpt, &cal);
    if (!problem.isEmpty()) return cliUsageError(kCommand, problem);

    // A single file is sniffed by its first line. Several files are always taken as lifetime pixel
    // files.
    const Kind kind = files.size() > 1 ? Kind::Lifetime : kindOf(files.first());
    if (kind == Kind::IVData) {
        if (!mode->forIVData)
            return cliUsageError(
                kCommand, QStringLiteral("--mode %1 is for lifetime pixel files").arg(modeName));
        // Every mode except Currents derives J or L, so it needs an area above 0 (the negated test
        // also refuses NaN) and a set calibration.
        const bool photometric = mode->ivl != IVLPlot::Mode::Currents;
        if (photometric && (!(area > 0.0) || !cal.isSet()))
            return cliUsageError(kCommand, QStringLiteral("--mode %1 needs --area (above 0) and "
                                                          "--calibration")
                                               .arg(modeName));
        return drawIVData(files.first(), *mode, p.isSet(logOpt), area, cal, figure);
    }
    if (!mode->forLifetime)
        return cliUsageError(kCommand,
                             QStringLiteral("--mode %1 is for an IV Data file").arg(modeName));
    // The lifetime plot uses none of these options, so the first one given is named in the usage
    // error rather than ignored.
    for (const QCommandLineOption* opt : {&logOpt, &areaOpt, &calOpt, &darkOpt})
        if (p.isSet(*opt))
            return cliUsageError(
                kCommand, QStringLiteral("--%1 is for an IV Data file").arg(opt->names().first()));
    return drawLifetime(files, *mode, figure);
}

const CliCommandRegistration plotRegistration({QStringLiteral("plot"),
                                               QStringLiteral("draw saved data as PNG, PDF or SVG"),
                                               plotCommand});

// Drawing needs a QApplication; without a display it draws offscreen.
const CliApplicationRegistration plotApplication(QStringLiteral("plot"), [](int& argc,
                                                                            char** argv) {
    // The offscreen platform is set only when QT_QPA_PLATFORM is unset or empty, so a platform the
    // user chose is kept. It has to be set before the QApplication below is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return static_cast<QCoreApplication*>(new QApplication(argc, argv));
});

}  // namespace
