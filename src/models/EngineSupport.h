#pragma once

#include "util/SettingsRecord.h"

#include <QString>

// Small helpers the two engines share for reading their settings.
namespace enginesupport {

inline SettingValue setting(const SettingDict& dict, const char* section, const char* key) {
    return dict.value(QString::fromLatin1(section)).value(QString::fromLatin1(key));
}

// SYSTEM led_smu_no: 0 puts the LED on smu1 and the photodiode on smu2, anything else swaps.
inline QString ledChannelName(qint64 led_smu_no) {
    return led_smu_no == 0 ? QStringLiteral("smu1") : QStringLiteral("smu2");
}
inline QString pdChannelName(qint64 led_smu_no) {
    return led_smu_no == 0 ? QStringLiteral("smu2") : QStringLiteral("smu1");
}

}  // namespace enginesupport
