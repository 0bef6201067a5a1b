/*
 * Renders a setting value as profile text: integers and reals go through the varnalis number
 * formatters, integer lists become bracketed comma-separated integers, and text is returned
 * unchanged.
 */
#include "util/SettingsRecord.h"

#include "varnalis/NumberText.h"

#include <QStringList>

QString SettingValue::toProfileText() const {
    switch (kind_) {
        case Kind::Integer:
            return varnalis::formatInteger(integer_);
        case Kind::Real:
            return varnalis::formatReal(real_);
        case Kind::IntList: {
            QStringList parts;
            for (int v : list_) parts << varnalis::formatInteger(v);
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Kind::Text:
            break;
    }
    return text_;
}
