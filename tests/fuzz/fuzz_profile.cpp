// The profile reader through to the settings record: bytes of a hand-edited profile file,
// decoded as the profile store reads them, parsed as INI text and loaded on both tabs as the
// panels load it. A load either stops with a read error or gives values the panels can show,
// and a record the program writes back reads back to the same texts and loads again.

#include "FuzzCheck.h"

#include "util/FileFunctions.h"
#include "util/SettingsSchema.h"

#include "util/AppErrors.h"
#include "varnalis/Errors.h"

#include <QTextCodec>

#include <cmath>

namespace {

using SettingsSchema::Conversion;

void checkValues(const SettingDict& record) {
    for (const auto& section : record.entries()) {
        for (const auto& entry : section.second.entries()) {
            const SettingsSchema::KeyDefinition* def =
                SettingsSchema::findKey(section.first, entry.first);
            FUZZ_CHECK(def, "the record holds only keys of the schema");
            const SettingValue& v = entry.second;
            switch (def->conversion) {
                case Conversion::Index:
                    FUZZ_CHECK(v.toInteger() >= 0 && v.toInteger() < def->entries.size(),
                               "an index selects an entry of its list");
                    break;
                case Conversion::Real:
                    FUZZ_CHECK(std::isfinite(v.toReal()) && v.toReal() >= def->minimum &&
                                   v.toReal() <= def->maximum,
                               "a real lies within its spin box's limits");
                    break;
                case Conversion::Toggle:
                    FUZZ_CHECK(v.toInteger() == 0 || v.toInteger() == 1, "a toggle is 0 or 1");
                    break;
                case Conversion::PixelList: {
                    const QList<int> list = v.toIntList();
                    FUZZ_CHECK(list.size() <= SettingsSchema::kMaxPixelCount,
                               "no more pixels than the manual count allows");
                    for (int k = 0; k < list.size(); ++k)
                        FUZZ_CHECK(list[k] >= 1 && (k == 0 || list[k] > list[k - 1]),
                                   "pixel numbers ascend from 1");
                    break;
                }
                case Conversion::Text:
                case Conversion::NotLoaded:
                    break;
            }
        }
    }
}

void loadTab(SettingsSchema::Tab tab, const ProfileText& profile) {
    const SettingsSchema::ProfileLoad load =
        SettingsSchema::recordFromProfile(tab, profile, QStringLiteral("COM3"));
    checkValues(load.record);
    if (!load.ok) return;

    // The "Last Used" round trip: what the program writes it must be able to read.
    const QString written = FileFunctions::profileText(load.record);
    ProfileText again;
    try {
        again = FileFunctions::parseProfileText(written);
    } catch (const ReadError& e) {
        qFatal("fuzz property broken: a written profile does not parse: %s",
               qPrintable(e.message()));
    }
    for (const auto& section : load.record.entries())
        for (const auto& entry : section.second.entries())
            FUZZ_CHECK(again.value(section.first).value(entry.first) ==
                           entry.second.toProfileText(),
                       "a written value reads back to the same text");
    FUZZ_CHECK(SettingsSchema::recordFromProfile(tab, again, QStringLiteral("COM3")).ok,
               "a written profile loads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForLocale()->toUnicode(
        reinterpret_cast<const char*>(data), int(size), &state);
    if (state.invalidChars > 0) return 0;  // the store refuses such a file before parsing

    ProfileText profile;
    try {
        profile = FileFunctions::parseProfileText(text);
    } catch (const ReadError&) {
        return 0;  // malformed: "Error loading settings."
    }
    loadTab(SettingsSchema::Tab::IVL, profile);
    loadTab(SettingsSchema::Tab::Lifetime, profile);
    return 0;
}
