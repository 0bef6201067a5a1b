/*
 * Turns an emission spectrum, a photodiode responsivity and the geometry into a Calibration of
 * ratios that convert photodiode current into radiant power, photons, lumens and luminance. Every
 * integral goes through trapezoid or integrateProduct, and integrateProduct samples both curves
 * with at() on a shared grid. calibrate checks its Setup in a fixed order so that each failure
 * gets its own message, then forms the ratios once. The per-point methods only scale |I_PD − dark|
 * by those ratios.
 */
#include "analysis/SpectralCalibration.h"

#include "ColourMatching.h"

#include <algorithm>
#include <cmath>

namespace Spectral {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPlanck = 6.62607015e-34;   // J s (exact in the SI)
constexpr double kLight = 299792458.0;       // m/s
constexpr double kCharge = 1.602176634e-19;  // C
constexpr double kLumensPerWatt555 = 683.0;  // at 540 THz, the candela's definition

// A curve needs two points to span a range and one value per wavelength; at() and integrateProduct
// also assume rising wavelengths, as upper_bound needs.
bool usable(const Curve& c) {
    return c.nm.size() >= 2 && c.nm.size() == c.value.size();
}

// NaN and infinity fail too, so an overflowed or empty result counts as no value.
bool positive(double v) {
    return v > 0 && std::isfinite(v);
}

// The curve at `nm` by linear interpolation; `nm` lies within its range.
double at(const Curve& c, double nm) {
    // upper_bound gives the first wavelength above nm, so an nm exactly on a point takes that
    // point's value, and a query beyond either end takes that end's value. For nm {400, 500} and
    // values {1, 3}, at 450: k = 1, t = 0.5, result 2.
    auto above = std::upper_bound(c.nm.cbegin(), c.nm.cend(), nm);
    if (above == c.nm.cbegin()) return c.value.first();
    if (above == c.nm.cend()) return c.value.last();
    const int k = int(above - c.nm.cbegin());
    const double x0 = c.nm[k - 1], x1 = c.nm[k];
    const double t = (nm - x0) / (x1 - x0);
    return c.value[k - 1] + t * (c.value[k] - c.value[k - 1]);
}

// Trapezoid rule for f over the curve's own points.
template <typename F>
double trapezoid(const Curve& c, F f) {
    // f gets an index, so one loop integrates either the values or the values times their
    // wavelength.
    if (!usable(c)) return 0.0;
    double sum = 0.0;
    for (int k = 1; k < c.nm.size(); ++k) sum += 0.5 * (f(k - 1) + f(k)) * (c.nm[k] - c.nm[k - 1]);
    return sum;
}

Curve cieColumn(const QVector<double> ColourMatching::Table::*column) {
    const ColourMatching::Table& t = ColourMatching::cie1931();
    return Curve{t.nm, t.*column};
}

QString nmText(double v) {
    return QString::number(v, 'g', 10);
}

QString range(const Curve& c) {
    return QStringLiteral("%1-%2 nm").arg(nmText(c.nm.first()), nmText(c.nm.last()));
}

Calibration refusal(const QString& problem) {
    Calibration c;
    c.problem = problem;
    return c;
}

// Where the curve first falls to `half` going from the peak at index `peak` in steps of
// `step` (-1 left, +1 right), interpolated linearly; empty when it never does.
std::optional<double> halfCrossing(const Curve& c, int peak, int step, double half) {
    // Points still above half are passed over; the first at or below it is interpolated against
    // the one before, which is above half, so the divisor is never 0. Peak 10 at 520 nm, next 4 at
    // 530 nm, half 5: t = 5/6, crossing near 528.3 nm.
    for (int k = peak + step; k >= 0 && k < c.nm.size(); k += step) {
        if (c.value[k] > half) continue;
        const int inner = k - step;
        const double t = (c.value[inner] - half) / (c.value[inner] - c.value[k]);
        return c.nm[inner] + t * (c.nm[k] - c.nm[inner]);
    }
    return std::nullopt;
}

}  // namespace

