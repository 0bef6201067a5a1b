/*
 * Formats an optional figure to the given significant digits, or an en dash when absent.
 */
#include "analysis/FigureText.h"

namespace FigureText {

QString none() {
    return QStringLiteral("\u2013");
}

QString shown(const std::optional<double>& v, int digits) {
    return v ? QString::number(*v, 'g', digits) : none();
}

}  // namespace FigureText
