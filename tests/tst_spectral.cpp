// Calibration by spectrum on cases worked out by hand: the integrals over the union of two
// grids, a flat spectrum under a flat responsivity, one narrow line at 555 nm, curves that do
// not overlap and the other setups that can give no figures; the spectrum's peak, width and
// colour; a meter's K moved to another pixel area; and the reader of spectrum files.

#include "analysis/SpectralCalibration.h"
#include "analysis/SpectrumFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using Spectral::Curve;
using Spectral::Setup;

Q_DECLARE_METATYPE(Spectral::Curve)
Q_DECLARE_METATYPE(std::function<void(Spectral::Setup*)>)

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kH = 6.62607015e-34;   // J s
constexpr double kC = 299792458.0;      // m/s
constexpr double kQ = 1.602176634e-19;  // C

bool close(double a, double b, double rel = 1e-12) {
    return std::fabs(a - b) <= rel * std::max(std::fabs(a), std::fabs(b));
}

QString both(double a, double b) {
    return QStringLiteral("%1 against %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17);
}

// A photodiode of π mm² at 1 mm sees half of a Lambertian pixel's light: F = π / (π + π).
Setup halfSeen(const Curve& spectrum, const Curve& responsivity) {
    Setup s;
    s.spectrum = spectrum;
    s.responsivity = responsivity;
    s.pd_area_mm2 = kPi;
    s.distance_mm = 1.0;
    s.pixel_area_cm2 = 0.1;
    return s;
}

const Curve kFlatR{{300, 1100}, {0.25, 0.25}};
const Curve kLine555{{554, 555, 556}, {0, 1, 0}};

}  // namespace

class TestSpectral : public QObject {
    Q_OBJECT

  private slots:
    // S a ramp 0..3 over 400-700 nm, R 1, 1, 3 at 500, 600, 800 nm: they share 500-700 nm,
    // where the union of their points is 500, 600, 700 with S = 1, 2, 3 and R = 1, 1, 2, so
    // ∫S·R = (1 + 2)/2·100 + (2 + 6)/2·100 = 550.
    void integralsOverTheUnionOfTheGrids() {
        const Curve s{{400, 700}, {0, 3}};
        const Curve r{{500, 600, 800}, {1, 1, 3}};
        QCOMPARE(Spectral::integrateProduct(s, r), 550.0);
        QCOMPARE(Spectral::integrateProduct(r, s), 550.0);
        QCOMPARE(Spectral::integrate(s), 450.0);                    // 3/2 · 300
        QCOMPARE(Spectral::integrateTimesWavelength(s), 315000.0);  // (0 + 2100)/2 · 300
        // Curves that do not overlap, or touch in one point only, share nothing.
        QCOMPARE(Spectral::integrateProduct(Curve{{400, 500}, {1, 1}}, Curve{{600, 700}, {1, 1}}),
                 0.0);
        QCOMPARE(Spectral::integrateProduct(Curve{{400, 500}, {1, 1}}, Curve{{500, 600}, {1, 1}}),
                 0.0);
        QCOMPARE(Spectral::integrateProduct(Curve{}, r), 0.0);
    }

