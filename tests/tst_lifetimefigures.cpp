// The lifetime figures on curves whose answers are known: measured LTx between and at passes,
// the stretched-exponential fit on exact and noisy decays, the live tracker against the figures
// of all passes, the reader of saved pixel files, the end-at-level condition, the summary file
// and the run's progress.

#include "analysis/LifetimeEndCondition.h"
#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeProgress.h"
#include "analysis/LifetimeReport.h"
#include "util/AppErrors.h"
#include "util/LifetimeSummaryFile.h"
#include "util/MeasurementFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <numeric>
#include <random>

using namespace LifetimeFigures;

using Levels = std::array<std::optional<double>, kLevelCount>;
// Lets the data tables carry Levels and std::optional<double> through QTest::addColumn and QFETCH.
// Levels holds one optional time per entry of kLevels. Index 0 is LT95, and the last index is
// LT50. An empty entry means that level was not reached.
Q_DECLARE_METATYPE(Levels)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Shorthand for an unreached level in the expected tables below.
constexpr std::optional<double> none = std::nullopt;

// The stretched exponential exp(-(t/tau)^beta). It is 1 at t = 0 and exp(-1), about 0.368, at t =
// tau for any beta.
double stretched(double t, double tau, double beta) {
    return std::exp(-std::pow(t / tau, beta));
}

// Passes every `step` hours from 0 until the curve is at `until`, as a run would take them.
void decay(double tau, double beta, double step, double until, QVector<double>& t,
           QVector<double>& r) {
    t.clear();
    r.clear();
    // The loop has no bound of its own: it ends only when the curve reaches `until`. `until` must
    // therefore lie below 1 and above the curve's floor. At 1 or above, it stops after the first
    // pass. For example, tau 300, beta 1, step 1, until 0.8 crosses at 300·ln(1.25) ≈ 66.9 h,
    // which gives passes at 0 to 67 h, 68 in all.
    for (int j = 0;; ++j) {
        const double h = j * step;
        t << h;
        r << stretched(h, tau, beta);
        // The break comes after the append, so the first pass at or below `until` is kept. The
        // last value is never above it.
        if (r.last() <= until) break;
    }
}

}  // namespace

// Qt Test runs each `name_data` slot first, to fill a table. The slot `name` then runs once per
// row, with QFETCH reading that row's cells.
class TestLifetimeFigures : public QObject {
    Q_OBJECT
  private slots:
    // Hours of the passes, photodiode currents, the expected LTx for each level, and the expected
    // last-to-first current ratio. Taking \"between passes\" as an example: with P0 2 A, r goes 1,
    // 0.97, 0.93, 0.85. LT95 falls between hours 1 and 2 at 1 + 0.02/0.04 = 1.5 h, and LT90 at 2 +
    // 0.03/0.08 = 2.375 h.
    void measuredLevels_data() {
        QTest::addColumn<QVector<double>>("hours");
        QTest::addColumn<QVector<double>>("pd");
        QTest::addColumn<Levels>("expected");
        QTest::addColumn<std::optional<double>>("ratio");

        // P0 of 2 A and currents that halve exactly, so r is the written fraction.
        QTest::newRow("between passes")
            << QVector<double>{0, 1, 2, 3} << QVector<double>{2, 1.94, 1.86, 1.7}
            << Levels{1 + (0.97 - 0.95) / (0.97 - 0.93), 2 + (0.93 - 0.9) / (0.93 - 0.85), none,
                      none, none}
            << std::optional<double>(0.85);
        // A ratio equal to a level counts as reaching it at that pass's own time, here 0.95 at 1 h
        // and 0.90 at 2 h.
        QTest::newRow("at a pass")
            << QVector<double>{0, 1, 2} << QVector<double>{1, 0.95, 0.9}
            << Levels{1.0, 2.0, none, none, none} << std::optional<double>(0.9);
        // Every level on the first pass after the reference: all interpolated in [t0, t1].
        QTest::newRow("all on the first pass")
            << QVector<double>{0.5, 1.5, 2.5} << QVector<double>{4, 1.6, 1.0}
            << Levels{0.5 + 0.05 / 0.6, 0.5 + 0.1 / 0.6, 0.5 + 0.2 / 0.6, 0.5 + 0.3 / 0.6,
                      0.5 + 0.5 / 0.6}
            << std::optional<double>(0.25);
        // 0.96 stays above 0.95, so no level is reached, yet the ratio is still given.
        QTest::newRow("none reached")
            << QVector<double>{0, 1, 2} << QVector<double>{1, 0.99, 0.96}
            << Levels{none, none, none, none, none} << std::optional<double>(0.96);
        // A rising curve still has a ratio (2.0), but it crosses no level downward.
        QTest::newRow("rising") << QVector<double>{0, 1, 2} << QVector<double>{1, 1.5, 2}
                                << Levels{none, none, none, none, none}
                                << std::optional<double>(2.0);
        // A first current of 0 gives no ratio and no level, whatever follows, though pd0 is still
        // reported as 0.
        QTest::newRow("no reference")
            << QVector<double>{0, 1, 2} << QVector<double>{0, 1, 0.1}
            << Levels{none, none, none, none, none} << std::optional<double>();
        // A photodiode wired the other way round: the same figures as the right way round.
        QTest::newRow("negative reference")
            << QVector<double>{0, 1, 2, 3} << QVector<double>{-2, -1.94, -1.86, -1.7}
            << Levels{1 + (0.97 - 0.95) / (0.97 - 0.93), 2 + (0.93 - 0.9) / (0.93 - 0.85), none,
                      none, none}
            << std::optional<double>(0.85);
        // A level is crossed once: a recovery above it afterwards changes nothing.
        QTest::newRow("recovery") << QVector<double>{0, 1, 2, 3}
                                  << QVector<double>{1, 0.94, 0.99, 0.94}
                                  << Levels{(1 - 0.95) / (1 - 0.94), none, none, none, none}
                                  << std::optional<double>(0.94);
    }
    // The figures are checked against the row: the pass count, the last pass's hours, and pd0 as
    // the first current. The ratio is compared only when the row expects one.
    void measuredLevels() {
        QFETCH(QVector<double>, hours);
        QFETCH(QVector<double>, pd);
        QFETCH(Levels, expected);
        QFETCH(std::optional<double>, ratio);
        const Figures f = figures(hours, pd);
        QCOMPARE(f.passes, hours.size());
        QCOMPARE(*f.hours, hours.last());
        QCOMPARE(*f.pd0, pd.first());
        QCOMPARE(f.ratio.has_value(), ratio.has_value());
        // qFuzzyCompare is relative, so ratios such as 0.85 pass despite division rounding.
        if (ratio) QVERIFY(qFuzzyCompare(*f.ratio, *ratio));
        for (int k = 0; k < kLevelCount; ++k) {
            const auto& got = f.measured[size_t(k)];
            const auto& want = expected[size_t(k)];
            QVERIFY2(got.has_value() == want.has_value(), qPrintable(QString::number(k)));
            // The tolerance is an absolute 1e-12, wide enough for interpolated values like 0.5 +
            // 0.05/0.6 and far below any real difference.
            if (want) QVERIFY2(std::abs(*got - *want) < 1e-12, qPrintable(QString::number(*got)));
        }
        QVERIFY(!f.fit);  // too few passes, or no decay
    }

