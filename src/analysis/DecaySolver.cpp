#include "analysis/DecaySolver.h"

#include "analysis/LifetimeFigures.h"

#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>

namespace LifetimeFigures {

namespace {
thread_local qint64 evaluated_passes = 0;
}  // namespace

qint64 evaluatedPasses() {
    return evaluated_passes;
}

namespace DecaySolver {

namespace {

// exp(-s) underflows to 0 long before s reaches this; beyond it the derivatives are 0 too.
constexpr double kLargeExponent = 700.0;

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

// A step this small ends the descent over every pass: the sum of squares changes by rounding
// only, and the answer is within a few 1e-11 of the optimum.
constexpr double kLastStep = 1e-10;

}  // namespace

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

Passes::Passes(const QVector<double>& t, const QVector<double>& r, int stride) {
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

// One Levenberg-Marquardt descent from x over `passes`; `sse` gets the sum of squares at the end.
// The stopping tests (x within 1e-10 relative, the sum of squares within 1e-12) stop a descent
// near the optimum, not at it, by up to a few 1e-9 on long noisy runs; refine() takes a descent
// that starts at the coarse passes' optimum the rest of the way.
Eigen::VectorXd minimise(const Passes& passes, Eigen::VectorXd x, std::optional<double> fixed_beta,
                         double* sse) {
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

}  // namespace DecaySolver

}  // namespace LifetimeFigures
