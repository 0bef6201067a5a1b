/*
 * Turns numbers into the text that goes to the unit. formatReal takes the shortest round-trip
 * digits from std::to_chars in scientific form. It then lays them out positionally, or as a
 * mantissa with an exponent padded to at least two digits. Integers and booleans get plain forms.
 */
#include "varnalis/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace varnalis {

QString formatReal(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07"; we only re-lay them out.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);

    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out += '-';
        ++pos;
    }
    // Splits the scientific text into bare significant digits and a decimal exponent; e.g.
    // "-1.5e-07" gives sign "-", digits "15" and exponent -7.
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
            // E.g. 1200 is "1.2e+03": digits "12", intLen 4, padded to "1200.0"; 12.5 gives digits
            // "125" and intLen 2, so "12.5".
            if (digits.size() <= intLen) {
                out += digits + std::string(intLen - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, intLen) + "." + digits.substr(intLen);
            }
        } else {
            // E.g. 0.00015 has exponent -4, giving "0." plus three zeros plus "15", that is
            // "0.00015".
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int mag = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        // 1e-05 pads its exponent to "05"; 1e+16 already has two digits and stays "1e+16".
        if (mag < 10) out += '0';
        out += std::to_string(mag);
    }
    return QString::fromStdString(out);
}

QString formatInteger(qint64 value) {
    return QString::number(value);
}

QString formatBool(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace varnalis
