// Which decay fits are shown: the live tracker against a fresh fit over the same passes on
// plateaus, burn-in, steps, flat, noisy and clean decays; no fit where the model cannot say
// anything; projections marked where they reach far beyond the run; the dark current, a
// photodiode wired the other way round and readings that are not finite numbers.

#include "analysis/LifetimeEndCondition.h"
#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeReport.h"

#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

using namespace LifetimeFigures;

namespace {

double stretched(double t, double tau, double beta) {
    return std::exp(-std::pow(t / tau, beta));
}

// 95 % after the first pass until 500 h, then an exponential decay.
double plateauThenDecay(int j, double h) {
    return j == 0 ? 1.0 : h <= 500 ? 0.95 : 0.95 * std::exp(-(h - 500) / 800);
}

// A run's passes: `passes` of them `step` hours apart, r from `shape`.
template <typename Shape>
void run(int passes, double step, Shape shape, QVector<double>& t, QVector<double>& pd) {
    t.clear();
    pd.clear();
    for (int j = 0; j < passes; ++j) {
        t << j * step;
        pd << 2e-6 * shape(j, j * step);
    }
}

QString fitText(const std::optional<DecayFit>& fit) {
    if (!fit) return QStringLiteral("no fit");
    return QStringLiteral("tau %1 beta %2%3 rms %4")
        .arg(fit->tau_h)
        .arg(fit->beta)
        .arg(fit->beta_at_limit ? "*" : "")
        .arg(fit->rms);
}

}  // namespace

