#pragma once

#include <QMap>
#include <QString>

#include <optional>

class QDate;

namespace varnalis {

// The five fields of a unit's 48-bit serial number.
struct SerialNumber {
    qint64 board_number = 0;  // bits 0..15
    qint64 week = 0;          // bits 16..21
    qint64 year = 0;          // bits 22..29, years after 2000
    qint64 model = 0;         // bits 30..37
    qint64 product = 0;       // bits 38..47

    // Field name to value, for callers that want the map form.
    QMap<QString, qint64> toMap() const;
    // {"board_number": .., "week": .., "year": .., "model": .., "product": ..}, fields in bit
    // order.
    QString toJson() const;
    quint64 value() const;  // the 48-bit number the fields form
    static SerialNumber fromValue(quint64 value);
    bool operator==(const SerialNumber& o) const {
        return board_number == o.board_number && week == o.week && year == o.year &&
               model == o.model && product == o.product;
    }
};

// The same five fields as they are given for programming, where each may be left out. Kept with
// SerialNumber because the two are one layout: this is its input form.
struct SerialFields {
    std::optional<qint64> board_number, week, year, model, product;

    // A missing field takes its default: the week (weeks start on Monday, the days before the
    // first Monday are week 0) and the year of `today`, else 0.
    SerialNumber withDefaults(const QDate& today) const;
};

}  // namespace varnalis
