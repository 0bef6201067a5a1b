#pragma once

#include "util/SettingsRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The one table of settings facts: every section and key of the settings record with its kind,
// unit, limits, decimals, list entries, initial and fallback value. The settings panels, the
// engines, the profile conversions and lumivar-cli all read their facts from here.
namespace SettingsSchema {

enum class Tab { IVL, Lifetime };

// How a key's profile text becomes a control value.
enum class Conversion {
    Index,      // decimal integer selecting a list entry
    Real,       // decimal number, rounded to the key's decimals and clamped like a spin box
    Toggle,     // decimal integer, non-zero checks the first ("On"/"Yes") button
    PixelList,  // "[1, 2, 5]": checks the pixel boxes and sets the manual pixel count
    Text,       // taken as stored
    NotLoaded,  // kept as it is (the address list keeps its entries)
};

struct KeyDefinition {
    const char* section;
    const char* key;
    SettingValue::Kind kind;
    Conversion conversion;
    const char* unit;  // "" when the value has none
    double minimum;    // Real: spin-box limits; Index: 0 .. entries - 1
    double maximum;
    int decimals;         // Real only
    double singleStep;    // Real only
    QStringList entries;  // Index: list entries by value; Toggle: the first/second button
    // Profile-text form of the value the control shows when built, and of the value it takes
    // when a loaded profile lacks the key (both go through the key's conversion).
    // The home-folder marker stands for the user's home folder.
    QString initial;
    QString fallback;

    QString unitText() const { return QString::fromUtf8(unit); }
};

extern const char* const kHomeFolder;  // marker in KeyDefinition::initial / fallback

// Section names.
extern const char* const kSystem;
extern const char* const kIVL;
extern const char* const kLifetime;
extern const char* const kDevice;
extern const char* const kSave;

// Limits of the manual "Number of Pixels".
constexpr int kMinPixelCount = 1;
constexpr int kMaxPixelCount = 200;
// The automated pixel boxes are numbered 1 to 8.
constexpr int kPixelBoxes = 8;
// Below this many minutes the lifetime interval is not allowed when more than one pixel box is
// checked.
constexpr double kMultiPixelMinInterval = 1.0;

// Every key, sections in record order, keys in panel order.
const QVector<KeyDefinition>& keys();
QStringList sections(Tab tab);
QVector<KeyDefinition> sectionKeys(const QString& section);
// nullptr when the section has no such key.
const KeyDefinition* findKey(const QString& section, const QString& key);

// The user's home folder as the save-directory panel shows it.
QString homeFolder();

// Initial record of a tab: what its panels show when built, before any profile is loaded.
SettingDict initialRecord(Tab tab);
SettingSection initialSection(const QString& section);

// Conversions from profile text; false when the text does not convert.
bool parseInteger(const QString& text, qint64* out);
bool parseReal(const QString& text, double* out);  // plain or scientific; NaN refused
bool parsePixelList(const QString& text, QList<int>* out);

// What QDoubleSpinBox::setValue does with a value: round to the decimals, then clamp.
double spinBoxValue(double value, double minimum, double maximum, int decimals);
double spinBoxValue(const KeyDefinition& def, double value);

// Converts the key's text in a profile section, or its fallback when the key is missing, to
// the value the control takes: Index -> Integer (an index outside the list takes the
// fallback), Real -> Real (rounded, clamped), Toggle -> Integer 0/1, PixelList -> IntList as
// stored (the caller maps it onto boxes and count), Text -> Text. Throws ReadError
// when the text does not convert. Must not be called for NotLoaded keys.
SettingValue convertProfileValue(const KeyDefinition& def, const OrderedMap<QString>& section);

// The pixel boxes checked by a stored pixel list: numbers 1 to 8 that occur in it, ascending.
QList<int> pixelBoxesFromList(const QList<int>& list);
// The manual "Number of Pixels" set from a stored pixel list.
int pixelCountFromList(const QList<int>& list);
// The pixel list the device panel reports: the checked boxes under Automated switching (index
// 0), pixels 1 to `count` under Manual (index 1).
QList<int> pixelListOf(qint64 switching, const QList<int>& boxes, int count);
// The interval rule of the lifetime panel: the minimum interval for a pixel selection.
double intervalMinimum(int checkedPixels);
// The interval a profile load leaves: the stored one, raised to the minimum of the pixel boxes
// the load ends with. The selections the boxes pass through on the way do not count.
double intervalAfterLoad(double stored, int checkedPixels);

// A section of a profile; throws ReadError when the profile lacks it.
ProfileSection profileSection(const ProfileText& profile, const QString& section);

struct ProfileLoad {
    SettingDict record;  // on failure: the keys applied before the failing one
    bool ok = true;
    QString section;  // where the load stopped
    QString key;      // empty when a whole section was missing
    QString message;  // for logs and lumivar-cli; the tabs show "Error loading settings."
};

// Loads a profile headless exactly as the tab's panels do, starting from the tab's initial
// record: sections in record order, keys in panel order, fallbacks for missing keys, the
// voltage source locked to "SMU 1" under automated switching, and on the Lifetime tab the
// interval raised to its minimum when more than one pixel box ends up checked (the loaded
// interval otherwise survives). The address is not loaded: it keeps `address`.
ProfileLoad recordFromProfile(Tab tab, const ProfileText& profile,
                              const QString& address = QString());

// As recordFromProfile, but throws ReadError with the message on failure.
SettingDict loadRecord(Tab tab, const ProfileText& profile, const QString& address = QString());

}  // namespace SettingsSchema
