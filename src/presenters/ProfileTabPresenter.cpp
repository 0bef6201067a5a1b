/*
 * Forwards each profile slot to the tab's TabProfiles, which holds the folder and the view
 * callbacks and reports its own errors. The presenter adds only the refresh after a load.
 */
#include "presenters/ProfileTabPresenter.h"

ProfileTabPresenter::ProfileTabPresenter(QWidget* view, QThreadPool* pool, const QString& folder,
                                         TabProfiles::View profile_view, QObject* parent)
    : TabPresenter(view, pool, parent), profiles(folder, std::move(profile_view)) {}

void ProfileTabPresenter::findSettingsProfiles(const QString& profile_name) {
    profiles.findSettingsProfiles(profile_name);
}

void ProfileTabPresenter::saveSettings(const QString& profile_name) {
    profiles.saveSettings(profile_name);
}

void ProfileTabPresenter::loadSettings(const QString& profile_name) {
    profiles.loadSettings(profile_name);
    // Raised even when the load failed, since TabProfiles::loadSettings reports its errors itself
    // and returns normally.
    emit refresh_signal();
}

void ProfileTabPresenter::deleteProfile(const QString& profile_name) {
    profiles.deleteProfile(profile_name);
}

void ProfileTabPresenter::getProfileName() {
    profiles.getProfileName();
}

void ProfileTabPresenter::updateDirectory(const QString& directory) {
    profiles.updateDirectory(directory);
}
