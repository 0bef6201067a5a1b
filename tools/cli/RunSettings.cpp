/*
 * Keeps the settings of one command-line run as profile text, section by section and key by key.
 * The constructor seeds the tab's first-start values. loadProfile() replaces the whole text, so it
 * must come before any assignment. assign() checks each SECTION.key=value against the schema
 * before storing it, and also logs it in assigned_. record() converts the text the way the tab
 * loads a profile. refusal() and notices() then compare the typed text and the assignments with
 * that converted record. Each failing step leaves its reason in problem_ through fail().
 */
#include "RunSettings.h"

#include "util/FileFunctions.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>

using SettingsSchema::Conversion;
using SettingsSchema::KeyDefinition;

namespace {

QString number(double v) {
    // Twelve significant digits, with trailing zeros dropped: 2.50 prints as "2.5".
    return QString::number(v, 'g', 12);
}

// What a key takes, in the words of its panel.
QString describe(const KeyDefinition& def) {
    switch (def.conversion) {
        case Conversion::Index: {
            // Two entries are shown as a pair. Three entries "A, B, C" give "0 to 2 for A, B, C".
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
            // For example, minimum 0, maximum 10, unit V and 2 decimals read "a number from 0 to
            // 10 V, 2 decimals".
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
            // Index and Toggle share one integer check against the definition's minimum and
            // maximum.
            return SettingsSchema::parseInteger(value, &v) && v >= def.minimum && v <= def.maximum;
        }
        case Conversion::Real: {
            double v = 0;
            return SettingsSchema::parseReal(value, &v) && v >= def.minimum && v <= def.maximum;
        }
        case Conversion::PixelList: {
            QList<int> pixels;
            if (!SettingsSchema::parsePixelList(value, &pixels)) return false;
            // Pixel numbers start at 1. An empty list passes here, and refusal() reports it once
            // the record is formed.
            for (int p : pixels)
                if (p < 1) return false;
            return true;
        }
        case Conversion::Text:
        case Conversion::NotLoaded:
            // Text and addresses are taken as typed; any conversion happens in record().
            return true;
    }
    return false;
}

}  // namespace

// Seeds text_ from the first-start record, each value turned back into its profile text. A run
// with no profile and no assignments therefore matches a freshly started tab.
RunSettings::RunSettings(SettingsSchema::Tab tab) : tab_(tab) {
    const SettingDict initial = SettingsSchema::initialRecord(tab);
    for (const auto& section : initial.entries()) {
        OrderedMap<QString>& out = text_[section.first];
        for (const auto& value : section.second.entries())
            out.insert(value.first, value.second.toProfileText());
    }
}

// Always false, so callers can write `return fail(...)`.
bool RunSettings::fail(const QString& problem) {
    problem_ = problem;
    return false;
}

QString RunSettings::profileSoftware(SettingsSchema::Tab tab) {
    // The tabs' profile folders; the window's presenters name the same ones.
    return tab == SettingsSchema::Tab::IVL ? QStringLiteral("Corvessa/I-V Characterisation")
                                           : QStringLiteral("Brenvoll/Lifetime");
}

bool RunSettings::loadProfile(const QString& profile) {
    QString path = profile;
    const QString named = FileFunctions::profilePath(profileSoftware(tab_), profile);
    // A file of that name in the working folder wins, as a path given on a command line should.
    if (!QFileInfo::exists(path) && !profile.contains(QLatin1Char('/')) &&
        !profile.contains(QLatin1Char('\\')) && QFileInfo::exists(named))
        path = named;
    try {
        // Replaces every seeded value and any earlier assignment in text_. A read error arrives as
        // an exception and becomes the problem text.
        text_ = FileFunctions::readProfileFile(path);
    } catch (const std::exception& e) {
        return fail(
            QStringLiteral("cannot load profile '%1': %2").arg(path, QString::fromUtf8(e.what())));
    }
    return true;
}

bool RunSettings::assign(const QString& assignment) {
    const int equals = assignment.indexOf(QLatin1Char('='));
    // Only a dot before the '=' splits section from key, so values may contain dots.
    // "DEVICE.pixel_list=[1, 2]" gives equals 17 and dot 6. Without '=', left(-1) is the whole
    // string, and the equals < 0 test refuses it.
    const int dot = assignment.left(equals).indexOf(QLatin1Char('.'));
    if (equals < 0 || dot < 0)
        return fail(QStringLiteral("--set takes SECTION.key=VALUE, not '%1'").arg(assignment));
    // The key runs from after the dot up to the '='. Here that is 17 - 6 - 1 = 10 characters,
    // "pixel_list".
    return assign(assignment.left(dot), assignment.mid(dot + 1, equals - dot - 1),
                  assignment.mid(equals + 1));
}

bool RunSettings::assign(const QString& section, const QString& key, const QString& value) {
    const QStringList sections = SettingsSchema::sections(tab_);
    // The section is checked against this tab first; findKey is then asked with the section and
    // key alone.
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
    // The value is checked as text against the panel's limits. Rounding to the panel's decimals
    // happens later, in record().
    if (!valueFits(*def, value))
        return fail(
            QStringLiteral("%1.%2=%3: expected %4").arg(section, key, value, describe(*def)));
    // A later assignment of the same key overwrites the text. assigned_ keeps every one in order,
    // and notices() uses only the last.
    text_[section].insert(key, value);
    assigned_.append({section, key, value});
    return true;
}