    // S = 2 over 400-700 nm, R = 0.5 A/W over 300-800 nm, F = 1/2:
    // ∫S = 600, ∫S·R = 300, ∫S·λ = 330000 nm², so Φ = 600 / (0.5 · 300) = 4 W per A and the
    // mean photon is one of 550 nm.
    void flatSpectrumUnderFlatResponsivity() {
        const Spectral::Calibration c =
            Spectral::calibrate(halfSeen(Curve{{400, 700}, {2, 2}}, Curve{{300, 800}, {0.5, 0.5}}));
        QVERIFY2(c.ok, qPrintable(c.problem));
        QCOMPARE(c.fraction, 0.5);
        QCOMPARE(c.watts_per_amp, 4.0);
        const double dark = 1e-9, pd = 1e-6 + dark, led = 1e-3;
        QVERIFY2(close(*c.radiantPower(pd, dark), 4e-6, 1e-9),
                 qPrintable(both(*c.radiantPower(pd, dark), 4e-6)));
        const double photons = 4e-6 * 550e-9 / (kH * kC);
        QVERIFY2(close(*c.photonFlux(pd, dark), photons, 1e-9),
                 qPrintable(both(*c.photonFlux(pd, dark), photons)));
        const double eqe = 100.0 * photons * kQ / led;
        QVERIFY2(close(*c.eqePercent(pd, dark, led), eqe, 1e-9),
                 qPrintable(both(*c.eqePercent(pd, dark, led), eqe)));
        // Currents count by their size: an inverted pixel, a photodiode read below its dark.
        QVERIFY(close(*c.eqePercent(dark - 1e-6, dark, -led), eqe, 1e-9));
        // No LED current, no EQE (never an infinity).
        QVERIFY(!c.eqePercent(pd, dark, 0.0));
        // The luminance and K agree: L = K · |I_PD − I_dark|.
        QVERIFY(close(*c.luminance(pd, dark), c.k * 1e-6, 1e-9));
        QVERIFY(std::isfinite(c.k) && c.k > 0);
        // EQE follows from the current efficiency CE = L·A_px/|I_LED| by one factor.
        const double ce = *c.luminance(pd, dark) * 1e-5 / led;
        QVERIFY(close(c.eqePercentPerCdPerA() * ce, eqe, 1e-9));
    }

    // All the light in one line at 555 nm, where V = 1: Φv = 683 · Φ exactly, so
    // L = 683 · Φ / (π A_px). With R = 0.25 A/W and F = 1/2, Φ = 8 W per A of photodiode current,
    // and K = 683 / (π · 1e-5 m² · 0.5 · 0.25).
    void narrowLineAt555nm() {
        const Spectral::Calibration c = Spectral::calibrate(halfSeen(kLine555, kFlatR));
        QVERIFY2(c.ok, qPrintable(c.problem));
        QCOMPARE(c.watts_per_amp, 8.0);
        QCOMPARE(c.lumens_per_watt, 683.0);
        const double phi = 8e-6;
        QVERIFY(close(*c.radiantPower(1e-6, 0.0), phi));
        QVERIFY(close(*c.luminousFlux(1e-6, 0.0), 683.0 * phi));
        const double l = 683.0 * phi / (kPi * 1e-5);
        QVERIFY2(close(*c.luminance(1e-6, 0.0), l), qPrintable(both(*c.luminance(1e-6, 0.0), l)));
        QVERIFY2(close(c.k, 683.0 / (kPi * 1e-5 * 0.5 * 0.25)), qPrintable(both(c.k, l / 1e-6)));
        QCOMPARE(c.spectrum.peak_nm, 555.0);
        QVERIFY(c.spectrum.fwhm_nm);
        QCOMPARE(*c.spectrum.fwhm_nm, 1.0);
        // The chromaticity of a 555 nm line is the table's own row.
        const double sum = 0.5120501 + 1.0 + 0.005749999;
        QVERIFY(close(*c.spectrum.cie_x, 0.5120501 / sum, 1e-9));
        QVERIFY(close(*c.spectrum.cie_y, 1.0 / sum, 1e-9));
        // Half the pixel area, twice the luminance for the same light.
        Setup smaller = halfSeen(kLine555, kFlatR);
        smaller.pixel_area_cm2 = 0.05;
        QVERIFY(close(Spectral::calibrate(smaller).k, 2.0 * c.k));
    }

