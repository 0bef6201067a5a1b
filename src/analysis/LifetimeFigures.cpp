#include "analysis/LifetimeFigures.h"

#include "analysis/DecaySolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace LifetimeFigures {

using namespace DecaySolver;

namespace {

// Projections beyond this many hours (over a hundred thousand years) are no answer.
constexpr double kLongestProjection = 1e9;

struct Candidate {
    double tau;
    double beta;
    double sse;
};

bool inDomain(const Eigen::VectorXd& x) {
    return x.allFinite() && std::isfinite(std::exp(x[0])) && std::exp(x[0]) > 0.0 &&
           (x.size() < 2 || x[1] > 0.0);
}

// One descent from (tau, beta); none when it ends outside the model's domain or, with
// `must_move`, never moved from its start (a last fit where the curve's slope vanishes, such as
// a tau far beyond the passes, stays put for ever and answers nothing). A long run is first
// descended on its coarse passes: the descent over all of them then starts at their optimum.
std::optional<Candidate> descend(const Passes& passes, double tau, double beta,
                                 std::optional<double> fixed_beta, bool must_move = false) {
    Eigen::VectorXd x(fixed_beta ? 1 : 2);
    x[0] = std::log(tau);
    if (!fixed_beta) x[1] = beta;
    const Eigen::VectorXd from = x;
    bool from_coarse = false;
    if (passes.coarse) {
        const Eigen::VectorXd near = minimise(*passes.coarse, x, fixed_beta);
        if (inDomain(near)) {
            x = near;
            from_coarse = true;
        }
    }
    double sse = 0.0;
    const auto same = [&](const Passes::Refined& r) {
        return r.fixed_beta == fixed_beta && r.from.size() == x.size() &&
               ((r.from - x).array().abs() <= 1e-6 * (1.0 + x.array().abs())).all();
    };
    const auto done = from_coarse ? std::find_if(passes.refined.begin(), passes.refined.end(), same)
                                  : passes.refined.end();
    if (done != passes.refined.end()) {
        x = done->to;
        sse = done->sse;
    } else {
        const Eigen::VectorXd near = x;
        x = from_coarse ? refine(passes, x, fixed_beta, &sse)
                        : minimise(passes, x, fixed_beta, &sse);
        if (from_coarse) passes.refined.push_back({fixed_beta, near, x, sse});
    }
    if (must_move && x == from) return std::nullopt;
    const double fitted_tau = std::exp(x[0]);
    const double fitted_beta = fixed_beta ? *fixed_beta : x[1];
    if (!std::isfinite(fitted_tau) || !std::isfinite(fitted_beta) || fitted_tau <= 0.0 ||
        fitted_beta <= 0.0)
        return std::nullopt;
    if (!std::isfinite(sse)) return std::nullopt;  // currents beyond any sensible scale
    return Candidate{fitted_tau, fitted_beta, sse};
}

bool better(const std::optional<Candidate>& c, const std::optional<Candidate>& than) {
    return c && (!than || c->sse < than->sse);
}

// Starting points: the straight line through ln(-ln r) against ln t, which is exact for a
// noise-free curve, and a plain exponential through the last pass. A long run's line is drawn
// through every k-th pass and the last, as many as its coarse descent works on: a start only
// has to lead there, and two logarithms of every pass cost more than the descent over them.
QVector<Candidate> startingPoints(const QVector<double>& all_t, const QVector<double>& all_r) {
    QVector<double> t = all_t, r = all_r;
    if (all_t.size() > Passes::kCoarsePasses) {
        const int n = int(all_t.size());
        const int stride = (n + Passes::kCoarsePasses - 1) / Passes::kCoarsePasses;
        t.clear();
        r.clear();
        for (int j = 0; j < n; j += stride) {
            t.append(all_t[j]);
            r.append(all_r[j]);
        }
        if ((n - 1) % stride != 0) {
            t.append(all_t.last());
            r.append(all_r.last());
        }
    }
    QVector<Candidate> starts;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int j = 0; j < t.size(); ++j) {
        if (t[j] <= 0.0 || !(r[j] > 1e-12) || !(r[j] < kMinDecayRatio)) continue;
        const double x = std::log(t[j]);
        const double y = std::log(-std::log(r[j]));
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    if (n >= 2 && n * sxx - sx * sx > 0.0) {
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double intercept = (sy - slope * sx) / n;
        if (slope > 0.0) {
            const double beta = std::clamp(slope, 0.05, kMaxBeta);
            const double tau = std::exp(-intercept / slope);
            if (std::isfinite(tau) && tau > 0.0) starts.append({tau, beta, 0.0});
        }
    }
    const double last_t = t.last() > 0.0 ? t.last() : 1.0;
    const double last_r = std::clamp(r.last(), 1e-6, kMinDecayRatio);
    starts.append({last_t / -std::log(last_r), 1.0, 0.0});
    return starts;
}

// The most a fit may miss the passes by, beyond their own noise, as a share of their decay.
constexpr double kMaxMissOfDecay = 0.1;

// The passes' own noise: the spread of the steps between neighbouring passes about their
// median (a robust standard deviation, over sqrt 2 for the difference of two readings). A
// smooth decay's slope moves the median, not the spread; a single step is one outlier.
double passNoise(const QVector<double>& r) {
    if (r.size() < 3) return 0.0;
    std::vector<double> d;
    d.reserve(size_t(r.size() - 1));
    for (int j = 1; j < r.size(); ++j) d.push_back(r[j] - r[j - 1]);
    const auto median = [](std::vector<double> v) {
        const size_t mid = v.size() / 2;
        std::nth_element(v.begin(), v.begin() + long(mid), v.end());
        return v[mid];
    };
    const double centre = median(d);
    for (double& x : d) x = std::abs(x - centre);
    return 1.4826 * median(d) / std::sqrt(2.0);
}

}  // namespace