QString RunSettings::refusal(const SettingDict& record) const {
    const SettingSection device = record.value(QStringLiteral("DEVICE"));
    const QString listText =
        text_.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list"));
    const QList<int> measured = device.value(QStringLiteral("pixel_list")).toIntList();
    // measured is the list that survived conversion into the record; asked is the list as written
    // in the text.
    QList<int> asked = measured;  // a profile without the key takes the panel's fallback
    if (text_.value(QStringLiteral("DEVICE")).contains(QStringLiteral("pixel_list")))
        SettingsSchema::parsePixelList(listText, &asked);
    // A switching value of 1 counts as manual switching for the messages and for the check below.
    const bool manual = device.value(QStringLiteral("switching")).toInteger() == 1;
    if (asked.isEmpty())
        return QStringLiteral("DEVICE.pixel_list=%1: no pixel to measure").arg(listText);
    // Every asked pixel must still be in the converted list. For example, asked [1, 9] against a
    // record holding [1] reports pixel 9, worded for the current switching mode.
    for (int pixel : asked) {
        if (!measured.contains(pixel)) {
            const QString can =
                manual ? QStringLiteral(
                             "Manual switching measures pixels 1 to N, given as [1, 2, "
                             "..., N] with N up to %1")
                             .arg(SettingsSchema::kMaxPixelCount)
                       : QStringLiteral("Automated switching measures pixels 1 to %1")
                             .arg(SettingsSchema::kPixelBoxes);
            return QStringLiteral("DEVICE.pixel_list=%1: pixel %2 cannot be measured (%3)")
                .arg(listText)
                .arg(pixel)
                .arg(can);
        }
    }
    // After the loop every asked pixel is in measured. Manual switching also needs as many
    // distinct asked pixels as measured entries: measured [1, 2, 3] against asked [1, 3] gives 3
    // against 2 and is refused.
    if (manual && measured.size() != QSet<int>(asked.begin(), asked.end()).size())
        return QStringLiteral(
                   "DEVICE.pixel_list=%1: Manual switching measures pixels 1 to N, "
                   "given as [1, 2, ..., N]")
            .arg(listText);
    if (tab_ == SettingsSchema::Tab::Lifetime &&
        record.value(QStringLiteral("LIFETIME")).value(QStringLiteral("duration")).toReal() <= 0)
        return QStringLiteral("LIFETIME.duration=%1: a lifetime run needs a duration above 0 h")
            .arg(text_.value(QStringLiteral("LIFETIME")).value(QStringLiteral("duration")));
    return QString();
}

QStringList RunSettings::notices(const SettingDict& record) const {
    QStringList out;
    // The interval rule also acts on an interval nobody typed (the first-start 0 min or the
    // profile's), once a second pixel is chosen: it changes the run all the same.
    if (tab_ == SettingsSchema::Tab::Lifetime) {
        double written = 0;
        const double taken =
            record.value(QStringLiteral("LIFETIME")).value(QStringLiteral("interval")).toReal();
        // Reads the interval from text_, not from assigned_. A profile's or seeded interval below
        // the minimum that the record raised to exactly the minimum is therefore also reported.
        if (SettingsSchema::parseReal(
                text_.value(QStringLiteral("LIFETIME")).value(QStringLiteral("interval")),
                &written) &&
            written < SettingsSchema::kMultiPixelMinInterval &&
            taken == SettingsSchema::kMultiPixelMinInterval)
            out << QStringLiteral("Interval raised to 1 min for more than one pixel.");
    }
    for (int i = 0; i < assigned_.size(); ++i) {
        const Assigned& a = assigned_[i];
        // Only the last assignment of a key is compared, since earlier ones were overwritten in
        // the text.
        const bool overridden =
            std::any_of(assigned_.begin() + i + 1, assigned_.end(), [&a](const Assigned& later) {
                return later.section == a.section && later.key == a.key;
            });
        if (overridden) continue;
        const KeyDefinition* def = SettingsSchema::findKey(a.section, a.key);
        // Only Real keys are rounded by their panels, so other kinds never produce a notice.
        if (!def || def->conversion != Conversion::Real) continue;
        if (a.section == QLatin1String("LIFETIME") && a.key == QLatin1String("interval") &&
            !out.isEmpty())
            continue;  // said above
        double typed = 0;
        if (!SettingsSchema::parseReal(a.value, &typed)) continue;
        const double taken = record.value(a.section).value(a.key).toReal();
        // Exact comparison. For example, 2.345 typed for a key with 2 decimals comes back with two
        // decimals, so it differs and gets a line.
        if (taken == typed) continue;
        const QString unit =
            def->unitText().isEmpty() ? QString() : QLatin1Char(' ') + def->unitText();
        out << QStringLiteral("%1.%2=%3 taken as %4%5 (the panel keeps %6 decimals)")
                   .arg(a.section, a.key, a.value, number(taken), unit)
                   .arg(def->decimals);
    }
    // Keeps the first of any repeated lines.
    out.removeDuplicates();
    return out;
}

bool RunSettings::record(SettingDict* out) {
    // The address is read from the same text and passed separately to the loader.
    const QString address = text_.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address"));
    const SettingsSchema::ProfileLoad load =
        SettingsSchema::recordFromProfile(tab_, text_, address);
    // On failure `out` is left untouched and the loader's message becomes problem().
    if (!load.ok) return fail(load.message);
    *out = load.record;
    return true;
}

QString RunSettings::keyTable(SettingsSchema::Tab tab) {
    // Two spaces, a 22-column key field and two more spaces: descriptions start at column 26.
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
                // A part wraps when it and its leading space would pass column 79; the first part
                // never wraps. For example, at column 70 a 10-character part gives 81, so it
                // starts a new line indented to 26.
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
