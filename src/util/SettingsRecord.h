#pragma once

#include "util/OrderedMap.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVector>

// The settings record: section ("SYSTEM", "IVL"/"LIFETIME", "DEVICE", "SAVE") -> key -> value,
// both levels in insertion order. A record is a snapshot: whoever receives one owns the copy.

class SettingValue {
  public:
    enum class Kind { Text, Integer, Real, IntList };

    SettingValue() = default;  // empty text
    SettingValue(const QString& text) : kind_(Kind::Text), text_(text) {}
    SettingValue(const char* text) : kind_(Kind::Text), text_(QString::fromUtf8(text)) {}
    SettingValue(int v) : kind_(Kind::Integer), integer_(v) {}
    SettingValue(qint64 v) : kind_(Kind::Integer), integer_(v) {}
    SettingValue(double v) : kind_(Kind::Real), real_(v) {}
    SettingValue(const QList<int>& list) : kind_(Kind::IntList), list_(list) {}

    Kind kind() const { return kind_; }
    // Typed reads; integers read as reals and reals as integers (truncated) where asked.
    QString toText() const { return text_; }
    qint64 toInteger() const { return kind_ == Kind::Real ? qint64(real_) : integer_; }
    double toReal() const { return kind_ == Kind::Integer ? double(integer_) : real_; }
    QList<int> toIntList() const { return list_; }

    // Text form in a profile: "5", "0.02", "[1, 2, 3]", text unchanged.
    QString toProfileText() const;

    bool operator==(const SettingValue& o) const {
        return kind_ == o.kind_ && text_ == o.text_ && integer_ == o.integer_ && real_ == o.real_ &&
               list_ == o.list_;
    }
    bool operator!=(const SettingValue& o) const { return !(*this == o); }

  private:
    Kind kind_ = Kind::Text;
    QString text_;
    qint64 integer_ = 0;
    double real_ = 0.0;
    QList<int> list_;
};

using SettingSection = OrderedMap<SettingValue>;
using SettingDict = OrderedMap<SettingSection>;
// A profile as text: section -> key -> text, as the profile store reads it.
using ProfileSection = OrderedMap<QString>;
using ProfileText = OrderedMap<ProfileSection>;

Q_DECLARE_METATYPE(SettingValue)
Q_DECLARE_METATYPE(SettingSection)
Q_DECLARE_METATYPE(SettingDict)
Q_DECLARE_METATYPE(ProfileText)
