#include "RunSettings.h"

#include "util/FileFunctions.h"

#include <exception>

using SettingsSchema::Conversion;
using SettingsSchema::KeyDefinition;

namespace {

QString number(double v) {
    return QString::number(v, 'g', 12);
}

// What a key takes, in the words of its panel.
QString describe(const KeyDefinition& def) {
    switch (def.conversion) {
        case Conversion::Index: {
            if (def.entries.size() == 2)
                return QStringLiteral("0 = %1, 1 = %2").arg(def.entries[0], def.entries[1]);
            return QStringLiteral("0 to %1 for %2")
                .arg(def.entries.size() - 1)
                .arg(def.entries.join(QStringLiteral(", ")));
        }
        case Conversion::Toggle:
            // A non-zero value checks the first button.
            return QStringLiteral("1 = %1, 0 = %2").arg(def.entries.value(0), def.entries.value(1));
        case Conversion::Real: {
            const QString unit =
                def.unitText().isEmpty() ? QString() : QLatin1Char(' ') + def.unitText();
            return QStringLiteral("a number from %1 to %2%3, %4 decimals")
                .arg(number(def.minimum), number(def.maximum), unit)
                .arg(def.decimals);
        }
        case Conversion::PixelList:
            return QStringLiteral("pixel numbers, e.g. [1, 2, 5]");
        case Conversion::Text:
            return QStringLiteral("text");
        case Conversion::NotLoaded:
            return QStringLiteral("a serial port or an IPv4 address (TCP port 8888)");
    }
    return {};
}

bool valueFits(const KeyDefinition& def, const QString& value) {
    switch (def.conversion) {
        case Conversion::Index:
        case Conversion::Toggle: {
            qint64 v = 0;
            return SettingsSchema::parseInteger(value, &v) && v >= def.minimum && v <= def.maximum;
        }
        case Conversion::Real: {
            double v = 0;
            return SettingsSchema::parseReal(value, &v) && v >= def.minimum && v <= def.maximum;
        }
        case Conversion::PixelList: {
            QList<int> pixels;
            if (!SettingsSchema::parsePixelList(value, &pixels)) return false;
            for (int p : pixels)
                if (p < 1) return false;
            return true;
        }
        case Conversion::Text:
        case Conversion::NotLoaded:
            return true;
    }
    return false;
}

}  // namespace

RunSettings::RunSettings(SettingsSchema::Tab tab) : tab_(tab) {
    const SettingDict initial = SettingsSchema::initialRecord(tab);
    for (const auto& section : initial.entries()) {
        OrderedMap<QString>& out = text_[section.first];
        for (const auto& value : section.second.entries())
            out.insert(value.first, value.second.toProfileText());
    }
}

bool RunSettings::fail(const QString& problem) {
    problem_ = problem;
    return false;
}

bool RunSettings::loadProfile(const QString& path) {
    try {
        text_ = FileFunctions::readProfileFile(path);
    } catch (const std::exception& e) {
        return fail(
            QStringLiteral("cannot load profile '%1': %2").arg(path, QString::fromUtf8(e.what())));
    }
    return true;
}

bool RunSettings::assign(const QString& assignment) {
    const int equals = assignment.indexOf(QLatin1Char('='));
    const int dot = assignment.left(equals).indexOf(QLatin1Char('.'));
    if (equals < 0 || dot < 0)
        return fail(QStringLiteral("--set takes SECTION.key=VALUE, not '%1'").arg(assignment));
    return assign(assignment.left(dot), assignment.mid(dot + 1, equals - dot - 1),
                  assignment.mid(equals + 1));
}

bool RunSettings::assign(const QString& section, const QString& key, const QString& value) {
    const QStringList sections = SettingsSchema::sections(tab_);
    if (!sections.contains(section))
        return fail(QStringLiteral("no settings section '%1' here (sections: %2)")
                        .arg(section, sections.join(QStringLiteral(", "))));
    const KeyDefinition* def = SettingsSchema::findKey(section, key);
    if (!def) {
        QStringList keys;
        for (const KeyDefinition& k : SettingsSchema::sectionKeys(section))
            keys << QString::fromLatin1(k.key);
        return fail(QStringLiteral("unknown setting '%1.%2' (keys of %1: %3)")
                        .arg(section, key, keys.join(QStringLiteral(", "))));
    }
    if (!valueFits(*def, value))
        return fail(
            QStringLiteral("%1.%2=%3: expected %4").arg(section, key, value, describe(*def)));
    text_[section].insert(key, value);
    return true;
}

bool RunSettings::record(SettingDict* out) {
    const QString address = text_.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address"));
    const SettingsSchema::ProfileLoad load =
        SettingsSchema::recordFromProfile(tab_, text_, address);
    if (!load.ok) return fail(load.message);
    *out = load.record;
    return true;
}

QString RunSettings::keyTable(SettingsSchema::Tab tab) {
    const int indent = 2 + 22 + 2;
    const int width = 79;
    QString out;
    for (const QString& section : SettingsSchema::sections(tab)) {
        for (const KeyDefinition& def : SettingsSchema::sectionKeys(section)) {
            QString line = QStringLiteral("  %1  ").arg(
                section + QLatin1Char('.') + QLatin1String(def.key), -22);
            int column = indent;
            // Long lists of choices wrap after a comma, under the description.
            const QStringList parts = describe(def).split(QStringLiteral(", "));
            for (int i = 0; i < parts.size(); ++i) {
                const QString part =
                    parts[i] + (i + 1 < parts.size() ? QStringLiteral(",") : QString());
                if (i > 0 && column + 1 + part.size() > width) {
                    line += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
                    column = indent;
                } else if (i > 0) {
                    line += QLatin1Char(' ');
                    ++column;
                }
                line += part;
                column += part.size();
            }
            out += line + QLatin1Char('\n');
        }
    }
    return out;
}
