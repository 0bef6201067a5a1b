// The photometry of I-V-L sweeps on small tables worked out by hand, the reader of saved
// "IV Data" files, the analysis file and the calibration store.

#include "analysis/AnalysisFile.h"
#include "analysis/Calibration.h"
#include "analysis/IVDataReader.h"
#include "analysis/Photometry.h"
#include "util/MeasurementFiles.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using Photometry::Calibration;
using Photometry::Sweep;

Q_DECLARE_METATYPE(Photometry::Sweep)
Q_DECLARE_METATYPE(Photometry::Calibration)

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kNone = std::nan("");  // a figure that cannot be formed

Sweep sweep(const QVector<double>& v, const QVector<double>& i, const QVector<double>& pd) {
    return {v, i, pd, {}};
}

// The hand table: area 0.1 cm², K 1000 cd/m² per A, no dark current.
//   V      0     1       2      3
//   I      0     1e-4    1e-3   1e-2     -> J 0, 1, 10, 100 mA/cm²
//   I_PD   0     5e-4    1e-2   2        -> L 0, 0.5, 10, 2000 cd/m²
//   CE     -     0.05    0.1    2        (L · 1e-5 / I)
Sweep handTable() {
    return sweep({0, 1, 2, 3}, {0, 1e-4, 1e-3, 1e-2}, {0, 5e-4, 1e-2, 2});
}

bool same(double actual, double expected) {
    if (std::isnan(expected)) return std::isnan(actual);
    if (expected == 0.0) return std::fabs(actual) < 1e-12;
    return std::fabs(actual - expected) <= 1e-9 * std::fabs(expected);
}

double orNan(const std::optional<double>& v) {
    return v ? *v : kNone;
}

// Turn-on, V / J / CE / PE at 1000, max CE and its V, J and L at the last forward point.
QVector<double> figureRow(const Photometry::Figures& f) {
    QVector<double> out;
    for (const auto& v : Photometry::figureValues(f)) out << orNan(v);
    return out;
}

QString rowText(const QVector<double>& row) {
    QStringList parts;
    for (double v : row) parts << QString::number(v, 'g', 12);
    return parts.join(", ");
}

// One synthetic pixel: L = e^((V - 2.5) / 0.072) cd/m² (1 at 2.5 V, 1000 at 2.5 + 0.072 ln 1000),
// I = 1 mA · e^((V - 3) / 0.09) forward and a 1 nA/V leak in reverse; K 1e5, area 0.04 cm².
constexpr double kSlopeL = 0.072;
constexpr double kSlopeI = 0.09;
const Calibration kPixelCal{1e5, 0};
constexpr double kPixelArea = 0.04;

void addPoint(Sweep& s, double v) {
    const double l = v > 0 ? std::exp((v - 2.5) / kSlopeL) : 0.0;
    s.voltage << v;
    s.led_current << (v > 0 ? 1e-3 * std::exp((v - 3.0) / kSlopeI) : 1e-9 * v);
    s.pd_current << l / kPixelCal.k + 1e-12;  // a little photodiode noise at every point
}

// Straight runs of `step` volts between the given voltages, each end measured once.
Sweep ramps(const QVector<double>& ends, double step) {
    Sweep s;
    for (int k = 0; k + 1 < ends.size(); ++k) {
        const int n = int(std::lround(std::fabs(ends[k + 1] - ends[k]) / step));
        for (int i = k == 0 ? 0 : 1; i <= n; ++i)
            addPoint(s, ends[k] + (ends[k + 1] - ends[k]) * i / n);
    }
    return s;
}

}  // namespace

