// The other figures papers report, on a table worked out by hand: four points of a pixel of
// 0.1 cm² with K = 1e8 cd/m² per A, so L = 1e8 · I_PD, J = 1e4 · I_LED mA/cm², CE = 1e-5 · L / I
// and PE = π · CE / V.
//
//   V   I_LED   L      J    CE    PE
//   1   1e-4    10     1    1     π
//   2   1e-3    100    10   1     π/2
//   3   1e-2    1000   100  1     π/3
//   4   2e-2    3000   200  1.5   3π/8
//
// At 100 cd/m² the sweep is at the second point exactly (V 2, J 10, CE 1, PE π/2); the largest L
// is 3000 at 4 V, the largest PE π at 1 V; CE at 1000 cd/m² is 1 and the largest 1.5: roll-off
// 2/3.

#include "analysis/PaperFigures.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

Photometry::Sweep handTable() {
    Photometry::Sweep s;
    s.voltage = {1, 2, 3, 4};
    s.led_current = {1e-4, 1e-3, 1e-2, 2e-2};
    s.pd_current = {10e-8, 100e-8, 1000e-8, 3000e-8};
    return s;
}

bool near(const std::optional<double>& v, double expected) {
    return v && std::fabs(*v - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

}  // namespace

class TestPaperFigures : public QObject {
    Q_OBJECT
  private slots:
    void handTable() {
        const Photometry::Calibration k{1e8, 0.0};
        const PaperFigures::Figures f = PaperFigures::figures(::handTable(), 0.1, k);
        QVERIFY(f.at_100);
        QVERIFY(near(f.at_100->v, 2.0));
        QVERIFY(near(f.at_100->j, 10.0));
        QVERIFY(near(f.at_100->ce, 1.0));
        QVERIFY(near(f.at_100->pe, kPi / 2));
        QVERIFY(near(f.max_l, 3000.0) && near(f.max_l_v, 4.0));
        QVERIFY(near(f.max_pe, kPi) && near(f.max_pe_v, 1.0));
        QVERIFY(near(f.roll_off_ce, 2.0 / 3.0));
        QVERIFY(!f.roll_off_eqe);  // no spectrum, no EQE
        QCOMPARE(PaperFigures::values(f).size(), PaperFigures::titles().size());

        // Without a calibration nothing of light can be formed; the voltages alone are not
        // figures.
        const PaperFigures::Figures dark = PaperFigures::figures(::handTable(), 0.1, {});
        for (const auto& v : PaperFigures::values(dark)) QVERIFY(!v);
    }

    // A sweep that starts above 100 cd/m² never crossed it: no figure there, as at 1000.
    void levelNotCrossed() {
        Photometry::Sweep s = ::handTable();
        s.voltage.removeFirst();
        s.led_current.removeFirst();
        s.pd_current.removeFirst();
        s.pd_current[0] = 200e-8;
        const PaperFigures::Figures f = PaperFigures::figures(s, 0.1, {1e8, 0.0});
        QVERIFY(!f.at_100);
        QVERIFY(near(f.max_l, 3000.0));
    }

    void spread_data() {
        QTest::addColumn<QVector<double>>("values");  // NaN: a pixel without the figure
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("sd");  // -1: none
        QTest::addColumn<QString>("text");
        const double gap = std::nan("");
        QTest::newRow("three and a gap")
            << QVector<double>{1, 2, 3, gap} << 3 << 2.0 << 1.0 << QStringLiteral("2 \u00b1 1");
        QTest::newRow("one") << QVector<double>{5.5} << 1 << 5.5 << -1.0 << QStringLiteral("5.5");
        QTest::newRow("none") << QVector<double>{gap} << 0 << 0.0 << -1.0
                              << QStringLiteral("\u2013");
        // Hand: mean 1.6, deviations ±0.02, squares 4 · 4e-4 = 1.6e-3 over n − 1 = 3.
        QTest::newRow("four EQEs") << QVector<double>{1.62, 1.58, 1.62, 1.58} << 4 << 1.6
                                   << std::sqrt(1.6e-3 / 3) << QStringLiteral("1.6 \u00b1 0.02309");
    }
    void spread() {
        QFETCH(QVector<double>, values);
        QFETCH(int, n);
        QFETCH(double, mean);
        QFETCH(double, sd);
        QFETCH(QString, text);
        QVector<std::optional<double>> in;
        for (double v : values) in << (std::isnan(v) ? std::nullopt : std::optional<double>(v));
        const PaperFigures::Spread s = PaperFigures::spread(in);
        QCOMPARE(s.n, n);
        if (n > 0) QVERIFY(near(s.mean, mean));
        if (sd < 0)
            QVERIFY(!s.sd);
        else
            QVERIFY2(near(s.sd, sd), qPrintable(QString::number(s.sd.value_or(-1), 'g', 17)));
        QCOMPARE(PaperFigures::spreadText(s), text);
    }

    // The device's row: per column over the pixels, a pixel without a figure left out, and
    // nothing for a single pixel.
    void spreadRow() {
        const std::optional<double> gap;
        QCOMPARE(PaperFigures::spreadRow({{1.0, 10.0, gap}, {3.0, gap, gap}}),
                 (QStringList{QStringLiteral("2 \u00b1 1.414"), QStringLiteral("10"),
                              QStringLiteral("\u2013")}));
        QVERIFY(PaperFigures::spreadRow({{1.0, 2.0}}).isEmpty());
        QVERIFY(PaperFigures::spreadRow({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPaperFigures)
#include "tst_paperfigures.moc"
