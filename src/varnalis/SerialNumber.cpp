/*
 * Packs the five SerialNumber fields into a 48-bit value and unpacks them, all through one table
 * of member pointers with each field's bit offset and width, which value, fromValue, toMap and
 * toJson all walk, so the layout lives in that table alone. SerialFields::withDefaults fills the
 * fields left out, taking the week and year from a given date.
 */
#include "varnalis/SerialNumber.h"

#include <QDate>
#include <QStringList>

namespace varnalis {

namespace {
struct SerialField {
    const char* name;
    // A pointer to member lets one loop read or set any field of a SerialNumber.
    qint64 SerialNumber::*member;
    int shift;
    int width;
};
// The serial number's fields from bit 0 upwards.
const SerialField serialFields[] = {
    {"board_number", &SerialNumber::board_number, 0, 16},
    {"week", &SerialNumber::week, 16, 6},
    {"year", &SerialNumber::year, 22, 8},
    {"model", &SerialNumber::model, 30, 8},
    {"product", &SerialNumber::product, 38, 10},
};

// Week of the year with weeks starting on Monday; the days before the first Monday are week 0.
int mondayWeek(const QDate& date) {
    const int yday = date.dayOfYear() - 1;
    const int weekdayFromMonday = date.dayOfWeek() - 1;
    // A Wednesday January 1 gives yday 0 and weekdayFromMonday 2, so (0 + 7 - 2) / 7 = 0; the
    // following Monday, yday 5, gives (5 + 7 - 0) / 7 = 1.
    return (yday + 7 - weekdayFromMonday) / 7;
}
}  // namespace

QMap<QString, qint64> SerialNumber::toMap() const {
    QMap<QString, qint64> map;
    for (const SerialField& f : serialFields) map.insert(QLatin1String(f.name), this->*f.member);
    return map;
}

QString SerialNumber::toJson() const {
    QStringList parts;
    for (const SerialField& f : serialFields)
        parts << QStringLiteral("\"%1\": %2").arg(QLatin1String(f.name)).arg(this->*f.member);
    return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
}

quint64 SerialNumber::value() const {
    quint64 v = 0;
    for (const SerialField& f : serialFields) {
        const quint64 mask = (quint64(1) << f.width) - 1;
        // A value wider than its field keeps only its low bits: week 70 with width 6 (mask 63) is
        // stored as 6.
        v |= (quint64(this->*f.member) & mask) << f.shift;
    }
    return v;
}

SerialNumber SerialNumber::fromValue(quint64 value) {
    SerialNumber s;
    for (const SerialField& f : serialFields) {
        const quint64 mask = (quint64(1) << f.width) - 1;
        // Bits above bit 47 are never read, so they are lost in the unpacked fields.
        s.*f.member = qint64((value >> f.shift) & mask);
    }
    return s;
}

SerialNumber SerialFields::withDefaults(const QDate& today) const {
    SerialNumber s;
    s.board_number = board_number.value_or(0);
    s.week = week.value_or(mondayWeek(today));
    // The default year is the number of years after 2000, matching the year field.
    s.year = year.value_or(today.year() - 2000);
    s.model = model.value_or(0);
    s.product = product.value_or(0);
    return s;
}

}  // namespace varnalis