class TestPhotometry : public QObject {
    Q_OBJECT
  private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void pointsOfTheHandTable() {
        const QVector<Photometry::Point> p =
            Photometry::points(handTable(), 0.1, Calibration{1000, 0});
        QCOMPARE(p.size(), 4);
        const double j[] = {0, 1, 10, 100};
        const double l[] = {0, 0.5, 10, 2000};
        for (int k = 0; k < 4; ++k) {
            QVERIFY2(p[k].j && same(*p[k].j, j[k]), qPrintable(QString::number(k)));
            QVERIFY2(p[k].l && same(*p[k].l, l[k]), qPrintable(QString::number(k)));
        }
        QVERIFY(!p[0].ce);  // no current: no efficiency, not a division by zero
        QVERIFY(!p[0].pe);
        QVERIFY(same(*p[1].ce, 0.05));
        QVERIFY(same(*p[2].ce, 0.1));
        QVERIFY(same(*p[3].ce, 2.0));
        QVERIFY(same(*p[1].pe, kPi * 0.05));
        QVERIFY(same(*p[3].pe, kPi * 2.0 / 3.0));
    }

    void figures_data() {
        QTest::addColumn<Sweep>("data");
        QTest::addColumn<double>("area");
        QTest::addColumn<Calibration>("cal");
        QTest::addColumn<int>("points");
        QTest::addColumn<QVector<double>>("expected");

        // Turn-on between 1 V (L 0.5) and 2 V (L 10), linear in log L: t = log 2 / log 20. At
        // 1000 between 2 V (L 10, J 10) and 3 V (L 2000, J 100): t = log 100 / log 200, J
        // log-log between the points; CE = 1000 · 0.1 / J.
        const double tOn = std::log(2.0) / std::log(20.0);
        const double t1000 = std::log(100.0) / std::log(200.0);
        const double v1000 = 2 + t1000;
        const double j1000 = 10 * std::pow(10.0, t1000);
        const double ce1000 = 100.0 / j1000;
        const QVector<double> full{1 + tOn, v1000, j1000, ce1000, kPi * ce1000 / v1000,
                                   2.0,     3.0,   100,   2000};
        QTest::newRow("forward sweep") << handTable() << 0.1 << Calibration{1000, 0} << 4 << full;

        Sweep inverted = handTable();
        for (double& v : inverted.voltage) v = -v;
        for (double& i : inverted.led_current) i = -i;
        QTest::newRow("inverted device, same figures")
            << inverted << 0.1 << Calibration{1000, 0} << 4 << full;

        // The return sweep is brighter (a device that burnt in) but is left out.
        const Sweep hysteresis = sweep({0, 1, 2, 3, 2, 1, 0}, {0, 1e-4, 1e-3, 1e-2, 1e-3, 1e-4, 0},
                                       {0, 5e-4, 1e-2, 2, 5, 5, 5});
        QTest::newRow("return sweep left out")
            << hysteresis << 0.1 << Calibration{1000, 0} << 4 << full;

        QTest::newRow("no calibration")
            << handTable() << 0.1 << Calibration{} << 4
            << QVector<double>{kNone, kNone, kNone, kNone, kNone, kNone, kNone, 100, kNone};

        // No area: luminance and voltages only; CE needs the area.
        QTest::newRow("no area") << handTable() << 0.0 << Calibration{1000, 0} << 4
                                 << QVector<double>{1 + tOn, v1000, kNone, kNone, kNone,
                                                    kNone,   kNone, kNone, 2000};

        // The first point already shines: the sweep crossed neither level, so neither has a
        // figure (CE at "1000" would be CE at 2000).
        QTest::newRow("starts above both levels")
            << sweep({2.5, 3}, {1e-3, 2e-3}, {2, 3}) << 0.1 << Calibration{1000, 0} << 2
            << QVector<double>{kNone, kNone, kNone, kNone, kNone, 20, 2.5, 20, 3000};
        QTest::newRow("starts lit, crosses 1000")
            << sweep({2.5, 3}, {1e-3, 2e-3}, {0.1, 3}) << 0.1 << Calibration{1000, 0} << 2
            << QVector<double>{kNone,
                               2.5 + std::log(10.0) / std::log(30.0) * 0.5,
                               10 * std::pow(2.0, std::log(10.0) / std::log(30.0)),
                               100 / (10 * std::pow(2.0, std::log(10.0) / std::log(30.0))),
                               kPi * 100 / (10 * std::pow(2.0, std::log(10.0) / std::log(30.0))) /
                                   (2.5 + std::log(10.0) / std::log(30.0) * 0.5),
                               15,
                               3,
                               20,
                               3000};

        // The dark current comes off before K: 1 V gives no light at all, and a dark lower
        // point is interpolated linearly in L.
        QTest::newRow("dark current")
            << sweep({1, 2}, {1e-4, 1e-3}, {1e-3, 3e-3}) << 0.1 << Calibration{1000, 1e-3} << 2
            << QVector<double>{1 + 1.0 / 2.0, kNone, kNone, kNone, kNone, 0.02, 2.0, 10, 2};

        // Never bright enough; a zero current at the top has no efficiency.
        QTest::newRow("dim, zero current at the end")
            << sweep({0, 1, 2}, {1e-5, 1e-4, 0}, {1e-4, 5e-4, 6e-4}) << 0.1 << Calibration{1000, 0}
            << 3 << QVector<double>{kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0, 0.6};

        // Below turn-on a noisy photodiode over a near-zero current is no efficiency: the
        // largest CE is taken where the pixel shines.
        QTest::newRow("noise below turn-on")
            << sweep({0, 1, 2}, {1e-12, 1e-4, 1e-3}, {1e-4, 5e-4, 1e-2}) << 0.1
            << Calibration{1000, 0} << 3
            << QVector<double>{1 + tOn, kNone, kNone, kNone, kNone, 0.1, 2.0, 10, 10};
    }

