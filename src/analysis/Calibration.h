#pragma once

#include "analysis/Photometry.h"

#include <QString>

#include <optional>

// The photodiode calibration of each test system, kept in the native settings store under the
// system's serial (the board label of the search, such as "Q215"), never in the profiles or the
// settings files.
namespace CalibrationStore {

// nullopt when the system has none (or an empty serial).
std::optional<Photometry::Calibration> load(const QString& serial);
void save(const QString& serial, const Photometry::Calibration& calibration);
void remove(const QString& serial);
// The store's key for a serial (letters, digits and "-" kept, anything else "_").
QString keyOf(const QString& serial);

// K from a measurement: the photodiode read with the LED off (dark) and on, and the luminance
// a meter shows for the lit pixel. nullopt when the two readings are equal or the luminance is
// not positive.
std::optional<Photometry::Calibration> fromMeasurement(double dark, double lit, double luminance);

// What is wrong with a K or a dark current the user entered ("" when both are usable).
QString problem(double k, double dark);

}  // namespace CalibrationStore
