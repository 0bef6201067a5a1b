#pragma once

#include "analysis/Photometry.h"

#include <QString>

#include <optional>

// The photodiode calibration lumivar-cli uses when the command line gives none: the one the
// window stored for the unit (CalibrationStore, keyed by the unit's board label). The label is
// read from the unit itself, so a calibration follows its test system whatever address it
// answers at today.
namespace StoredCalibration {

struct Found {
    QString system;  // the unit's board label ("Q215"); empty when the unit did not answer
    std::optional<Photometry::Calibration> calibration;  // nullopt when none is stored
};

// Connects to the unit at `address` for its serial number, then looks the calibration up.
// Never throws: a unit that does not answer gives an empty result (the run then says why).
Found lookup(const QString& address);

// "Photodiode calibration of test system Q215: K = 6.0007e+07 cd/m² per A, dark current
// 5e-11 A" (for a found calibration).
QString describe(const Found& found);
// Why a command that needs a calibration has none, for the unit at `address`.
QString missing(const Found& found, const QString& address);

// The store's key for a serial number's board number: the label the search gives the unit.
QString labelOf(qint64 board_number);

}  // namespace StoredCalibration
