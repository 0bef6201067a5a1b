/*
 * Runs the profile operations against FileFunctions in folder_ and reports through the View
 * callbacks. Saving, deleting, and a load of a missing profile all end in findSettingsProfiles, so
 * the view's list is rebuilt after each; a load that fails to read does not rebuild it.
 */
#include "presenters/TabProfiles.h"

#include "util/AppErrors.h"
#include "util/FileFunctions.h"
#include "views/dialogs/FileDialogs.h"

const QString TabProfiles::default_profile = QStringLiteral("Last Used");

TabProfiles::TabProfiles(const QString& folder, View view)
    : folder_(folder), view_(std::move(view)) {}

void TabProfiles::findSettingsProfiles(const QString& profile_name) {
    // A folder that cannot be listed counts as one with no profiles.
    QStringList names = FileFunctions::getConfigList(folder_).value_or(QStringList());
    if (names.isEmpty()) {
        // Written here rather than through saveSettings, whose own listing would come back here
        // for ever when the folder cannot be written: one attempt, then an empty list.
        FileFunctions::writeConfigFile(folder_, default_profile, view_.getSettings());
        names = FileFunctions::getConfigList(folder_).value_or(QStringList());
    }
    view_.setProfiles(names, profile_name);
}

void TabProfiles::saveSettings(const QString& profile_name) {
    FileFunctions::writeConfigFile(folder_, profile_name, view_.getSettings());
    // The rebuilt list selects the name just saved.
    findSettingsProfiles(profile_name);
}

void TabProfiles::loadSettings(const QString& profile_name) {
    try {
        view_.setSettings(FileFunctions::readConfigFile(folder_, profile_name));
    } catch (const NotFoundError&) {
        view_.printError(QStringLiteral("Settings profile not found."));
        // The list is rebuilt with Last Used selected, so the missing name drops out of it.
        findSettingsProfiles(default_profile);
    } catch (const ReadError&) {
        // Unreadable or malformed, or a section or value the panels refuse.
        view_.printError(QStringLiteral("Error loading settings."));
    }
}

void TabProfiles::deleteProfile(const QString& profile_name) {
    try {
        // PermissionError is caught first, so it gets its own message; any other error of the
        // general kind is reported as a profile not found.
        FileFunctions::deleteConfigFile(view_.widget, folder_, profile_name);
    } catch (const PermissionError&) {
        view_.printError(QStringLiteral("Error deleting profile."));
    } catch (const varnalis::Error&) {
        view_.printError(QStringLiteral("Settings profile not found."));
    }
    // Runs after success and failure alike.
    findSettingsProfiles(default_profile);
}

void TabProfiles::getProfileName() {
    const auto [name, message] = FileFunctions::getProfileName(view_.widget, folder_);
    // A message from the dialog takes precedence; with neither a name nor a message, as on a
    // cancel, nothing is saved.
    if (!message.isEmpty())
        view_.printMessage(message);
    else if (name)
        saveSettings(*name);
}

void TabProfiles::updateDirectory(const QString& directory) {
    const QString chosen = FileFunctions::directoryFromDialog(view_.widget, directory);
    // An empty choice, as on a cancel, keeps the field as it is.
    if (!chosen.isEmpty()) view_.setDirectory(chosen);
}
