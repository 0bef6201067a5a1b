#pragma once

#include <QColor>
#include <QMenuBar>

class QAction;
class QMenu;

// The main window's menu bar: "&File" (search, resume a lifetime run, open data files as
// references and clear them, exit), "&Tools"
// (photodiode calibration, lab monitoring) and "&Help" (manual, update check and its start-up
// setting, licence, About). Passive: the presenters connect the actions.
class MenuBarView : public QMenuBar {
    Q_OBJECT
  public:
    explicit MenuBarView(QWidget* parent = nullptr);

    // The palette's button-text colour when the bar was built; there is no theme switch, so the
    // icons keep it.
    QColor icon_colour;

    QAction* search_action = nullptr;
    QAction* resume_action = nullptr;            // "Resume Lifetime Run…"
    QAction* open_data_action = nullptr;         // "Open Data…": earlier runs as references
    QAction* clear_references_action = nullptr;  // "Clear References"
    QAction* exit_action = nullptr;
    QAction* manual_action = nullptr;
    QAction* update_action = nullptr;
    QAction* start_up_action = nullptr;
    QAction* license_action = nullptr;
    QAction* about_action = nullptr;
    QAction* calibration_action = nullptr;     // "Photodiode Calibration…" (Tools)
    QAction* lab_monitoring_action = nullptr;  // "Lab Monitoring…" (Tools)

    QMenu* file_menu = nullptr;
    QMenu* tools_menu = nullptr;  // "&Tools", between File and Help
    QMenu* help_menu = nullptr;
};
