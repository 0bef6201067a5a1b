/*
 * Keeps each test system's spectral-route settings and meter calibration area in QSettings, in a
 * group keyed by the system's serial, and keeps one emission spectrum path for all systems.
 * calibrate reads both curve files and runs Spectral::calibrate. effective picks the photometry
 * calibration used for a pixel area: the stored meter K, scaled when the pixel differs from the
 * area it was taken at, or the spectral route's K when that route is in use.
 */
#include "analysis/SpectralStore.h"

#include "analysis/Calibration.h"
#include "analysis/SpectrumFile.h"

#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace SpectralStore {

namespace {

const QString kSystems = QStringLiteral("analysis.SpectralCalibration");
const QString kSpectrum = QStringLiteral("ivl.EmissionSpectrum/path");

}  // namespace

SystemOptics loadSystem(const QString& serial) {
    SystemOptics o;
    // Without a serial there is no group to read, so the defaults come back.
    if (serial.isEmpty()) return o;
    QSettings settings;
    settings.beginGroup(kSystems);
    settings.beginGroup(CalibrationStore::keyOf(serial));
    // Missing keys read as not in use with areas of 0, which Spectral::calibrate refuses.
    o.in_use = settings.value(QStringLiteral("in_use"), false).toBool();
    o.responsivity_path = settings.value(QStringLiteral("responsivity")).toString();
    o.pd_area_mm2 = settings.value(QStringLiteral("pd_area_mm2"), 0.0).toDouble();
    o.distance_mm = settings.value(QStringLiteral("distance_mm"), 0.0).toDouble();
    return o;
}

void saveSystem(const QString& serial, const SystemOptics& optics) {
    if (serial.isEmpty()) return;
    QSettings settings;
    settings.beginGroup(kSystems);
    settings.beginGroup(CalibrationStore::keyOf(serial));
    settings.setValue(QStringLiteral("in_use"), optics.in_use);
    settings.setValue(QStringLiteral("responsivity"), optics.responsivity_path);
    settings.setValue(QStringLiteral("pd_area_mm2"), optics.pd_area_mm2);
    settings.setValue(QStringLiteral("distance_mm"), optics.distance_mm);
}

std::optional<double> meterArea(const QString& serial) {
    if (serial.isEmpty()) return std::nullopt;
    QSettings settings;
    settings.beginGroup(kSystems);
    settings.beginGroup(CalibrationStore::keyOf(serial));
    bool ok = false;
    const double area = settings.value(QStringLiteral("meter_area_cm2")).toDouble(&ok);
    if (!ok || !(area > 0.0) || !std::isfinite(area)) return std::nullopt;
    return area;
}

void setMeterArea(const QString& serial, std::optional<double> area_cm2) {
    if (serial.isEmpty()) return;
    QSettings settings;
    settings.beginGroup(kSystems);
    settings.beginGroup(CalibrationStore::keyOf(serial));
    // An empty or non-positive area removes the key rather than storing it, so meterArea then
    // returns empty.
    if (area_cm2 && *area_cm2 > 0.0)
        settings.setValue(QStringLiteral("meter_area_cm2"), *area_cm2);
    else
        settings.remove(QStringLiteral("meter_area_cm2"));
}

QString spectrumPath() {
    return QSettings().value(kSpectrum).toString();
}

void setSpectrumPath(const QString& path) {
    QSettings().setValue(kSpectrum, path);
}

Loaded calibrate(const QString& spectrumPath, const SystemOptics& optics, double area_cm2) {
    // The file choices are checked before any read, so a missing choice gets its own message. Each
    // read error is worded by SpectrumFile::message for its path.
    if (spectrumPath.isEmpty())
        return {std::nullopt, QStringLiteral("Choose the emission spectrum's file.")};
    if (optics.responsivity_path.isEmpty())
        return {std::nullopt, QStringLiteral("Choose the photodiode's responsivity file.")};
    const SpectrumFile::Result spectrum = SpectrumFile::read(spectrumPath);
    if (!spectrum.ok) return {std::nullopt, SpectrumFile::message(spectrumPath, spectrum)};
    const SpectrumFile::Result responsivity = SpectrumFile::read(optics.responsivity_path);
    if (!responsivity.ok)
        return {std::nullopt, SpectrumFile::message(optics.responsivity_path, responsivity)};
    Spectral::Setup setup{spectrum.curve, responsivity.curve, optics.pd_area_mm2,
                          optics.distance_mm, area_cm2};
    SpectralFigures::Source source;
    source.calibration = Spectral::calibrate(setup);
    if (!source.calibration.ok) return {std::nullopt, source.calibration.problem};
    source.spectrum_file = QFileInfo(spectrumPath).fileName();
    source.responsivity_file = QFileInfo(optics.responsivity_path).fileName();
    source.pd_area_mm2 = optics.pd_area_mm2;
    source.distance_mm = optics.distance_mm;
    return {source, QString()};
}

Effective effective(const QString& serial, double area_cm2) {
    Effective e;
    // Starts from the stored meter calibration, or from an unset one with k = 0.
    e.calibration = CalibrationStore::load(serial).value_or(Photometry::Calibration{});
    const SystemOptics optics = loadSystem(serial);
    if (!optics.in_use) {
        const std::optional<double> taken = meterArea(serial);
        // There is no scaling without a recorded area or a pixel area, or when the areas are
        // exactly equal. scaledMeterK also refuses a k of 0, which leaves it unchanged. K taken at
        // 0.04 cm² and used on a 0.1 cm² pixel becomes K × 0.4.
        if (!taken || !(area_cm2 > 0.0) || *taken == area_cm2) return e;
        if (const auto k = Spectral::scaledMeterK(e.calibration.k, *taken, area_cm2)) {
            e.calibration.k = *k;
            e.scaled_from_cm2 = taken;
        }
        return e;
    }
    const Loaded loaded = calibrate(spectrumPath(), optics, area_cm2);
    // A failed spectral route drops the meter calibration too: the result has no K and carries the
    // problem.
    if (!loaded.source) return {Photometry::Calibration{}, std::nullopt, loaded.problem, {}};
    // Only k is replaced, so the stored calibration's dark current still applies.
    e.calibration.k = loaded.source->calibration.k;
    e.spectral = loaded.source;
    return e;
}

}  // namespace SpectralStore