    void figures() {
        QFETCH(Sweep, data);
        QFETCH(double, area);
        QFETCH(Calibration, cal);
        QFETCH(int, points);
        QFETCH(QVector<double>, expected);
        const Photometry::Figures f = Photometry::figures(data, area, cal);
        QCOMPARE(f.points, points);
        const QVector<double> row = figureRow(f);
        QCOMPARE(row.size(), expected.size());
        for (int c = 0; c < row.size(); ++c)
            QVERIFY2(same(row[c], expected[c]),
                     qPrintable(QStringLiteral("column %1: got %2\nwanted %3")
                                    .arg(c)
                                    .arg(rowText(row), rowText(expected))));
    }

    void forwardCount_data() {
        QTest::addColumn<QVector<double>>("voltage");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QVector<double>{} << 0;
        QTest::newRow("rising") << QVector<double>{0, 1, 2} << 3;
        QTest::newRow("hysteresis") << QVector<double>{0, 1, 2, 1, 0} << 3;
        QTest::newRow("inverted") << QVector<double>{-0.0, -1, -2, -1} << 3;
        QTest::newRow("falling: all of it") << QVector<double>{2, 1, 0} << 3;
        QTest::newRow("bipolar") << QVector<double>{-2, -1, 0, 1, 2} << 5;
        QTest::newRow("down and up again") << QVector<double>{2, 1, 0, 1, 2} << 3;
        QTest::newRow("a repeated voltage is no reversal") << QVector<double>{0, 2, 2, 3} << 4;
        // Measured voltages scatter around the set ones: a set point repeated is no reversal.
        QTest::newRow("scatter is no reversal")
            << QVector<double>{-2.7e-5, 1, 2, 2.00002, 1.99998, 3} << 6;
    }
    void forwardCount() {
        QFETCH(QVector<double>, voltage);
        QFETCH(int, count);
        QCOMPARE(Photometry::forwardCount(voltage), count);
    }

