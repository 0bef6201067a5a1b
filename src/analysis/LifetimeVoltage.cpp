/*
 * The pass-by-pass Tracker and the whole-series riseOf both set V0 at the first pass with finite
 * numbers and keep the latest voltage as now. Each ΔV at LTx is the voltage interpolated linearly
 * in time between the passes either side of the crossing, minus V0. A level's ΔV is never changed
 * once it is set.
 */
#include "analysis/LifetimeVoltage.h"

#include <cmath>

namespace LifetimeVoltage {

namespace {
double between(double t0, double v0, double t1, double v1, double t) {
    // Equal or reversed times give the later voltage instead of dividing by zero. For example, (1
    // h, 5 V) and (3 h, 6 V) at 2 h give 5.5 V.
    return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
}
}  // namespace

void Tracker::add(double hours, double volts, const LifetimeFigures::Figures& figures) {
    if (!std::isfinite(hours) || !std::isfinite(volts)) return;
    if (!rise_.v0) rise_.v0 = volts;
    for (size_t k = 0; k < rise_.at_level.size(); ++k) {
        // The Tracker sets a level at the first pass whose figures hold that crossing,
        // interpolating between this pass and the previous one.
        if (!figures.measured[k] || rise_.at_level[k]) continue;
        const double v =
            have_last_ ? between(last_t_, last_v_, hours, volts, *figures.measured[k]) : volts;
        rise_.at_level[k] = v - *rise_.v0;
    }
    rise_.now = volts;
    have_last_ = true;
    last_t_ = hours;
    last_v_ = volts;
}

Rise riseOf(const QVector<double>& hours, const QVector<double>& volts,
            const std::array<std::optional<double>, LifetimeFigures::kLevelCount>& measured) {
    Rise rise;
    bool have_last = false;
    double last_t = 0.0, last_v = 0.0;
    for (int j = 0; j < hours.size() && j < volts.size(); ++j) {
        // Skipped points do not become the previous pass either.
        if (!std::isfinite(hours[j]) || !std::isfinite(volts[j])) continue;
        if (!rise.v0) rise.v0 = volts[j];
        for (size_t k = 0; k < measured.size(); ++k) {
            // The first pass at or after the crossing, and the one before it.
            if (!measured[k] || rise.at_level[k] || hours[j] < *measured[k]) continue;
            const double v =
                have_last ? between(last_t, last_v, hours[j], volts[j], *measured[k]) : volts[j];
            rise.at_level[k] = v - *rise.v0;
        }
        rise.now = volts[j];
        have_last = true;
        last_t = hours[j];
        last_v = volts[j];
    }
    return rise;
}

}  // namespace LifetimeVoltage
