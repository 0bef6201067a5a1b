#pragma once

#include <QVector>

#include <array>
#include <optional>

// The figures a lifetime run exists for: how far each pixel's light has fallen
// (r = (P - I_dark) / (P0 - I_dark), the first pass being the reference, so a photodiode wired
// the other way round gives the same figures and its dark current does not delay them), when it
// fell to 95, 90, 80, 70 and 50 % (LT95 … LT50, measured between passes), and when it will,
// projected by a stretched-exponential fit r(t) = exp(-(t / tau)^beta). Times are elapsed hours.
namespace LifetimeFigures {

constexpr int kLevelCount = 5;
constexpr std::array<int, kLevelCount> kLevels{95, 90, 80, 70, 50};
// The index of a level (95 -> 0 … 50 -> 4); -1 for any other number.
int levelIndex(int level);

// A fit needs this many passes, and a decay that took r below kMinDecayRatio at least once:
// a curve that never lost 0.5 % says nothing about tau and beta.
constexpr int kMinFitPasses = 5;
constexpr double kMinDecayRatio = 0.995;
constexpr double kMaxBeta = 2.0;
// A curve that only fits with beta below this, or with tau this many times beyond the last
// pass, is a step or a plateau the model cannot describe: no fit rather than a meaningless one.
constexpr double kMinBeta = 0.1;
constexpr double kMaxTauOverRun = 1e6;
// A projection more than this many times the last pass's hours is an extrapolation.
constexpr double kExtrapolationFactor = 10.0;

struct DecayFit {
    double tau_h = 0.0;
    double beta = 0.0;
    double rms = 0.0;  // root mean square of r_j - r(t_j) over the fitted passes
    // The best unconstrained beta lay above kMaxBeta: tau is fitted with beta held there.
    bool beta_at_limit = false;
    // Hours at which the fitted curve reaches each level; none where that is not a number a
    // run could reach (overflow) or where the measured passes already contradict it.
    std::array<std::optional<double>, kLevelCount> projected;
    // Projections more than kExtrapolationFactor times beyond the last fitted pass.
    std::array<bool, kLevelCount> extrapolated{};
};

struct Figures {
    int passes = 0;
    std::optional<double> hours;  // elapsed time of the last pass
    std::optional<double> pd0;    // photodiode current of the reference pass
    std::optional<double> ratio;  // r of the last pass; none without a reference
    int skipped = 0;              // passes left out: a reading or a ratio not finite
    std::array<std::optional<double>, kLevelCount> measured;
    std::optional<DecayFit> fit;
};

// The time at which r crossed `level` (a fraction) between two passes, by linear interpolation;
// the caller knows r_prev > level >= r.
double crossingTime(double t_prev, double r_prev, double t, double r, double level);

// r of a pass against the reference, the dark current taken off both; none when there is no
// reference (P0 equal to the dark current) or the ratio is not a finite number.
std::optional<double> ratioOf(double pd, double pd0, double dark);

// One Levenberg-Marquardt descent over the given passes from `start`'s tau and beta (beta
// held when `fixed_beta`), with no judgement of the result beyond its being inside the model's
// domain and having moved from its start. tau, beta and rms are set; no projections.
std::optional<DecayFit> descendFrom(const QVector<double>& hours, const QVector<double>& ratios,
                                    const DecayFit& start, bool fixed_beta = false);

// Passes at which the fit's model has been evaluated (residuals, or residuals and Jacobian) on
// this thread so far: the work the fits cost, whatever else the machine is doing.
qint64 evaluatedPasses();

// Least squares of r(t) over the given passes with Eigen's Levenberg-Marquardt solver, from
// the data's own starting guesses; none when there are too few passes, too little decay, or
// no sound optimum (a flat or rising curve, a step, a plateau: beta below kMinBeta or tau far
// beyond the run). `warm`, when given (a live refit starts from the last one), is kept only
// when it is no worse than the fresh fit. Projections beyond the run are marked.
std::optional<DecayFit> fitDecay(const QVector<double>& hours, const QVector<double>& ratios,
                                 const DecayFit* warm = nullptr);

// The fitted r at `hours`.
double decayAt(const DecayFit& fit, double hours);

// Every figure of one pixel from all its passes (elapsed hours and photodiode currents), with
// the test system's photodiode dark current taken off.
Figures figures(const QVector<double>& hours, const QVector<double>& pd, double dark = 0.0);

// The figures of one pixel kept up to date as passes arrive, for a run in progress. The measured
// figures are exact and cost O(1) per pass. The fit works on a bounded subsample (every
// stride-th pass plus the latest, at most `fit_points` + 1 passes, the stride doubling as the
// run grows), so one refit costs the same after a thousand passes as after a million.
class Tracker {
  public:
    explicit Tracker(int fit_points = kDefaultFitPoints, double dark = 0.0);
    static constexpr int kDefaultFitPoints = 512;

    void clear();
    // A pass whose hours, reading or ratio is not a finite number is counted and skipped.
    void add(double hours, double pd);
    // Refits on the subsample when passes arrived since the last fit.
    void refit();

    const Figures& figures() const { return figures_; }
    bool reached(int level_index) const {
        return figures_.measured[size_t(level_index)].has_value();
    }
    int subsampleSize() const { return int(sub_t_.size()); }
    // The passes the next refit works on (the subsample and the latest pass).
    void fitPasses(QVector<double>* hours, QVector<double>* ratios) const;

  private:
    // Drops projections the measured passes contradict (see the definition).
    void dropContradicted(DecayFit* fit) const;

    int fit_points_;
    double dark_ = 0.0;
    std::array<double, kLevelCount> gap_{};  // r step across each measured crossing
    Figures figures_;
    qint64 kept_ = 0;  // passes with a ratio
    double last_t_ = 0.0;
    double last_r_ = 1.0;
    double min_r_ = 1.0;
    qint64 stride_ = 1;
    bool fitted_ = true;  // no pass since the last refit
    QVector<double> sub_t_;
    QVector<double> sub_r_;
};

}  // namespace LifetimeFigures