    // No passes must give empty optionals throughout, not a division by a missing reference.
    void emptyFile() {
        const Figures f = figures({}, {});
        QCOMPARE(f.passes, 0);
        QVERIFY(!f.hours && !f.pd0 && !f.ratio && !f.fit);
    }

    // tau and beta of the true curve, the step between passes in hours, and the ratio at which
    // decay() stops taking passes.
    void fitRecoversExactDecay_data() {
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("beta");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("until");
        // This row stops near 120·(ln 2)^(1/0.6) ≈ 65 h, so about 130 passes half an hour apart.
        QTest::newRow("beta 0.6, to LT50") << 120.0 << 0.6 << 0.5 << 0.5;
        QTest::newRow("beta 1, to LT80") << 300.0 << 1.0 << 1.0 << 0.8;
        QTest::newRow("beta 1.7, to LT90") << 40.0 << 1.7 << 0.25 << 0.9;
        QTest::newRow("beta 0.4, early: LT97") << 5000.0 << 0.4 << 0.05 << 0.97;
        // The row's name puts beta 2 on the fit's bound, so the fit must reach the edge of its
        // range without being pushed past it.
        QTest::newRow("beta 2, on the bound") << 25.0 << 2.0 << 0.2 << 0.6;
        // Only just enough: five passes, the decay barely past 0.5 %.
        QTest::newRow("five passes") << 80.0 << 0.9 << 0.07 << 0.9945;
    }
    // On an exact curve the fit must recover tau to 1e-4 relative and beta to 1e-4 absolute, with
    // an RMS residual near zero.
    void fitRecoversExactDecay() {
        QFETCH(double, tau);
        QFETCH(double, beta);
        QFETCH(double, step);
        QFETCH(double, until);
        QVector<double> t, r;
        decay(tau, beta, step, until, t, r);
        // This guards the row itself. For the five-pass row, r at 0.21 h is about 0.9953, still
        // above 0.9945, and r at 0.28 h is about 0.9939. That makes exactly five passes.
        QVERIFY(t.size() >= kMinFitPasses);
        const std::optional<DecayFit> fit = fitDecay(t, r);
        QVERIFY(fit);
        QVERIFY2(std::abs(fit->tau_h / tau - 1) < 1e-4, qPrintable(QString::number(fit->tau_h)));
        QVERIFY2(std::abs(fit->beta - beta) < 1e-4, qPrintable(QString::number(fit->beta)));
        QVERIFY(fit->rms < 1e-8);
        for (int k = 0; k < kLevelCount; ++k) {
            // Solving exp(-(t/tau)^beta) = x/100 for t. For tau 300, beta 1 and LT80, this gives
            // 300·ln(1.25) ≈ 66.9 h. Every level is projected, including those beyond the passes
            // taken.
            const double want = tau * std::pow(-std::log(kLevels[size_t(k)] / 100.0), 1 / beta);
            QVERIFY(fit->projected[size_t(k)]);
            QVERIFY(std::abs(*fit->projected[size_t(k)] / want - 1) < 1e-3);
        }
        // Through the whole chain from photodiode currents.
        QVector<double> pd;
        // figures() divides by the first current, so scaling r by 3e-6 must give back the same
        // fit.
        for (double v : r) pd << 3e-6 * v;
        const Figures f = figures(t, pd);
        QVERIFY(f.fit);
        QVERIFY(std::abs(f.fit->tau_h / tau - 1) < 1e-4);
    }

