// What the lifetime figures cost the GUI thread per pass after 1 000, 100 000 and 1 000 000
// passes: adding the pass and refitting on the bounded subsample, for one pixel and for the
// eight pixels of a full run (as LifetimeRunFigures does it, table texts included). For
// comparison, the fit over every pass, as `lumivar-cli analyse lifetime` makes it.
//
//   bench_lifetimefigures
//
// Goal: a pass of eight pixels costs the GUI thread a few milliseconds at most, and no more at
// a million passes than at a thousand.

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeReport.h"
#include "analysis/LifetimeRunFigures.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr int timed_passes = 101;

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A decay of tau 3000 h, beta 0.6 with 0.2 % noise, a pass every `step` hours.
struct Synth {
    explicit Synth(int seed) : gen(seed) {}
    std::mt19937 gen;
    std::normal_distribution<double> noise{0.0, 0.002};
    double pd(double hours) { return 1e-6 * (std::exp(-std::pow(hours / 3000, 0.6)) + noise(gen)); }
};

LifetimeBatch batch(int pixels, qint64 k, double step, std::vector<Synth>& synth) {
    LifetimeBatch b;
    for (int p = 1; p <= pixels; ++p) {
        LifetimeSample s;
        s.time = k * step * 3600;
        s.voltage = 5.0;
        s.led_current = 0.01;
        s.pd_current = synth[size_t(p - 1)].pd(k * step);
        b.insert(p, s);
    }
    return b;
}

void run(qint64 passes, int pixels) {
    // The run spans 1000 h whatever its number of passes.
    const double step = 1000.0 / double(passes);
    std::vector<Synth> synth;
    for (int p = 1; p <= pixels; ++p) synth.emplace_back(p);
    LifetimeRunFigures figures;
    QList<int> list;
    for (int p = 1; p <= pixels; ++p) list << p;
    figures.reset(list);
    qint64 k = 0;
    QVector<double> t_all, pd_all;  // pixel 1, for the fit over every pass
    for (; k < passes; ++k) {
        const LifetimeBatch b = batch(pixels, k, step, synth);
        t_all << k * step;
        pd_all << b.entries().first().second.pd_current.value();
        // Only the figures, not the fit, while filling: the timed passes below refit.
        figures.addPass(b, false);
        if (k + 1 == passes - timed_passes) break;
    }
    QVector<double> ms;
    QElapsedTimer clock;
    for (++k; k < passes; ++k) {
        const LifetimeBatch b = batch(pixels, k, step, synth);
        t_all << k * step;
        pd_all << b.entries().first().second.pd_current.value();
        clock.start();
        figures.addPass(b);
        QVector<QStringList> texts;
        for (const LifetimeReport::Row& row : figures.rows())
            texts << LifetimeReport::rowTexts(row);
        ms << clock.nsecsElapsed() / 1e6;
    }
    const LifetimeFigures::Figures* f = figures.figures(1);
    std::sort(ms.begin(), ms.end());
    clock.start();
    const LifetimeFigures::Figures full = LifetimeFigures::figures(t_all, pd_all);
    const double full_ms = clock.nsecsElapsed() / 1e6;
    std::printf("%9lld  %6d  %10.3f  %8.3f  %7d  %9.1f  %9.4f  %9.4f  %9.1f\n",
                static_cast<long long>(passes), pixels, median(ms), ms[ms.size() * 9 / 10],
                int(std::min<qint64>(passes, LifetimeFigures::Tracker::kDefaultFitPoints + 1)),
                f && f->fit ? f->fit->tau_h : 0.0, f && f->fit ? f->fit->beta : 0.0,
                full.fit ? full.fit->beta : 0.0, full_ms);
}

}  // namespace

int main() {
    std::printf("%9s  %6s  %10s  %8s  %7s  %9s  %9s  %9s  %9s\n", "passes", "pixels", "pass ms",
                "p90 ms", "fitted", "tau h", "beta", "beta all", "all ms");
    const qint64 only = qEnvironmentVariableIntValue("BENCH_PASSES");
    for (qint64 passes : {qint64(1000), qint64(100000), qint64(1000000)})
        if (!only || only == passes)
            for (int pixels : {1, 8}) run(passes, pixels);
    std::printf(
        "\npass ms = median over %d passes of adding one pass and refitting every pixel on its\n"
        "subsample (at most %d passes + the latest), with the table's texts; fitted = passes\n"
        "the live fit uses; all ms = one fit over every pass of pixel 1 (lumivar-cli analyse).\n",
        timed_passes, LifetimeFigures::Tracker::kDefaultFitPoints);
    return 0;
}
