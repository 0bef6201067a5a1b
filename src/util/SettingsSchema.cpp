/*
 * Holds the settings table and turns profile text into the typed values the settings panels would
 * show. buildKeys fills one KeyDefinition per key through small per-kind factories; the table is
 * built once behind keys(), which sectionKeys and findKey scan linearly. convertText parses text
 * by the key's Conversion, using parseInteger, parseReal or parsePixelList for syntax and
 * spinBoxValue for rounding and clamping. loadSections replays a profile onto the tab's initial
 * record and stops at the first missing section or unconvertible value. recordFromProfile then
 * applies the switching lock, and loadRecord throws on failure.
 */
#include "util/SettingsSchema.h"

#include "util/AppErrors.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SettingsSchema {

// resolveMarker compares texts against this exactly, and only table initial texts and fallback
// texts are passed to it.
const char* const kHomeFolder = "<home>";
const char* const kSystem = "SYSTEM";
const char* const kIVL = "IVL";
const char* const kLifetime = "LIFETIME";
const char* const kDevice = "DEVICE";
const char* const kSave = "SAVE";

namespace {

using K = SettingValue::Kind;
using C = Conversion;

// An Index key stores a position in its list, so channel 0 is the first entry, and the list's size
// sets the key's maximum.
const QStringList kChannels = {QStringLiteral("SMU 1"), QStringLiteral("SMU 2")};
const QStringList kRanges = {QStringLiteral("Autorange"),      QStringLiteral("200 mA"),
                             QStringLiteral("20 mA"),          QString::fromUtf8("2000 \u03bcA"),
                             QString::fromUtf8("200 \u03bcA"), QString::fromUtf8("20 \u03bcA")};
// The osr initial and fallback index 5 selects the sixth entry, 4096.
const QStringList kOversampling = {"128",  "256",  "512",   "1024", "2048",
                                   "4096", "8192", "16384", "32768"};
const QStringList kSwitching = {QStringLiteral("Automated"), QStringLiteral("Manual")};
const QStringList kOnOff = {QStringLiteral("On"), QStringLiteral("Off")};
const QStringList kYesNo = {QStringLiteral("Yes"), QStringLiteral("No")};

// Limits run from 0 to entries.size() - 1, for example 0 to 8 for the nine oversampling entries.
// initial and fallback become decimal text, so they go through the same conversion as profile
// text.
KeyDefinition index(const char* section, const char* key, const QStringList& entries, int initial,
                    int fallback) {
    return {section,
            key,
            K::Integer,
            C::Index,
            "",
            0,
            double(entries.size() - 1),
            0,
            1,
            entries,
            QString::number(initial),
            QString::number(fallback)};
}

// Every real in the table starts from "0.0" but falls back to its own number, so a profile that
// lacks end_v loads 2 while a freshly built panel shows 0.
KeyDefinition real(const char* section, const char* key, const char* unit, double minimum,
                   double maximum, int decimals, double step, const char* initial,
                   const char* fallback) {
    return {section,
            key,
            K::Real,
            C::Real,
            unit,
            minimum,
            maximum,
            decimals,
            step,
            {},
            QString::fromLatin1(initial),
            QString::fromLatin1(fallback)};
}

// Limited to 0 and 1, with the two button labels as entries.
KeyDefinition toggle(const char* section, const char* key, const QStringList& buttons, int initial,
                     int fallback) {
    return {section,
            key,
            K::Integer,
            C::Toggle,
            "",
            0,
            1,
            0,
            1,
            buttons,
            QString::number(initial),
            QString::number(fallback)};
}

KeyDefinition text(const char* section, const char* key, Conversion conversion,
                   const QString& initial, const QString& fallback) {
    return {section, key, K::Text, conversion, "", 0, 0, 0, 0, {}, initial, fallback};
}

QVector<KeyDefinition> buildKeys() {
    const QString home = QString::fromLatin1(kHomeFolder);
    // address is NotLoaded with empty texts, and its value comes from the loader's caller.
    // pixel_list is written out in full because no factory makes an IntList key; its fallback
    // checks boxes 1 to 4.
    return {
        text(kSystem, "address", C::NotLoaded, QString(), QString()),
        index(kSystem, "led_smu_no", kChannels, 0, 0),
        index(kSystem, "led_i_range", kRanges, 0, 0),
        index(kSystem, "pd_i_range", kRanges, 0, 0),
        index(kSystem, "osr", kOversampling, 5, 5),

        real(kIVL, "start_v", "V", -10.5, 10.5, 2, 0.01, "0.0", "0"),
        real(kIVL, "end_v", "V", -10.5, 10.5, 2, 0.01, "0.0", "2"),
        real(kIVL, "inc_v", "V", -10.5, 10.5, 3, 0.01, "0.0", "0.02"),
        real(kIVL, "settle_time", "s", 0, 100, 3, 0.001, "0.0", "0"),
        toggle(kIVL, "hysteresis", kOnOff, 0, 0),

        real(kLifetime, "duration", "h", 0, 10000, 2, 1, "0.0", "24"),
        real(kLifetime, "interval", "min", 0, 99.99, 2, 1, "0.0", "0"),
        real(kLifetime, "hold_v", "V", -10.5, 10.5, 2, 0.01, "0.0", "1"),

        index(kDevice, "switching", kSwitching, 0, 0),
        {kDevice, "pixel_list", K::IntList, C::PixelList, "", 0, 0, 0, 0, {}, "[]", "[1, 2, 3, 4]"},
        real(kDevice, "pixel_area", "cm\xc2\xb2", 0, 10000, 3, 1, "0.0", "1"),
        toggle(kDevice, "inverted", kYesNo, 0, 0),

        toggle(kSave, "auto_save", kOnOff, 1, 1),
        text(kSave, "directory", C::Text, home, home),
        text(kSave, "device", C::Text, QStringLiteral("Device 1"), QStringLiteral("Device 1")),
    };
}

// Only an exact match is replaced; a text that merely contains the marker is kept as written.
QString resolveMarker(const QString& text) {
    return text == QLatin1String(kHomeFolder) ? homeFolder() : text;
}

}  // namespace