    // The noise sigma is in units of r, so 5e-3 is half a percent of the starting light.
    void fitOnNoisyDecay_data() {
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("beta");
        QTest::addColumn<double>("sigma");
        QTest::newRow("sigma 1e-3") << 200.0 << 0.7 << 1e-3;
        QTest::newRow("sigma 5e-3") << 60.0 << 1.2 << 5e-3;
    }
    // The fixed seed makes the same noise on each run, so a pass or fail does not change between
    // runs.
    void fitOnNoisyDecay() {
        QFETCH(double, tau);
        QFETCH(double, beta);
        QFETCH(double, sigma);
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, sigma);
        QVector<double> t, r;
        // Steps of tau/400 down to r = 0.5. For tau 200 and beta 0.7 that is about 118 h, so
        // roughly 240 passes.
        decay(tau, beta, tau / 400, 0.5, t, r);
        // Noise starts at the second pass, so the reference stays exactly 1.
        for (int j = 1; j < r.size(); ++j) r[j] += noise(gen);
        const std::optional<DecayFit> fit = fitDecay(t, r);
        QVERIFY(fit);
        // The residual is the noise, and the curve is pinned to within a few of its standard
        // errors (sigma / sqrt(n) per point spread over the decay).
        QVERIFY2(std::abs(fit->rms / sigma - 1) < 0.15, qPrintable(QString::number(fit->rms)));
        // 20·sigma is 2 % of tau and 0.02 of beta at sigma 1e-3, and ten times that at 5e-3.
        QVERIFY2(std::abs(fit->tau_h / tau - 1) < 20 * sigma,
                 qPrintable(QString::number(fit->tau_h)));
        QVERIFY2(std::abs(fit->beta - beta) < 20 * sigma, qPrintable(QString::number(fit->beta)));
        // The true beta lies inside the range, so the fit must not report being held at its bound.
        QVERIFY(!fit->beta_at_limit);
    }

    void noFitOrSoundFitOnBadCurves_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("flat") << "flat";
        QTest::newRow("flat and noisy, dipping") << "noisy";
        QTest::newRow("rising") << "rising";
        QTest::newRow("step down then flat") << "step";
        QTest::newRow("steeper than beta 2") << "steep";
    }
    // There are 200 passes half an hour apart, 0 to 99.5 h, each shaped per row. Flat and rising
    // curves must give no fit. A step must give none. Noisy and steep curves may give one, but
    // only with finite, bounded numbers.
    void noFitOrSoundFitOnBadCurves() {
        QFETCH(QString, shape);
        std::mt19937 gen(3);
        std::normal_distribution<double> noise(0.0, 0.01);
        QVector<double> t, r;
        for (int j = 0; j < 200; ++j) {
            const double h = j * 0.5;
            double v = 1.0;
            // The ratio alternates 1 and 0.999: a wobble with no trend.
            if (shape == "flat") v = 1.0 - 1e-3 * (j % 2);
            if (shape == "noisy") v = j == 0 ? 1.0 : 1.0 + noise(gen);
            if (shape == "rising") v = 1.0 + 0.01 * j;
            if (shape == "step") v = j < 3 ? 1.0 : 0.7;
            if (shape == "steep") v = stretched(h, 60.0, 4.0);
            t << h;
            r << v;
        }
        const std::optional<DecayFit> fit = fitDecay(t, r);
        // Neither shape decays, so any fit found here would be invented.
        if (shape == "flat" || shape == "rising") {
            QVERIFY(!fit);
            return;
        }
        // A step or a plateau: no fit, or one whose numbers mean something.
        if (shape == "step") QVERIFY2(!fit, qPrintable(QString::number(fit ? fit->beta : 0)));
        if (!fit) return;  // no fit is a sound answer too
        // The tau bound of a million times the last pass's hours rejects a fit that has run off
        // toward a flat line.
        QVERIFY(std::isfinite(fit->tau_h) && fit->tau_h > 0 && fit->tau_h < 1e6 * t.last());
        QVERIFY(fit->beta >= 0.1 && fit->beta <= kMaxBeta);
        QVERIFY(std::isfinite(fit->rms));
        for (const auto& p : fit->projected)
            if (p) QVERIFY(std::isfinite(*p) && *p >= 0);
        if (shape == "noisy") QVERIFY(fit->rms > 0.005);  // the noise shows in the RMS
        // tau 60 with beta 4 is steeper than the bound allows, so the fit is held at kMaxBeta and
        // says so.
        if (shape == "steep") {
            QVERIFY(fit->beta_at_limit);
            QCOMPARE(fit->beta, kMaxBeta);
        }
    }

    // A step from 1.0 to 0.6 between two passes, then flat: every measured level is crossed
    // within one pass interval, which no stretched exponential allowed here does (beta 2
    // spreads LT95 to LT70 over hours). Whatever the fit, no projection stands that the passes
    // contradict, the measured levels' own or the ones ahead of a curve that misses them.
    void stepDecayHasNoContradictedProjection_data() {
        // `before` passes at the full current, then the rest at 0.6 of it. `step` is the hours
        // between passes.
        QTest::addColumn<int>("before");  // passes at 1.0
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("passes");
        QTest::newRow("after 5 of 30 hourly") << 5 << 1.0 << 30;
        QTest::newRow("after 10 of 200 hourly") << 10 << 1.0 << 200;
        QTest::newRow("after 50 of 200 hourly") << 50 << 1.0 << 200;
        QTest::newRow("after 100 of 2000, 6 min apart") << 100 << 0.1 << 2000;
    }
    // The ratio drops from 1 to 0.6 within one interval. With hourly passes and the step after 5,
    // LT95 is 4 + 0.05/0.4 = 4.125 h and LT70 is 4 + 0.3/0.4 = 4.75 h.
    void stepDecayHasNoContradictedProjection() {
        QFETCH(int, before);
        QFETCH(double, step);
        QFETCH(int, passes);
        QVector<double> t, pd;
        for (int j = 0; j < passes; ++j) {
            t << j * step;
            pd << 2e-6 * (j < before ? 1.0 : 0.6);
        }
        const Figures f = figures(t, pd);
        // 0.6 lies below 0.7 and above 0.5, so exactly the first four levels are measured and LT50
        // is not.
        for (int k = 0; k < 4; ++k) QVERIFY(f.measured[size_t(k)]);
        if (!f.fit) return;
        for (int k = 0; k < kLevelCount; ++k)
            QVERIFY2(!f.fit->projected[size_t(k)],
                     qPrintable(QStringLiteral("LT%1 projected at %2 h (tau %3 h, beta %4)")
                                    .arg(kLevels[size_t(k)])
                                    .arg(*f.fit->projected[size_t(k)])
                                    .arg(f.fit->tau_h)
                                    .arg(f.fit->beta)));
    }

    // The live figures: measured LTx exact at every pass, the subsample bounded, the fit on it
    // the same curve as the fit on all passes.
    void trackerFollowsAllPasses() {
        // With tau 2000 h and beta 0.55, LT95 falls near 9 h, LT70 near 307 h and LT50 near 1028
        // h.
        const double tau = 2000, beta = 0.55;
        Tracker tracker;
        QVector<double> t, pd;
        // 100000 passes 0.01 h apart span 0 to 999.99 h: past LT70 but short of LT50.
        const int passes = 100000;
        for (int j = 0; j < passes; ++j) {
            const double h = j * 0.01;
            t << h;
            pd << 5e-6 * stretched(h, tau, beta);
            tracker.add(h, pd.last());
            // Refitting part way, every 20000 passes, as a run would, must not disturb the final
            // figures.
            if (j % 20000 == 19999) tracker.refit();
        }
        tracker.refit();
        QVERIFY(tracker.subsampleSize() <= Tracker::kDefaultFitPoints);
        const Figures all = figures(t, pd);
        QCOMPARE(tracker.figures().passes, passes);
        // The measured levels must match the full computation exactly, not just closely.
        QCOMPARE(tracker.figures().measured, all.measured);
        QVERIFY(tracker.figures().measured[0]);  // LT95 within the run
        // Index 0 is LT95, reached near 9 h. Index 4 is LT50, at about 1028 h, after the last
        // pass.
        QVERIFY(tracker.reached(0) && !tracker.reached(4));
        QVERIFY(tracker.figures().fit && all.fit);
        QVERIFY(std::abs(tracker.figures().fit->tau_h / tau - 1) < 1e-4);
        QVERIFY(std::abs(tracker.figures().fit->beta - beta) < 1e-4);
        tracker.clear();
        QCOMPARE(tracker.figures().passes, 0);
        QVERIFY(!tracker.figures().fit);
    }

    // ---- the reader ----

    void readBack() {
        // Four samples are appended one at a time to a new data file for pixel 3, then read back.
        QTemporaryDir dir;
        const MeasurementFiles::SaveOutcome made =
            MeasurementFiles::createLifetimeDataFile(dir.path(), "Dev", 3);
        QVERIFY(made.ok);
        // The values carry many significant digits, so a reader or writer that rounded them would
        // be caught by the comparisons.
        const QVector<double> seconds{2.5, 602.25, 1202.0000001, 1801.5};
        const QVector<double> pd{1.5e-6, 1.25e-6, 1e-6, 1.0000000000000002e-6};
        for (int j = 0; j < seconds.size(); ++j) {
            LifetimeSample s;
            s.time = seconds[j];
            s.voltage = 5.0;
            s.led_current = 0.01;
            s.pd_current = pd[j];
            QVERIFY(MeasurementFiles::appendLifetimeSample(made.path, s).ok);
        }
        const LifetimePixelFile::Contents c = LifetimePixelFile::read(made.path);
        QCOMPARE(c.seconds, seconds);
        QCOMPARE(c.pd, pd);
        QCOMPARE(c.volts, QVector<double>(seconds.size(), 5.0));
        QCOMPARE(c.led, QVector<double>(seconds.size(), 0.01));
        QVERIFY(c.warnings.isEmpty());
    }

    // A file far larger than one piece read from disk: every row, every digit, whichever piece
    // boundary a row, a number or a line end falls on; and the same rows streamed to a sink.
    void readsLargeFilesInPieces() {
        // Each row is written with 17 significant digits, enough for the text to give back the
        // same double.
        QTemporaryDir dir;
        const QString path = dir.filePath("Big Pixel 1.csv");
        QByteArray text = "Time (s),V (V),I LED (A),I PD (A)\r\n";
        LifetimePixelFile::Contents expected;
        // Times rise strictly, with a j % 7 milliseconds wobble. The other cells vary in their low
        // digits, so a cell split across pieces would show.
        for (int j = 0; j < 60000; ++j) {
            const double t = j * 60.0 + j % 7 * 1e-3;
            const double v = 5.0 + j % 3 * 0.125;
            const double led = 0.01 * (1.0 + 1e-7 * j);
            const double pd = 1e-6 * std::exp(-j / 3e4) + 1e-17 * (j % 11);
            expected.seconds << t;
            expected.volts << v;
            expected.led << led;
            expected.pd << pd;
            text += QByteArray::number(t, 'g', 17) + ',' + QByteArray::number(v, 'g', 17) + ',' +
                    QByteArray::number(led, 'g', 17) + ',' + QByteArray::number(pd, 'g', 17) +
                    "\r\n";
        }
        QVERIFY(text.size() > 3 * (1 << 20));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + "3600000.0,5.0,0.0");  // and a last row cut short
        f.close();

        const LifetimePixelFile::Contents c = LifetimePixelFile::read(path);
        QCOMPARE(c.seconds, expected.seconds);
        QCOMPARE(c.volts, expected.volts);
        QCOMPARE(c.led, expected.led);
        QCOMPARE(c.pd, expected.pd);
        QCOMPARE(c.warnings, QStringList{path + ", line 60002: last row cut short, skipped"});

        // readRows adds the bytes it has read to this counter. After the whole file it must equal
        // the file's size.
        std::atomic<qint64> bytes{0};
        qint64 rows = 0;
        double sum = 0.0;
        LifetimePixelFile::readRows(
            path,
            [&](const LifetimePixelFile::Row& row) {
                ++rows;
                sum += row.pd;
            },
            &bytes);
        QCOMPARE(rows, qint64(60000));
        // The same values are summed in the same order, so the sums must be equal exactly.
        QCOMPARE(sum, std::accumulate(expected.pd.begin(), expected.pd.end(), 0.0));
        QCOMPARE(bytes.load(), QFileInfo(path).size());
    }

    // A failure is told at the same line whether the bytes come at once or in pieces of any
    // size, a line cut across pieces included.
    void failuresNameTheLineInPieces() {
        const QByteArray data =
            "\xEF\xBB\xBFTime (s),V (V),I LED (A),I PD (A)\r\n"
            "0.0,5.0,0.01,1e-06\r\n60.0,5.0,0.01,9e-07\r\n"
            "120.0,5.0,n/a,8e-07\r\n";
        // Piece sizes from 1 to 17 bytes put piece boundaries inside the mark, cells and line
        // ends.
        for (int piece = 1; piece <= 17; ++piece) {
            int rows = 0;
            LifetimePixelFile::Reader reader("f.csv",
                                             [&](const LifetimePixelFile::Row&) { ++rows; });
            try {
                for (int at = 0; at < data.size(); at += piece)
                    reader.feed(data.constData() + at, std::min(piece, int(data.size()) - at));
                reader.finish();
                QFAIL("read");
            } catch (const ReadError& e) {
                QCOMPARE(e.message(), QString("f.csv, line 4: cell 3 is not a number: \"n/a\""));
            }
            // The two rows before the bad line are still delivered, whatever the piece size.
            QCOMPARE(rows, 2);
        }
        // A line with no end in sight is not a row of ours; it is refused, not held.
        LifetimePixelFile::Reader reader("f.csv", [](const LifetimePixelFile::Row&) {});
        const QByteArray header = "Time (s),V (V),I LED (A),I PD (A)\n";
        reader.feed(header.constData(), header.size());
        // 20 pieces of 4096 bytes is 81920 bytes with no line end. The reader must throw before
        // taking them all.
        const QByteArray junk(4096, '7');
        try {
            for (int k = 0; k < 20; ++k) reader.feed(junk.constData(), junk.size());
            QFAIL("held");
        } catch (const ReadError& e) {
            QVERIFY2(e.message().startsWith("f.csv, line 2: a row of more than"),
                     qPrintable(e.message()));
        }
    }

    // A pixel number is only taken from a name of the form \"<device> Pixel <n>.csv\", where n is
    // not 0. Copies of the form \" (k)\" also count.
    void pixelOfName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixel");  // 0: none
        QTest::newRow("plain") << "Device 1 Pixel 3.csv" << 3;
        QTest::newRow("numbered copy") << "Device 1 Pixel 3 (2).csv" << 3;
        QTest::newRow("two digits") << "Dev Pixel 12.csv" << 12;
        // The last \"Pixel n\" before the suffix is the one that counts.
        QTest::newRow("label with Pixel") << "Pixel 4 Pixel 7.csv" << 7;
        QTest::newRow("IV Data") << "Device 1 IV Data.csv" << 0;
        QTest::newRow("no device") << "Pixel 3.csv" << 0;
        QTest::newRow("pixel 0") << "Dev Pixel 0.csv" << 0;
        QTest::newRow("other suffix") << "Dev Pixel 3.txt" << 0;
        QTest::newRow("word after") << "Dev Pixel 3 old.csv" << 0;
    }
    void pixelOfName() {
        QFETCH(QString, name);
        QFETCH(int, pixel);
        QCOMPARE(LifetimePixelFile::pixelOfName(name).value_or(0), pixel);
    }

    // Line numbers count from 1 at the header. A message is matched as a prefix.
    void badFiles_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");  // empty: reads, with a warning
        const QByteArray header = "Time (s),V (V),I LED (A),I PD (A)\r\n";
        QTest::newRow("empty") << QByteArray() << "f.csv, line 1: empty file";
        QTest::newRow("other header") << QByteArray("Pixel 1,,\r\nV (V),I LED (A),I PD (A)\r\n")
                                      << "f.csv, line 1: not a lifetime pixel file";
        QTest::newRow("header cut short")
            << QByteArray("Time (s),V (V)") << "f.csv, line 1: not a lifetime pixel file";
        QTest::newRow("word for a number") << header + "1.0,5.0,0.01,1e-06\r\n2.0,5.0,abc,1e-06\r\n"
                                           << "f.csv, line 3: cell 3 is not a number: \"abc\"";
        QTest::newRow("empty cell") << header + "1.0,5.0,,1e-06\r\n"
                                    << "f.csv, line 2: cell 3 is not a number";
        QTest::newRow("time not finite") << header + "inf,5.0,0.01,1e-06\r\n"
                                         << "f.csv, line 2: cell 1 is not a number";
        QTest::newRow("out of time order")
            << header + "5.0,5.0,0.01,1e-06\r\n4.0,5.0,0.01,1e-06\r\n"
            << "f.csv, line 3: rows out of time order";
        QTest::newRow("three cells") << header + "1.0,5.0,0.01\r\n"
                                     << "f.csv, line 2: 3 cells where a pass has 4";
        QTest::newRow("five cells") << header + "1.0,5.0,0.01,1e-06,7\r\n"
                                    << "f.csv, line 2: 5 cells where a pass has 4";
        QTest::newRow("blank row inside") << header + "1.0,5.0,0.01,1e-06\r\n\r\n2,5,0.01,1e-06\r\n"
                                          << "f.csv, line 3: empty row";
        // What a crash during a write leaves: skipped, with a warning.
        QTest::newRow("last row cut") << header + "1.0,5.0,0.01,1e-06\r\n2.0,5.0,0.0" << QString();
        // A row cut inside a number's exponent is skipped as well, not read as a shorter number.
        QTest::newRow("last row cut after a number")
            << header + "1.0,5.0,0.01,1e-06\r\n2.0,5.0,0.01,1e-0" << QString();
    }
    void badFiles() {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        if (message.isEmpty()) {
            const LifetimePixelFile::Contents c = LifetimePixelFile::parse(data, "f.csv");
            QCOMPARE(c.seconds, QVector<double>{1.0});
            QCOMPARE(c.pd, QVector<double>{1e-6});
            QCOMPARE(c.warnings, QStringList{"f.csv, line 3: last row cut short, skipped"});
            return;
        }
        try {
            LifetimePixelFile::parse(data, "f.csv");
            QFAIL("read");
        } catch (const ReadError& e) {
            // Matched by prefix, so the message may go on after the text in the table.
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
    }

    // What the writer writes for a reading the unit could not express reads back as written.
    void readerAcceptsNonFiniteReadings() {
        // inf, -inf and nan cells are read as such, not refused.
        const QByteArray data =
            "Time (s),V (V),I LED (A),I PD (A)\r\n0.0,5.0,0.01,1e-06\r\n"
            "60.0,5.0,0.01,inf\r\n120.0,-inf,nan,9e-07\r\n";
        const LifetimePixelFile::Contents c = LifetimePixelFile::parse(data, "f.csv");
        QCOMPARE(c.seconds, (QVector<double>{0, 60, 120}));
        QVERIFY(std::isinf(c.pd[1]) && std::isinf(c.volts[2]) && std::isnan(c.led[2]));
        // The times are given as hours 0, 1 and 2. The inf current is skipped, so the ratio is
        // 9e-7 / 1e-6 = 0.9.
        const Figures f = figures({0, 1, 2}, c.pd);
        QCOMPARE(f.skipped, 1);
        QVERIFY(std::abs(*f.ratio - 0.9) < 1e-12);
    }

    void readerAcceptsWhatOthersSave() {
        // A spreadsheet's byte-order mark and bare line feeds.
        const QByteArray data = "\xEF\xBB\xBFTime (s),V (V),I LED (A),I PD (A)\n1,5,0.01,2e-06\n";
        const LifetimePixelFile::Contents c = LifetimePixelFile::parse(data, "x");
        QCOMPARE(c.pd, QVector<double>{2e-6});
        // An editor's blank lines after the last pass.
        const LifetimePixelFile::Contents blank = LifetimePixelFile::parse(data + "\r\n\n", "x");
        QCOMPARE(blank.pd, QVector<double>{2e-6});
        try {
            // A missing file is a NotFoundError naming the path, not an empty result.
            LifetimePixelFile::read("/nonexistent/f.csv");
            QFAIL("read");
        } catch (const NotFoundError& e) {
            QVERIFY(e.message().contains("/nonexistent/f.csv"));
        }
    }

    // ---- end at a level ----

    void endCondition() {
        // The first batch sets each pixel's reference. pass() returns true only once every pixel
        // has been at or below 80 % of its own reference at some pass.
        LifetimeEndCondition end(80);
        auto batch = [](std::initializer_list<std::pair<int, double>> pixels) {
            LifetimeBatch b;
            for (const auto& [n, pd] : pixels) {
                LifetimeSample s;
                s.time = 0.0;
                s.pd_current = pd;
                b.insert(n, s);
            }
            return b;
        };
        // The references here are 1.0 for pixel 1 and 2.0 for pixel 2.
        QVERIFY(!end.pass(batch({{1, 1.0}, {2, 2.0}})));  // references
        // 0.8 / 1.0 is exactly 0.8, so reaching the level exactly counts. Pixel 2 is at 85 %, so
        // the condition is not met yet.
        QVERIFY(!end.pass(batch({{1, 0.8}, {2, 1.7}})));  // pixel 1 at 80 % exactly
        QVERIFY(!end.pass(batch({{1, 0.95}, {2, 1.61}})));
        QVERIFY(!end.met());
        // Pixel 2 at 1.6 / 2.0 = 80 % completes the condition. Pixel 1 is back at 95 %, but its
        // earlier crossing still counts.
        QVERIFY(end.pass(batch({{1, 0.95}, {2, 1.6}})));  // pixel 2 the last one
        QVERIFY(end.met());

        // A reference of 0, then a negative current: no ratio can be formed, so the end is never
        // met. An empty batch is not met either.
        LifetimeEndCondition dark(95);
        QVERIFY(!dark.pass(batch({{1, 0.0}})));
        QVERIFY(!dark.pass(batch({{1, -1.0}})));
        QVERIFY(!dark.met());
        QVERIFY(!LifetimeEndCondition(50).pass(LifetimeBatch()));
    }

    // ---- the table's forms ----

    void reportForms() {
        QVector<double> t, r;
        // Its r runs from 1.0 down past 0.5, so the values also serve as currents with pd0 1.0.
        decay(100, 0.8, 1, 0.5, t, r);
        const QVector<LifetimeReport::Row> rows{{"a.csv", figures(t, r)},
                                                {"b.csv", figures({0, 1}, {0, 1})}};
        const QJsonArray json = LifetimeReport::json(rows);
        QCOMPARE(json.size(), 2);
        const QJsonObject a = json[0].toObject();
        QCOMPARE(a["file"].toString(), QString("a.csv"));
        QCOMPARE(a["passes"].toInt(), t.size());
        QCOMPARE(a["hours"].toDouble(), t.last());
        QCOMPARE(a["pd0"].toDouble(), 1.0);
        QVERIFY(a["lt"].toObject()["50"].isDouble());
        QVERIFY(std::abs(a["fit"].toObject()["tau_h"].toDouble() / 100 - 1) < 1e-4);
        QCOMPARE(a["fit"].toObject()["beta_at_limit"].toBool(), false);
        QVERIFY(a["projected"].toObject()["95"].isDouble());
        const QJsonObject b = json[1].toObject();
        QVERIFY(b["ratio"].isNull());
        QVERIFY(b["fit"].isNull());
        for (const char* level : {"95", "90", "80", "70", "50"}) {
            QVERIFY(b["lt"].toObject()[level].isNull());
            QVERIFY(b["projected"].toObject()[level].isNull());
        }
        // One title line and a line for each of the two rows. Missing figures show as a dash.
        const QStringList lines =
            LifetimeReport::text(rows, "File").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("File "));
        QVERIFY(lines[2].startsWith("b.csv"));
        QVERIFY(lines[2].contains("–"));

        // The summary file: titles, then one row per pixel; replaced whole.
        QTemporaryDir dir;
        // The summary goes into the Settings folder under the device name.
        const MeasurementFiles::SaveOutcome made = LifetimeSummaryFile::create(
            dir.path(), "Dev", LifetimeReport::summaryColumns({{"1", figures(t, r)}}));
        QVERIFY(made.ok);
        QCOMPARE(made.path, dir.filePath("Settings/Dev Lifetime Summary.csv"));
        QVERIFY(LifetimeSummaryFile::replace(
                    made.path, LifetimeReport::summaryColumns(
                                   {{"1", figures(t, r)}, {"2", figures({0, 1}, {0, 1})}}))
                    .ok);
        QFile file(made.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rowsOnDisk = file.readAll().split('\n');
        // Split on '\\n', the last line end leaves one empty piece after the title and two pixel
        // rows.
        QCOMPARE(rowsOnDisk.size(), 4);  // three rows and the end
        QVERIFY(rowsOnDisk[0].startsWith("Pixel,Passes,Hours,P0 (A),L/L0 (%),LT95 (h)"));
        // Pixel 2: 2 passes, 1.0 h, P0 0.0, and an empty L/L0 cell since there is no ratio.
        QVERIFY(rowsOnDisk[2].startsWith("2,2,1.0,0.0,,"));
        // A second run's summary gets a number, never the first run's file.
        const MeasurementFiles::SaveOutcome second =
            LifetimeSummaryFile::create(dir.path(), "Dev", LifetimeReport::summaryColumns({}));
        QCOMPARE(second.path, dir.filePath("Settings/Dev Lifetime Summary (2).csv"));
    }

    // ---- progress ----

    void progress_data() {
        // State{passes, elapsed, 3600 s duration, 600 s interval, last pass time}. Times are shown
        // rounded down to whole seconds.
        QTest::addColumn<qint64>("passes");
        QTest::addColumn<double>("last");  // the last pass's time, -1 before the first
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        // One hour, a pass every 10 minutes: passes due at 0, 600, … 3600 s.
        QTest::newRow("before the first") << qint64(0) << -1.0 << 1.0
                                          << "pass 0 · 0:00:01 of 1:00:00 · "
                                             "0:59:59 left · next pass in 0:00:00";
        // 662.5 s shows as 0:11:02, and 2937.5 s left as 0:48:57. The next pass is due at 1200 s,
        // 537.5 s away, so 0:08:57.
        QTest::newRow("after two") << qint64(2) << 600.4 << 662.5
                                   << "pass 2 · 0:11:02 of 1:00:00 · 0:48:57 left · next pass in "
                                      "0:08:57";
        // The pass due at 1800 s is already late at 1850 s, so the wait shows as zero rather than
        // negative.
        QTest::newRow("late") << qint64(3) << 1200.5 << 1850.0
                              << "pass 3 · 0:30:50 of 1:00:00 · 0:29:10 left · next pass in "
                                 "0:00:00";
        // Resumed at 40 min after a gap: its passes are counted from the resume, the schedule
        // goes on from the start.
        QTest::newRow("resumed after a gap")
            << qint64(2) << 3000.2 << 3100.0
            << "pass 2 · 0:51:40 of 1:00:00 · 0:08:20 left · next pass in 0:08:20";
        // The 3600 s pass is the last one, due 100 s after 3500 s.
        QTest::newRow("the last is due at the end")
            << qint64(6) << 3000.3 << 3500.0
            << "pass 6 · 0:58:20 of 1:00:00 · 0:01:40 left · next pass in "
               "0:01:40";
        // Past the end the elapsed time is held at the duration, and with no pass left the \"next
        // pass\" part is dropped.
        QTest::newRow("none left") << qint64(7) << 3600.2 << 3600.5
                                   << "pass 7 · 1:00:00 of 1:00:00 · "
                                      "0:00:00 left";
    }
    void progress() {
        QFETCH(qint64, passes);
        QFETCH(double, last);
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        // The fraction must stay in [0, 1], including after the end.
        const LifetimeProgress::State s{passes, elapsed, 3600.0, 600.0, last};
        QCOMPARE(LifetimeProgress::text(s), text);
        QVERIFY(LifetimeProgress::fraction(s) >= 0 && LifetimeProgress::fraction(s) <= 1);
    }
};

// Builds main() for the test without a GUI application.
QTEST_GUILESS_MAIN(TestLifetimeFigures)
#include "tst_lifetimefigures.moc"
