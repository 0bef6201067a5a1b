// lumivar-cli plot on files the writers wrote: each format and mode, an "IV Data" file and
// lifetime pixel files, its refusals of bad options (exit 2) and of files it cannot read or
// write (exit 1, naming the file and line).

#include "util/MeasurementFiles.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace {

// Reads LUMIVAR_BIN_DIR so a build can point the tests at another folder; without it, lumivar-cli
// is looked for beside the test executable.
QString binDir() {
    const QByteArray env = qgetenv("LUMIVAR_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(env);
}

// One finished child run. code stays -1 when the process did not start, did not end within the
// time allowed, or crashed, so it never matches the 0, 1 or 2 the tests expect.
struct Cli {
    int code = -1;
    QString out;
    QString err;
};

// `platform` empty: QT_QPA_PLATFORM and DISPLAY unset, as in a cron job.
Cli cli(const QStringList& args, const QString& platform = QStringLiteral("offscreen")) {
    // Starts from the caller's environment but sets LUMIVAR_BROADCAST_ADDRESS to the loopback
    // broadcast address and drops every display variable, so the child sees only the platform this
    // call asks for.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // An empty `platform` leaves the child with no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY at
    // all; noDisplay relies on this.
    if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
    QProcess p;
    p.setProcessEnvironment(env);
    // "plot" is put in front here, so every argument list in the tests starts with the files and
    // options that follow the subcommand.
    p.start(binDir() + "/lumivar-cli", QStringList{"plot"} + args);
    Cli r;
    // The limits are 30 s to start and 120 s to finish. A child that overruns is killed and
    // reaped, and the empty Cli is returned.
    if (!p.waitForStarted(30000)) return r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash is reported as -1 rather than as whatever exit code the crashed process left.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs an outside program such as pdfinfo or pdftotext. It returns an empty string if the program
// cannot start, times out or exits non-zero, so the label checks then fail and print that empty
// text.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// An OLED-like sweep of 0 … 6 V and back: the current sets in near 2.5 V, the light with it.
PixelRecord oledSweep(double scale) {
    PixelRecord r;
    QVector<double> volts;
    for (int k = 0; k <= 24; ++k) volts << 0.25 * k;
    for (int k = 23; k >= 0; --k) volts << 0.25 * k;
    for (double v : volts) {
        const double i = scale * 1e-9 * (std::exp(v / 0.35) - 1.0);
        r.append({v, i, 0.02 * i + 1e-11});
    }
    return r;
}

// Collects the text of every <text> element, including text in child elements, with its whitespace
// simplified. A file that cannot be opened or parsed gives an empty list, so its labels are
// reported missing rather than half checked.
QStringList svgTexts(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    QStringList texts;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    // Any parse error discards every text read so far, not just the text after the error.
    return xml.hasError() ? QStringList() : texts;
}

}  // namespace

// initTestCase writes the input files once into dir_. Every data row reads them and writes its
// figure, named after its data tag, into the same folder.
class TestCliPlot : public QObject {
    Q_OBJECT

  private slots:
    // Builds the IV Data file from pixels 1, 4 and 7, with currents scaled by 1.0, 1.6 and 0.7,
    // and one lifetime file each for pixels 2 and 5.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        IVLResult result;
        result.insert(1, oledSweep(1.0));
        result.insert(4, oledSweep(1.6));
        result.insert(7, oledSweep(0.7));
        QVERIFY(MeasurementFiles::writeIVLData(dir_.path(), "Run", result).ok);
        // The path the tests expect writeIVLData to produce for the name "Run". If the writer
        // named the file otherwise, every IV Data row would fail on a missing input.
        iv_ = dir_.filePath("Run IV Data.csv");
        for (int pixel : {2, 5}) {
            const auto made = MeasurementFiles::createLifetimeDataFile(dir_.path(), "Life", pixel);
            QVERIFY(made.ok);
            // 3000 samples 60 s apart, covering 0 to 179 940 s. The third and fourth values grow
            // with the pixel number. The fourth decays as exp(-(j/4000)^0.8), down to about 45 %
            // of its start at j = 2999.
            for (int j = 0; j < 3000; ++j) {
                LifetimeSample s{j * 60.0, 5.0, 1e-3 * pixel,
                                 1e-6 * pixel * std::exp(-std::pow(j / 4000.0, 0.8))};
                QVERIFY(MeasurementFiles::appendLifetimeSample(made.path, s).ok);
            }
            pixels_ << made.path;
        }
    }

    // For PNG rows only the image size is checked, so their label lists are empty. For SVG rows
    // `pixels` is QSize() and is not used.
    void ivData_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("pixels");  // PNG: the image; PDF: the layout the page holds
        QTest::addColumn<QStringList>("labels");
        // Each label stops at its opening parenthesis, so any unit the plot prints after it still
        // matches.
        const QStringList currents{"Voltage (V)", "LED Current (", "Photodiode Current ("};
        QTest::newRow("png, default size")
            << QStringList() << "png" << QSize(1200, 800) << QStringList();
        QTest::newRow("png, --size")
            << QStringList{"--size", "640x480"} << "png" << QSize(640, 480) << QStringList();
        QTest::newRow("pdf") << QStringList() << "pdf" << QSize(1200, 800) << currents;
        QTest::newRow("svg, --font-pt")
            << QStringList{"--font-pt", "7.5"} << "svg" << QSize() << currents;
        QTest::newRow("svg, --log") << QStringList{"--log"} << "svg" << QSize() << currents;
        QTest::newRow("pdf, jvl --log")
            << QStringList{"--mode", "jvl", "--log", "--area", "0.04", "--calibration", "1e5"}
            << "pdf" << QSize(1200, 800)
            << QStringList{"Voltage (V)", "Current Density (mA/cm", "Luminance (cd/m"};
        QTest::newRow("svg, efficiency")
            << QStringList{"--mode",        "efficiency", "--area", "0.04",
                           "--calibration", "1e5",        "--dark", "1e-11"}
            << "svg" << QSize()
            << QStringList{"Current Density (mA/cm", "Current Efficiency (", "Power Efficiency ("};
        QTest::newRow("svg, rolloff")
            << QStringList{"--mode", "rolloff", "--area", "0.04", "--calibration", "1e5"} << "svg"
            << QSize()
            << QStringList{"Luminance (cd/m", "Current Efficiency (", "Power Efficiency ("};
    }
    // Each row writes "<tag>.<suffix>" in dir_. It must exit 0 and print nothing on standard
    // error.
    void ivData() {
        QFETCH(QStringList, options);
        QFETCH(QString, suffix);
        QFETCH(QSize, pixels);
        QFETCH(QStringList, labels);
        const QString out =
            dir_.filePath(QStringLiteral("%1.%2").arg(QTest::currentDataTag(), suffix));
        const Cli r = cli(QStringList{iv_, "--out", out} + options);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        if (suffix == "png") {
            const QImage img(out);
            QCOMPARE(img.size(), pixels);
        } else if (suffix == "pdf") {
            // The layout of `pixels` at the resolution the fonts are sized for (96 or 100 dpi,
            // depending on the platform): a page of the same proportions, in points.
            const QString info = tool("pdfinfo", {out});
            // pdfinfo gives the page in points. For 1200 × 800 px at 96 dpi that is 900 × 600 pt,
            // and at 100 dpi 864 × 576 pt. The dpi implied by the width must fall between 71 and
            // 145, and the height must then agree with it to within 0.5 pt.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                    .match(info);
            QVERIFY2(m.hasMatch(), qPrintable(info));
            const double dpi = pixels.width() * 72.0 / m.captured(1).toDouble();
            QVERIFY2(dpi > 71 && dpi < 145, qPrintable(info));
            QVERIFY2(qAbs(m.captured(2).toDouble() - pixels.height() * 72.0 / dpi) < 0.5,
                     qPrintable(info));
            const QString text = tool("pdftotext", {out, "-"});
            for (const QString& label : labels)
                QVERIFY2(text.contains(label), qPrintable(label + " not in:\n" + text));
            // Pixel 4 is one of the three pixels of the IV Data file, so finding it shows the
            // legend was drawn into the PDF.
            QVERIFY2(text.contains("Pixel 4"), qPrintable(text));  // the legend
        } else {
            const QString texts = svgTexts(out).join('\n');
            for (const QString& label : labels)
                QVERIFY2(texts.contains(label), qPrintable(label + " not in:\n" + texts));
        }
    }

    // Without a display and without QT_QPA_PLATFORM, as from cron: drawn offscreen.
    void noDisplay() {
        // Passing an empty platform gives the child no display and no QT_QPA_PLATFORM; it must
        // still write a 1200 × 800 PNG.
        const QString out = dir_.filePath("cron.png");
        const Cli r = cli({iv_, "--out", out}, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(QImage(out).size(), QSize(1200, 800));
    }

    // With no --mode and no --size, the lifetime PNG row checks only the 1200 × 800 image size,
    // not any text.
    void lifetime_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("currents png") << QStringList() << "png" << QStringList();
        QTest::newRow("normalised pdf")
            << QStringList{"--mode", "normalised"} << "pdf"
            << QStringList{"Elapsed Time (", "L/L0 (%)", "Pixel 2", "Pixel 5"};
        QTest::newRow("currents svg")
            << QStringList{"--mode", "currents", "--size", "800x500"} << "svg"
            << QStringList{"Elapsed Time (", "LED Current (", "Photodiode Current ("};
    }
    // Both lifetime files go into one figure. The error text is compared before the exit code so
    // that a failing run shows its message in the test output.
    void lifetime() {
        QFETCH(QStringList, options);
        QFETCH(QString, suffix);
        QFETCH(QStringList, labels);
        const QString out =
            dir_.filePath(QStringLiteral("life %1.%2").arg(QTest::currentDataTag(), suffix));
        const Cli r = cli(pixels_ + QStringList{"--out", out} + options);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QString text;
        // For PNG, `text` stays empty, which is harmless because that row has no labels.
        if (suffix == "png") QCOMPARE(QImage(out).size(), QSize(1200, 800));
        if (suffix == "pdf") text = tool("pdftotext", {out, "-"});
        if (suffix == "svg") text = svgTexts(out).join('\n');
        for (const QString& label : labels)
            QVERIFY2(text.contains(label), qPrintable(label + " not in:\n" + text));
    }

    // Files of the same pixel number from several devices (or runs) are compared pixel by
    // pixel: each curve is named after its file ("{device} Pixel {n}") and has a colour of its
    // own. Files of one device keep the window's "Pixel n".
    void devicesCompared_data() {
        // Each entry makes one lifetime file, with the part before ':' as the device name and the
        // part after it as the pixel number.
        QTest::addColumn<QStringList>("files");  // "{device}:{pixel}", in the order given
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("one pixel, two devices")
            << QStringList{"Dev A:2", "Dev B:2"} << QStringList{"Dev A Pixel 2", "Dev B Pixel 2"}
            << QStringList();
        QTest::newRow("two pixels, two devices")
            << QStringList{"Dev A:2", "Dev B:2", "Dev A:5", "Dev B:5"}
            << QStringList{"Dev A Pixel 2", "Dev B Pixel 2", "Dev A Pixel 5", "Dev B Pixel 5"}
            << QStringList();
        QTest::newRow("other pixels, other devices")
            << QStringList{"Dev A:1", "Dev B:3"} << QStringList{"Dev A Pixel 1", "Dev B Pixel 3"}
            << QStringList();
        // All files belong to one device, so no curve may carry the device name. `absent` checks
        // that "Dev C Pixel" appears nowhere.
        QTest::newRow("one device")
            << QStringList{"Dev C:1", "Dev C:3"} << QStringList{"Pixel 1", "Pixel 3"}
            << QStringList{"Dev C Pixel"};
    }
    // Each row gets its own folder because the same device and pixel names occur in several rows.
    void devicesCompared() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, absent);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString& spec : files) {
            const QString device = spec.section(':', 0, 0);
            const int pixel = spec.section(':', 1, 1).toInt();
            const auto made = MeasurementFiles::createLifetimeDataFile(dir.path(), device, pixel);
            QVERIFY(made.ok);
            // tau grows by 500 per file made (2000, 2500, 3000, 3500), so each curve decays at its
            // own rate. At j = 199 the first has fallen to exp(-199/2000) ≈ 0.905.
            const double tau = 2000.0 + 500.0 * paths.size();
            for (int j = 0; j < 200; ++j)
                QVERIFY(MeasurementFiles::appendLifetimeSample(
                            made.path, {j * 60.0, 5.0, 1e-3, 1e-6 * std::exp(-j / tau)})
                            .ok);
            paths << made.path;
        }
        const QString out = dir.filePath("compared.svg");
        const Cli r = cli(paths + QStringList{"--out", out, "--mode", "normalised"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const QStringList texts = svgTexts(out);
        // `contains` on the list needs a whole <text> element equal to the label, not just a
        // substring. The `absent` check below searches the joined text instead.
        for (const QString& label : labels)
            QVERIFY2(texts.contains(label), qPrintable(label + " not in:\n" + texts.join('\n')));
        for (const QString& label : absent)
            QVERIFY2(!texts.join('\n').contains(label), qPrintable(texts.join('\n')));
    }

    // Text too large for the figure is refused, never drawn clipped or run together: nothing
    // is written and the message names a font size that fits. The size it names fits.
    void textThatDoesNotFit_data() {
        // "iv" plots the IV Data file, and "life" plots both lifetime files.
        QTest::addColumn<QString>("input");  // "iv" or "life"
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fontFits");  // a smaller font fits at this size
        // At 400 × 300 px a 24 pt font is refused, but a smaller one fits. At 150 × 100 px no font
        // size fits.
        QTest::newRow("IV Data") << "iv" << QStringList{"--size", "400x300", "--font-pt", "24"}
                                 << QSize(400, 300) << true;
        QTest::newRow("lifetime") << "life" << QStringList{"--size", "400x300", "--font-pt", "24"}
                                  << QSize(400, 300) << true;
        QTest::newRow("lifetime, normalised")
            << "life" << QStringList{"--size", "400x300", "--font-pt", "24", "--mode", "normalised"}
            << QSize(400, 300) << true;
        // No font size given: the screen's fonts are checked as any other.
        QTest::newRow("IV Data, screen fonts")
            << "iv" << QStringList{"--size", "150x100"} << QSize(150, 100) << false;
        QTest::newRow("lifetime, screen fonts")
            << "life" << QStringList{"--size", "150x100"} << QSize(150, 100) << false;
    }
    // The output is removed first so that a figure left by an earlier run cannot hide one written
    // now. The refusal must exit 1, give the size in the message using "×", and leave no file
    // behind.
    void textThatDoesNotFit() {
        QFETCH(QString, input);
        QFETCH(QStringList, options);
        QFETCH(QSize, size);
        QFETCH(bool, fontFits);
        const QStringList files = input == "iv" ? QStringList{iv_} : pixels_;
        const QString out =
            dir_.filePath(QStringLiteral("small %1.png").arg(QTest::currentDataTag()));
        QFile::remove(out);
        const Cli r = cli(files + QStringList{"--out", out} + options);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Image not saved: at %1 \u00d7 %2 px its text does "
                                               "not fit (")
                                    .arg(size.width())
                                    .arg(size.height())),
                 qPrintable(r.err));
        QVERIFY(!QFile::exists(out));
        if (!fontFits) {
            QVERIFY2(r.err.endsWith("; choose a larger size.\n"), qPrintable(r.err));
            return;
        }
        // The suggested size is taken from the message. It replaces the --font-pt value, or is
        // added when the row gave none, and the same command must then succeed at the same image
        // size.
        static const QRegularExpression fits("a font size of (\\d+) pt or less");
        const QRegularExpressionMatch m = fits.match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        QStringList smaller = options;
        if (smaller.contains("--font-pt"))
            smaller[smaller.indexOf("--font-pt") + 1] = m.captured(1);
        else
            smaller << "--font-pt" << m.captured(1);
        const Cli again = cli(files + QStringList{"--out", out} + smaller);
        QCOMPARE(again.err, QString());
        QCOMPARE(again.code, 0);
        QCOMPARE(QImage(out).size(), size);
    }

    // Help goes to standard output with exit 0; it begins with the usage line and names the exit
    // statuses.
    void help() {
        const Cli r = cli({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("Usage: lumivar-cli plot FILE... --out OUT.(png|pdf|svg)"));
        QVERIFY(r.out.contains("\nOptions:\n"));
        QVERIFY(r.out.contains("  -h, --help"));
        QVERIFY(r.out.contains("\nExit status: 0 done"));
    }

    // Bad options: exit 2 with the house's usage line, nothing written.
    void badOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString iv = QStringLiteral("@IV");
        const QString life = QStringLiteral("@LIFE");
        QTest::newRow("no file") << QStringList{"--out", "@OUT.png"} << "no file given";
        QTest::newRow("no --out") << QStringList{iv} << "--out is needed";
        QTest::newRow("jpg") << QStringList{iv, "--out", "@OUT.jpg"}
                             << "--out must end in .png, .pdf or .svg";
        // A size that is too small gets the same message as one that is not a size at all.
        QTest::newRow("size too small")
            << QStringList{iv, "--out", "@OUT.png", "--size", "10x10"} << "--size must be WxH";
        QTest::newRow("size not a size")
            << QStringList{iv, "--out", "@OUT.png", "--size", "big"} << "--size must be WxH";
        QTest::newRow("unknown mode")
            << QStringList{iv, "--out", "@OUT.png", "--mode", "fancy"} << "unknown mode 'fancy'";
        QTest::newRow("jvl without area")
            << QStringList{iv, "--out", "@OUT.png", "--mode", "jvl", "--calibration", "1e5"}
            << "--mode jvl needs --area (above 0) and --calibration";
        QTest::newRow("efficiency without calibration")
            << QStringList{iv, "--out", "@OUT.png", "--mode", "efficiency", "--area", "0.04"}
            << "--mode efficiency needs --area";
        QTest::newRow("normalised IV Data")
            << QStringList{iv, "--out", "@OUT.png", "--mode", "normalised"}
            << "--mode normalised is for lifetime pixel files";
        QTest::newRow("jvl lifetime") << QStringList{life, "--out", "@OUT.png", "--mode", "jvl"}
                                      << "--mode jvl is for an IV Data file";
        QTest::newRow("log lifetime")
            << QStringList{life, "--out", "@OUT.png", "--log"} << "--log is for an IV Data file";
        QTest::newRow("negative area")
            << QStringList{iv, "--out", "@OUT.png", "--area", "-1"} << "--area";
        QTest::newRow("dark alone") << QStringList{iv, "--out", "@OUT.png", "--dark", "1e-9"}
                                    << "--dark needs --calibration";
        QTest::newRow("font too large") << QStringList{iv, "--out", "@OUT.png", "--font-pt", "30"}
                                        << "--font-pt must be a size in points from 5 to 24";
        QTest::newRow("font not a number")
            << QStringList{iv, "--out", "@OUT.png", "--font-pt", "big"} << "not 'big'";
        QTest::newRow("unknown option")
            << QStringList{iv, "--out", "@OUT.png", "--colour"} << "Unknown option 'colour'";
        // The same pixel 2 file is given twice, so two files claim one pixel.
        QTest::newRow("a pixel twice")
            << QStringList{life, life, "--out", "@OUT.png"} << "two files of pixel 2";
    }
    // "@OUT" becomes dir_/refused. After the refusal, neither refused.png nor refused.jpg may
    // exist.
    void badOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString out = dir_.filePath("refused");
        for (QString& a : args)
            a.replace("@IV", iv_).replace("@LIFE", pixels_[0]).replace("@OUT", out);
        const Cli r = cli(args);
        QCOMPARE(r.code, 2);
        // Every refusal must start with the command's prefix and point to --help, whatever its
        // message.
        QVERIFY2(r.err.startsWith("lumivar-cli plot: "), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(r.err.contains("(see 'lumivar-cli plot --help')"), qPrintable(r.err));
        for (const char* s : {".png", ".jpg"}) QVERIFY(!QFile::exists(out + s));
    }

    // Files that cannot be read, and a figure that cannot be written: exit 1, naming the file
    // and, where there is one, the line.
    void badFiles_data() {
        // An empty `contents` leaves the file unmade, which gives the "missing file" row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");  // empty: the file is not made
        QTest::addColumn<QString>("message");      // @ stands for the file's path
        QTest::newRow("not a data file")
            << "notes.csv" << QByteArray("hello,world\n") << "@:1: not an IV Data file";
        QTest::newRow("IV Data row cut short")
            << "Cut IV Data.csv"
            << QByteArray("Pixel 1,,\nV (V),I LED (A),I PD (A)\n0.0,1e-09,2e-11\n0.5,2e-09\n")
            << "@:4: 2 cells where 3 were expected";
        QTest::newRow("IV Data not a number")
            << "Word IV Data.csv"
            << QByteArray("Pixel 1,,\nV (V),I LED (A),I PD (A)\n0.0,1e-09,2e-11\n0.5,lots,1\n")
            << "@:4:";
        // Only the path is required at the start of the message; the rest of the wording is free.
        QTest::newRow("missing file") << "Gone IV Data.csv" << QByteArray() << "@";
        QTest::newRow("lifetime not a number")
            << "Bad Pixel 3.csv"
            << QByteArray("Time (s),V (V),I LED (A),I PD (A)\n0.0,5.0,1e-3,1e-6\n60.0,5.0,x,1e-6\n")
            << "@, line 3";
        QTest::newRow("lifetime name without pixel")
            << "life.csv" << QByteArray("Time (s),V (V),I LED (A),I PD (A)\n0.0,5.0,1e-3,1e-6\n")
            << "@: cannot tell the pixel from the name";
        QTest::newRow("pixel 9") << "Wide Pixel 9.csv"
                                 << QByteArray(
                                        "Time (s),V (V),I LED (A),I PD (A)\n0.0,5.0,1e-3,1e-6\n")
                                 << "@: pixel 9: the plot draws pixels 1 to 8";
    }
    // The inputs are written into dir_ under names that differ per row. The run must exit 1 and
    // write no figure.
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        const QString path = dir_.filePath(name);
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        const QString out = dir_.filePath("unread.png");
        const Cli r = cli({path, "--out", out});
        QCOMPARE(r.code, 1);
        // Each "@" in the message is replaced by the file's path. startsWith means the message
        // must follow the prefix directly.
        QVERIFY2(r.err.startsWith("lumivar-cli plot: " + QString(message).replace("@", path)),
                 qPrintable(r.err));
        QVERIFY(!QFile::exists(out));
    }

    // The output path lies in a folder that does not exist, is itself a folder, or lies below an
    // existing file.
    void unwritableOutput_data() {
        QTest::addColumn<QString>("out");
        QTest::newRow("missing folder") << "missing/figure.png";
        QTest::newRow("a folder") << "folder.svg";
        QTest::newRow("below a file") << "Run IV Data.csv/figure.pdf";
    }
    // folder.svg is made on every row; mkpath on a folder that already exists does nothing
    // harmful. The message must quote the full path.
    void unwritableOutput() {
        QFETCH(QString, out);
        QDir(dir_.path()).mkpath("folder.svg");
        const QString path = dir_.filePath(out);
        const Cli r = cli({iv_, "--out", path});
        QCOMPARE(r.code, 1);
        QVERIFY2(
            r.err.startsWith(
                QStringLiteral("lumivar-cli plot: Image not saved: cannot write \"%1\"").arg(path)),
            qPrintable(r.err));
    }

  private:
    // Holds the inputs made in initTestCase and the figures of every row, for as long as the test
    // object lives.
    QTemporaryDir dir_;
    QString iv_;
    QStringList pixels_;
};

// The test itself runs without a GUI application; all drawing happens in the lumivar-cli child
// processes.
QTEST_GUILESS_MAIN(TestCliPlot)
#include "tst_cli_plot.moc"