    // Every direction and sign the settings allow, and a sweep ended by compliance: the figures
    // are those of the forward-bias points by rising |V|, whatever order they were taken in.
    void sweepShapes_data() {
        QTest::addColumn<Sweep>("data");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("cutShort");
        const Sweep up = ramps({0, 3.2}, 0.1);
        QTest::newRow("0 -> 3") << up << 33 << 0;
        QTest::newRow("3 -> 0") << ramps({3.2, 0}, 0.1) << 33 << 0;
        QTest::newRow("-3 -> 3") << ramps({-3.2, 3.2}, 0.1) << 33 << 0;
        // Both ends at the same |V|: the measured scatter must not make the reverse end the
        // forward-bias side (the unit read -3.200004 V at the reverse end).
        Sweep bipolar = ramps({-3.2, 3.2}, 0.1);
        bipolar.voltage.first() = -3.200004;
        QTest::newRow("-3 -> 3, reverse end read further out") << bipolar << 33 << 0;
        QTest::newRow("0 -> 3 -> 0") << ramps({0, 3.2, 0}, 0.1) << 33 << 0;
        QTest::newRow("3 -> 0 -> 3") << ramps({3.2, 0, 3.2}, 0.1) << 33 << 0;
        Sweep inverted = up;
        for (double& v : inverted.voltage) v = -v;
        for (double& i : inverted.led_current) i = -i;
        QTest::newRow("inverted 0 -> -3") << inverted << 33 << 0;
        // "0 V" measured a little on the reverse side is still the sweep's first point.
        Sweep scatter = up;
        scatter.voltage[0] = -2.7e-5;
        QTest::newRow("0 V measured at -27 uV") << scatter << 33 << 0;
        // Compliance on the last two steps: the data keep them as zeros, the figures do not.
        Sweep compliance = ramps({0, 3.4}, 0.1);
        for (int k = compliance.size() - 2; k < compliance.size(); ++k)
            compliance.led_current[k] = compliance.pd_current[k] = 0.0;
        QTest::newRow("ending in compliance") << compliance << 33 << 2;
    }
    void sweepShapes() {
        QFETCH(Sweep, data);
        QFETCH(int, points);
        QFETCH(int, cutShort);
        const Photometry::Figures f = Photometry::figures(data, kPixelArea, kPixelCal);
        QCOMPARE(f.points, points);
        QCOMPARE(f.cut_short, cutShort);
        // The sound figures of the pixel, from its rising forward sweep to 3.2 V.
        const double v1000 = 2.5 + kSlopeL * std::log(1000.0);
        QVERIFY2(f.turn_on_v && std::fabs(*f.turn_on_v - 2.5) < 1e-6,
                 qPrintable(QString::number(orNan(f.turn_on_v))));
        QVERIFY(f.at_1000 && std::fabs(f.at_1000->v - v1000) < 1e-6);
        const double j1000 = 1000.0 * 1e-3 * std::exp((v1000 - 3.0) / kSlopeI) / kPixelArea;
        QVERIFY2(std::fabs(*f.at_1000->j / j1000 - 1) < 1e-6,
                 qPrintable(QString::number(*f.at_1000->j)));
        QVERIFY(std::fabs(*f.at_1000->ce * j1000 / 100.0 - 1) < 1e-6);
        const double l32 = std::exp(0.7 / kSlopeL);
        const double j32 = 1000.0 * 1e-3 * std::exp(0.2 / kSlopeI) / kPixelArea;
        QVERIFY(f.l_last && same(*f.l_last, l32 + 1e-7));
        QVERIFY(same(*f.j_last, j32));
        QVERIFY(same(*f.l_max, *f.l_last));
        QVERIFY(same(*f.max_ce, (l32 + 1e-7) * kPixelArea * 1e-4 / (j32 * kPixelArea / 1000)));
        QVERIFY(std::fabs(*f.max_ce_v - 3.2) < 1e-12);
    }

    // A level between two points on a coarse step: interpolated in log L, V lands within
    // 0.02 V of the pixel's own whatever the step.
    void levelsOnCoarseSteps_data() {
        QTest::addColumn<double>("step");
        QTest::newRow("0.1 V") << 0.1;
        QTest::newRow("0.2 V") << 0.2;
        QTest::newRow("0.5 V") << 0.5;
    }
    void levelsOnCoarseSteps() {
        QFETCH(double, step);
        // From 0.13 V, so no point falls on a level.
        const Photometry::Figures f =
            Photometry::figures(ramps({0.13, 0.13 + 7 * 0.5}, step), kPixelArea, kPixelCal);
        QVERIFY(f.turn_on_v && f.at_1000);
        QVERIFY2(std::fabs(*f.turn_on_v - 2.5) < 0.02, qPrintable(QString::number(*f.turn_on_v)));
        const double v1000 = 2.5 + kSlopeL * std::log(1000.0);
        QVERIFY2(std::fabs(f.at_1000->v - v1000) < 0.02, qPrintable(QString::number(f.at_1000->v)));
        const double j1000 = 1000.0 * 1e-3 * std::exp((v1000 - 3.0) / kSlopeI) / kPixelArea;
        QVERIFY2(std::fabs(*f.at_1000->j / j1000 - 1) < 0.05,
                 qPrintable(QString::number(*f.at_1000->j)));
    }

