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
// domain.
std::optional<Candidate> descend(const QVector<double>& t, const QVector<double>& r, double tau,
                                 double beta, std::optional<double> fixed_beta) {
    DecayFunctor functor(t, r, fixed_beta);
    Eigen::VectorXd x(fixed_beta ? 1 : 2);
    x[0] = std::log(tau);
    if (!fixed_beta) x[1] = beta;
    Eigen::LevenbergMarquardt<DecayFunctor> lm(functor);
    lm.setXtol(1e-10);
    lm.setFtol(1e-12);
    lm.setGtol(0.0);
    lm.setMaxfev(200);
    lm.minimize(x);
    const double fitted_tau = std::exp(x[0]);
    const double fitted_beta = fixed_beta ? *fixed_beta : x[1];
    if (!std::isfinite(fitted_tau) || !std::isfinite(fitted_beta) || fitted_tau <= 0.0 ||
        fitted_beta <= 0.0)
        return std::nullopt;
    const double sse = sumOfSquares(t, r, fitted_tau, fitted_beta);
    if (!std::isfinite(sse)) return std::nullopt;  // currents beyond any sensible scale
    return Candidate{fitted_tau, fitted_beta, sse};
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

std::optional<DecayFit> fitDecay(const QVector<double>& hours, const QVector<double>& ratios,
                                 const DecayFit* start) {
    const int n = int(std::min(hours.size(), ratios.size()));
    if (n < kMinFitPasses) return std::nullopt;
    const QVector<double> t = hours.mid(0, n);
    const QVector<double> r = ratios.mid(0, n);
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(t[j]) || !std::isfinite(r[j])) return std::nullopt;
    if (*std::min_element(r.begin(), r.end()) >= kMinDecayRatio) return std::nullopt;

    QVector<Candidate> starts;
    if (start && start->tau_h > 0.0 && start->beta > 0.0)
        starts.append({start->tau_h, std::min(start->beta, kMaxBeta), 0.0});
    else
        starts = startingPoints(t, r);

    std::optional<Candidate> best;
    for (const Candidate& s : starts) {
        const std::optional<Candidate> c = descend(t, r, s.tau, s.beta, std::nullopt);
        if (c && (!best || c->sse < best->sse)) best = c;
    }
    bool at_limit = false;
    if (!best || best->beta > kMaxBeta) {
        // No interior optimum with beta <= 2 (a curve bending down faster than a Gaussian):
        // the best curve of the allowed family has beta on its bound.
        const double tau = best ? best->tau : starts.last().tau;
        const std::optional<Candidate> bounded = descend(t, r, tau, kMaxBeta, kMaxBeta);
        if (!bounded) return std::nullopt;
        best = bounded;
        at_limit = true;
    }

    DecayFit fit;
    fit.tau_h = best->tau;
    fit.beta = best->beta;
    fit.rms = std::sqrt(best->sse / n);
    fit.beta_at_limit = at_limit;
    for (int k = 0; k < kLevelCount; ++k) {
        const double h =
            fit.tau_h * std::pow(-std::log(kLevels[size_t(k)] / 100.0), 1.0 / fit.beta);
        if (std::isfinite(h) && h <= kLongestProjection) fit.projected[size_t(k)] = h;
    }
    return fit;
}

double decayAt(const DecayFit& fit, double hours) {
    return hours <= 0.0 ? 1.0 : std::exp(-std::pow(hours / fit.tau_h, fit.beta));
}

Figures figures(const QVector<double>& hours, const QVector<double>& pd) {
    Tracker tracker(std::numeric_limits<int>::max());
    const int n = int(std::min(hours.size(), pd.size()));
    for (int j = 0; j < n; ++j) tracker.add(hours[j], pd[j]);
    tracker.refit();
    return tracker.figures();
}

// ---- Tracker ----

Tracker::Tracker(int fit_points) : fit_points_(std::max(fit_points, kMinFitPasses)) {}

void Tracker::clear() {
    *this = Tracker(fit_points_);
}

void Tracker::add(double hours, double pd) {
    const qint64 j = figures_.passes++;
    figures_.hours = hours;
    if (j == 0) figures_.pd0 = pd;
    const double pd0 = *figures_.pd0;
    if (!(pd0 > 0.0)) return;  // no reference, no figures

    const double r = pd / pd0;
    figures_.ratio = r;
    if (j > 0) {
        for (int k = 0; k < kLevelCount; ++k) {
            const double level = kLevels[size_t(k)] / 100.0;
            if (!figures_.measured[size_t(k)] && r <= level)
                figures_.measured[size_t(k)] = crossingTime(last_t_, last_r_, hours, r, level);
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
    if (!figures_.ratio || figures_.passes < kMinFitPasses || min_r_ >= kMinDecayRatio) {
        figures_.fit.reset();
        return;
    }
    QVector<double> t = sub_t_;
    QVector<double> r = sub_r_;
    if (t.last() != last_t_ || r.last() != last_r_) {
        t.append(last_t_);
        r.append(last_r_);
    }
    // From the last fit when there is one: the curve changes little from pass to pass, so a
    // few iterations settle it. Should that descent fail, the full set of starts is tried.
    std::optional<DecayFit> fit;
    if (figures_.fit) fit = fitDecay(t, r, &*figures_.fit);
    if (!fit) fit = fitDecay(t, r);
    figures_.fit = fit;
}

}  // namespace LifetimeFigures
