// Calibration by spectrum against the simulated unit: the files `unit-sim --write-optics`
// writes, read as a user would load them, give the K its --help reports; a sweep of four pixels
// on the simulator gives, through that calibration, the EQE the simulator's pixels have, and so
// does `lumivar-cli analyse ivl --spectrum ...` on the sweep's saved file.

#include "fixtures/ChildProcess.h"
#include "fixtures/SimOpener.h"
#include "tst_engines_fixture.h"
#include "tst_unitsim_process.h"

#include "analysis/SpectralCalibration.h"
#include "analysis/SpectrumFile.h"
#include "models/IVLMeasurement.h"
#include "unitsim/Optics.h"
#include "unitsim/SimUnit.h"
#include "util/MeasurementFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

SettingDict sweepSettings(const QList<int>& pixels) {
    SettingDict d;
    d["SYSTEM"].insert("address", QStringLiteral("127.0.0.90"));
    d["SYSTEM"].insert("led_smu_no", 0);
    d["SYSTEM"].insert("led_i_range", 0);  // autorange both channels
    d["SYSTEM"].insert("pd_i_range", 0);
    d["SYSTEM"].insert("osr", 5);
    d["IVL"].insert("start_v", 0.0);
    d["IVL"].insert("end_v", 6.0);
    d["IVL"].insert("inc_v", 0.25);
    d["IVL"].insert("settle_time", 0.0);
    d["IVL"].insert("hysteresis", 0);
    d["DEVICE"].insert("switching", 0);
    d["DEVICE"].insert("pixel_list", pixels);
    d["DEVICE"].insert("pixel_area", 0.1);
    d["DEVICE"].insert("inverted", 0);
    d["SAVE"].insert("auto_save", 0);
    d["SAVE"].insert("directory", QDir::tempPath());
    d["SAVE"].insert("device", QStringLiteral("Optics"));
    return d;
}

// The K unit-sim prints ("K = 6.0007e+07 cd/m^2 per A"), 0 when it prints none.
double reportedK(const QByteArray& out) {
    const QRegularExpressionMatch k =
        QRegularExpression(QStringLiteral("K = (\\S+) cd/m\\^2 per A"))
            .match(QString::fromUtf8(out));
    return k.hasMatch() ? k.captured(1).toDouble() : 0.0;
}

}  // namespace

