/*
 * Puts a tab's panels in record order and passes reads, loads and enabling on to each of them. A
 * load brackets the per-panel setSettings calls between profileLoadStarted and profileLoadFinished
 * on every panel, so panels that keep state across sections see the load whole.
 */
#include "views/panels/SettingsPanels.h"

#include "views/panels/SettingsPanel.h"

SettingsPanels::SettingsPanels(SettingsSchema::Tab tab, const QList<SettingsPanel*>& panels) {
    // The outer loop runs over the schema's sections, so panels_ ends up in record order whatever
    // order the caller passed.
    for (const QString& section : SettingsSchema::sections(tab))
        for (SettingsPanel* panel : panels)
            if (panel->section() == section) panels_ << panel;
    Q_ASSERT(panels_.size() == SettingsSchema::sections(tab).size() &&
             panels_.size() == panels.size());
}

SettingDict SettingsPanels::getSettings() const {
    SettingDict record;
    for (const SettingsPanel* panel : panels_)
        record.insert(panel->section(), panel->getSettings());
    return record;
}

void SettingsPanels::setEnabled(bool enabled) {
    for (SettingsPanel* panel : panels_) panel->setEnabled(enabled);
}

void SettingsPanels::setSettings(const ProfileText& profile) {
    // Loads that span panels (the lifetime interval, held while the device section sets its
    // boxes) end however this one ends.
    struct Finish {
        // A reference to panels_, which outlives this local struct.
        const QList<SettingsPanel*>& panels;
        ~Finish() {
            for (SettingsPanel* panel : panels) panel->profileLoadFinished();
        }
    } finish{panels_};
    // Every panel is told before any section is applied, so LIFETIME is already loading when
    // DEVICE, later in the order, reports its pixel selection.
    for (SettingsPanel* panel : panels_) panel->profileLoadStarted();
    for (SettingsPanel* panel : panels_)
        panel->setSettings(SettingsSchema::profileSection(profile, panel->section()));
}
