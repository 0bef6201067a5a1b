#pragma once

#include "util/SettingsRecord.h"
#include "util/SettingsSchema.h"

#include <QList>

class SettingsPanel;

// The four panels of one tab that make up its settings record, read and loaded in record order
// (SYSTEM, IVL or LIFETIME, DEVICE, SAVE). It does not own the panels and makes no connections:
// the tab view wires the switching mode to System::setSMUEnabled and, on the Lifetime tab, the
// pixel selection to LifetimeSettings::changeIntervalMin before loading anything.
class SettingsPanels {
  public:
    // The panels in any order; each section of the tab must be among them exactly once.
    SettingsPanels(SettingsSchema::Tab tab, const QList<SettingsPanel*>& panels);

    // A new record from the panels' current state.
    SettingDict getSettings() const;

    // Loads the profile panel by panel. Throws ReadError for a missing section or a
    // value that does not convert; the sections and keys before it stay applied.
    void setSettings(const ProfileText& profile);

    // Enables or disables every panel (a run greys them out).
    void setEnabled(bool enabled);

  private:
    QList<SettingsPanel*> panels_;  // in record order
};
