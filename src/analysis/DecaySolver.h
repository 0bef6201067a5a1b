#pragma once

// The numerics of the lifetime decay fit, r(t) = exp(-(t / tau)^beta) with x = (ln tau, beta)
// or x = (ln tau) with beta held: the passes as the solver evaluates them, Eigen's
// Levenberg-Marquardt for short runs and coarse passes, and damped Newton steps over every pass
// of a long run. Used by LifetimeFigures only, which chooses the starts and judges the answers.

#include <Eigen/Core>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

namespace LifetimeFigures::DecaySolver {

// The passes as the solver evaluates them: ln t and the ratio of every pass after the start
// (t > 0), in Eigen arrays so that each evaluation is one vectorised pass over them; passes at
// t <= 0 lie on the curve's fixed point r = 1 whatever tau and beta are, so they add a constant
// residual and nothing to the Jacobian. `coarse` is every stride-th of the same passes and the
// last one, for runs long enough that a descent on it first pays.
struct Passes {
    Passes(const QVector<double>& t, const QVector<double>& r, int stride = 1);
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

// One Levenberg-Marquardt descent from x over `passes`; `sse` gets the sum of squares at the end.
// The stopping tests (x within 1e-10 relative, the sum of squares within 1e-12) stop a descent
// near the optimum, not at it, by up to a few 1e-9 on long noisy runs; refine() takes a descent
// that starts at the coarse passes' optimum the rest of the way.
Eigen::VectorXd minimise(const Passes& passes, Eigen::VectorXd x, std::optional<double> fixed_beta,
                         double* sse = nullptr);

// Damped Newton steps from x over every pass, until a step moves ln tau and beta by at most
// 1e-10 (relative for beta) or the sum of squares stops falling; `sse` gets the sum of squares
// at the last point evaluated. Each step is one pass over the passes; from the coarse optimum it
// takes two or three.
Eigen::VectorXd refine(const Passes& passes, Eigen::VectorXd x, std::optional<double> fixed_beta,
                       double* sse);

}  // namespace LifetimeFigures::DecaySolver