    // With roll-off the brightest point is not the last one: the maxima are the maxima.
    void maximaAreMaxima() {
        const Photometry::Figures f = Photometry::figures(
            sweep({2, 3, 4, 5}, {1e-4, 1e-3, 1e-2, 2e-2}, {1e-4, 1e-2, 2e-2, 1.5e-2}), 0.1,
            Calibration{1e5, 0});
        QVERIFY(same(*f.l_max, 2000));
        QVERIFY(same(*f.l_last, 1500));
        QVERIFY(same(*f.j_max, 200));
        QVERIFY(same(*f.j_last, 200));
    }

    // The engine records a step cut short as whole-number zeros: left out of the figures even
    // at 0 V, where a file read back could not tell it from a measured zero.
    void cutShortStepsFromTheRecord() {
        PixelRecord r;
        r.append({0.0, MeasuredValue::whole(0), MeasuredValue::whole(0)});
        r.append({1.0, 1e-4, 5e-4});
        r.append({2.0, 1e-3, 1e-2});
        r.append({3.0, MeasuredValue::whole(0), MeasuredValue::whole(0)});
        const Sweep s = Sweep::fromRecord(r);
        const Photometry::Figures f = Photometry::figures(s, 0.1, Calibration{1000, 0});
        QCOMPARE(f.points, 2);
        QCOMPARE(f.cut_short, 2);
        QVERIFY(same(*f.j_last, 10));
        QVERIFY(same(*f.l_last, 10));
        const QVector<Photometry::Point> p = Photometry::points(s, 0.1, Calibration{1000, 0});
        QVERIFY(!p[3].j && !p[3].l && !p[0].j);
        // Read back from a file: zeros at a set voltage are a step cut short.
        QVERIFY(Photometry::isCutShort(3.0, 0.0, 0.0));
        QVERIFY(!Photometry::isCutShort(0.0, 0.0, 0.0));
        QVERIFY(!Photometry::isCutShort(3.0, 0.0, 1e-12));
    }

    // ---- the reader ----

    void readsWhatTheDataFileHolds() {
        // Pixel 4 was cut short: the writer pads it with empty cells.
        const QByteArray text =
            "Pixel 2,,,Pixel 4,,\r\n"
            "V (V),I LED (A),I PD (A),V (V),I LED (A),I PD (A)\r\n"
            "0.0,1e-09,0,0.0,2e-09,5e-11\r\n"
            "0.5,2.5e-06,3e-10,,,\r\n";
        const IVDataReader::Result r = IVDataReader::parse(text);
        QVERIFY2(r.ok, qPrintable(r.problem));
        QCOMPARE(r.pixels.size(), 2);
        QCOMPARE(r.pixels[0].first, 2);
        QCOMPARE(r.pixels[1].first, 4);
        QCOMPARE(r.pixels[0].second.voltage, (QVector<double>{0.0, 0.5}));
        QCOMPARE(r.pixels[0].second.led_current, (QVector<double>{1e-09, 2.5e-06}));
        QCOMPARE(r.pixels[1].second.pd_current, (QVector<double>{5e-11}));
    }