// Built on the first call and kept for the rest of the program, so pointers that findKey returns
// into it stay valid.
const QVector<KeyDefinition>& keys() {
    static const QVector<KeyDefinition> table = buildKeys();
    return table;
}

// Only the second section depends on the tab, so an IVL record has no LIFETIME section, and a
// Lifetime record has no IVL section.
QStringList sections(Tab tab) {
    return {kSystem, tab == Tab::IVL ? kIVL : kLifetime, kDevice, kSave};
}

// A copy of the matching definitions in table order; an unknown section gives an empty vector.
QVector<KeyDefinition> sectionKeys(const QString& section) {
    QVector<KeyDefinition> out;
    for (const KeyDefinition& k : keys())
        if (section == QLatin1String(k.section)) out << k;
    return out;
}

const KeyDefinition* findKey(const QString& section, const QString& key) {
    for (const KeyDefinition& k : keys())
        if (section == QLatin1String(k.section) && key == QLatin1String(k.key)) return &k;
    return nullptr;
}

// Uses native separators, so on Windows the path shows backslashes.
QString homeFolder() {
    return QDir::toNativeSeparators(QDir::homePath());
}

// Trims, then requires an optional sign and digits only, so " +12 " gives 12 while "1.0" or ""
// fail. toLongLong still refuses values outside qint64, and on any failure out is left untouched.
bool parseInteger(const QString& text, qint64* out) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok) return false;
    *out = v;
    return true;
}

