#include "analysis/LifetimeRunFigures.h"

void LifetimeRunFigures::reset(const QList<int>& pixels) {
    pixels_ = pixels;
    trackers_.assign(size_t(pixels.size()), LifetimeFigures::Tracker());
}

void LifetimeRunFigures::addPass(const LifetimeBatch& batch, bool refit) {
    for (const auto& [pixel, sample] : batch.entries()) {
        const int i = pixels_.indexOf(pixel);
        if (i < 0) continue;
        trackers_[size_t(i)].add(sample.time.value() / 3600.0, sample.pd_current.value());
    }
    if (refit)
        for (LifetimeFigures::Tracker& tracker : trackers_) tracker.refit();
}

const LifetimeFigures::Figures* LifetimeRunFigures::figures(int pixel) const {
    const int i = pixels_.indexOf(pixel);
    return i < 0 ? nullptr : &trackers_[size_t(i)].figures();
}

QVector<LifetimeReport::Row> LifetimeRunFigures::rows() const {
    QVector<LifetimeReport::Row> out;
    for (int i = 0; i < pixels_.size(); ++i)
        out.append({QString::number(pixels_[i]), trackers_[size_t(i)].figures()});
    return out;
}