int levelIndex(int level) {
    const auto it = std::find(kLevels.begin(), kLevels.end(), level);
    return it == kLevels.end() ? -1 : int(it - kLevels.begin());
}

double crossingTime(double t_prev, double r_prev, double t, double r, double level) {
    return t_prev + (r_prev - level) / (r_prev - r) * (t - t_prev);
}

std::optional<double> ratioOf(double pd, double pd0, double dark) {
    const double r = (pd - dark) / (pd0 - dark);
    if (!std::isfinite(r) || pd0 == dark) return std::nullopt;
    return r;
}

std::optional<DecayFit> descendFrom(const QVector<double>& hours, const QVector<double>& ratios,
                                    const DecayFit& start, bool fixed_beta) {
    const Passes passes(hours, ratios);
    const std::optional<Candidate> c =
        descend(passes, start.tau_h, start.beta,
                fixed_beta ? std::optional<double>(start.beta) : std::nullopt, true);
    if (!c) return std::nullopt;
    DecayFit fit;
    fit.tau_h = c->tau;
    fit.beta = c->beta;
    fit.rms = std::sqrt(c->sse / std::max<int>(1, int(hours.size())));
    return fit;
}

std::optional<DecayFit> fitDecay(const QVector<double>& hours, const QVector<double>& ratios,
                                 const DecayFit* warm) {
    const int n = int(std::min(hours.size(), ratios.size()));
    if (n < kMinFitPasses) return std::nullopt;
    const QVector<double> t = hours.mid(0, n);
    const QVector<double> r = ratios.mid(0, n);
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(t[j]) || !std::isfinite(r[j])) return std::nullopt;
    if (*std::min_element(r.begin(), r.end()) >= kMinDecayRatio) return std::nullopt;

    // A fresh fit from the data's own guesses decides; the last fit's optimum may only improve
    // on it. A warm start alone can sit for ever on an answer the data no longer supports.
    const QVector<Candidate> starts = startingPoints(t, r);
    const Passes passes(t, r);
    std::optional<Candidate> best;
    for (const Candidate& s : starts) {
        const std::optional<Candidate> c = descend(passes, s.tau, s.beta, std::nullopt);
        if (better(c, best)) best = c;
    }
    if (!best) return std::nullopt;
    if (warm && warm->tau_h > 0.0 && warm->beta > 0.0) {
        const std::optional<Candidate> c =
            descend(passes, warm->tau_h, std::min(warm->beta, kMaxBeta), std::nullopt, true);
        if (better(c, best)) best = c;
    }
    bool at_limit = false;
    if (best->beta > kMaxBeta) {
        // The best curve bends down faster than a Gaussian: the best of the allowed family
        // has beta on its bound.
        best = descend(passes, best->tau, kMaxBeta, kMaxBeta);
        if (!best) return std::nullopt;
        at_limit = true;
    }
    const double last = *std::max_element(t.begin(), t.end());
    if (best->beta < kMinBeta || !(best->tau <= kMaxTauOverRun * std::max(last, 1e-9)))
        return std::nullopt;

    DecayFit fit;
    fit.tau_h = best->tau;
    fit.beta = best->beta;
    fit.rms = std::sqrt(best->sse / n);
    fit.beta_at_limit = at_limit;
    for (int k = 0; k < kLevelCount; ++k) {
        const double h =
            fit.tau_h * std::pow(-std::log(kLevels[size_t(k)] / 100.0), 1.0 / fit.beta);
        if (!std::isfinite(h) || h > kLongestProjection) continue;
        fit.projected[size_t(k)] = h;
        fit.extrapolated[size_t(k)] = h > kExtrapolationFactor * last;
    }
    return fit;
}

double decayAt(const DecayFit& fit, double hours) {
    return hours <= 0.0 ? 1.0 : std::exp(-std::pow(hours / fit.tau_h, fit.beta));
}

