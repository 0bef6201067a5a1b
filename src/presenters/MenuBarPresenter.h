#pragma once

#include <QObject>

class AboutDialog;
class LicenseDialog;
class MenuBarView;

// Turns the menu bar's actions into the main window's three requests (search, exit, update
// check), opens the user manual, owns the About and licence windows and keeps the state of
// "Check for updates on startup" in the settings store.
class MenuBarPresenter : public QObject {
    Q_OBJECT
  public:
    // The licence and About windows are made when first shown (start-up seldom needs them);
    // they live as long as the presenter.
    explicit MenuBarPresenter(MenuBarView* view, QObject* parent = nullptr);
    ~MenuBarPresenter() override;

    void setUpdateOnStartup(bool checked);
    int getUpdateOnStartup() const;  // 1 when checked, else 0
    void writeMenuConfig();
    // Shows the stored state (unchecked when none) and returns it.
    bool readMenuConfig();
    void setEnabled(bool enabled);
    void closeChildWindows();

    MenuBarView* view;
    // The windows, made on the first call.
    LicenseDialog* licenseView();
    AboutDialog* aboutView();

  public slots:
    // Opens the manual in the default web browser; whether one started is not reported.
    void openManual();
    void showLicense();
    void showAbout();

  signals:
    void search_signal();
    void resume_signal();  // "Resume Lifetime Run…"
    void exit_signal();
    void update_signal();
    void calibration_signal();  // "Photodiode Calibration…"

  private:
    LicenseDialog* license_view = nullptr;
    AboutDialog* about_view = nullptr;
};
