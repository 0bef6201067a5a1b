// Calibration by spectrum against the simulated unit: the files `unit-sim --write-optics`
// writes, read as a user would load them, give the K its --help reports, and a sweep of four
// pixels on the simulator gives, through that calibration, the EQE the simulator's pixels have.

#include "fixtures/ChildProcess.h"
#include "fixtures/SimOpener.h"
#include "tst_engines_fixture.h"

#include "analysis/SpectralCalibration.h"
#include "analysis/SpectrumFile.h"
#include "models/IVLMeasurement.h"
#include "unitsim/Optics.h"
#include "unitsim/SimUnit.h"

#include <QDir>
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

    Spectral::Calibration calibration_;
    double helpK_ = 0.0;

  private slots:
    void initTestCase() {
        QTemporaryDir dir;
        const ChildResult written = runChild("unit-sim", {"--write-optics", dir.path()});
        QVERIFY2(written.code == 0, qPrintable(written.err));
        const SpectrumFile::Result spectrum =
            SpectrumFile::read(dir.filePath("unit-sim emission spectrum.csv"));
        const SpectrumFile::Result responsivity =
            SpectrumFile::read(dir.filePath("unit-sim responsivity.csv"));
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
        auto clock = std::make_shared<enginetest::TestClock>();
        unitsim::SimConfig config;
        config.seed = 11;
        config.time_scale = 0.0;  // no ageing: the pixels keep their EQE through the sweep
        config.clock = [clock] { return clock->now(); };
        auto unit = std::make_shared<unitsim::SimUnit>(config);
        IVLMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener(fixtures::simOpener(unit));
        const IVLResult result = engine.measurement(sweepSettings({1, 2, 3, 4}), {});
        QCOMPARE(result.size(), 4);

        double worst = 0.0;
        for (int pixel = 1; pixel <= 4; ++pixel) {
            const PixelRecord record = result.value(pixel);
            const unitsim::PixelModel model = unit->pixel(pixel);
            const double own = 100.0 * unitsim::pixelEqe(config, model);
            int compared = 0;
            for (int k = 0; k < record.size(); ++k) {
                const double led = record.led_current[k].value();
                if (std::fabs(led) < 1e-5) continue;
                const std::optional<double> eqe =
                    calibration_.eqePercent(record.pd_current[k].value(), config.dark_current, led);
                QVERIFY(eqe);
                const double v = record.voltage[k].value();
                const double expected = own * model.diodeCurrent(v) / model.current(v);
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
};

QTEST_GUILESS_MAIN(TestSpectralSim)
#include "tst_spectral_sim.moc"