    void spectrumFigures_data() {
        QTest::addColumn<Curve>("spectrum");
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("fwhm");  // NaN: none
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("tolerance");
        // A triangle 500-550-600 nm is half as high at 525 and 575 nm.
        QTest::newRow("triangle") << Curve{{500, 550, 600}, {0, 4, 0}} << 550.0 << 50.0 << -1.0
                                  << -1.0 << 0.0;
        // Uneven points: half (2) is reached at 510 + 30·(1/2) = 525 nm and 560 + 60·(2/4) = 590
        // nm.
        QTest::newRow("uneven") << Curve{{500, 510, 540, 560, 620}, {0, 1, 3, 4, 0}} << 560.0
                                << 65.0 << -1.0 << -1.0 << 1e-12;
        // Still at 3/4 of its peak where it ends on the right: no width.
        QTest::newRow("cut off") << Curve{{500, 550, 600}, {0, 4, 3}} << 550.0 << qQNaN() << -1.0
                                 << -1.0 << 0.0;
        // Equal energy at every wavelength is the white point x = y = 1/3 (the table's three
        // functions have equal integrals to the digits published).
        QTest::newRow("equal energy")
            << Curve{{360, 830}, {1, 1}} << 360.0 << qQNaN() << 1.0 / 3.0 << 1.0 / 3.0 << 1e-4;
    }
    void spectrumFigures() {
        QFETCH(Curve, spectrum);
        QFETCH(double, peak);
        QFETCH(double, fwhm);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, tolerance);
        const Spectral::SpectrumFigures f = Spectral::describe(spectrum);
        QCOMPARE(f.peak_nm, peak);
        if (std::isnan(fwhm)) {
            QVERIFY(!f.fwhm_nm);
        } else {
            QVERIFY(f.fwhm_nm);
            QVERIFY2(std::fabs(*f.fwhm_nm - fwhm) <= tolerance, qPrintable(both(*f.fwhm_nm, fwhm)));
        }
        if (x >= 0) {
            QVERIFY(f.cie_x && f.cie_y);
            QVERIFY2(std::fabs(*f.cie_x - x) < tolerance, qPrintable(both(*f.cie_x, x)));
            QVERIFY2(std::fabs(*f.cie_y - y) < tolerance, qPrintable(both(*f.cie_y, y)));
        }
        // Outside 360-830 nm there is no colour.
        QVERIFY(!Spectral::describe(Curve{{900, 1000}, {1, 1}}).cie_x);
    }

    void badSetupGivesNoFigures_data() {
        using Change = std::function<void(Setup*)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no overlap") << Change([](Setup* s) {
            s->spectrum = Curve{{400, 500}, {1, 1}};
            s->responsivity = Curve{{600, 1100}, {0.3, 0.3}};
        })
                                    << "The emission spectrum (400-500 nm) and the responsivity "
                                       "(600-1100 nm) do not overlap.";
        QTest::newRow("responsivity 0") << Change([](Setup* s) {
            s->responsivity = Curve{{300, 1100}, {0, 0}};
        }) << "The responsivity is 0 at every wavelength.";
        QTest::newRow("R 0 where the light is") << Change([](Setup* s) {
            s->responsivity = Curve{{300, 500, 560, 1100}, {0.3, 0.3, 0, 0}};
            s->spectrum = Curve{{560, 600}, {1, 1}};
        }) << "The photodiode does not respond where the spectrum has power.";
        QTest::newRow("infrared only") << Change([](Setup* s) {
            s->spectrum = Curve{{900, 1000}, {1, 1}};
        }) << "The emission spectrum has no power where the eye sees (360-830 nm).";
        QTest::newRow("dark spectrum") << Change([](Setup* s) {
            s->spectrum = Curve{{400, 700}, {0, 0}};
        }) << "The emission spectrum is 0 at every wavelength.";
        QTest::newRow("no spectrum")
            << Change([](Setup* s) { s->spectrum = Curve{}; }) << "No emission spectrum.";
        QTest::newRow("no responsivity")
            << Change([](Setup* s) { s->responsivity = Curve{}; }) << "No responsivity.";
        const QString distance = "The photodiode's distance from the pixel must be above 0 mm.";
        QTest::newRow("distance 0") << Change([](Setup* s) { s->distance_mm = 0; }) << distance;
        QTest::newRow("distance negative")
            << Change([](Setup* s) { s->distance_mm = -2; }) << distance;
        QTest::newRow("distance NaN")
            << Change([](Setup* s) { s->distance_mm = qQNaN(); }) << distance;
        const QString area = "The photodiode's area must be above 0 mm\u00b2.";
        QTest::newRow("photodiode area 0") << Change([](Setup* s) { s->pd_area_mm2 = 0; }) << area;
        QTest::newRow("photodiode area infinite")
            << Change([](Setup* s) { s->pd_area_mm2 = qInf(); }) << area;
        QTest::newRow("pixel area 0")
            << Change([](Setup* s) { s->pixel_area_cm2 = 0; })
            << "No pixel area: set Pixel Area (cm\u00b2) to give luminance and EQE.";
    }
    void badSetupGivesNoFigures() {
        QFETCH(std::function<void(Setup*)>, change);
        QFETCH(QString, problem);
        Setup s = halfSeen(Curve{{500, 530, 560}, {0, 1, 0}}, kFlatR);
        change(&s);
        const Spectral::Calibration c = Spectral::calibrate(s);
        QVERIFY(!c.ok);
        QCOMPARE(c.problem, problem);
        QCOMPARE(c.k, 0.0);
        QVERIFY(!c.eqePercent(1e-6, 0.0, 1e-3));
        QVERIFY(!c.luminance(1e-6, 0.0));
        QVERIFY(!c.radiantPower(1e-6, 0.0));
        QVERIFY(!c.photonFlux(1e-6, 0.0));
        QVERIFY(!c.luminousFlux(1e-6, 0.0));
        QCOMPARE(c.eqePercentPerCdPerA(), 0.0);
    }

    void fractionReachingThePhotodiode() {
        QCOMPARE(*Spectral::fractionReaching(kPi, 1.0), 0.5);
        // 100 mm² at 10 mm: 100 / (100 + 100π).
        QVERIFY(close(*Spectral::fractionReaching(100.0, 10.0), 1.0 / (1.0 + kPi)));
        QVERIFY(!Spectral::fractionReaching(0.0, 1.0));
        QVERIFY(!Spectral::fractionReaching(1.0, 0.0));
    }

    void meterKScalesWithArea_data() {
        QTest::addColumn<double>("k");
        QTest::addColumn<double>("calibrated");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<double>("expected");  // NaN: none
        QTest::newRow("same area") << 6e7 << 0.1 << 0.1 << 6e7;
        QTest::newRow("half the area") << 6e7 << 0.1 << 0.05 << 1.2e8;
        QTest::newRow("four times the area") << 6e7 << 0.1 << 0.4 << 1.5e7;
        QTest::newRow("no pixel area") << 6e7 << 0.1 << 0.0 << qQNaN();
        QTest::newRow("no calibrated area") << 6e7 << 0.0 << 0.1 << qQNaN();
        QTest::newRow("no K") << 0.0 << 0.1 << 0.1 << qQNaN();
        QTest::newRow("NaN area") << 6e7 << qQNaN() << 0.1 << qQNaN();
    }
    void meterKScalesWithArea() {
        QFETCH(double, k);
        QFETCH(double, calibrated);
        QFETCH(double, pixel);
        QFETCH(double, expected);
        const std::optional<double> scaled = Spectral::scaledMeterK(k, calibrated, pixel);
        if (std::isnan(expected)) {
            QVERIFY(!scaled);
        } else {
            QVERIFY(scaled);
            QVERIFY2(close(*scaled, expected), qPrintable(both(*scaled, expected)));
        }
    }

    void readsCurves_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Curve>("expected");
        const Curve three{{400, 500, 600}, {0.1, 0.5, 0}};
        QTest::newRow("CSV with a header")
            << QByteArray("wavelength_nm,value\n400,0.1\n500,0.5\n600,0\n") << three;
        QTest::newRow("spaces and tabs, CR LF")
            << QByteArray("400 0.1\r\n500\t0.5\r\n  600   0  \r\n") << three;
        QTest::newRow("header block, comments, blank lines, trailing comma")
            << QByteArray(
                   "\xEF\xBB\xBFSpectrometer SP-2\nIntegration time 100 ms\n\n# nm, "
                   "counts\n400,1e-1,\n# saturated below\n500 , 5E-1\n\n600,0\n\n")
            << three;
        QTest::newRow("no line end at the end")
            << QByteArray("380,1.5e2\n390,0") << Curve{{380, 390}, {150, 0}};
    }
    void readsCurves() {
        QFETCH(QByteArray, bytes);
        QFETCH(Curve, expected);
        const SpectrumFile::Result r = SpectrumFile::parse(bytes);
        QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2").arg(r.line).arg(r.problem)));
        QCOMPARE(r.curve.nm, expected.nm);
        QCOMPARE(r.curve.value, expected.value);
    }

    void refusesWithTheLine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("problem");
        QTest::newRow("falling") << QByteArray("nm,v\n400,1\n390,1\n") << 3
                                 << "the wavelengths must rise: 390 nm follows 400 nm";
        QTest::newRow("repeated") << QByteArray("400,1\n400,2\n") << 2
                                  << "the wavelengths must rise: 400 nm follows 400 nm";
        QTest::newRow("negative") << QByteArray("400,1\n500,-0.2\n") << 2
                                  << "a negative value (-0.2); values must be 0 or above";
        QTest::newRow("text among the data")
            << QByteArray("400,1\nabc,2\n") << 2
            << "expected two numbers, a wavelength in nm and a value";
        QTest::newRow("header after the data")
            << QByteArray("400,1\nnm,value\n500,1\n") << 2
            << "expected two numbers, a wavelength in nm and a value";
        QTest::newRow("third column") << QByteArray("400,1,3\n") << 1
                                      << "expected two columns, a wavelength in nm and a value";
        QTest::newRow("one column") << QByteArray("400,1\n500\n") << 2
                                    << "expected two numbers, a wavelength in nm and a value";
        QTest::newRow("NaN") << QByteArray("400,1\n500,nan\n") << 2
                             << "'nan' is not a finite number";
        QTest::newRow("infinite") << QByteArray("400,1\n500 inf\n") << 2
                                  << "'inf' is not a finite number";
        QTest::newRow("wavelength 0")
            << QByteArray("0,1\n400,1\n") << 1 << "a wavelength must be above 0 nm";
        QTest::newRow("micrometres")
            << QByteArray("um,value\n0.40,0.1\n0.55,0.3\n0.70,0.1\n") << 2
            << "every wavelength is below 10: they look like micrometres; give them in nm "
               "(0.55 \u00b5m = 550 nm)";
        QTest::newRow("one point")
            << QByteArray("nm,v\n400,1\n") << 0 << "one point: a curve needs at least two";
        QTest::newRow("empty") << QByteArray() << 0
                               << "no lines of two numbers (a wavelength in nm and a value)";
        QTest::newRow("header only") << QByteArray("nm,value\n") << 0
                                     << "no lines of two numbers (a wavelength in nm and a value)";
    }
    void refusesWithTheLine() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QString, problem);
        const SpectrumFile::Result r = SpectrumFile::parse(bytes);
        QVERIFY(!r.ok);
        QCOMPARE(r.problem, problem);
        QCOMPARE(r.line, line);
        QVERIFY(r.curve.isEmpty());
    }

    // A refusal names the file and the line; a file that cannot be opened says why.
    void messageNamesFileAndLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("green.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("nm,value\n500,1\n510,-1\n");
        f.close();
        const SpectrumFile::Result r = SpectrumFile::read(path);
        QVERIFY(!r.ok);
        QCOMPARE(SpectrumFile::message(path, r),
                 path + ":3: a negative value (-1); values must be 0 or above");
        // A device that never ends is read only so far.
        const SpectrumFile::Result endless = SpectrumFile::read(QStringLiteral("/dev/zero"));
        QVERIFY(!endless.ok);
        QCOMPARE(SpectrumFile::message("/dev/zero", endless),
                 QStringLiteral("/dev/zero: too large for a spectrum or responsivity file"));
        const QString missing = dir.filePath("none.csv");
        const SpectrumFile::Result gone = SpectrumFile::read(missing);
        QVERIFY(!gone.ok);
        QVERIFY2(SpectrumFile::message(missing, gone).startsWith(missing + ": "),
                 qPrintable(SpectrumFile::message(missing, gone)));
    }
};

QTEST_GUILESS_MAIN(TestSpectral)
#include "tst_spectral.moc"