namespace {
// The decimal exponent of the first significant digit of a number's text as parseReal accepts
// it ("0.001" -3, "12e5" 6); 0 when every digit is 0. The exponent saturates far beyond any
// double, so that hundreds of zeros or a huge exponent cannot overflow the sum.
qint64 decimalOrder(const QString& t) {
    // The mantissa is the text before the first e or E. The exponent's digits accumulate with an
    // optional leading minus; a plus sign adds nothing.
    const int e = t.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    const QString mantissa = e < 0 ? t : t.left(e);
    qint64 exponent = 0;
    if (e >= 0) {
        const QString digits = t.mid(e + 1);
        const bool negative = digits.startsWith(QLatin1Char('-'));
        for (const QChar c : digits)
            if (c.isDigit()) exponent = std::min<qint64>(exponent * 10 + c.digitValue(), 1 << 30);
        if (negative) exponent = -exponent;
    }
    // With no point, every digit counts as an integer digit: in "12" the point is 2.
    int point = mantissa.indexOf(QLatin1Char('.'));
    if (point < 0) point = mantissa.size();
    for (int i = 0; i < mantissa.size(); ++i) {
        const QChar c = mantissa.at(i);
        if (c < QLatin1Char('1') || c > QLatin1Char('9')) continue;
        // A digit left of the point has order point - i - 1, and a digit right of it has point -
        // i. In "0.001" the 1 is at i = 4 with point 1, giving -3; "12e5" gives 1 + 5 = 6.
        return exponent + (i < point ? point - i - 1 : point - i);
    }
    return 0;
}
}  // namespace

