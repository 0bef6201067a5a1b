/*
 * Reports a measured LTx at the reference luminance by multiplying it by (L0 / L_ref)^n. For
 * example, 100 h at L0 = 2000 cd/m² with L_ref = 1000 cd/m² and n = 2 becomes 400 h.
 */
#include "analysis/LifetimeScaling.h"

#include <cmath>

std::optional<double> LifetimeScaling::l0(const LifetimeFigures::Figures& f) const {
    if (!f.pd0 || !(k > 0)) return std::nullopt;
    const double l = k * (*f.pd0 - dark);
    // A reference current at or below the dark current gives no L0.
    return l > 0 && std::isfinite(l) ? std::optional<double>(l) : std::nullopt;
}

std::optional<double> LifetimeScaling::scaled(const LifetimeFigures::Figures& f, int level) const {
    if (!wanted() || level < 0 || level >= LifetimeFigures::kLevelCount) return std::nullopt;
    const std::optional<double> l = l0(f);
    const std::optional<double>& lt = f.measured[size_t(level)];
    if (!l || !lt) return std::nullopt;
    const double v = *lt * std::pow(*l / to, n);
    // A power that overflows gives no figure.
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString LifetimeScaling::target(const QString& unit) const {
    return QStringLiteral("at %1 %2, n=%3").arg(to).arg(unit).arg(n);
}
