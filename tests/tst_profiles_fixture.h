#pragma once

// Shared by the settings tests: profiles as the profile store reads them, for the headless load
// and for the settings panels.

#include "util/SettingsRecord.h"

#include <initializer_list>

namespace profiletest {

inline ProfileSection section(std::initializer_list<QPair<QString, QString>> keys) {
    ProfileSection s;
    for (const auto& k : keys) s.insert(k.first, k.second);
    return s;
}

// A complete I-V-L profile as the program writes it: manual switching on SMU 2, three pixels.
inline ProfileText ivlProfile() {
    ProfileText p;
    p.insert("SYSTEM", section({{"address", "COM3"},
                                {"led_smu_no", "1"},
                                {"led_i_range", "2"},
                                {"pd_i_range", "3"},
                                {"osr", "6"}}));
    p.insert("IVL", section({{"start_v", "-1.0"},
                             {"end_v", "4.5"},
                             {"inc_v", "0.05"},
                             {"settle_time", "0.1"},
                             {"hysteresis", "1"}}));
    p.insert("DEVICE", section({{"switching", "1"},
                                {"pixel_list", "[1, 2, 3]"},
                                {"pixel_area", "0.045"},
                                {"inverted", "1"}}));
    p.insert("SAVE",
             section({{"auto_save", "0"}, {"directory", "/data/run 5%"}, {"device", "Device %1"}}));
    return p;
}

inline ProfileText without(const ProfileText& p, const QString& sectionName) {
    ProfileText out;
    for (const auto& e : p.entries())
        if (e.first != sectionName) out.insert(e.first, e.second);
    return out;
}

}  // namespace profiletest
