#pragma once

#include "analysis/LifetimeFigures.h"

#include <QString>

#include <optional>

// A lifetime measured at a pixel's own starting luminance L0, reported at a reference luminance
// L_ref as the field compares them: LT(L_ref) = LT(L0) (L0 / L_ref)^n, the empirical
// acceleration law, with n the user's (often 1.5 to 2). L0 = K (P0 - I_dark) from the first
// pass's photodiode current and the test system's calibration.
struct LifetimeScaling {
    double k = 0.0;     // cd/m² per A of photodiode current
    double dark = 0.0;  // A
    double to = 0.0;    // L_ref, cd/m²
    double n = 0.0;     // the acceleration exponent

    // Only with a calibration, a reference luminance and an exponent: no scaled figures
    // otherwise, never an assumed n.
    bool wanted() const { return k > 0 && to > 0 && n > 0; }
    std::optional<double> l0(const LifetimeFigures::Figures& f) const;
    // The measured LTx (level index 0 … 4) scaled to L_ref; none without it or without L0.
    std::optional<double> scaled(const LifetimeFigures::Figures& f, int level) const;
    // "at 1000 cd/m², n=1.7": what the scaled figures are scaled to; `unit` as the reader
    // shows it ("cd/m²" in the window, "cd/m^2" on a terminal).
    QString target(const QString& unit) const;
};
