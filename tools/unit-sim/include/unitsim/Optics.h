#pragma once

#include "unitsim/PixelModel.h"
#include "unitsim/SimConfig.h"

#include <QString>
#include <QStringList>

// What the simulated photodiode sees of the pixels' light, worked out from the physics rather
// than from a calibration, so that a calibration made from the files it writes can be checked
// against it:
//
//   Φ per A of diode current  = EQE · (h c / q) · ∫S / ∫S·λ           (radiant power)
//   photodiode A per A        = F · Φ · ∫S·R / ∫S,   F = A_pd / (A_pd + π d²)
//   cd/A                      = 683 · Φ · ∫S·V / ∫S / π                (Lambertian)
//
// S is the Gaussian emission spectrum and R the silicon photodiode's responsivity below; the
// integrals run over 360-830 nm in 1 nm steps, where V(λ) (CIE 1931 ȳ) is tabulated.
namespace unitsim {

// Relative spectral power of the emission at `nm` (1 at the peak).
double emission(const SimConfig& c, double nm);
// The photodiode's responsivity [A/W]: a silicon photodiode's quantum efficiency (rising from
// 300 nm, about 0.9 through the red, gone by 1100 nm) times the electrons a watt of photons of
// that wavelength can give.
double responsivity(double nm);
// F, the share of a Lambertian pixel's light that reaches the photodiode.
double fractionReaching(const SimConfig& c);
// A pixel's external quantum efficiency now: the base EQE times its own spread and ageing.
double pixelEqe(const SimConfig& c, const PixelModel& pixel);

// Writes the emission spectrum and the responsivity into `dir` (made when missing) as the two
// files a user would load, replacing earlier ones. Returns their paths, or sets *error.
QStringList writeOptics(const SimConfig& c, const QString& dir, QString* error);

}  // namespace unitsim