class TestSpectralSim : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;  // the optics files and the sweep's data file
    Spectral::Calibration calibration_;
    double helpK_ = 0.0;
    unitsim::SimConfig config_;
    std::shared_ptr<unitsim::SimUnit> unit_;
    IVLResult sweep_;

    QString spectrumFile() const { return dir_.filePath("unit-sim emission spectrum.csv"); }
    QString responsivityFile() const { return dir_.filePath("unit-sim responsivity.csv"); }

    // The pixel's EQE as the unit measures it: its own (per electron of its diode current)
    // times the diode's share of the current at `v`.
    double modelEqe(int pixel, double v) const {
        const unitsim::PixelModel model = unit_->pixel(pixel);
        return 100.0 * unitsim::pixelEqe(config_, model) * model.diodeCurrent(v) / model.current(v);
    }

  private slots:
    void initTestCase() {
        const ChildResult written = runChild("unit-sim", {"--write-optics", dir_.path()});
        QVERIFY2(written.code == 0, qPrintable(written.err));
        const SpectrumFile::Result spectrum = SpectrumFile::read(spectrumFile());
        const SpectrumFile::Result responsivity = SpectrumFile::read(responsivityFile());
        QVERIFY2(spectrum.ok, qPrintable(spectrum.problem));
        QVERIFY2(responsivity.ok, qPrintable(responsivity.problem));

        const unitsim::SimConfig sim;
        Spectral::Setup setup;
        setup.spectrum = spectrum.curve;
        setup.responsivity = responsivity.curve;
        setup.pd_area_mm2 = sim.pd_area_mm2;
        setup.distance_mm = sim.pd_distance_mm;
        setup.pixel_area_cm2 = sim.pixel_area_cm2;
        calibration_ = Spectral::calibrate(setup);
        QVERIFY2(calibration_.ok, qPrintable(calibration_.problem));

        const ChildResult help = runChild("unit-sim", {"--help"});
        QCOMPARE(help.code, 0);
        helpK_ = reportedK(help.out);
        QVERIFY2(helpK_ > 0, help.out.constData());

        // A sweep of four pixels, autoranged, 0 to 6 V, on the simulator in-process.
        auto clock = std::make_shared<enginetest::TestClock>();
        config_.seed = 11;
        config_.time_scale = 0.0;  // no ageing: the pixels keep their EQE through the sweep
        config_.clock = [clock] { return clock->now(); };
        unit_ = std::make_shared<unitsim::SimUnit>(config_);
        IVLMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener(fixtures::simOpener(unit_));
        sweep_ = engine.measurement(sweepSettings({1, 2, 3, 4}), {});
        QCOMPARE(sweep_.size(), 4);
    }

    // The K of the files and the geometry is the K the simulator reports, within 1 %; the
    // spectrum is the green emitter --help describes.
    void kFromTheFilesIsTheSimulatorsK() {
        QVERIFY2(std::fabs(calibration_.k / helpK_ - 1.0) < 0.01,
                 qPrintable(QStringLiteral("%1 against %2").arg(calibration_.k).arg(helpK_)));
        QCOMPARE(calibration_.fraction, unitsim::fractionReaching(unitsim::SimConfig()));
        QCOMPARE(calibration_.spectrum.peak_nm, 530.0);
        QVERIFY(calibration_.spectrum.fwhm_nm);
        QVERIFY2(std::fabs(*calibration_.spectrum.fwhm_nm - 60.0) < 0.5,
                 qPrintable(QString::number(*calibration_.spectrum.fwhm_nm)));
        // Green: x about 0.23, y about 0.66.
        QVERIFY(*calibration_.spectrum.cie_x > 0.2 && *calibration_.spectrum.cie_x < 0.26);
        QVERIFY(*calibration_.spectrum.cie_y > 0.62 && *calibration_.spectrum.cie_y < 0.7);
    }

    // Another emitter (red, narrow) and a bad option: the files follow the options, and the K
    // printed with them is the one the files give; options out of range are refused.
    void optionsChangeTheOptics() {
        QTemporaryDir dir;
        const ChildResult written =
            runChild("unit-sim", {"--emission-peak", "620", "--emission-fwhm", "30",
                                  "--pd-distance", "5", "--write-optics", dir.path()});
        QVERIFY2(written.code == 0, qPrintable(written.err));
        const double printed = reportedK(written.out);
        QVERIFY2(printed > 0, written.out.constData());
        unitsim::SimConfig red;
        red.emission_peak_nm = 620;
        red.emission_fwhm_nm = 30;
        red.pd_distance_mm = 5;
        Spectral::Setup setup;
        setup.spectrum = SpectrumFile::read(dir.filePath("unit-sim emission spectrum.csv")).curve;
        setup.responsivity = SpectrumFile::read(dir.filePath("unit-sim responsivity.csv")).curve;
        setup.pd_area_mm2 = red.pd_area_mm2;
        setup.distance_mm = red.pd_distance_mm;
        setup.pixel_area_cm2 = red.pixel_area_cm2;
        const Spectral::Calibration c = Spectral::calibrate(setup);
        QVERIFY2(c.ok, qPrintable(c.problem));
        QCOMPARE(c.spectrum.peak_nm, 620.0);
        QVERIFY(std::fabs(c.k / printed - 1.0) < 0.01);
        QVERIFY(std::fabs(c.k / unitsim::luminanceFactor(red) - 1.0) < 0.01);
        QVERIFY(std::fabs(c.k / calibration_.k - 1.0) > 0.1);  // not the green one's

        const ChildResult bad =
            runChild("unit-sim", {"--emission-peak", "900", "--write-optics", dir.path()});
        QCOMPARE(bad.code, 2);
        QVERIFY2(bad.err.contains("--emission-peak must be 380..780"), qPrintable(bad.err));
        QFile file(dir.filePath("a file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const ChildResult notDir = runChild("unit-sim", {"--write-optics", file.fileName()});
        QCOMPARE(notDir.code, 1);
        QVERIFY2(notDir.err.contains("cannot make the folder"), qPrintable(notDir.err));
    }

    // A sweep of four pixels (autoranged, 0 to 6 V): at every point from 10 µA on, the EQE the
    // calibration gives is the pixel's own (per electron of its diode current) times the diode's
    // share of the current the unit measured, within the readings' noise. That noise is at most
    // 0.25 · (1e-6 · full scale + 2e-4 · |I|) per reading at this oversampling, about 1e-4 of the
    // ratio of two autoranged readings; the limit is several times that, the files' rounding
    // adding under 1e-5.
    void sweepGivesTheSimulatorsEqe() {
        double worst = 0.0;
        for (int pixel = 1; pixel <= 4; ++pixel) {
            const PixelRecord record = sweep_.value(pixel);
            int compared = 0;
            for (int k = 0; k < record.size(); ++k) {
                const double led = record.led_current[k].value();
                if (std::fabs(led) < 1e-5) continue;
                const std::optional<double> eqe = calibration_.eqePercent(
                    record.pd_current[k].value(), config_.dark_current, led);
                QVERIFY(eqe);
                const double v = record.voltage[k].value();
                const double expected = modelEqe(pixel, v);
                const double deviation = std::fabs(*eqe / expected - 1.0);
                worst = std::max(worst, deviation);
                QVERIFY2(deviation < 1e-3,
                         qPrintable(QStringLiteral("pixel %1 at %2 V: EQE %3 %, the pixel's %4 %")
                                        .arg(pixel)
                                        .arg(v)
                                        .arg(*eqe)
                                        .arg(expected)));
                ++compared;
            }
            QVERIFY2(compared >= 5, qPrintable(QString::number(compared)));
        }
        qInfo("largest relative deviation of the EQE: %.2e", worst);
    }

    // The sweep's saved file through `analyse ivl` with the spectrum route: the JSON gains the
    // spectrum's figures and each pixel's EQE (its largest, where, and at 1000 cd/m²), which
    // agree with the simulated pixels; without the route it has none of them.
    void analyseIvlAddsEqeAndColour() {
        const MeasurementFiles::SaveOutcome saved =
            MeasurementFiles::writeIVLData(dir_.path(), QStringLiteral("Optics"), sweep_);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        const QStringList spectral = {"--spectrum",       spectrumFile(), "--responsivity",
                                      responsivityFile(), "--pd-area",    "100",
                                      "--distance",       "3.35"};
        const ChildResult run =
            runChild("lumivar-cli", QStringList{"analyse", "ivl", saved.path, "--area", "0.1",
                                                "--dark", "5e-11", "--json"} +
                                        spectral);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QJsonArray pixels = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(pixels.size(), 4);
        for (int p = 0; p < 4; ++p) {
            const QJsonObject o = pixels[p].toObject();
            const QString who = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            QCOMPARE(o["pixel"].toInt(), p + 1);
            QCOMPARE(o["peak_nm"].toDouble(), 530.0);
            QVERIFY2(std::fabs(o["fwhm_nm"].toDouble() - 60.0) < 0.5, qPrintable(who));
            QVERIFY2(std::fabs(o["cie_x"].toDouble() - *calibration_.spectrum.cie_x) < 1e-12,
                     qPrintable(who));
            QVERIFY2(std::fabs(o["cie_y"].toDouble() - *calibration_.spectrum.cie_y) < 1e-12,
                     qPrintable(who));
            const double own = 100.0 * unitsim::pixelEqe(config_, unit_->pixel(p + 1));
            const QJsonObject max = o["eqe_max"].toObject();
            QVERIFY2(std::fabs(max["percent"].toDouble() / own - 1.0) < 1e-3, qPrintable(who));
            QVERIFY2(max["j_ma_cm2"].toDouble() > 0, qPrintable(who));
            const QJsonObject at = o["at_1000"].toObject();
            QVERIFY2(std::fabs(at["eqe_percent"].toDouble() / modelEqe(p + 1, at["v"].toDouble()) -
                               1.0) < 1e-3,
                     qPrintable(who));
            // L comes from the spectrum's K: CE at 1000 cd/m² is the model's.
            QVERIFY2(std::fabs(at["ce_cd_a"].toDouble() /
                                   (unitsim::currentEfficiency(config_) *
                                    unitsim::pixelEqe(config_, unit_->pixel(p + 1)) / config_.eqe) -
                               1.0) < 2e-3,
                     qPrintable(who));
        }
        const ChildResult plain =
            runChild("lumivar-cli", {"analyse", "ivl", saved.path, "--area", "0.1", "--json"});
        QCOMPARE(plain.code, 0);
        const QJsonObject first = QJsonDocument::fromJson(plain.out).array()[0].toObject();
        for (const char* key : {"peak_nm", "fwhm_nm", "cie_x", "cie_y", "eqe_max"})
            QVERIFY2(!first.contains(QLatin1String(key)), key);
        // The other figures come with any route to L (here none: no L, so none of them but
        // the keys), and the roll-off of EQE with the spectrum only.
        QVERIFY(first["at_100"].isNull() && first["max_l"].isNull() && first["max_pe"].isNull());
        QVERIFY(first["roll_off"].toObject()["ce"].isNull());
        for (int p = 0; p < 4; ++p) {
            const QJsonObject o = pixels[p].toObject();
            const QJsonObject roll = o["roll_off"].toObject();
            QVERIFY2(roll["ce"].toDouble() > 0.9 && roll["ce"].toDouble() <= 1.0,
                     qPrintable(QString::number(roll["ce"].toDouble())));
            QCOMPARE(roll["eqe"].toDouble(), roll["ce"].toDouble());
            QVERIFY(std::fabs(o["max_l"].toObject()["v"].toDouble() - 6.0) < 1e-3);  // as measured
            QVERIFY(o["max_pe"].toObject()["lm_w"].toDouble() > 0);
        }
        // The table for people: the spectrum line and a row per pixel.
        const ChildResult table = runChild(
            "lumivar-cli", QStringList{"analyse", "ivl", saved.path, "--area", "0.1"} + spectral);
        QCOMPARE(table.code, 0);
        QVERIFY2(table.out.contains("Spectrum: peak 530 nm, FWHM 60"), table.out.constData());
        QVERIFY2(table.out.contains("Max EQE (%)"), table.out.constData());
        QVERIFY2(table.out.contains("CE Roll-off at 1000 cd/m^2"), table.out.constData());
        QVERIFY2(table.out.contains("\nMean \xc2\xb1 SD "), table.out.constData());
        // At 100 cd/m² as at 1000: the operating point and its EQE.
        for (int p = 0; p < 4; ++p) {
            const QJsonObject at100 = pixels[p].toObject()["at_100"].toObject();
            QVERIFY2(at100["v"].toDouble() > 0, qPrintable(QString::number(p)));
            QVERIFY2(
                std::fabs(at100["eqe_percent"].toDouble() / modelEqe(p + 1, at100["v"].toDouble()) -
                          1.0) < 1e-3,
                qPrintable(QString::number(at100["eqe_percent"].toDouble())));
        }
    }

    // `lumivar-cli ivl` on the unit-sim program with the spectrum route: the figures printed
    // after the run and the analysis file carry EQE (per point and in the figures) and say
    // where the calibration came from; the largest EQE of the pixel is the simulator's own.
    // (One pixel: each takes the unit seconds however few its steps.)
    void ivlRunWithTheSpectrum() {
        SimProcess sim;
        QVERIFY(sim.start({"--address", "127.0.0.236", "--no-udp", "--seed", "3", "--week", "36",
                           "--time-scale", "0"}));
        QTemporaryDir out;
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_UNIT_LOCK_DIR", out.filePath("locks"));
        const QStringList sweep = {"ivl",
                                   "--address",
                                   "127.0.0.236",
                                   "--directory",
                                   out.path(),
                                   "--device",
                                   "Green",
                                   "--set",
                                   "DEVICE.pixel_list=[1]",
                                   "--set",
                                   "DEVICE.pixel_area=0.1",
                                   "--set",
                                   "IVL.end_v=6",
                                   "--set",
                                   "IVL.inc_v=0.5",
                                   "--set",
                                   "IVL.settle_time=0",
                                   "--set",
                                   "SYSTEM.osr=3",
                                   "--spectrum",
                                   spectrumFile(),
                                   "--responsivity",
                                   responsivityFile(),
                                   "--pd-area",
                                   "100",
                                   "--distance",
                                   "3.35"};
        const ChildResult run = runChild("lumivar-cli", sweep, 120000, env);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("Spectrum: peak 530 nm"), run.out.constData());
        QVERIFY2(run.out.contains("Max EQE (%)"), run.out.constData());

        QFile file(out.filePath("Green IVL Analysis.csv"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
        QVERIFY(lines.contains("Spectrum File,unit-sim emission spectrum.csv"));
        QVERIFY(lines.contains("Responsivity File,unit-sim responsivity.csv"));
        QVERIFY(lines.contains("Spectrum Peak (nm),530.0"));
        QVERIFY(lines.contains("Photodiode Area (mm^2),100.0"));
        QVERIFY(lines.contains("Photodiode Distance (mm),3.35"));
        const QStringList fraction = lines.filter("Fraction Reaching Photodiode F,");
        QCOMPARE(fraction.size(), 1);
        QCOMPARE(fraction[0].section(',', 1).toDouble(), calibration_.fraction);
        QVERIFY(lines.contains("Emission,Lambertian (assumed)"));
        // Per point: the units row names EQE after each pixel's PE.
        QVERIFY2(lines.contains("V (V),J (mA/cm^2),L (cd/m^2),CE (cd/A),PE (lm/W),EQE (%)"),
                 qPrintable(lines.mid(0, 20).join('\n')));
        // The figures: the largest EQE of each pixel is the simulated pixel's own.
        const int titles = int(lines.indexOf(QRegularExpression("^Pixel,Points,.*")));
        QVERIFY(titles > 0);
        const int column = int(lines[titles].split(',').indexOf("Max EQE (%)"));
        QVERIFY2(column > 0, qPrintable(lines[titles]));
        // The other figures too: the roll-off of CE and EQE (equal: EQE is CE times a factor of
        // the spectrum), the largest L and where.
        const QStringList titleCells = lines[titles].split(',');
        const QStringList pixelCells = lines[titles + 1].split(',');
        const auto cell = [&](const char* title) {
            return pixelCells.value(int(titleCells.indexOf(QLatin1String(title)))).toDouble();
        };
        QVERIFY2(cell("CE Roll-off at 1000 cd/m^2") > 0.9, qPrintable(lines[titles + 1]));
        QCOMPARE(cell("EQE Roll-off at 1000 cd/m^2"), cell("CE Roll-off at 1000 cd/m^2"));
        QVERIFY2(cell("Max L (cd/m^2)") > 1000.0, qPrintable(lines[titles + 1]));
        QVERIFY2(std::fabs(cell("V at Max L (V)") - 6.0) < 1e-3, qPrintable(lines[titles + 1]));
        unitsim::SimConfig fresh;
        fresh.seed = 3;
        const unitsim::SimUnit unit(fresh);
        for (int p = 1; p <= 1; ++p) {
            const QStringList row = lines[titles + p].split(',');
            QCOMPARE(row[0], QString::number(p));
            const double own = 100.0 * unitsim::pixelEqe(fresh, unit.pixel(p));
            const double measured = row[column].toDouble();
            qInfo("pixel %d: largest EQE %.5f %%, the simulator's %.5f %%", p, measured, own);
            QVERIFY2(std::fabs(measured / own - 1.0) < 2e-3, qPrintable(lines[titles + p]));
        }
        QVERIFY(sim.stop() == 0);
    }

    // The route's refusals on `ivl` come before any unit is asked.
    void ivlRefusesWithoutArea() {
        const ChildResult run =
            runChild("lumivar-cli",
                     {"ivl", "--address", "127.0.0.236", "--set", "DEVICE.pixel_area=0", "--set",
                      "DEVICE.pixel_list=[1]", "--spectrum", spectrumFile(), "--responsivity",
                      responsivityFile(), "--pd-area", "100", "--distance", "3.35"});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("--spectrum needs the pixel area: --set DEVICE.pixel_area=CM2"),
                 qPrintable(run.err));
        const ChildResult lifetime =
            runChild("lumivar-cli", {"lifetime", "--address", "127.0.0.236", "--spectrum", "x"});
        QCOMPARE(lifetime.code, 2);
    }

    void analyseIvlRefusals_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("file");  // written as "bad.csv" and named by %BAD%
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QStringList four = {"--spectrum", "%S%", "--responsivity", "%R%",
                                  "--pd-area",  "100", "--distance",     "3.35"};
        QTest::newRow("spectrum alone")
            << QStringList{"--area", "0.1", "--spectrum", "%S%"} << QByteArray() << 2
            << "--spectrum, --responsivity, --pd-area and --distance go together: --responsivity "
               "is missing";
        QTest::newRow("two routes")
            << QStringList{"--area", "0.1", "--calibration", "6e7"} + four << QByteArray() << 2
            << "--calibration and --spectrum are two routes to K: give one";
        QTest::newRow("no area") << QStringList{"--area", "0"} + four << QByteArray() << 2
                                 << "--spectrum needs the pixel area: --area more than 0";
        QStringList distance0 = four;
        distance0[7] = "0";
        QTest::newRow("distance 0") << QStringList{"--area", "0.1"} + distance0 << QByteArray() << 2
                                    << "--distance must be more than 0, not '0'";
        QStringList micrometres = four;
        micrometres[1] = "%BAD%";
        QTest::newRow("micrometres")
            << QStringList{"--area", "0.1"} + micrometres
            << QByteArray("um,power\n0.50,0.1\n0.53,1\n0.56,0.1\n") << 1
            << "bad.csv:2: every wavelength is below 10: they look like micrometres; give them in "
               "nm (0.53 \u00b5m = 530 nm)";
        QStringList infrared = four;
        infrared[3] = "%BAD%";
        QTest::newRow("no overlap")
            << QStringList{"--area", "0.1"} + infrared << QByteArray("nm,A/W\n900,0.5\n1000,0.6\n")
            << 1
            << "The emission spectrum (360-830 nm) and the responsivity (900-1000 nm) do not "
               "overlap.";
    }
    void analyseIvlRefusals() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(QString, message);
        const MeasurementFiles::SaveOutcome saved =
            MeasurementFiles::writeIVLData(dir_.path(), QStringLiteral("Refused"), sweep_);
        QVERIFY(saved.ok);
        const QString bad = dir_.filePath("bad.csv");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        for (QString& o : options)
            o.replace("%S%", spectrumFile())
                .replace("%R%", responsivityFile())
                .replace("%BAD%", bad);
        const ChildResult run =
            runChild("lumivar-cli", QStringList{"analyse", "ivl", saved.path} + options);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSpectralSim)
#include "tst_spectral_sim.moc"