double integrateProduct(const Curve& a, const Curve& b) {
    if (!usable(a) || !usable(b)) return 0.0;
    const double lo = std::max(a.nm.first(), b.nm.first());
    const double hi = std::min(a.nm.last(), b.nm.last());
    // Written as !(hi > lo) so that a NaN bound also gives 0.
    if (!(hi > lo)) return 0.0;
    // The union of both grids within the shared range, each point once.
    QVector<double> grid;
    grid.reserve(a.nm.size() + b.nm.size() + 2);
    // Both ends go in explicitly because the shared range usually starts and ends between one
    // curve's points. The loops skip points on the ends, and sort and unique keep every point
    // once. For a 400–700 nm curve in steps of 100 and one with points 450, 550, 650, the grid is
    // 450, 500, 550, 600, 650.
    grid << lo;
    for (double x : a.nm)
        if (x > lo && x < hi) grid << x;
    for (double x : b.nm)
        if (x > lo && x < hi) grid << x;
    grid << hi;
    std::sort(grid.begin(), grid.end());
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    double sum = 0.0;
    double previous = at(a, grid[0]) * at(b, grid[0]);
    for (int k = 1; k < grid.size(); ++k) {
        const double here = at(a, grid[k]) * at(b, grid[k]);
        sum += 0.5 * (previous + here) * (grid[k] - grid[k - 1]);
        previous = here;
    }
    return sum;
}

double integrate(const Curve& a) {
    return trapezoid(a, [&](int k) { return a.value[k]; });
}

double integrateTimesWavelength(const Curve& a) {
    return trapezoid(a, [&](int k) { return a.value[k] * a.nm[k]; });
}

const Curve& cieX() {
    // A function-local static builds each curve once, on first call.
    static const Curve c = cieColumn(&ColourMatching::Table::x);
    return c;
}
const Curve& cieY() {
    static const Curve c = cieColumn(&ColourMatching::Table::y);
    return c;
}
const Curve& cieZ() {
    static const Curve c = cieColumn(&ColourMatching::Table::z);
    return c;
}

SpectrumFigures describe(const Curve& spectrum) {
    SpectrumFigures f;
    if (!usable(spectrum)) return f;
    const int peak = int(std::max_element(spectrum.value.cbegin(), spectrum.value.cend()) -
                         spectrum.value.cbegin());
    f.peak_nm = spectrum.nm[peak];
    const double top = spectrum.value[peak];
    // A spectrum with no positive value has no half maximum, so it has no FWHM.
    if (top > 0) {
        const auto left = halfCrossing(spectrum, peak, -1, top / 2);
        const auto right = halfCrossing(spectrum, peak, +1, top / 2);
        if (left && right) f.fwhm_nm = *right - *left;
    }
    const double x = integrateProduct(spectrum, cieX());
    const double y = integrateProduct(spectrum, cieY());
    const double z = integrateProduct(spectrum, cieZ());
    // Chromaticity is X and Y over X+Y+Z, so the spectrum's scale cancels.
    const double sum = x + y + z;
    if (positive(sum)) {
        f.cie_x = x / sum;
        f.cie_y = y / sum;
    }
    return f;
}

std::optional<double> fractionReaching(double pd_area_mm2, double distance_mm) {
    if (!positive(pd_area_mm2) || !positive(distance_mm)) return std::nullopt;
    // A 10 mm² photodiode at 10 mm gives 10 / (10 + 314.16) ≈ 0.031.
    return pd_area_mm2 / (pd_area_mm2 + kPi * distance_mm * distance_mm);
}