class TestLifetimeFit : public QObject {
    Q_OBJECT
  private slots:
    // The tracker refits after every pass, as the tab and the CLI do; what it shows at the end
    // is the fit a fresh start finds over the same passes (all of them: fewer than the
    // subsample's bound), and each shape gets the answer it deserves.
    void liveEqualsFresh_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("tau");   // 0: no fit
        QTest::addColumn<double>("beta");  // the expected beta, 0 when no fit
        QTest::newRow("plateau, then a decay") << "plateau" << 1302.3 << 1.898;
        QTest::newRow("burn-in, then a plateau") << "burn-in" << 0.0 << 0.0;
        QTest::newRow("a step down, then flat") << "step" << 0.0 << 0.0;
        QTest::newRow("flat") << "flat" << 0.0 << 0.0;
        QTest::newRow("flat and noisy") << "noisy" << 0.0 << 0.0;
        QTest::newRow("clean") << "clean" << 150.0 << 0.7;
        QTest::newRow("clean, a little noise") << "clean noisy" << 150.0 << 0.7;
    }
    void liveEqualsFresh() {
        QFETCH(QString, shape);
        QFETCH(double, tau);
        QFETCH(double, beta);
        std::mt19937 gen(3);
        std::normal_distribution<double> noise(0.0, 0.01);
        QVector<double> t, pd;
        if (shape == "plateau") run(501, 4.0, plateauThenDecay, t, pd);
        if (shape == "burn-in")
            run(
                501, 4.0, [](int, double h) { return 0.85 + 0.15 * std::exp(-h / 5); }, t, pd);
        if (shape == "step")
            run(
                201, 0.5, [](int j, double) { return j < 1 ? 1.0 : 0.7; }, t, pd);
        if (shape == "flat")
            run(
                201, 0.5, [](int j, double) { return 1.0 - 1e-3 * (j % 2); }, t, pd);
        if (shape == "noisy")
            run(
                201, 0.5, [&](int j, double) { return j == 0 ? 1.0 : 1.0 + noise(gen); }, t, pd);
        if (shape == "clean")
            run(
                401, 0.5, [](int, double h) { return stretched(h, 150, 0.7); }, t, pd);
        if (shape == "clean noisy")
            run(
                401, 0.5,
                [&](int j, double h) {
                    return stretched(h, 150, 0.7) + (j ? 0.003 * noise(gen) : 0.0);
                },
                t, pd);

        Tracker live;
        for (int j = 0; j < t.size(); ++j) {
            live.add(t[j], pd[j]);
            live.refit();
        }
        const Figures fresh = figures(t, pd);
        const std::optional<DecayFit>& a = live.figures().fit;
        const std::optional<DecayFit>& b = fresh.fit;
        const QString both = fitText(a) + " live, " + fitText(b) + " fresh";
        QVERIFY2(a.has_value() == b.has_value(), qPrintable(both));
        QVERIFY2(b.has_value() == (tau > 0), qPrintable(both));
        if (!b) return;
        QVERIFY2(std::abs(a->tau_h / b->tau_h - 1) < 1e-4, qPrintable(both));
        QVERIFY2(std::abs(a->beta - b->beta) < 1e-4, qPrintable(both));
        QCOMPARE(a->beta_at_limit, b->beta_at_limit);
        QVERIFY2(std::abs(b->tau_h / tau - 1) < 1e-3, qPrintable(both));
        QVERIFY2(std::abs(b->beta - beta) < 1e-2, qPrintable(both));
        QVERIFY(!b->beta_at_limit);
    }

    // "beta at its limit" means the decay bends faster than the model allows, and nothing else:
    // a curve whose free fits fail gets no fit, not a beta-2 curve with that label.
    void betaLimitOnlyForSteepDecays() {
        QVector<double> t, pd;
        run(
            200, 0.5, [](int, double h) { return stretched(h, 60.0, 4.0); }, t, pd);
        const std::optional<DecayFit> steep = figures(t, pd).fit;
        QVERIFY(steep && steep->beta_at_limit);
        QCOMPARE(steep->beta, kMaxBeta);
        std::mt19937 gen(3);
        std::normal_distribution<double> noise(0.0, 0.01);
        run(
            201, 0.5, [&](int j, double) { return j == 0 ? 1.0 : 1.0 + noise(gen); }, t, pd);
        const std::optional<DecayFit> flat = figures(t, pd).fit;
        QVERIFY2(!flat || !flat->beta_at_limit, qPrintable(fitText(flat)));
    }

    // Burn-in to a plateau, hourly: the measured LT95 and LT90 stand, and no fit claims LT95
    // within a fraction of a second.
    void degenerateFitsAreNoFits() {
        QVector<double> t, pd;
        run(
            2001, 1.0, [](int, double h) { return 0.85 + 0.15 * std::exp(-h / 5); }, t, pd);
        const Figures f = figures(t, pd);
        QVERIFY(f.measured[0] && std::abs(*f.measured[0] - 2.03) < 0.01);
        QVERIFY(f.measured[1] && std::abs(*f.measured[1] - 5.52) < 0.01);
        QVERIFY2(!f.fit, qPrintable(fitText(f.fit)));
        // Whatever the solver lands on over these passes, beta and tau stay sound.
        const QVector<double> hours = t;
        QVector<double> r;
        for (double p : pd) r << p / pd.first();
        const std::optional<DecayFit> fit = fitDecay(hours, r);
        QVERIFY(!fit || (fit->beta >= kMinBeta && fit->tau_h <= kMaxTauOverRun * t.last()));
    }

    // A plateau at 95 % from the first hours, then a decay: the fit describes the decay, but its
    // LT95 of hundreds of hours is what the measured crossing in the first pass contradicts,
    // so it is not shown; where the curve meets the measured crossings, the projection stays.
    void projectionsTheDataContradictAreDropped() {
        QVector<double> t, pd;
        run(
            501, 4.0,
            [](int j, double h) {
                return j == 0 ? 1.0 : h <= 500 ? 0.95 : 0.95 * std::exp(-(h - 500) / 800);
            },
            t, pd);
        const Figures f = figures(t, pd);
        QVERIFY(f.fit && f.measured[0] && *f.measured[0] <= 4.0);
        QVERIFY2(!f.fit->projected[0],
                 qPrintable(QStringLiteral("LT95 %1 measured, %2 projected; %3")
                                .arg(*f.measured[0])
                                .arg(f.fit->projected[0].value_or(-1))
                                .arg(fitText(f.fit))));
        QVERIFY(f.fit->projected[2]);  // LT80 where the curve meets the crossing
        QVERIFY(std::abs(*f.fit->projected[2] / *f.measured[2] - 1) < 0.1);
    }

    // A decay seen only to LT97: LT95 lies within the run's reach, LT50 far beyond it, and
    // every output says so.
    void extrapolationsAreMarked() {
        QVector<double> t, pd;
        run(
            10, 1.0, [](int, double h) { return stretched(h, 300, 1.0); }, t, pd);
        const Figures f = figures(t, pd);
        QVERIFY(f.fit);
        QVERIFY(f.fit->projected[0] && !f.fit->extrapolated[0]);  // LT95 at 15 h
        QVERIFY(f.fit->projected[4] && f.fit->extrapolated[4]);   // LT50 at 208 h
        const QVector<LifetimeReport::Row> rows{{"1", f}};
        const QStringList cells = LifetimeReport::rowTexts(rows[0]);
        const int lt50 = LifetimeReport::columnTitles("Pixel").indexOf("Proj. LT50 (h)");
        QVERIFY2(cells[lt50].startsWith("~"), qPrintable(cells.join(" | ")));
        QVERIFY2(!cells[lt50 - 4].startsWith("~"), qPrintable(cells.join(" | ")));
        QVERIFY(LifetimeReport::text(rows, "Pixel").contains("~ extrapolated"));
        const QJsonObject o = LifetimeReport::json(rows)[0].toObject();
        QCOMPARE(o["extrapolated"].toObject()["50"].toBool(), true);
        QCOMPARE(o["extrapolated"].toObject()["95"].toBool(), false);
        const FileFunctions::ColumnTable summary = LifetimeReport::summaryColumns(rows);
        bool found = false;
        for (const FileFunctions::Column& c : summary)
            if (c[0].text() == "Extrapolated") found = c[1].text() == "70 50";
        QVERIFY(found);
    }

    // r = (P - I_dark) / (P0 - I_dark): a 0.05 nA dark current under 1.75 nA no longer
    // delays LT50, and a photodiode wired the other way round gets the same figures.
    void darkCurrentAndSign_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dark");
        QTest::newRow("dark current") << 1.7e-9 << 0.05e-9;
        QTest::newRow("reversed photodiode") << -1.75e-9 << 0.0;
        QTest::newRow("reversed, with its dark current") << -1.7e-9 << -0.05e-9;
    }
    void darkCurrentAndSign() {
        QFETCH(double, scale);
        QFETCH(double, dark);
        QVector<double> t, pd;
        for (int j = 0; j <= 200; ++j) {
            t << j;
            pd << dark + scale * std::exp(-j / 100.0);
        }
        const Figures f = figures(t, pd, dark);
        QVERIFY(f.ratio);
        QVERIFY2(f.measured[4] && std::abs(*f.measured[4] - 100 * std::log(2.0)) < 0.01,
                 qPrintable(QString::number(f.measured[4].value_or(-1))));
        QVERIFY(f.fit && std::abs(f.fit->tau_h / 100 - 1) < 1e-6);
        // The end condition judges by the same ratio.
        LifetimeEndCondition end(50, dark);
        auto batch = [](double p) {
            LifetimeBatch b;
            LifetimeSample s;
            s.pd_current = p;
            b.insert(1, s);
            return b;
        };
        bool met = false;
        int at = -1;
        for (int j = 0; j < pd.size() && !met; ++j)
            if ((met = end.pass(batch(pd[j])))) at = j;
        QCOMPARE(at, 70);  // the first pass after 69.3 h
    }

    // A reading that overflowed, or a ratio beyond any number: the pass is skipped, and the
    // figures are those of the other passes.
    void nonFinitePassesAreSkipped_data() {
        QTest::addColumn<double>("bad");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::nan("");
        QTest::newRow("ratio overflows") << 9.7e307;
    }
    void nonFinitePassesAreSkipped() {
        QFETCH(double, bad);
        QVector<double> t, pd;
        run(
            201, 1.0, [](int, double h) { return std::exp(-h / 100); }, t, pd);
        for (double& p : pd) p *= 0.5;  // P0 1e-6 A
        QVector<double> badT = t, badPd = pd;
        badPd[1] = bad;
        badPd[50] = bad;
        Tracker live;
        for (int j = 0; j < badT.size(); ++j) {
            live.add(badT[j], badPd[j]);
            live.refit();
        }
        t.remove(50);
        pd.remove(50);
        t.remove(1);
        pd.remove(1);
        const Figures good = figures(t, pd);
        for (const Figures& f : {figures(badT, badPd), live.figures()}) {
            QCOMPARE(f.passes, 201);
            QCOMPARE(f.skipped, 2);
            QVERIFY(f.ratio && std::isfinite(*f.ratio));
            QCOMPARE(f.measured, good.measured);
            for (const auto& m : f.measured) QVERIFY(m && *m >= 0 && *m <= 200);
            QVERIFY(f.fit && std::abs(f.fit->tau_h / 100 - 1) < 1e-6);
        }
    }

    // A long run's fit over every pass (the CLI's, a reference's) starts from its coarse
    // passes' optimum and needs two or three more evaluations of every pass (not dozens, and no
    // tall Jacobian), for a noisy decay, a plateau before it and a decay steeper than the model
    // (beta held at its bound).
    void longRunsCostFewEvaluations_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("beta");
        QTest::newRow("noisy decay") << "noisy" << 3000.0 << 0.6;
        QTest::newRow("plateau, then a decay") << "plateau" << 1302.3 << 1.898;
        QTest::newRow("steeper than beta 2") << "steep" << 0.0 << kMaxBeta;
    }
    void longRunsCostFewEvaluations() {
        QFETCH(QString, shape);
        QFETCH(double, tau);
        QFETCH(double, beta);
        std::mt19937 gen(5);
        std::normal_distribution<double> noise(0.0, 0.002);
        const int passes = 200000;
        QVector<double> t, pd;
        if (shape == "noisy")
            run(
                passes, 1000.0 / passes,
                [&](int j, double h) { return stretched(h, tau, beta) + (j ? noise(gen) : 0); }, t,
                pd);
        if (shape == "plateau") run(passes, 2000.0 / passes, plateauThenDecay, t, pd);
        if (shape == "steep")
            run(
                passes, 100.0 / passes, [](int, double h) { return stretched(h, 60.0, 4.0); }, t,
                pd);
        const qint64 before = evaluatedPasses();
        const Figures f = figures(t, pd);
        const double per_pass = double(evaluatedPasses() - before) / passes;
        QVERIFY2(f.fit, qPrintable(shape));
        const QString text =
            fitText(f.fit) + QStringLiteral(", %1 evaluations a pass").arg(per_pass);
        QVERIFY2(per_pass <= 4, qPrintable(text));
        if (tau > 0) QVERIFY2(std::abs(f.fit->tau_h / tau - 1) < 1e-2, qPrintable(text));
        QVERIFY2(std::abs(f.fit->beta - beta) < 2e-2, qPrintable(text));
        QCOMPARE(f.fit->beta_at_limit, shape == "steep");
    }
};

QTEST_GUILESS_MAIN(TestLifetimeFit)
#include "tst_lifetimefit.moc"
