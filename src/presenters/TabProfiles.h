#pragma once

#include "util/SettingsRecord.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// A measurement tab's settings profiles and its save-directory dialog, run through the profile
// store in the tab's own profile folder. The steps and messages are the same on both tabs; only
// the folder and the view differ, so ProfileTabPresenter holds one of these for its slots.
class TabProfiles {
  public:
    static const QString default_profile;  // "Last Used"

    // What the steps need of a tab's view.
    struct View {
        QWidget* widget = nullptr;  // parent of the dialogs
        std::function<SettingDict()> getSettings;
        std::function<void(const ProfileText&)> setSettings;  // may throw ReadError
        std::function<void(const QStringList&, const QString&)> setProfiles;
        std::function<void(const QString&)> setDirectory;
        std::function<void(const QString&)> printMessage;
        std::function<void(const QString&)> printError;
    };

    // The View of any tab view that offers these operations under their names.
    template <typename TabView>
    static View of(TabView* view) {
        View v;
        v.widget = view;
        v.getSettings = [view] { return view->getSettings(); };
        v.setSettings = [view](const ProfileText& p) { view->setSettings(p); };
        v.setProfiles = [view](const QStringList& names, const QString& name) {
            view->setProfiles(names, name);
        };
        v.setDirectory = [view](const QString& d) { view->setDirectory(d); };
        v.printMessage = [view](const QString& t) { view->printMessage(t); };
        v.printError = [view](const QString& t) { view->printError(t); };
        return v;
    }

    // `folder`: software name and tab name joined by the platform's separator.
    TabProfiles(const QString& folder, View view);

    QString folder() const { return folder_; }

    // Lists the profiles and selects `profile_name`. A folder without any gets "Last Used" from
    // the panels first, once: when that cannot be written the view gets an empty list.
    void findSettingsProfiles(const QString& profile_name);
    // The panels as they are, under `profile_name`; then lists the profiles selecting it.
    void saveSettings(const QString& profile_name);
    // Applies the profile to the panels, or says why not. The caller raises its refresh.
    void loadSettings(const QString& profile_name);
    // Asks, deletes, and lists the profiles again selecting "Last Used"; the panels keep their
    // values.
    void deleteProfile(const QString& profile_name);
    // "Save Settings": asks for a new name and saves under it.
    void getProfileName();
    // The folder dialog, starting at `directory`; a chosen folder goes into the field.
    void updateDirectory(const QString& directory);

  private:
    QString folder_;
    View view_;
};
