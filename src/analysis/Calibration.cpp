/*
 * Keeps one photodiode calibration per test-system serial in QSettings, under the
 * analysis.Calibration group and a sub-group named by keyOf. load, save and remove share that
 * path, and an empty serial makes each of them do nothing. load returns a stored pair only when
 * both values read as numbers and problem() finds nothing wrong. fromMeasurement derives a new K
 * from three readings.
 */
#include "analysis/Calibration.h"

#include <QSettings>

#include <cmath>

namespace CalibrationStore {

namespace {

const QString kGroup = QStringLiteral("analysis.Calibration");

}  // namespace

// A serial becomes one key: anything but letters, digits, "-" and "_" would open groups or
// clash with the store's own syntax.
QString keyOf(const QString& serial) {
    QString key;
    // Non-ASCII letters also become "_", and distinct serials can share a key: "Q 215" and "Q/215"
    // both give "Q_215".
    for (const QChar c : serial)
        key += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('-')
                   ? c
                   : QLatin1Char('_');
    return key;
}

std::optional<Photometry::Calibration> load(const QString& serial) {
    if (serial.isEmpty()) return std::nullopt;
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.beginGroup(keyOf(serial));
    bool okK = false;
    bool okDark = false;
    Photometry::Calibration cal;
    cal.k = settings.value(QStringLiteral("k")).toDouble(&okK);
    cal.dark = settings.value(QStringLiteral("dark"), 0.0).toDouble(&okDark);
    if (!okK || !okDark || !problem(cal.k, cal.dark).isEmpty()) return std::nullopt;
    return cal;
}

void save(const QString& serial, const Photometry::Calibration& calibration) {
    if (serial.isEmpty()) return;
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.beginGroup(keyOf(serial));
    settings.setValue(QStringLiteral("k"), calibration.k);
    settings.setValue(QStringLiteral("dark"), calibration.dark);
}

void remove(const QString& serial) {
    if (serial.isEmpty()) return;
    QSettings settings;
    settings.beginGroup(kGroup);
    // Removes the serial's whole sub-group, k and dark together.
    settings.remove(keyOf(serial));
}

std::optional<Photometry::Calibration> fromMeasurement(double dark, double lit, double luminance) {
    // With fabs, the order of the two readings does not matter. Example: dark 1e-9 A, lit 5.1e-8 A
    // and 100 cd/m^2 give a signal of 5e-8 A and K = 2e9. A signal small enough to make K overflow
    // is refused by the isfinite check.
    const double signal = std::fabs(lit - dark);
    if (!std::isfinite(signal) || signal == 0.0 || !(luminance > 0.0) || !std::isfinite(luminance))
        return std::nullopt;
    Photometry::Calibration cal;
    cal.k = luminance / signal;
    cal.dark = dark;
    if (!std::isfinite(cal.k)) return std::nullopt;
    return cal;
}

QString problem(double k, double dark) {
    // The negated comparison also rejects NaN; the dark current may be zero or negative and need
    // only be finite.
    if (!std::isfinite(k) || !(k > 0.0))
        return QStringLiteral("The calibration factor must be a positive number.");
    if (!std::isfinite(dark)) return QStringLiteral("The dark current must be a number.");
    return QString();
}

}  // namespace CalibrationStore
