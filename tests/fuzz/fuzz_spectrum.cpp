// A spectrum or responsivity file read: a refusal names a line within the file (or the file
// itself) and says why; an accepted curve has at least two points at rising wavelengths of 10 nm
// or more, with finite values of 0 or more, and reads back the same when written out again. On
// whatever is accepted the calibration gives a finite K and EQE or none at all, never 0 or an
// infinity, and the spectrum's figures stay within its range.

#include "FuzzCheck.h"

#include "analysis/SpectralCalibration.h"
#include "analysis/SpectrumFile.h"

#include <QByteArray>

#include <cmath>

namespace {

void checkCalibration(const Spectral::Setup& setup) {
    const Spectral::Calibration c = Spectral::calibrate(setup);
    if (!c.ok) {
        FUZZ_CHECK(!c.problem.isEmpty(), "a refused calibration says why");
        FUZZ_CHECK(c.k == 0.0, "a refused calibration has no K");
        FUZZ_CHECK(!c.eqePercent(1e-6, 0.0, 1e-3), "a refused calibration has no EQE");
        return;
    }
    FUZZ_CHECK(std::isfinite(c.k) && c.k > 0, "K is finite and above 0");
    FUZZ_CHECK(c.fraction > 0 && c.fraction < 1, "the photodiode sees a part of the light");
    const auto eqe = c.eqePercent(1e-6, 0.0, 1e-3);
    FUZZ_CHECK(!eqe || (std::isfinite(*eqe) && *eqe > 0), "EQE is finite and above 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const SpectrumFile::Result r = SpectrumFile::parse(bytes);
    if (!r.ok) {
        FUZZ_CHECK(!r.problem.isEmpty(), "a refusal says why");
        FUZZ_CHECK(r.line >= 0 && r.line <= bytes.count('\n') + 1,
                   "a refusal names a line of the file");
        FUZZ_CHECK(r.curve.isEmpty(), "a refusal keeps no curve");
        return 0;
    }
    const Spectral::Curve& c = r.curve;
    FUZZ_CHECK(c.nm.size() >= 2 && c.nm.size() == c.value.size(), "two points or more");
    FUZZ_CHECK(c.nm.last() >= 10.0, "wavelengths in nm");
    QByteArray written;
    for (int k = 0; k < c.nm.size(); ++k) {
        FUZZ_CHECK(std::isfinite(c.nm[k]) && c.nm[k] > 0, "wavelengths finite and above 0");
        FUZZ_CHECK(k == 0 || c.nm[k] > c.nm[k - 1], "wavelengths rise");
        FUZZ_CHECK(std::isfinite(c.value[k]) && c.value[k] >= 0, "values finite and 0 or more");
        written += QByteArray::number(c.nm[k], 'g', 17) + ',' +
                   QByteArray::number(c.value[k], 'g', 17) + '\n';
    }
    const SpectrumFile::Result again = SpectrumFile::parse("nm,value\n" + written);
    FUZZ_CHECK(again.ok && again.curve.nm == c.nm && again.curve.value == c.value,
               "a curve written out reads back the same");

    const Spectral::SpectrumFigures f = Spectral::describe(c);
    FUZZ_CHECK(f.peak_nm >= c.nm.first() && f.peak_nm <= c.nm.last(), "the peak is on the curve");
    FUZZ_CHECK(!f.fwhm_nm || (*f.fwhm_nm >= 0 && *f.fwhm_nm <= c.nm.last() - c.nm.first()),
               "the width fits in the curve");
    FUZZ_CHECK(!f.cie_x || (*f.cie_x >= 0 && *f.cie_x <= 1 && *f.cie_y >= 0 && *f.cie_y <= 1 &&
                            *f.cie_x + *f.cie_y <= 1 + 1e-12),
               "the chromaticity lies in the unit triangle");

    Spectral::Setup setup;
    setup.pd_area_mm2 = 100.0;
    setup.distance_mm = 3.0;
    setup.pixel_area_cm2 = 0.1;
    // As the spectrum under a flat responsivity, as the responsivity under a green line, and
    // as both at once.
    setup.spectrum = c;
    setup.responsivity = Spectral::Curve{{300, 1100}, {0.3, 0.3}};
    checkCalibration(setup);
    setup.spectrum = Spectral::Curve{{520, 530, 540}, {0, 1, 0}};
    setup.responsivity = c;
    checkCalibration(setup);
    setup.spectrum = c;
    checkCalibration(setup);
    return 0;
}