// The regex accepts "5", "5.", ".5" and "+1.5e-3", and refuses "e5", "1e", "inf" and hex.
bool parseReal(const QString& text, double* out) {
    static const QRegularExpression re(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return false;
    bool ok = false;
    // A number too large for a double is infinity, which the spin box then clamps to its
    // limit; one too small to tell from zero ("1e-400", or "0.000...1" with hundreds of zeros)
    // is 0, clamped as any other value.
    double v = t.toDouble(&ok);
    if (!ok) {
        v = decimalOrder(t) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        if (t.startsWith(QLatin1Char('-'))) v = -v;
    }
    if (std::isnan(v)) return false;
    *out = v;
    return true;
}

// Requires brackets around an optionally empty comma list of signed integers, with any whitespace
// between. "[]" gives an empty list, and "[3, -1, 3]" keeps the order, the negative and the
// duplicate.
bool parsePixelList(const QString& text, QList<int>* out) {
    static const QRegularExpression re(
        QStringLiteral("^\\[\\s*([+-]?[0-9]+(\\s*,\\s*[+-]?[0-9]+)*)?\\s*\\]$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return false;
    QList<int> list;
    // Without this check, an empty inner text would split into one empty part that toInt refuses.
    const QString inner = t.mid(1, t.size() - 2).trimmed();
    if (!inner.isEmpty()) {
        for (const QString& part : inner.split(QLatin1Char(','))) {
            bool ok = false;
            const int v = part.trimmed().toInt(&ok);
            if (!ok) return false;  // out of range
            list << v;
        }
    }
    *out = list;
    return true;
}

double spinBoxValue(double value, double minimum, double maximum, int decimals) {
    // Same rounding as QDoubleSpinBox: through the fixed-point text of the value.
    double v = QString::number(value, 'f', decimals).toDouble();
    // The limits are rounded the same way. For example, 3.14159 with 2 decimals gives 3.14, and 11
    // against a maximum of 10.5 gives 10.5.
    const double lo = QString::number(minimum, 'f', decimals).toDouble();
    const double hi = QString::number(maximum, 'f', decimals).toDouble();
    // Infinity skips the text round trip and is then clamped, so +infinity from parseReal becomes
    // the maximum.
    if (std::isinf(value)) v = value;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

double spinBoxValue(const KeyDefinition& def, double value) {
    return spinBoxValue(value, def.minimum, def.maximum, def.decimals);
}

namespace {

// Declared noreturn, so the failure branches in convertText need no value after the call.
[[noreturn]] void notConverted(const KeyDefinition& def, const QString& text) {
    throw ReadError(QStringLiteral("Value \"%1\" of key \"%2\" in section [%3] cannot "
                                   "be converted.")
                        .arg(text, QLatin1String(def.key), QLatin1String(def.section)));
}

// isFallback marks text taken from the table rather than from the profile. It enables the home
// marker and stops the Index retry from recursing a second time.
SettingValue convertText(const KeyDefinition& def, const QString& text, bool isFallback) {
    switch (def.conversion) {
        case Conversion::Index: {
            qint64 v = 0;
            if (!parseInteger(text, &v)) notConverted(def, text);
            // A stored osr of "12" exceeds the maximum 8, so the fallback "5" is converted
            // instead. A fallback that is itself out of range throws instead of looping.
            if (v < def.minimum || v > def.maximum) {
                // A hand-edited index outside the list selects the key's fallback entry.
                if (isFallback) notConverted(def, text);
                return convertText(def, def.fallback, true);
            }
            return SettingValue(int(v));
        }
        case Conversion::Toggle: {
            qint64 v = 0;
            if (!parseInteger(text, &v)) notConverted(def, text);
            // Any integer is accepted: "2" and "-1" give 1, and "0" gives 0. "On" fails
            // parseInteger.
            return SettingValue(v != 0 ? 1 : 0);
        }
        case Conversion::Real: {
            double v = 0;
            if (!parseReal(text, &v)) notConverted(def, text);
            // An interval of "150" becomes 99.99.
            return SettingValue(spinBoxValue(def, v));
        }
        case Conversion::PixelList: {
            QList<int> list;
            if (!parsePixelList(text, &list)) notConverted(def, text);
            return SettingValue(list);
        }
        case Conversion::Text:
            // Only the table's own initial and fallback texts stand for the home folder; a
            // stored directory or label is taken exactly as it is.
            return SettingValue(isFallback ? resolveMarker(text) : text);
        // NotLoaded leaves the switch and reaches notConverted, so converting such a key always
        // throws.
        case Conversion::NotLoaded:
            break;
    }
    notConverted(def, text);
}

}  // namespace

// A present key, even with empty text, is converted as profile text and may throw. Only an absent
// key takes the fallback, with the home marker resolved.
SettingValue convertProfileValue(const KeyDefinition& def, const OrderedMap<QString>& section) {
    const QString key = QLatin1String(def.key);
    if (section.contains(key)) return convertText(def, section.value(key), false);
    return convertText(def, def.fallback, true);
}

// NotLoaded keys skip conversion, which would throw for them. Every other key converts its initial
// as table text, so the marker becomes homeFolder().
SettingSection initialSection(const QString& section) {
    SettingSection out;
    for (const KeyDefinition& k : keys()) {
        if (section != QLatin1String(k.section)) continue;
        if (k.conversion == Conversion::NotLoaded)
            out.insert(QLatin1String(k.key), SettingValue(resolveMarker(k.initial)));
        else
            out.insert(QLatin1String(k.key), convertText(k, k.initial, true));
    }
    return out;
}

SettingDict initialRecord(Tab tab) {
    SettingDict record;
    for (const QString& s : sections(tab)) record.insert(s, initialSection(s));
    return record;
}

// Scans 1 to 8 rather than the list, so the result is ascending and free of duplicates: [5, 3, 12,
// 3] gives [3, 5].
QList<int> pixelBoxesFromList(const QList<int>& list) {
    QList<int> out;
    for (int n = 1; n <= kPixelBoxes; ++n)
        if (list.contains(n)) out << n;
    return out;
}

// Counts every entry, including duplicates and numbers outside the boxes, then clamps: [] gives 1
// and 250 entries give 200.
int pixelCountFromList(const QList<int>& list) {
    return qBound(kMinPixelCount, list.size(), kMaxPixelCount);
}

// Any switching other than 1 returns the boxes. Manual switching with a count of 3 gives [1, 2,
// 3].
QList<int> pixelListOf(qint64 switching, const QList<int>& boxes, int count) {
    if (switching != 1) return boxes;
    QList<int> pixels;
    for (int n = 1; n <= count; ++n) pixels << n;
    return pixels;
}

double intervalMinimum(int checkedPixels) {
    return checkedPixels > 1 ? kMultiPixelMinInterval : 0.0;
}

// Only ever raises the interval: a stored 0.5 with three boxes becomes 1.0, while a stored 5 stays
// 5.
double intervalAfterLoad(double stored, int checkedPixels) {
    return std::max(stored, intervalMinimum(checkedPixels));
}

namespace {
QString missingSection(const QString& section) {
    return QStringLiteral("Section [%1] is missing.").arg(section);
}
}  // namespace

ProfileSection profileSection(const ProfileText& profile, const QString& section) {
    if (!profile.contains(section)) throw ReadError(missingSection(section));
    return profile.value(section);
}

namespace {
ProfileLoad loadSections(Tab tab, const ProfileText& profile, const QString& address) {
    ProfileLoad load;
    load.record = initialRecord(tab);
    // The profile's own address is never read; the caller's address overwrites the table's empty
    // initial.
    load.record[kSystem].insert(QStringLiteral("address"), SettingValue(address));

    // Panel state that is not itself a record value.
    QList<int> boxes;  // checked pixel boxes; none at construction
    // This is the count the manual spin box starts from. A load that stops after a Manual
    // switching but before pixel_list therefore reports pixel_list as [1].
    int pixelCount = kMinPixelCount;

    for (const QString& sectionName : sections(tab)) {
        load.section = sectionName;
        load.key.clear();
        // Sections processed so far keep their loaded values, and the remaining sections keep
        // their initial ones.
        if (!profile.contains(sectionName)) {
            load.ok = false;
            load.message = missingSection(sectionName);
            return load;
        }
        const OrderedMap<QString> text = profile.value(sectionName);
        // The section already exists from initialRecord, and the later lookup of LIFETIME also
        // finds an existing section, so no append moves the entry this reference points into.
        SettingSection& out = load.record[sectionName];
        for (const KeyDefinition& def : sectionKeys(sectionName)) {
            if (def.conversion == Conversion::NotLoaded) continue;
            const QString key = QLatin1String(def.key);
            load.key = key;
            SettingValue value;
            try {
                value = convertProfileValue(def, text);
            } catch (const ReadError& e) {
                // The load stops at the first value that fails to convert; out keeps only the keys
                // applied before it.
                load.ok = false;
                load.message = e.message();
                return load;
            }
            if (def.conversion == Conversion::PixelList) {
                const QList<int> stored = value.toIntList();
                const QList<int> newBoxes = pixelBoxesFromList(stored);
                // boxes is still empty here, since only pixel_list sets it. A list with no number
                // from 1 to 8 therefore counts as unchanged and leaves the interval as loaded.
                const bool boxesChanged = newBoxes != boxes;
                boxes = newBoxes;
                pixelCount = pixelCountFromList(stored);
                // LIFETIME comes before DEVICE, so this reads the interval already loaded from the
                // profile: boxes [2, 5] with a stored 0.5 give 1.0.
                if (tab == Tab::Lifetime && boxesChanged) {
                    SettingSection& life = load.record[kLifetime];
                    const double interval = life.value(QStringLiteral("interval")).toReal();
                    life.insert(QStringLiteral("interval"),
                                SettingValue(intervalAfterLoad(interval, boxes.size())));
                }
            }
            // For pixel_list this stores the raw list, which the DEVICE step just below replaces
            // at once.
            out.insert(key, value);
            if (sectionName != QLatin1String(kDevice)) continue;
            // The panel reports its pixel list from the switching mode and the boxes or the
            // count, also when a load stops between the switching and the list.
            out.insert(QStringLiteral("pixel_list"),
                       SettingValue(pixelListOf(out.value(QStringLiteral("switching")).toInteger(),
                                                boxes, pixelCount)));
        }
    }
    // Cleared so that a successful load reports no stopping place.
    load.section.clear();
    load.key.clear();
    return load;
}
}  // namespace

// Runs after failed loads too: a switching of 0 gives led_smu_no 0, the first channel.
ProfileLoad recordFromProfile(Tab tab, const ProfileText& profile, const QString& address) {
    ProfileLoad load = loadSections(tab, profile, address);
    // Automated switching locks the voltage source to "SMU 1", however the load ended: a load
    // that stops before the switching keeps the switching it had, and the engines would swap
    // the channels for a locked "SMU 2".
    if (load.record.value(kDevice).value(QStringLiteral("switching")).toInteger() == 0)
        load.record[kSystem].insert(QStringLiteral("led_smu_no"), SettingValue(0));
    return load;
}

// Drops the partial record on failure.
SettingDict loadRecord(Tab tab, const ProfileText& profile, const QString& address) {
    ProfileLoad load = recordFromProfile(tab, profile, address);
    if (!load.ok) throw ReadError(load.message);
    return load.record;
}

}  // namespace SettingsSchema
