#include "analysis/LifetimeFigures.h"

#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace LifetimeFigures {

namespace {

// exp(-s) underflows to 0 long before s reaches this; beyond it the derivatives are 0 too.
constexpr double kLargeExponent = 700.0;
// Projections beyond this many hours (over a hundred thousand years) are no answer.
constexpr double kLongestProjection = 1e9;

thread_local qint64 evaluated_passes = 0;

// The passes as the solver evaluates them: ln t and the ratio of every pass after the start
// (t > 0), in Eigen arrays so that each evaluation is one vectorised pass over them; passes at
// t <= 0 lie on the curve's fixed point r = 1 whatever tau and beta are, so they add a constant
// residual and nothing to the Jacobian. `coarse` is every stride-th of the same passes and the
// last one, for runs long enough that a descent on it first pays.
struct Passes {
    Passes(const QVector<double>& t, const QVector<double>& r, int stride = 1) {
        const int n = int(t.size());
        int later = 0;
        for (int j = 0; j < n; j += stride) later += t[j] > 0.0;
        if (stride > 1 && (n - 1) % stride != 0) later += t[n - 1] > 0.0;
        log_t.resize(later);
        ratio.resize(later);
        // Every pass of a long run: one vectorised pass instead of a call per pass. Its last
        // place may differ from std::log's, which the descent over every pass, taken to the
        // optimum, does not feel; short runs keep the library's logarithm and their answers.
        const bool vectorised_log = stride == 1 && n > kCoarsePasses;
        Eigen::Index k = 0;
        const auto take = [&](int j) {
            if (t[j] > 0.0) {
                log_t[k] = vectorised_log ? t[j] : std::log(t[j]);
                ratio[k++] = r[j];
            } else {
                start_residuals.push_back(1.0 - r[j]);
            }
        };
        for (int j = 0; j < n; j += stride) take(j);
        if (stride > 1 && (n - 1) % stride != 0) take(n - 1);
        if (vectorised_log) log_t = log_t.log();
        if (stride == 1 && n > kCoarsePasses)
            coarse = std::make_shared<Passes>(t, r, (n + kCoarsePasses - 1) / kCoarsePasses);
    }
    int size() const { return int(log_t.size()) + int(start_residuals.size()); }

    // Above this many passes a descent runs on about this many first: from its optimum the
    // descent over all of them needs a few steps instead of dozens.
    static constexpr int kCoarsePasses = 4096;

    Eigen::ArrayXd log_t;
    Eigen::ArrayXd ratio;
    std::vector<double> start_residuals;
    std::shared_ptr<const Passes> coarse;
    // Descents over every pass already made, by the coarse optimum they started from: the
    // data's guesses usually lead to the same coarse optimum, and from there to the same end.
    struct Refined {
        std::optional<double> fixed_beta;
        Eigen::VectorXd from, to;
        double sse;
    };
    mutable std::vector<Refined> refined;
};

// r(t) = exp(-(t / tau)^beta) with tau = exp(x[0]), so tau stays positive whatever step the
// solver takes, and beta = x[1], or held at `fixed_beta` when that is set (one unknown). The
// last point evaluated is kept: the solver asks for the Jacobian where it has just asked for the
// residuals, and the exponentials are the whole cost of either.
struct DecayFunctor : Eigen::DenseFunctor<double> {
    DecayFunctor(const Passes& passes, std::optional<double> beta)
        : DenseFunctor<double>(beta ? 1 : 2, passes.size()), p_(passes), fixed_beta_(beta) {}

    int operator()(const InputType& x, ValueType& fvec) const {
        evaluate(x);
        const Eigen::Index m = p_.log_t.size();
        fvec.head(m).array() = f_ - p_.ratio;
        for (size_t j = 0; j < p_.start_residuals.size(); ++j)
            fvec[m + Eigen::Index(j)] = p_.start_residuals[j];
        return 0;
    }

    int df(const InputType& x, JacobianType& fjac) const {
        evaluate(x);
        const Eigen::Index m = p_.log_t.size();
        // d r / d ln tau = f s beta and d r / d beta = -f s ln(t / tau); f s is 0 where s is
        // beyond kLargeExponent (f is 0 there).
        fjac.col(0).head(m).array() = fs_ * beta(x);
        if (!fixed_beta_) fjac.col(1).head(m).array() = -fs_ * log_ratio_;
        fjac.bottomRows(fjac.rows() - m).setZero();
        return 0;
    }

