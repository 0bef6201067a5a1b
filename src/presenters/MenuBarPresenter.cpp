/*
 * Connects each menu-bar action either to one of the presenter's signals, for other objects to act
 * on, or to a local slot that opens the manual or shows the licence or About window. Both windows
 * are created on first request and reused afterwards, and the About window's licence button leads
 * to the same licence window. The "update on startup" check mark is stored here as 0 or 1 under
 * the presenter's settings group: writeMenuConfig saves it and readMenuConfig restores it to the
 * menu.
 */
#include "presenters/MenuBarPresenter.h"

#include "util/Defaults.h"
#include "views/MenuBarView.h"
#include "views/dialogs/AboutDialog.h"
#include "views/dialogs/LicenseDialog.h"

#include <QAction>
#include <QDesktopServices>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace {
const QString kGroup = QStringLiteral("presenters.MenuBarPresenter");
const QString kUpdateOnStartup = QStringLiteral("update_on_startup");
}  // namespace

MenuBarPresenter::MenuBarPresenter(MenuBarView* menuBar, QObject* parent)
    : QObject(parent), view(menuBar) {
    connect(view->search_action, &QAction::triggered, this, &MenuBarPresenter::search_signal);
    connect(view->resume_action, &QAction::triggered, this, &MenuBarPresenter::resume_signal);
    connect(view->exit_action, &QAction::triggered, this, &MenuBarPresenter::exit_signal);
    connect(view->manual_action, &QAction::triggered, this, &MenuBarPresenter::openManual);
    connect(view->update_action, &QAction::triggered, this, &MenuBarPresenter::update_signal);
    connect(view->calibration_action, &QAction::triggered, this,
            &MenuBarPresenter::calibration_signal);
    connect(view->license_action, &QAction::triggered, this, &MenuBarPresenter::showLicense);
    connect(view->about_action, &QAction::triggered, this, &MenuBarPresenter::showAbout);
}

// The two windows are top-level, so nothing else deletes them.
MenuBarPresenter::~MenuBarPresenter() {
    // Deleting a null pointer does nothing, so windows that were never shown need no check.
    delete license_view;
    delete about_view;
}

void MenuBarPresenter::setUpdateOnStartup(bool checked) {
    view->start_up_action->setChecked(checked);
}

int MenuBarPresenter::getUpdateOnStartup() const {
    return view->start_up_action->isChecked() ? 1 : 0;
}

void MenuBarPresenter::writeMenuConfig() {
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(kUpdateOnStartup, getUpdateOnStartup());
    settings.endGroup();
}

bool MenuBarPresenter::readMenuConfig() {
    QSettings settings;
    settings.beginGroup(kGroup);
    // A missing key reads as 0, so the box starts unchecked on first launch; any non-zero stored
    // integer counts as checked.
    const bool checked = settings.value(kUpdateOnStartup, 0).toInt() != 0;
    settings.endGroup();
    setUpdateOnStartup(checked);
    return checked;
}

void MenuBarPresenter::setEnabled(bool enabled) {
    view->setEnabled(enabled);
}

void MenuBarPresenter::closeChildWindows() {
    // The pointers are checked because each window exists only after it has first been asked for.
    if (license_view) license_view->close();
    if (about_view) about_view->close();
}

void MenuBarPresenter::openManual() {
    QDesktopServices::openUrl(QUrl(Defaults::MANUAL_PAGE));
}

LicenseDialog* MenuBarPresenter::licenseView() {
    if (!license_view) license_view = new LicenseDialog();
    return license_view;
}

AboutDialog* MenuBarPresenter::aboutView() {
    if (!about_view) {
        about_view = new AboutDialog();
        // Connected only when the window is created, so showing it again does not add duplicate
        // connections.
        connect(about_view->license_button, &QPushButton::clicked, this,
                &MenuBarPresenter::showLicense);
    }
    return about_view;
}

void MenuBarPresenter::showLicense() {
    licenseView()->show();
}

void MenuBarPresenter::showAbout() {
    aboutView()->show();
}
