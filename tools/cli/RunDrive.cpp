/*
 * Turns the --drive option's text into a LifetimeRunRecord::Drive and supplies its help lines.
 * parse() returns an empty string when the text is accepted and an error message otherwise. The
 * mode is the text before the first colon and the target is the number after it.
 */
#include "RunDrive.h"

#include <cmath>

namespace RunDrive {

QString parse(const QString& text, double k, double dark, LifetimeRunRecord::Drive* drive) {
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString mode = colon < 0 ? text : text.left(colon);
    *drive = LifetimeRunRecord::Drive{};
    // A bare "voltage" keeps the default drive. "voltage:5" has a colon, so it falls through to
    // the unknown-mode error below.
    if (mode == QLatin1String("voltage") && colon < 0) return QString();
    bool number = false;
    // Without a colon the value stays 0 and number stays false, so a bare "current" or "luminance"
    // is refused.
    const double value = colon < 0 ? 0.0 : text.mid(colon + 1).toDouble(&number);
    if (mode == QLatin1String("current")) {
        // !(value > 0) also rejects NaN, and isfinite rejects infinity.
        if (!number || !(value > 0) || !std::isfinite(value))
            return QStringLiteral("--drive current:J takes a current density above 0 in mA/cm^2");
    } else if (mode == QLatin1String("luminance")) {
        if (!number || !(value > 0) || !std::isfinite(value))
            return QStringLiteral("--drive luminance:L0 takes a luminance above 0 in cd/m^2");
        // Only a luminance drive needs K. A k of 0, meaning none given, is refused here, and so is
        // NaN.
        if (!(k > 0))
            return QStringLiteral(
                "--drive luminance:L0 needs a photodiode calibration: give "
                "--calibration K [--dark A]");
        drive->k = k;
        drive->dark = dark;
    } else {
        return QStringLiteral("--drive takes voltage, current:J or luminance:L0, not '%1'")
            .arg(text);
    }
    drive->mode = mode;
    drive->target = value;
    return QString();
}

QString helpLines() {
    return QStringLiteral(
        "  --drive voltage|current:J|luminance:L0\n"
        "                             hold the hold voltage (default), a current density J\n"
        "                             in mA/cm^2, or the current that gives the first pixel\n"
        "                             (the pixels' mean) L0 cd/m^2 at the start; the voltage\n"
        "                             is regulated between passes (bounded steps, at most\n"
        "                             10.5 V). Several pixels share one voltage: their mean\n"
        "                             current density is held\n"
        "  --calibration K [--dark A] the photodiode calibration for luminance:L0\n");
}

}  // namespace RunDrive
