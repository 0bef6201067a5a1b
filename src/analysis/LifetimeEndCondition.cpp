/*
 * Keeps, per pixel, a reference current and whether its dark-corrected ratio has fallen to the
 * level, and reports whether every pixel of each pass has.
 */
#include "analysis/LifetimeEndCondition.h"

#include "analysis/LifetimeFigures.h"

#include <cmath>

LifetimeEndCondition::LifetimeEndCondition(int level, double dark) : level_(level), dark_(dark) {}

void LifetimeEndCondition::seed(int pixel, double pd0, bool reached) {
    pixels_.insert(pixel, Pixel{pd0, reached});
}

// A pixel's first finite reading becomes its reference, so it cannot cross on that pass. A
// non-finite first reading fails the pass. Crossing and met_ both latch. An empty batch never
// meets the condition.
bool LifetimeEndCondition::pass(const LifetimeBatch& batch) {
    const double fraction = level_ / 100.0;
    bool all = !batch.entries().isEmpty();
    for (const auto& [number, sample] : batch.entries()) {
        auto it = pixels_.find(number);
        const double pd = sample.pd_current.value();
        if (it == pixels_.end()) {
            // The reference pass: the first one the figures can use.
            if (std::isfinite(pd)) it = pixels_.insert(number, Pixel{pd, false});
        } else if (!it->reached) {
            const std::optional<double> r = LifetimeFigures::ratioOf(pd, it->pd0, dark_);
            it->reached = r && *r <= fraction;
        }
        all = all && it != pixels_.end() && it->reached;
    }
    met_ = met_ || all;
    return all;
}
