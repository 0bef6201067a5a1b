#pragma once

#include <QVector>

#include <array>
#include <optional>

// The figures a lifetime run exists for: how far each pixel's light has fallen (r = P / P0,
// the first pass being the reference), when it fell to 95, 90, 80, 70 and 50 % (LT95 … LT50,
// measured between passes), and when it will, projected by a stretched-exponential fit
// r(t) = exp(-(t / tau)^beta). Times are elapsed hours.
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

struct DecayFit {
    double tau_h = 0.0;
    double beta = 0.0;
    double rms = 0.0;  // root mean square of r_j - r(t_j) over the fitted passes
    // The best unconstrained beta lay above kMaxBeta: tau is fitted with beta held there.
    bool beta_at_limit = false;
    // Hours at which the fitted curve reaches each level; none where that is not a number a
    // run could reach (overflow).
    std::array<std::optional<double>, kLevelCount> projected;
};

struct Figures {
    int passes = 0;
    std::optional<double> hours;  // elapsed time of the last pass
    std::optional<double> pd0;    // photodiode current of the first pass
    std::optional<double> ratio;  // r of the last pass; none when P0 <= 0
    std::array<std::optional<double>, kLevelCount> measured;
    std::optional<DecayFit> fit;
};

// The time at which r crossed `level` (a fraction) between two passes, by linear interpolation;
// the caller knows r_prev > level >= r.
double crossingTime(double t_prev, double r_prev, double t, double r, double level);

// Least squares of r(t) over the given passes with Eigen's Levenberg-Marquardt solver; none
// when there are too few passes, too little decay, or no sound optimum (a flat or rising
// curve). `start`, when given, is tried first (a live refit starts from the last one).
std::optional<DecayFit> fitDecay(const QVector<double>& hours, const QVector<double>& ratios,
                                 const DecayFit* start = nullptr);

// The fitted r at `hours`.
double decayAt(const DecayFit& fit, double hours);

// Every figure of one pixel from all its passes (elapsed hours and photodiode currents).
Figures figures(const QVector<double>& hours, const QVector<double>& pd);

// The figures of one pixel kept up to date as passes arrive, for a run in progress. The measured
// figures are exact and cost O(1) per pass. The fit works on a bounded subsample (every
// stride-th pass plus the latest, at most `fit_points` + 1 passes, the stride doubling as the
// run grows), so one refit costs the same after a thousand passes as after a million.
class Tracker {
  public:
    explicit Tracker(int fit_points = kDefaultFitPoints);
    static constexpr int kDefaultFitPoints = 512;

    void clear();
    void add(double hours, double pd);
    // Refits on the subsample when passes arrived since the last fit.
    void refit();

    const Figures& figures() const { return figures_; }
    bool reached(int level_index) const {
        return figures_.measured[size_t(level_index)].has_value();
    }
    int subsampleSize() const { return int(sub_t_.size()); }

  private:
    int fit_points_;
    Figures figures_;
    double last_t_ = 0.0;
    double last_r_ = 1.0;
    double min_r_ = 1.0;
    qint64 stride_ = 1;
    bool fitted_ = true;  // no pass since the last refit
    QVector<double> sub_t_;
    QVector<double> sub_r_;
};

}  // namespace LifetimeFigures
