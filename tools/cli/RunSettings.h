#pragma once

#include "util/SettingsRecord.h"
#include "util/SettingsSchema.h"

#include <QString>

// The settings record of an `ivl` or `lifetime` run. It starts from a profile or, without one,
// from what the tab's panels show at a first start; assignments "SECTION.key=value" change it,
// each checked against the settings table (the key must exist, the value must convert and lie
// within the panel's limits); the record is then loaded the way the tab loads a profile, so
// values are rounded and locked exactly as the panels do it.
class RunSettings {
  public:
    explicit RunSettings(SettingsSchema::Tab tab);

    // Each returns false and leaves the reason in problem().
    bool loadProfile(const QString& path);
    bool assign(const QString& assignment);  // "SECTION.key=value"
    bool assign(const QString& section, const QString& key, const QString& value);
    bool record(SettingDict* out);

    QString problem() const { return problem_; }

    // One line per key of the tab: "SECTION.key" and what it takes, for the help text.
    static QString keyTable(SettingsSchema::Tab tab);

  private:
    bool fail(const QString& problem);

    SettingsSchema::Tab tab_;
    ProfileText text_;
    QString problem_;
};
