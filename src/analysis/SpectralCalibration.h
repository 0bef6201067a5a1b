#pragma once

#include "analysis/SpectrumFile.h"

#include <QString>

#include <optional>

// Light out of photodiode current from the emission spectrum, the photodiode's responsivity and
// the geometry, for a Lambertian pixel and a disc photodiode centred on its emission axis:
//
//   F   = A_pd / (A_pd + π d²)                   share of the emitted power on the photodiode
//   Φ   = |I_PD − I_dark| · ∫S / (F · ∫S·R)       emitted radiant power [W]
//   N   = Φ · ∫S·λ / (h c ∫S)                     photons per second (λ in m)
//   EQE = 100 · N · q / |I_LED|                   [%]
//   Φv  = 683 · Φ · ∫S·V / ∫S                     luminous flux [lm]
//   L   = Φv / (π · A_px)                         [cd/m²], hence K = L / |I_PD − I_dark|
//
// Every integral is the trapezoid rule over the wavelengths both curves cover, each curve
// linearly interpolated onto the union of their points (a curve is 0 outside its range).
namespace Spectral {

// ∫ a·b dλ over the range both cover [unit of a × unit of b × nm]; 0 when they do not overlap.
double integrateProduct(const Curve& a, const Curve& b);
// ∫ a dλ and ∫ a·λ dλ over the curve's own range (λ in nm).
double integrate(const Curve& a);
double integrateTimesWavelength(const Curve& a);

// The CIE 1931 colour-matching functions and V(λ) = ȳ as curves.
const Curve& cieX();
const Curve& cieY();
const Curve& cieZ();

// What papers report of an emission spectrum.
struct SpectrumFigures {
    double peak_nm = 0.0;                // the first largest value
    std::optional<double> fwhm_nm;       // between the half-maximum crossings around the peak
                                         // (linear between points); empty when a side never falls
                                         // to half
    std::optional<double> cie_x, cie_y;  // empty when the spectrum has no power in 360-830 nm
};
SpectrumFigures describe(const Curve& spectrum);

// F; empty unless both are above 0 and finite.
std::optional<double> fractionReaching(double pd_area_mm2, double distance_mm);

struct Setup {
    Curve spectrum;      // relative spectral power, any scale
    Curve responsivity;  // A/W
    double pd_area_mm2 = 0.0;
    double distance_mm = 0.0;
    double pixel_area_cm2 = 0.0;
};

// The calibration a setup gives. When !ok, `problem` says why, in words for the user, and
// nothing else is set: no K and no EQE rather than a 0 or an infinity.
struct Calibration {
    bool ok = false;
    QString problem;

    double fraction = 0.0;           // F
    double watts_per_amp = 0.0;      // Φ per A of photodiode current above the dark current
    double photons_per_joule = 0.0;  // N / Φ = ∫S·λ / (h c ∫S)
    double lumens_per_watt = 0.0;    // Φv / Φ = 683 · ∫S·V / ∫S
    double k = 0.0;                  // cd/m² per A of photodiode current above the dark current
    SpectrumFigures spectrum;

    // Per point; empty when !ok, or (EQE) when the LED current is 0.
    std::optional<double> radiantPower(double pd_current, double dark) const;  // W
    std::optional<double> photonFlux(double pd_current, double dark) const;    // 1/s
    std::optional<double> eqePercent(double pd_current, double dark, double led_current) const;
    std::optional<double> luminousFlux(double pd_current, double dark) const;  // lm
    std::optional<double> luminance(double pd_current, double dark) const;     // cd/m²
    // EQE and current efficiency both count light per electron, so at every point
    // EQE [%] = this · CE [cd/A], whatever the area (0 when !ok).
    double eqePercentPerCdPerA() const;
};

Calibration calibrate(const Setup& setup);

// A K taken with a luminance meter holds for the pixel area it was taken with; a Lambertian
// pixel of another area gives the same photodiode current per lumen but spreads it over a
// different area: K_px = K · A_cal / A_px. Empty unless K and both areas are above 0 and finite.
std::optional<double> scaledMeterK(double k, double calibrated_area_cm2, double pixel_area_cm2);

}  // namespace Spectral
