/*
 * Finds the photodiode calibration stored for the unit at an address. It opens the unit, labels it
 * "Q" plus its serial's board number, and loads the stored calibration under that label. It then
 * words either the calibration found or why none was found.
 */
#include "StoredCalibration.h"

#include "analysis/Calibration.h"
#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"

#include <exception>

namespace StoredCalibration {

QString labelOf(qint64 board_number) {
    // For example, board 7 gives "Q7".
    return QStringLiteral("Q") + QString::number(board_number);
}

Found lookup(const QString& address) {
    Found found;
    try {
        const std::unique_ptr<varnalis::Device> unit = varnalis::openAddress(address);
        found.system = labelOf(unit->serial().board_number);
    } catch (const std::exception&) {
        return found;
    }
    // The stored calibration may be absent; describe() then returns an empty string.
    found.calibration = CalibrationStore::load(found.system);
    return found;
}

QString describe(const Found& found) {
    if (!found.calibration) return QString();
    return QStringLiteral(
               "Photodiode calibration of test system %1: K = %2 cd/m^2 per A, dark "
               "current %3 A")
        .arg(found.system, QString::number(found.calibration->k, 'g', 6),
             QString::number(found.calibration->dark, 'g', 4));
}

QString missing(const Found& found, const QString& address) {
    // An empty system label separates a unit that did not answer from a unit with no stored
    // calibration.
    const QString why =
        found.system.isEmpty()
            ? QStringLiteral("the unit at %1 did not tell its serial number").arg(address)
            : QStringLiteral("none is stored for test system %1").arg(found.system);
    return QStringLiteral(
               "--drive luminance:L0 needs a photodiode calibration (%1): give "
               "--calibration K [--dark A]")
        .arg(why);
}

}  // namespace StoredCalibration
