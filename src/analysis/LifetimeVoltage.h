#pragma once

#include "analysis/LifetimeFigures.h"

#include <QVector>

#include <array>
#include <optional>

// The second figure of a lifetime table: how far the voltage a pixel needs has risen. It is
// flat at a held voltage; at a held current it rises as the pixel ages. V0 is the first pass's
// voltage, ΔV the rise from it now and at each measured LTx (the voltage interpolated at the
// crossing's time, as the crossing itself is).
namespace LifetimeVoltage {

struct Rise {
    std::optional<double> v0;                                                  // first pass
    std::optional<double> now;                                                 // last pass
    std::array<std::optional<double>, LifetimeFigures::kLevelCount> at_level;  // ΔV at LTx
    // The run's regulation reached its voltage limit short of the held current: from then on
    // the current, and so the light, fell for want of voltage, not only by ageing.
    bool at_limit = false;
    std::optional<double> delta() const {
        return v0 && now ? std::optional<double>(*now - *v0) : std::nullopt;
    }
};

// From all passes of one pixel (elapsed hours, voltages) and the LTx they measured.
Rise riseOf(const QVector<double>& hours, const QVector<double>& volts,
            const std::array<std::optional<double>, LifetimeFigures::kLevelCount>& measured);

// The same kept up to date pass by pass (O(1) each), beside a LifetimeFigures::Tracker that
// took the same pass first.
class Tracker {
  public:
    void clear() { *this = Tracker(); }
    // A pass whose hours or voltage is not a finite number is skipped.
    void add(double hours, double volts, const LifetimeFigures::Figures& figures);
    const Rise& rise() const { return rise_; }

  private:
    Rise rise_;
    bool have_last_ = false;
    double last_t_ = 0.0;
    double last_v_ = 0.0;
};

}  // namespace LifetimeVoltage