Figures figures(const QVector<double>& hours, const QVector<double>& pd, double dark) {
    Tracker tracker(std::numeric_limits<int>::max(), dark);
    const int n = int(std::min(hours.size(), pd.size()));
    for (int j = 0; j < n; ++j) tracker.add(hours[j], pd[j]);
    tracker.refit();
    return tracker.figures();
}

// ---- Tracker ----

Tracker::Tracker(int fit_points, double dark)
    : fit_points_(std::max(fit_points, kMinFitPasses)), dark_(dark) {}

void Tracker::clear() {
    *this = Tracker(fit_points_, dark_);
}

void Tracker::add(double hours, double pd) {
    figures_.passes++;
    if (!std::isfinite(hours) || !std::isfinite(pd)) {
        ++figures_.skipped;  // a reading the unit could not express is no measurement
        return;
    }
    const bool first = !figures_.pd0;
    if (first) figures_.pd0 = pd;
    figures_.hours = hours;
    const std::optional<double> ratio = ratioOf(pd, *figures_.pd0, dark_);
    if (!ratio) {
        // No reference (P0 at the dark current): no figures at all. A ratio beyond any number
        // against a good reference is one pass left out.
        if (!first && ratioOf(*figures_.pd0, *figures_.pd0, dark_)) ++figures_.skipped;
        return;
    }
    const double r = *ratio;
    const qint64 j = kept_++;
    figures_.ratio = r;
    if (j > 0) {
        for (int k = 0; k < kLevelCount; ++k) {
            const double level = kLevels[size_t(k)] / 100.0;
            if (!figures_.measured[size_t(k)] && r <= level) {
                figures_.measured[size_t(k)] = crossingTime(last_t_, last_r_, hours, r, level);
                gap_[size_t(k)] = last_r_ - r;
            }
        }
    }
    last_t_ = hours;
    last_r_ = r;
    min_r_ = std::min(min_r_, r);
    fitted_ = false;

    if (j % stride_ == 0) {
        sub_t_.append(hours);
        sub_r_.append(r);
        if (sub_t_.size() > fit_points_) {
            // Keep every other kept pass: the subsample stays evenly spread over the run.
            int kept = 0;
            for (int i = 0; i < sub_t_.size(); i += 2, ++kept) {
                sub_t_[kept] = sub_t_[i];
                sub_r_[kept] = sub_r_[i];
            }
            sub_t_.resize(kept);
            sub_r_.resize(kept);
            stride_ *= 2;
        }
    }
}

void Tracker::refit() {
    if (fitted_) return;
    fitted_ = true;
    if (!figures_.ratio || kept_ < kMinFitPasses || min_r_ >= kMinDecayRatio) {
        figures_.fit.reset();
        return;
    }
    QVector<double> t, r;
    fitPasses(&t, &r);
    std::optional<DecayFit> fit = fitDecay(t, r, figures_.fit ? &*figures_.fit : nullptr);
    if (fit) dropContradicted(&*fit);
    figures_.fit = fit;
}

void Tracker::fitPasses(QVector<double>* hours, QVector<double>* ratios) const {
    *hours = sub_t_;
    *ratios = sub_r_;
    if (!hours->isEmpty() && (hours->last() != last_t_ || ratios->last() != last_r_)) {
        hours->append(last_t_);
        ratios->append(last_r_);
    }
}

void Tracker::dropContradicted(DecayFit* fit) const {
    // A curve that misses the passes by more than their own noise allows, by more than a tenth
    // of the decay they show, does not describe them (a step down and flat is the case: every
    // crossing within one interval, which no curve of the family does): its projections would
    // be the model's, not the pixel's. The fit's RMS alone cannot tell, as such a curve
    // inflates its own RMS until every crossing lies "within" it.
    QVector<double> t, r;
    fitPasses(&t, &r);
    const double sigma = passNoise(r);
    const double excess = std::sqrt(std::max(0.0, fit->rms * fit->rms - sigma * sigma));
    const bool undescribed = excess > kMaxMissOfDecay * (1.0 - min_r_);
    // A level already crossed: the fitted curve must pass the crossing within its RMS (and a
    // quarter of the step between the passes around it, what a straight line between them can
    // be off by). A level not yet crossed: a projection before the last pass must not have the
    // curve below the level there by more than its noise allows.
    const double noise = fit->rms + 1e-9;
    for (int k = 0; k < kLevelCount; ++k) {
        std::optional<double>& p = fit->projected[size_t(k)];
        if (!p) continue;
        const double level = kLevels[size_t(k)] / 100.0;
        const std::optional<double>& m = figures_.measured[size_t(k)];
        const bool contradicted =
            undescribed || (m ? std::abs(decayAt(*fit, *m) - level) > noise + 0.25 * gap_[size_t(k)]
                              : *p < last_t_ && decayAt(*fit, last_t_) < level - 3.0 * noise);
        if (contradicted) {
            p.reset();
            fit->extrapolated[size_t(k)] = false;
        }
    }
}

}  // namespace LifetimeFigures
