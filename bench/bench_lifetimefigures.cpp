// What the lifetime figures cost the GUI thread per pass after 1 000, 100 000 and 1 000 000
// passes: adding the pass and refitting on the bounded subsample, for one pixel and for the
// eight pixels of a full run (as LifetimeRunFigures does it, table texts included). For
// comparison, the fit over every pass, as `lumivar-cli analyse lifetime` makes it.
//
//   bench_lifetimefigures
//   bench_lifetimefigures --agreement OUT [REFERENCE]
//       writes the fits over every pass of the benchmark's curves and of a table of decays to
//       OUT; with REFERENCE (the same made by another build) prints the largest relative
//       difference of tau, beta and the RMS
//
// Goal: a pass of eight pixels costs the GUI thread a few milliseconds at most, and no more at
// a million passes than at a thousand.

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeReport.h"
#include "analysis/LifetimeRunFigures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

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

// The fits whose answer a faster solver must keep: each curve's name, then tau, beta and RMS
// of the fit over every pass (or "none").
QStringList agreementCases() {
    QStringList out;
    const auto add = [&](const QString& name, const QVector<double>& t, const QVector<double>& pd) {
        const LifetimeFigures::Figures f = LifetimeFigures::figures(t, pd);
        QString line = name;
        if (f.fit)
            line += QString::asprintf(" %.17g %.17g %.17g %d", f.fit->tau_h, f.fit->beta,
                                      f.fit->rms, int(f.fit->beta_at_limit));
        else
            line += QStringLiteral(" none");
        out << line;
    };
    for (qint64 passes : {qint64(1000), qint64(100000), qint64(1000000)})
        for (int seed = 1; seed <= 8; ++seed) {
            Synth synth(seed);
            const double step = 1000.0 / double(passes);
            QVector<double> t, pd;
            for (qint64 k = 0; k < passes; ++k) {
                t << k * step;
                pd << synth.pd(k * step);
            }
            add(QStringLiteral("bench-%1-%2").arg(passes).arg(seed), t, pd);
        }
    // Decays of the figures' tests: tau, beta, step, down to r = until; clean and noisy.
    struct Decay {
        double tau, beta, step, until, sigma;
    };
    const Decay decays[] = {
        {120, 0.6, 0.5, 0.5, 0},    {300, 1.0, 1.0, 0.8, 0},    {40, 1.7, 0.25, 0.9, 0},
        {5000, 0.4, 0.05, 0.97, 0}, {25, 2.0, 0.2, 0.6, 0},     {80, 0.9, 0.07, 0.9945, 0},
        {200, 0.7, 0.5, 0.5, 1e-3}, {60, 1.2, 0.15, 0.5, 5e-3}, {60, 4.0, 0.5, 0.0, 0},
        {2000, 0.55, 0.01, 0.0, 0}, {150, 0.7, 0.5, 0.0, 3e-3}};
    int index = 0;
    for (const Decay& d : decays) {
        std::mt19937 gen(7);
        std::normal_distribution<double> noise(0.0, d.sigma > 0 ? d.sigma : 1.0);
        QVector<double> t, pd;
        const int limit = d.until > 0 ? 1000000 : (d.step < 0.1 ? 100000 : 400);
        for (int j = 0; j < limit; ++j) {
            const double h = j * d.step;
            const double r = std::exp(-std::pow(h / d.tau, d.beta));
            if (d.until > 0 && r < d.until) break;
            t << h;
            pd << 2e-6 * (r + (j && d.sigma > 0 ? noise(gen) : 0.0));
        }
        add(QStringLiteral("decay-%1").arg(++index), t, pd);
    }
    return out;
}

int agreement(const QString& out_path, const QString& reference_path) {
    const QStringList lines = agreementCases();
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return 1;
    QTextStream(&out) << lines.join('\n') << '\n';
    if (reference_path.isEmpty()) return 0;
    QFile ref(reference_path);
    if (!ref.open(QIODevice::ReadOnly | QIODevice::Text)) return 1;
    const QStringList refs = QString::fromUtf8(ref.readAll()).split('\n', Qt::SkipEmptyParts);
    double worst = 0.0;
    bool same_shape = refs.size() == lines.size();
    for (int i = 0; same_shape && i < lines.size(); ++i) {
        const QStringList a = lines[i].split(' '), b = refs[i].split(' ');
        if (a.size() != b.size() || a.value(4) != b.value(4)) {
            same_shape = false;
            std::printf("differs: %s | %s\n", qPrintable(lines[i]), qPrintable(refs[i]));
            break;
        }
        for (int k = 1; k < std::min<int>(4, a.size()); ++k) {
            const double x = a[k].toDouble(), y = b[k].toDouble();
            // An RMS at rounding level (an exact decay) is compared absolutely.
            const double rel = std::abs(x - y) / std::max(std::abs(y), k == 3 ? 1e-3 : 1e-300);
            if (rel > 1e-9) std::printf("%s: %.17g against %.17g\n", qPrintable(a[0]), x, y);
            worst = std::max(worst, rel);
        }
    }
    std::printf("%d fits, largest relative difference %.3g -> %s\n", int(lines.size()), worst,
                same_shape && worst <= 1e-9 ? "same to 1e-9" : "NOT the same");
    return same_shape && worst <= 1e-9 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--agreement")
        return agreement(QString::fromLocal8Bit(argv[2]),
                         argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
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
