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
    // `profile` is a file's path or the name of a profile as the tab lists it (looked up in
    // the tab's profile folder).
    bool loadProfile(const QString& profile);
    bool assign(const QString& assignment);  // "SECTION.key=value"
    bool assign(const QString& section, const QString& key, const QString& value);
    bool record(SettingDict* out);

    QString problem() const { return problem_; }

    // Why a run of `record` must not start although every value fits its panel: a pixel list
    // that names pixels the switching mode cannot measure or none at all, a lifetime of no
    // duration. Empty when the run may start.
    QString refusal(const SettingDict& record) const;
    // One line for each assigned value that the panels' rules changed on the way into
    // `record` (rounding to the panel's decimals, the lifetime interval's minimum).
    QStringList notices(const SettingDict& record) const;

    // The folder the tab keeps its profiles in, below FileFunctions::profileBaseFolder().
    static QString profileSoftware(SettingsSchema::Tab tab);

    // One line per key of the tab: "SECTION.key" and what it takes, for the help text.
    static QString keyTable(SettingsSchema::Tab tab);

  private:
    bool fail(const QString& problem);

    SettingsSchema::Tab tab_;
    ProfileText text_;
    QString problem_;
    struct Assigned {
        QString section, key, value;
    };
    QVector<Assigned> assigned_;  // in the order given
};
