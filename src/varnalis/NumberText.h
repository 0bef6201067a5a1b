#pragma once

#include <QString>
#include <QtGlobal>

namespace varnalis {

// The one text form of numbers used in commands to the unit, CSV files and profiles:
// the shortest decimal text that reads back to the same double, positional when the decimal
// exponent lies in -4..15 (whole values end in ".0"), otherwise mantissa, "e", sign and at
// least two exponent digits (1e-05, 1.5e-07, 1e+16). Negative zero is "-0.0".
QString formatReal(double value);
QString formatInteger(qint64 value);
QString formatBool(bool value);  // "True" / "False"

}  // namespace varnalis