Calibration calibrate(const Setup& s) {
    if (!usable(s.spectrum)) return refusal(QStringLiteral("No emission spectrum."));
    if (!usable(s.responsivity)) return refusal(QStringLiteral("No responsivity."));
    if (!positive(s.pd_area_mm2))
        return refusal(QStringLiteral("The photodiode's area must be above 0 mm\u00b2."));
    if (!positive(s.distance_mm))
        return refusal(
            QStringLiteral("The photodiode's distance from the pixel must be above 0 mm."));
    if (!positive(s.pixel_area_cm2))
        return refusal(
            QStringLiteral("No pixel area: set Pixel Area (cm\u00b2) to give luminance and EQE."));
    const double power = integrate(s.spectrum);
    if (!positive(power))
        return refusal(QStringLiteral("The emission spectrum is 0 at every wavelength."));
    if (!positive(integrate(s.responsivity)))
        return refusal(QStringLiteral("The responsivity is 0 at every wavelength."));
    // The overlap test comes before integrateProduct, so curves that never meet get this message
    // and not the vaguer zero-response one.
    if (!(std::min(s.spectrum.nm.last(), s.responsivity.nm.last()) >
          std::max(s.spectrum.nm.first(), s.responsivity.nm.first())))
        return refusal(QStringLiteral("The emission spectrum (%1) and the responsivity (%2) do "
                                      "not overlap.")
                           .arg(range(s.spectrum), range(s.responsivity)));
    const double response = integrateProduct(s.spectrum, s.responsivity);
    if (!positive(response))
        return refusal(
            QStringLiteral("The photodiode does not respond where the spectrum has power."));
    const double seen = integrateProduct(s.spectrum, cieY());
    if (!positive(seen))
        return refusal(QStringLiteral("The emission spectrum has no power where the eye sees (%1).")
                           .arg(range(cieY())));

    Calibration c;
    // fractionReaching cannot be empty here: both of its inputs passed positive() above.
    c.fraction = *fractionReaching(s.pd_area_mm2, s.distance_mm);
    // The spectrum's scale appears in both power and response and cancels, so any relative scale
    // gives the same watts per amp.
    c.watts_per_amp = power / (c.fraction * response);
    // The 1e-9 turns the nm of ∫S·λ into metres for h c.
    c.photons_per_joule = integrateTimesWavelength(s.spectrum) * 1e-9 / (kPlanck * kLight * power);
    c.lumens_per_watt = kLumensPerWatt555 * seen / power;
    // The 1e-4 turns the pixel area from cm² into m², giving cd/m² per A.
    c.k = c.lumens_per_watt * c.watts_per_amp / (kPi * s.pixel_area_cm2 * 1e-4);
    // Curves of absurd scale can still overflow; a calibration is finite or none at all.
    for (double v : {c.watts_per_amp, c.photons_per_joule, c.lumens_per_watt, c.k})
        if (!positive(v))
            return refusal(QStringLiteral(
                "The spectrum and the responsivity give no finite calibration (check their "
                "scales)."));
    c.spectrum = describe(s.spectrum);
    c.ok = true;
    return c;
}

std::optional<double> Calibration::radiantPower(double pd_current, double dark) const {
    if (!ok) return std::nullopt;
    const double watts = std::fabs(pd_current - dark) * watts_per_amp;
    if (!std::isfinite(watts)) return std::nullopt;
    return watts;
}

std::optional<double> Calibration::photonFlux(double pd_current, double dark) const {
    const auto watts = radiantPower(pd_current, dark);
    if (!watts) return std::nullopt;
    return *watts * photons_per_joule;
}

std::optional<double> Calibration::eqePercent(double pd_current, double dark,
                                              double led_current) const {
    // The LED current's sign is dropped, so inverted devices work; a zero, NaN or infinite current
    // gives no EQE.
    const auto photons = photonFlux(pd_current, dark);
    if (!photons || !positive(std::fabs(led_current))) return std::nullopt;
    const double eqe = 100.0 * *photons * kCharge / std::fabs(led_current);
    if (!std::isfinite(eqe)) return std::nullopt;
    return eqe;
}

std::optional<double> Calibration::luminousFlux(double pd_current, double dark) const {
    const auto watts = radiantPower(pd_current, dark);
    if (!watts) return std::nullopt;
    return *watts * lumens_per_watt;
}

std::optional<double> Calibration::luminance(double pd_current, double dark) const {
    if (!ok) return std::nullopt;
    // Uses k directly; it equals lumens_per_watt · watts_per_amp / (π A_px), so it agrees with
    // luminousFlux over the pixel area.
    const double l = k * std::fabs(pd_current - dark);
    if (!std::isfinite(l)) return std::nullopt;
    return l;
}

double Calibration::eqePercentPerCdPerA() const {
    // CE = L·A_px/|I| = Φv/(π |I|), EQE = 100·N·q/|I|, and N/Φv =
    // photons_per_joule/lumens_per_watt.
    return ok ? 100.0 * kCharge * kPi * photons_per_joule / lumens_per_watt : 0.0;
}

std::optional<double> scaledMeterK(double k, double calibrated_area_cm2, double pixel_area_cm2) {
    if (!positive(k) || !positive(calibrated_area_cm2) || !positive(pixel_area_cm2))
        return std::nullopt;
    // The product is checked again because it can overflow, or underflow to 0. K = 1000 taken at
    // 0.04 cm² gives 400 for a 0.1 cm² pixel.
    const double scaled = k * calibrated_area_cm2 / pixel_area_cm2;
    if (!positive(scaled)) return std::nullopt;
    return scaled;
}

}  // namespace Spectral
