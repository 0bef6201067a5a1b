#pragma once

#include "analysis/SpectralFigures.h"

#include <QString>

#include <optional>

// The calibration by spectrum in the native settings store, never in profiles: per test system
// (its serial, as CalibrationStore) the photodiode's responsivity file, its area and distance
// and whether the system's K comes from them; the emission spectrum file once, as the I-V-L
// tab's own (a device's spectrum, not a system's).
namespace SpectralStore {

struct SystemOptics {
    bool in_use = false;  // K from the spectrum instead of the stored K
    QString responsivity_path;
    double pd_area_mm2 = 0.0;
    double distance_mm = 0.0;
};

SystemOptics loadSystem(const QString& serial);
void saveSystem(const QString& serial, const SystemOptics& optics);

// The pixel area a test system's stored K was taken with (by meter, typed, or from the spectrum
// at that area); none for a K stored before areas were kept, which is then used as it is.
std::optional<double> meterArea(const QString& serial);
void setMeterArea(const QString& serial, std::optional<double> area_cm2);

QString spectrumPath();
void setSpectrumPath(const QString& path);

// The calibration the files and the geometry give for a pixel of `area_cm2`; when it cannot be
// formed, `problem` names the file and line or says what is missing.
struct Loaded {
    std::optional<SpectralFigures::Source> source;
    QString problem;
};
Loaded calibrate(const QString& spectrumPath, const SystemOptics& optics, double area_cm2);

// What a test system's pixels of `area_cm2` are shown with: its stored calibration (its K scaled
// by A_cal / A_px when it was taken at another area A_cal: a Lambertian pixel of the same
// luminance sends the photodiode light in proportion to its area), or, with the route in use,
// the spectrum's K (the stored dark current kept) and its source. A route in use that cannot be
// formed gives no K at all (and the problem), never the K of another area.
struct Effective {
    Photometry::Calibration calibration;
    std::optional<SpectralFigures::Source> spectral;
    QString problem;
    std::optional<double> scaled_from_cm2;  // A_cal, when the stored K was scaled
};
Effective effective(const QString& serial, double area_cm2);

}  // namespace SpectralStore
