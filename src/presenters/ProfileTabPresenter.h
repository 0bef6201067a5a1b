#pragma once

#include "presenters/TabPresenter.h"
#include "presenters/TabProfiles.h"

#include <QString>

// A measurement tab's presenter with settings profiles: the profile slots both measurement tabs
// offer, each run by the tab's TabProfiles in its profile folder.
class ProfileTabPresenter : public TabPresenter {
    Q_OBJECT
  public:
    // The profile folder below the profile store's base: software name / tab name.
    QString profileFolder() const { return profiles.folder(); }

  public slots:
    void findSettingsProfiles(const QString& profile_name);
    void saveSettings(const QString& profile_name);
    // Every load attempt, however it ends, is followed by a new search for test systems.
    void loadSettings(const QString& profile_name);
    void deleteProfile(const QString& profile_name);
    void getProfileName();
    void updateDirectory(const QString& directory);

  protected:
    // `folder`: software name and tab name joined by the platform's separator.
    ProfileTabPresenter(QWidget* view, QThreadPool* pool, const QString& folder,
                        TabProfiles::View profile_view, QObject* parent = nullptr);

    TabProfiles profiles;
};