    void refusesWithTheLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("words");
        const QByteArray head = "Pixel 1,,\r\nV (V),I LED (A),I PD (A)\r\n";
        QTest::newRow("empty file") << QByteArray() << 1 << "empty";
        QTest::newRow("names without titles")
            << QByteArray("Pixel 1,,\r\n") << 2 << "titles is missing";
        QTest::newRow("a settings file")
            << QByteArray("Voltage Source,SMU 1\r\nLED Current Range,0\r\n") << 1
            << "not an IV Data file";
        QTest::newRow("lifetime file")
            << QByteArray("Time (s),V (V),I LED (A),I PD (A)\r\n0.0,1.0,1e-3,1e-6\r\n") << 1
            << "not an IV Data file";
        QTest::newRow("wrong titles")
            << QByteArray("Pixel 1,,\r\nV,I,PD\r\n1,2,3\r\n") << 2 << "titles";
        QTest::newRow("truncated last row") << head + "0.0,1e-09,0\r\n0.5,2.5e" << 4 << "truncated";
        QTest::newRow("non-numeric cell") << head + "0.0,abc,0\r\n" << 3 << "not a number";
        QTest::newRow("infinite cell") << head + "0.0,inf,0\r\n" << 3 << "not a number";
        QTest::newRow("half a point") << head + "0.0,,0\r\n" << 3 << "incomplete";
        QTest::newRow("point after the end") << QByteArray(
                                                    "Pixel 1,,,Pixel 2,,\r\n"
                                                    "V (V),I LED (A),I PD (A),V (V),I LED "
                                                    "(A),I PD (A)\r\n"
                                                    "1,1,1,1,1,1\r\n,,,1,1,1\r\n1,1,1,1,1,1\r\n")
                                             << 5 << "incomplete";
        QTest::newRow("group without points") << head << 3 << "no points";
        QTest::newRow("open quote") << QByteArray("\"Pixel 1,,\r\n") << 1 << "quoted";
        QTest::newRow("binary") << QByteArray("Pixel 1,,\r\n\x01\xff\r\n", 14) << 2 << "text";
        // Saved by a program that writes decimal commas: every number splits in two.
        QTest::newRow("decimal comma") << head + "0,5,1e-09,0\r\n" << 3 << "decimal comma";
        QTest::newRow("blank row between points")
            << head + "0.0,1e-09,0\r\n\r\n0.5,2.5e-06,3e-10\r\n"
            << 4 << "empty row";
    }
    void refusesWithTheLine() {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, words);
        const IVDataReader::Result r = IVDataReader::parse(text);
        QVERIFY(!r.ok);
        QCOMPARE(r.line, line);
        QVERIFY2(r.problem.contains(words), qPrintable(r.problem));
        QCOMPARE(IVDataReader::message("f.csv", r),
                 QStringLiteral("f.csv:%1: %2").arg(line).arg(r.problem));
    }

    // What other programs make of a saved file: a byte-order mark, blank lines at the end, bare
    // line feeds; and a file far larger than one piece read from disk reads as it parses.
    void readsWhatOthersSave() {
        const QByteArray text =
            "\xEF\xBB\xBFPixel 1,,\nV (V),I LED (A),I PD (A)\n0.0,1e-09,0\n"
            "0.5,2.5e-06,3e-10\n\n\r\n";
        const IVDataReader::Result r = IVDataReader::parse(text);
        QVERIFY2(r.ok, qPrintable(r.problem));
        QCOMPARE(r.pixels[0].second.voltage, (QVector<double>{0.0, 0.5}));

        QByteArray big =
            "Pixel 1,,,Pixel 2,,\r\nV (V),I LED (A),I PD (A),V (V),I LED (A),I PD (A)\r\n";
        for (int k = 0; k < 60000; ++k) {
            const QByteArray v = QByteArray::number(k * 1e-4, 'g', 17);
            const QByteArray i = QByteArray::number(1e-9 * (k + 1), 'g', 17);
            big += v + "," + i + ",3e-10," + v + "," + i + (k < 59999 ? ",4e-10\r\n" : ",4e-10");
        }
        QVERIFY(big.size() > 3 * (1 << 20));
        QTemporaryDir dir;
        QFile f(dir.filePath("big IV Data.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
        f.close();
        const IVDataReader::Result whole = IVDataReader::parse(big);
        const IVDataReader::Result streamed = IVDataReader::read(f.fileName());
        QVERIFY2(whole.ok && streamed.ok, qPrintable(streamed.problem));
        QCOMPARE(streamed.pixels[1].second.voltage.size(), 60000);
        QCOMPARE(streamed.pixels[1].second.voltage, whole.pixels[1].second.voltage);
        QCOMPARE(streamed.pixels[0].second.led_current, whole.pixels[0].second.led_current);
        QCOMPARE(streamed.pixels[1].second.pd_current.last(), 4e-10);
    }

    void aMissingFileIsNamed() {
        const IVDataReader::Result r = IVDataReader::read("/nonexistent/x IV Data.csv");
        QVERIFY(!r.ok);
        QVERIFY(IVDataReader::message("/nonexistent/x IV Data.csv", r)
                    .startsWith("/nonexistent/x IV Data.csv: "));
    }

    // ---- the analysis file ----

    void analysisFileBesideTheDataFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        IVLResult result;
        PixelRecord a;
        a.append({0.0, MeasuredValue::whole(0), 0.0});  // a step cut short: whole zeros
        a.append({1.0, 1e-4, 5e-4});
        a.append({2.0, 1e-3, 1e-2});
        a.append({3.0, 1e-2, 2.0});
        result.insert(3, a);
        PixelRecord b;
        b.append({0.0, 1e-9, 1e-11});
        result.insert(1, b);

        // A data file of that name exists, so this run's is numbered and so is its analysis.
        QFile taken(dir.filePath("D IV Data.csv"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        const auto data = MeasurementFiles::writeIVLData(dir.path(), "D", result);
        QVERIFY(data.ok);
        QVERIFY(data.path.endsWith("D IV Data (2).csv"));

        AnalysisFile::Header header;
        header.area_cm2 = 0.1;
        header.calibration = {1000, 0};
        header.system = "Q215";
        const auto out =
            AnalysisFile::write(data.path, "D", AnalysisFile::sweepsOf(result), header);
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(QFileInfo(out.path).fileName(), QStringLiteral("D IVL Analysis (2).csv"));

        QFile file(out.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines[0], QByteArray("Pixel Area (cm^2),0.1\r"));
        QCOMPARE(lines[1], QByteArray("Calibration K (cd/m^2/A),1000.0\r"));
        QCOMPARE(lines[2], QByteArray("Dark Current (A),0.0\r"));
        QCOMPARE(lines[3], QByteArray("Test System,Q215\r"));
        QCOMPARE(lines[4], QByteArray("Pixel 3,,,,,Pixel 1,,,,\r"));
        QCOMPARE(lines[5], QByteArray("V (V),J (mA/cm^2),L (cd/m^2),CE (cd/A),PE (lm/W),"
                                      "V (V),J (mA/cm^2),L (cd/m^2),CE (cd/A),PE (lm/W)\r"));
        // Below 1 cd/m² the luminance is the photodiode's noise: no L, CE or PE.
        QCOMPARE(lines[6], QByteArray("0.0,0.0,,,,0.0,1e-05,,,\r"));
        QCOMPARE(lines[7], QByteArray("1.0,1.0,,,,,,,,\r"));
        QCOMPARE(lines[9], QByteArray("3.0,100.0,2000.0,2.0,2.0943951023931953,,,,,\r"));
        QVERIFY(lines[10].startsWith("Pixel,Points,Cut Short,Turn-on V (V),V at 1000 cd/m^2 (V),"));
        QVERIFY2(lines[11].startsWith("3,4,0,1.23137821315975"), lines[11].constData());
        QVERIFY2(lines[12].startsWith("1,1,0,,,,,,,,1e-05,"), lines[12].constData());

        // The data file reads back to the very numbers that were written.
        const IVDataReader::Result back = IVDataReader::read(data.path);
        QVERIFY2(back.ok, qPrintable(back.problem));
        QCOMPARE(back.pixels.size(), 2);
        QCOMPARE(back.pixels[0].second.pd_current, (QVector<double>{0.0, 5e-4, 1e-2, 2.0}));
    }

    // A sweep from reverse bias: the per-point columns keep V and J as measured, signed; a step
    // cut short has no derived values.
    void analysisPointsKeepTheSign() {
        Sweep s = sweep({-2, 0, 3, 4}, {-1e-6, 1e-12, 1e-2, 0}, {1e-12, 1e-12, 2, 0});
        AnalysisFile::Header header;
        header.area_cm2 = 0.1;
        header.calibration = {1000, 0};
        const FileFunctions::ColumnTable t = AnalysisFile::pointColumns({{1, s}}, header);
        QCOMPARE(t.size(), 5);
        QCOMPARE(t[0].size(), 2 + 4);
        QCOMPARE(t[0][2].text(), QStringLiteral("-2.0"));
        QCOMPARE(t[1][2].text(), QStringLiteral("-0.01"));
        QCOMPARE(t[2][2].text(), QString());  // dark
        QCOMPARE(t[2][4].text(), QStringLiteral("2000.0"));
        QCOMPARE(t[0][5].text(), QStringLiteral("4.0"));
        for (int c = 1; c < 5; ++c) QCOMPARE(t[c][5].text(), QString());
    }

    void analysisFileNameKeepsTheNumber_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/x/Dev IV Data.csv"
                               << "Dev IVL Analysis.csv";
        QTest::newRow("numbered") << "/x/Dev IV Data (12).csv"
                                  << "Dev IVL Analysis (12).csv";
        QTest::newRow("label with the words") << "/x/IV Data IV Data (2).csv"
                                              << "IV Data IVL Analysis (2).csv";
    }
    void analysisFileNameKeepsTheNumber() {
        QFETCH(QString, data);
        QFETCH(QString, name);
        const QString device = name.left(name.indexOf(" IVL Analysis"));
        QCOMPARE(AnalysisFile::nameFor(data, device), name);
    }

    // ---- calibration ----

    void calibrationPerTestSystem() {
        CalibrationStore::remove("Q7");
        CalibrationStore::remove("Q8");
        QVERIFY(!CalibrationStore::load("Q7"));
        CalibrationStore::save("Q7", {6e7, 5e-11});
        CalibrationStore::save("Q8", {1234.5, -1e-12});
        QCOMPARE(CalibrationStore::load("Q7")->k, 6e7);
        QCOMPARE(CalibrationStore::load("Q7")->dark, 5e-11);
        QCOMPARE(CalibrationStore::load("Q8")->k, 1234.5);
        QVERIFY(!CalibrationStore::load(""));
        // A serial that would open a group of the store stays one key.
        CalibrationStore::save("a/b", {2, 0});
        QVERIFY(!CalibrationStore::load("a"));
        QCOMPARE(CalibrationStore::load("a/b")->k, 2.0);
        CalibrationStore::remove("Q7");
        QVERIFY(!CalibrationStore::load("Q7"));
        QVERIFY(CalibrationStore::load("Q8"));
        CalibrationStore::remove("Q8");
        CalibrationStore::remove("a/b");
    }

    void calibrationFromAMeasurement() {
        const auto cal = CalibrationStore::fromMeasurement(5e-11, 1.0e-6 + 5e-11, 60.0);
        QVERIFY(cal);
        QVERIFY(same(cal->k, 6e7));
        QCOMPARE(cal->dark, 5e-11);
        QVERIFY(!CalibrationStore::fromMeasurement(1e-9, 1e-9, 60.0));  // nothing lit
        QVERIFY(!CalibrationStore::fromMeasurement(0, 1e-6, 0.0));
        QVERIFY(!CalibrationStore::fromMeasurement(0, 1e-6, -5.0));
        QVERIFY(CalibrationStore::problem(-1, 0).contains("positive"));
        QVERIFY(CalibrationStore::problem(0, 0).contains("positive"));
        QVERIFY(CalibrationStore::problem(1, std::nan("")).contains("dark"));
        QVERIFY(CalibrationStore::problem(1, 0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPhotometry)
#include "tst_photometry.moc"
