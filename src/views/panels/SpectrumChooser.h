#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The I-V-L tab's emission spectrum, beside the figures' title: a "Spectrum…" button and what
// the chosen file gives (its name, peak, FWHM and CIE 1931 x, y), or why it gives nothing. It
// only shows and asks; its presenter reads the file and remembers the choice.
class SpectrumChooser : public QWidget {
    Q_OBJECT
  public:
    explicit SpectrumChooser(QWidget* parent = nullptr);

    QToolButton* choose_btn = nullptr;  // "Spectrum…"
    QLabel* info_label = nullptr;

    void showInfo(const QString& text, bool problem);
};
