/*
 * Derives the simulated photodiode's optics from physics. One pass over the colour-matching
 * table's grid integrates the Gaussian emission against wavelength, photodiode responsivity and ȳ.
 * Those integrals become watts per ampere, the photodiode's amperes per ampere, candela per
 * ampere, and their ratio K. writeOptics exports the same emission and responsivity curves as CSV
 * files, so a calibration made from them can be checked against K.
 */
#include "unitsim/Optics.h"

#include "ColourMatching.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>

namespace unitsim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHcOverQ = 6.62607015e-34 * 299792458.0 / 1.602176634e-19;  // V m
constexpr double kLumensPerWatt555 = 683.0;

// The integrals the optics need, over the colour-matching table's 1 nm grid.
struct Integrals {
    double power = 0, power_nm = 0, response = 0, seen = 0;  // ∫S, ∫S·λ, ∫S·R, ∫S·V
};

// Uses the trapezoid rule: each grid interval adds half its width times the sum of the integrand
// at its two ends.
Integrals integrals(const SimConfig& c) {
    const ColourMatching::Table& cie = ColourMatching::cie1931();
    Integrals in;
    for (int k = 1; k < cie.nm.size(); ++k) {
        const double a = cie.nm[k - 1], b = cie.nm[k], w = 0.5 * (b - a);
        const double sa = emission(c, a), sb = emission(c, b);
        in.power += w * (sa + sb);
        in.power_nm += w * (sa * a + sb * b);
        in.response += w * (sa * responsivity(a) + sb * responsivity(b));
        in.seen += w * (sa * cie.y[k - 1] + sb * cie.y[k]);
    }
    return in;
}

// Radiant power per A of a new pixel's diode current [W/A].
double wattsPerAmp(const SimConfig& c, const Integrals& in) {
    // The ratio ∫S/∫S·λ is one over the spectrum's mean wavelength, so hc/q divided by it (in
    // metres) is the mean photon energy in eV. At 530 nm that is 1.2398e-6 / 530e-9 ≈ 2.34 V, and
    // with eqe 0.016 it gives about 0.037 W/A.
    return c.eqe * kHcOverQ * in.power / (in.power_nm * 1e-9);
}

// QSaveFile replaces the target only on a successful commit, so a failed write leaves any earlier
// file as it was.
bool writeFile(const QString& path, const QByteArray& text, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

QByteArray number(double v) {
    return QByteArray::number(v, 'g', 8);
}

}  // namespace

double emission(const SimConfig& c, double nm) {
    // Converts FWHM to a standard deviation by dividing by 2√(2 ln 2) ≈ 2.355; 60 nm gives σ ≈
    // 25.5 nm.
    const double sigma = c.emission_fwhm_nm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    const double z = (nm - c.emission_peak_nm) / sigma;
    return std::exp(-0.5 * z * z);
}

double responsivity(double nm) {
    // The negated test also sends NaN to zero.
    if (!(nm > 300.0)) return 0.0;
    // 0.9 times a rising edge from 300 nm, times a logistic cutoff centred at 1020 nm. At 530 nm:
    // 0.9 · 0.944 ≈ 0.85, so R ≈ 0.85 · 530e-9 / 1.2398e-6 ≈ 0.36 A/W.
    const double qe =
        0.9 * -std::expm1(-(nm - 300.0) / 80.0) / (1.0 + std::exp((nm - 1020.0) / 25.0));
    return qe * nm * 1e-9 / kHcOverQ;
}

double fractionReaching(const SimConfig& c) {
    // With defaults: 100 / (100 + π · 3.35²) = 100 / 135.26 ≈ 0.739.
    return c.pd_area_mm2 / (c.pd_area_mm2 + kPi * c.pd_distance_mm * c.pd_distance_mm);
}

double photodiodeEfficiency(const SimConfig& c) {
    const Integrals in = integrals(c);
    // F times radiant watts per ampere times the spectrum-weighted mean responsivity ∫S·R/∫S.
    return fractionReaching(c) * wattsPerAmp(c, in) * in.response / in.power;
}

double currentEfficiency(const SimConfig& c) {
    const Integrals in = integrals(c);
    // 683 lm/W times the ȳ-weighted share of the watts gives lumens per ampere; dividing by π
    // gives the Lambertian on-axis intensity.
    return kLumensPerWatt555 * wattsPerAmp(c, in) * in.seen / in.power / kPi;
}

double luminanceFactor(const SimConfig& c) {
    // Dividing by photodiode amperes and by the area in m² (cm² · 1e-4) gives K. With defaults: 6
    // / (0.01 · 1e-5) ≈ 6e7 cd/m² per A.
    return currentEfficiency(c) / (photodiodeEfficiency(c) * c.pixel_area_cm2 * 1e-4);
}

double pixelEqe(const SimConfig& c, const PixelModel& pixel) {
    // eta over the base photodiode efficiency is this pixel's spread relative to the base pixel,
    // then scaled by its ageing efficiency.
    return c.eqe * pixel.params().eta / photodiodeEfficiency(c) * pixel.efficiency();
}

QStringList writeOptics(const SimConfig& c, const QString& dir, QString* error) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make the folder %1").arg(dir);
        return {};
    }
    // The spectrum as a spectrometer would give it, at the colour-matching table's 1 nm steps.
    QByteArray spectrum = "# unit-sim emission spectrum: Gaussian, peak " +
                          number(c.emission_peak_nm) + " nm, FWHM " + number(c.emission_fwhm_nm) +
                          " nm (relative spectral power)\nwavelength_nm,relative_power\n";
    for (double nm : ColourMatching::cie1931().nm)
        spectrum += number(nm) + ',' + number(emission(c, nm)) + '\n';
    // The responsivity as a datasheet would give it, every 5 nm.
    QByteArray response = "# unit-sim photodiode: silicon, " + number(c.pd_area_mm2) + " mm^2, " +
                          number(c.pd_distance_mm) +
                          " mm from the pixels on their axis\nwavelength_nm,responsivity_A_per_W\n";
    // Writes 161 rows, 300 to 1100 nm inclusive.
    for (int nm = 300; nm <= 1100; nm += 5)
        response += QByteArray::number(nm) + ',' + number(responsivity(nm)) + '\n';
    const QStringList paths = {QDir(dir).filePath(QStringLiteral("unit-sim emission spectrum.csv")),
                               QDir(dir).filePath(QStringLiteral("unit-sim responsivity.csv"))};
    // If the first write fails, the second is skipped and *error keeps the first failure. If only
    // the second fails, the empty result hides an already written spectrum file.
    if (!writeFile(paths[0], spectrum, error) || !writeFile(paths[1], response, error)) return {};
    return paths;
}

}  // namespace unitsim
