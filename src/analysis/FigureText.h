#pragma once

#include <QString>

#include <optional>

// The one form a figure takes in a table people read, the tabs' and lumivar-cli's alike: four
// significant digits, "–" for a figure that cannot be formed. Files and JSON keep exact values.
namespace FigureText {

constexpr int kDigits = 4;
QString none();  // "–"
QString shown(const std::optional<double>& v, int digits = kDigits);

}  // namespace FigureText
