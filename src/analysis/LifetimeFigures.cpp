#include "analysis/LifetimeFigures.h"

#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LifetimeFigures {

namespace {

// exp(-s) underflows to 0 long before s reaches this; beyond it the derivatives are 0 too.
constexpr double kLargeExponent = 700.0;
// Projections beyond this many hours (over a hundred thousand years) are no answer.
constexpr double kLongestProjection = 1e9;

// r(t) = exp(-(t / tau)^beta) with tau = exp(x[0]), so tau stays positive whatever step the
// solver takes, and beta = x[1], or held at `fixed_beta` when that is set (one unknown).
struct DecayFunctor : Eigen::DenseFunctor<double> {
    DecayFunctor(const QVector<double>& t, const QVector<double>& r, std::optional<double> beta)
        : DenseFunctor<double>(beta ? 1 : 2, int(t.size())), t_(t), r_(r), fixed_beta_(beta) {}

    int operator()(const InputType& x, ValueType& fvec) const {
        for (int j = 0; j < values(); ++j) {
            double s, f;
            model(x, j, s, f);
            fvec[j] = f - r_[j];
        }
        return 0;
    }

    int df(const InputType& x, JacobianType& fjac) const {
        const double beta = this->beta(x);
        for (int j = 0; j < values(); ++j) {
            double s, f;
            const double log_ratio = model(x, j, s, f);
            const double fs = (s > kLargeExponent || s == 0.0) ? 0.0 : f * s;
            fjac(j, 0) = fs * beta;  // d r / d ln tau
            if (!fixed_beta_) fjac(j, 1) = -fs * log_ratio;
        }
        return 0;
    }

    double beta(const InputType& x) const { return fixed_beta_ ? *fixed_beta_ : x[1]; }

    // s = (t / tau)^beta and f = exp(-s) for pass j; returns ln(t / tau) (0 at t = 0, where
    // the curve is 1 whatever tau and beta are).
    double model(const InputType& x, int j, double& s, double& f) const {
        const double t = t_[j];
        if (t <= 0.0) {
            s = 0.0;
            f = 1.0;
            return 0.0;
        }
        const double log_ratio = std::log(t) - x[0];
        const double e = beta(x) * log_ratio;
        s = e > std::log(kLargeExponent) ? kLargeExponent + 1.0 : std::exp(e);
        f = s > kLargeExponent ? 0.0 : std::exp(-s);
        return log_ratio;
    }

    const QVector<double>& t_;
    const QVector<double>& r_;
    std::optional<double> fixed_beta_;
};

double sumOfSquares(const QVector<double>& t, const QVector<double>& r, double tau, double beta) {
    double sum = 0.0;
    for (int j = 0; j < t.size(); ++j) {
        const double f = t[j] <= 0.0 ? 1.0 : std::exp(-std::pow(t[j] / tau, beta));
        sum += (f - r[j]) * (f - r[j]);
    }
    return sum;
}

struct Candidate {
    double tau;
    double beta;
    double sse;
};

// One Levenberg-Marquardt descent from (tau, beta); none when it ends outside the model's
// domain or, with `must_move`, never moved from its start (a last fit where the curve's slope
// vanishes, such as a tau far beyond the passes, stays put for ever and answers nothing).
std::optional<Candidate> descend(const QVector<double>& t, const QVector<double>& r, double tau,
                                 double beta, std::optional<double> fixed_beta,
                                 bool must_move = false) {
    DecayFunctor functor(t, r, fixed_beta);
    Eigen::VectorXd x(fixed_beta ? 1 : 2);
    x[0] = std::log(tau);
    if (!fixed_beta) x[1] = beta;
    const Eigen::VectorXd from = x;
    Eigen::LevenbergMarquardt<DecayFunctor> lm(functor);
    lm.setXtol(1e-10);
    lm.setFtol(1e-12);
    lm.setGtol(0.0);
    lm.setMaxfev(200);
    lm.minimize(x);
    if (must_move && x == from) return std::nullopt;
    const double fitted_tau = std::exp(x[0]);
    const double fitted_beta = fixed_beta ? *fixed_beta : x[1];
    if (!std::isfinite(fitted_tau) || !std::isfinite(fitted_beta) || fitted_tau <= 0.0 ||
        fitted_beta <= 0.0)
        return std::nullopt;
    const double sse = sumOfSquares(t, r, fitted_tau, fitted_beta);
    if (!std::isfinite(sse)) return std::nullopt;  // currents beyond any sensible scale
    return Candidate{fitted_tau, fitted_beta, sse};
}

bool better(const std::optional<Candidate>& c, const std::optional<Candidate>& than) {
    return c && (!than || c->sse < than->sse);
}

// Starting points: the straight line through ln(-ln r) against ln t, which is exact for a
// noise-free curve, and a plain exponential through the last pass.
QVector<Candidate> startingPoints(const QVector<double>& t, const QVector<double>& r) {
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
    const std::optional<Candidate> c =
        descend(hours, ratios, start.tau_h, start.beta,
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
    std::optional<Candidate> best;
    for (const Candidate& s : starts) {
        const std::optional<Candidate> c = descend(t, r, s.tau, s.beta, std::nullopt);
        if (better(c, best)) best = c;
    }
    if (!best) return std::nullopt;
    if (warm && warm->tau_h > 0.0 && warm->beta > 0.0) {
        const std::optional<Candidate> c =
            descend(t, r, warm->tau_h, std::min(warm->beta, kMaxBeta), std::nullopt, true);
        if (better(c, best)) best = c;
    }
    bool at_limit = false;
    if (best->beta > kMaxBeta) {
        // The best curve bends down faster than a Gaussian: the best of the allowed family
        // has beta on its bound.
        best = descend(t, r, best->tau, kMaxBeta, kMaxBeta);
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
            m ? std::abs(decayAt(*fit, *m) - level) > noise + 0.25 * gap_[size_t(k)]
              : *p < last_t_ && decayAt(*fit, last_t_) < level - 3.0 * noise;
        if (contradicted) {
            p.reset();
            fit->extrapolated[size_t(k)] = false;
        }
    }
}

}  // namespace LifetimeFigures
