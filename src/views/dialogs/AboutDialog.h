#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QSvgWidget;

// The About window: logo, name and version, purpose, credits and copyright, with buttons for the
// licence and for closing. A plain non-modal top-level window, built once and shown again.
class AboutDialog : public QWidget {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QSvgWidget* svg_logo = nullptr;
    QLabel* title_text = nullptr;
    QLabel* about_text = nullptr;
    QLabel* attribution_text = nullptr;
    QLabel* copyright_text = nullptr;
    QPushButton* license_button = nullptr;  // connected by the menu's presenter
    QPushButton* close_button = nullptr;
};
