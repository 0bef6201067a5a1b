#pragma once

#include <QMenu>

class MenuButton;
class QCustomPlot;

// What a plot offers to take its figure or its data elsewhere: "Save Image…", "Copy Image" and
// "Copy Data", as the plot's context menu and behind a small button for the controls over the
// plot. The plot connects the actions to its own signals.
class PlotExportMenu : public QMenu {
    Q_OBJECT
  public:
    explicit PlotExportMenu(QCustomPlot* plot);

    QAction* save_image_action = nullptr;  // "Save Image…"
    QAction* copy_image_action = nullptr;  // "Copy Image"
    QAction* copy_data_action = nullptr;   // "Copy Data"
    MenuButton* export_btn = nullptr;      // opens this menu

    // `reset` with the menu's button at its right, as one control.
    QWidget* besideButton(QWidget* reset);
};
