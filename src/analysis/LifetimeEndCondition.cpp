#include "analysis/LifetimeEndCondition.h"

LifetimeEndCondition::LifetimeEndCondition(int level) : level_(level) {}

bool LifetimeEndCondition::pass(const LifetimeBatch& batch) {
    const double fraction = level_ / 100.0;
    bool all = !batch.entries().isEmpty();
    for (const auto& [number, sample] : batch.entries()) {
        auto it = pixels_.find(number);
        const double pd = sample.pd_current.value();
        if (it == pixels_.end()) {
            it = pixels_.insert(number, Pixel{pd, false});  // the reference pass
        } else if (!it->reached && it->pd0 > 0.0 && pd / it->pd0 <= fraction) {
            it->reached = true;
        }
        all = all && it->reached;
    }
    met_ = met_ || all;
    return all;
}