    double beta(const InputType& x) const { return fixed_beta_ ? *fixed_beta_ : x[1]; }

    // f = exp(-s), s = (t / tau)^beta = exp(beta ln(t / tau)), s held at kLargeExponent + 1
    // (f about 1e-305: nothing next to any ratio) so that exp(-s) never underflows. Computed in
    // place (then f s in fs_), each line one vectorised pass (no select: Eigen evaluates
    // that one element at a time).
    void evaluate(const InputType& x) const {
        if (at_.size() == x.size() && at_ == x) return;
        at_ = x;
        evaluated_passes += p_.log_t.size();
        log_ratio_ = p_.log_t - x[0];
        fs_ = (beta(x) * log_ratio_).min(std::log(kLargeExponent + 1.0)).exp();
        f_ = (-fs_).exp();
        fs_ *= f_;
    }

    double sumOfSquares(const InputType& x) const {
        evaluate(x);
        double sum = (f_ - p_.ratio).matrix().squaredNorm();
        for (double d : p_.start_residuals) sum += d * d;
        return sum;
    }

    const Passes& p_;
    std::optional<double> fixed_beta_;
    mutable Eigen::VectorXd at_;
    mutable Eigen::ArrayXd log_ratio_, f_, fs_;
};

// The sums one Newton step over every pass needs, for r(t) as DecayFunctor models it: the sum
// of squares, the gradient g = J'd of half of it (d = f - ratio) and its Hessian
// J'J + sum d_j H_j (h[0] for ln tau twice, h[1] mixed, h[2] for beta twice; H_j the second
// derivatives of f_j), and the diagonal of J'J to damp it with, in one pass over the passes
// without storing residuals or a Jacobian. The second-derivative terms keep the convergence
// quadratic where the residuals are large (a plateau, a decay steeper than the model), where
// Gauss-Newton crawls.
struct NormalSums {
    double sse = 0.0;
    double g[2] = {0.0, 0.0};
    double h[3] = {0.0, 0.0, 0.0};
    double jtj[2] = {0.0, 0.0};
};

NormalSums normalSums(const Passes& p, double log_tau, double beta) {
    // Blocks small enough to stay in the first-level cache between the lines.
    constexpr Eigen::Index kBlock = 1024;
    using Block = Eigen::Array<double, Eigen::Dynamic, 1, 0, kBlock, 1>;
    NormalSums sums;
    const Eigen::Index m = p.log_t.size();
    evaluated_passes += m;
    Block u, s, q, d, w;
    const double cap = std::log(kLargeExponent + 1.0);
    // With u = ln t - ln tau, s = exp(beta u), f = exp(-s) and q = f s:
    // df/dln tau = beta q, df/dbeta = -u q, and the second derivatives
    // -beta^2 q (1 - s), q (1 + beta u (1 - s)) and -u^2 q (1 - s).
    double sq = 0, suq = 0, su2q = 0, sdq = 0, sduq = 0, sdq1 = 0, sduq1 = 0, sdu2q1 = 0;
    for (Eigen::Index from = 0; from < m; from += kBlock) {
        const Eigen::Index len = std::min(kBlock, m - from);
        u = p.log_t.segment(from, len) - log_tau;
        s = (beta * u).min(cap).exp();
        q = (-s).exp();
        d = q - p.ratio.segment(from, len);
        q *= s;
        sums.sse += d.square().sum();
        w = q.square();
        sq += w.sum();
        suq += (w * u).sum();
        su2q += (w * u.square()).sum();
        w = d * q;
        sdq += w.sum();
        sduq += (w * u).sum();
        w *= 1.0 - s;
        sdq1 += w.sum();
        sduq1 += (w * u).sum();
        sdu2q1 += (w * u.square()).sum();
    }
    sums.g[0] = beta * sdq;
    sums.g[1] = -sduq;
    sums.jtj[0] = beta * beta * sq;
    sums.jtj[1] = su2q;
    sums.h[0] = sums.jtj[0] - beta * beta * sdq1;
    sums.h[1] = -beta * suq + sdq + beta * sduq1;
    sums.h[2] = su2q - sdu2q1;
    for (double r : p.start_residuals) sums.sse += r * r;
    return sums;
}

// Damped Newton steps from x (ln tau, and beta unless it is held) over every pass, until a
// step moves ln tau and beta by at most kLastStep (relative for beta) or the sum of squares
// stops falling. `sse` gets the sum of squares at the last point evaluated (the last step,
// below kLastStep, changes it by rounding only). Each step is one pass over the passes; from
// the coarse optimum it takes two or three.
constexpr double kLastStep = 1e-10;
Eigen::VectorXd refine(const Passes& passes, Eigen::VectorXd x, std::optional<double> fixed_beta,
                       double* sse) {
    const bool both = !fixed_beta;
    const auto sumsAt = [&](const Eigen::VectorXd& at) {
        return normalSums(passes, at[0], both ? at[1] : *fixed_beta);
    };
    NormalSums now = sumsAt(x);
    double lambda = 1e-6;
    const auto damper = [&] {
        lambda = std::max(lambda * 10.0, 1e-6);
        return lambda <= 1e12;
    };
    for (int step = 0; step < 200 && std::isfinite(now.sse); ++step) {
        // Damped by the diagonal of J'J, which stays positive where the Hessian may not be.
        Eigen::VectorXd dx(x.size());
        const double a = now.h[0] + lambda * now.jtj[0];
        if (both) {
            const double c = now.h[2] + lambda * now.jtj[1];
            const double det = a * c - now.h[1] * now.h[1];
            if (!(a > 0.0 && det > 0.0)) {  // not yet a minimum's shape: damp more
                if (!damper()) break;
                continue;
            }
            dx[0] = -(c * now.g[0] - now.h[1] * now.g[1]) / det;
            dx[1] = -(a * now.g[1] - now.h[1] * now.g[0]) / det;
        } else {
            if (!(a > 0.0)) {
                if (!damper()) break;
                continue;
            }
            dx[0] = -now.g[0] / a;
        }
        if (!dx.allFinite()) break;
        const Eigen::VectorXd next = x + dx;
        // Near the optimum each step shrinks the error by orders of magnitude (the sums of
        // squares then differ by rounding only, so comparing them would reject the steps): an
        // undamped step this small is taken as it is and ends the descent.
        if (lambda <= 1e-3 && std::abs(dx[0]) <= kLastStep &&
            (!both || std::abs(dx[1]) <= kLastStep * std::abs(x[1]))) {
            x = next;
            break;
        }
        if (both && !(next[1] > 0.0)) {  // beta must stay positive: a shorter step
            if (!damper()) break;
            continue;
        }
        const NormalSums there = sumsAt(next);
        // A rise by rounding only is no reason to refuse the step.
        if (!(there.sse <= now.sse * (1.0 + 1e-14))) {
            if (!damper()) break;
            continue;
        }
        const bool small = now.sse - there.sse <= 1e-15 * now.sse;
        x = next;
        now = there;
        lambda *= 0.01;
        if (small) break;
    }
    if (sse) *sse = now.sse;
    return x;
}

struct Candidate {
    double tau;
    double beta;
    double sse;
};

// One Levenberg-Marquardt descent from x over `passes`; `sse` gets the sum of squares at the end.
// The stopping tests (x within 1e-10 relative, the sum of squares within 1e-12) stop a descent
// near the optimum, not at it, by up to a few 1e-9 on long noisy runs; refine() takes a descent
// that starts at the coarse passes' optimum the rest of the way.
Eigen::VectorXd minimise(const Passes& passes, Eigen::VectorXd x, std::optional<double> fixed_beta,
                         double* sse = nullptr) {
    DecayFunctor functor(passes, fixed_beta);
    Eigen::LevenbergMarquardt<DecayFunctor> lm(functor);
    lm.setXtol(1e-10);
    lm.setFtol(1e-12);
    lm.setGtol(0.0);
    lm.setMaxfev(200);
    lm.minimize(x);
    if (sse) *sse = functor.sumOfSquares(x);
    return x;
}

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

}  // namespace

qint64 evaluatedPasses() {
    return evaluated_passes;
}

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
