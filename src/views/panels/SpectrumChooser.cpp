/*
 * Puts the spectrum button and an information label side by side; showInfo is how the presenter
 * updates them, setting the text, a tooltip with the same text for when the label is cut, and a
 * distinct colour for a problem.
 */
#include "views/panels/SpectrumChooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

SpectrumChooser::SpectrumChooser(QWidget* parent) : QWidget(parent) {
    choose_btn = new QToolButton;
    choose_btn->setText(QStringLiteral("Spectrum\u2026"));
    choose_btn->setToolTip(
        QStringLiteral("The emission spectrum of the device (a two-column file: wavelength in "
                       "nm, relative power). It gives the colour, and with a test system "
                       "calibrated by spectrum the luminance and EQE."));
    info_label = new QLabel;
    // Selectable so the file's figures can be copied.
    info_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long file name is cut at the table's edge rather than widening the window; the tooltip
    // holds it whole.
    info_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(choose_btn);
    // Stretch 1 gives the label all the width the button leaves.
    layout->addWidget(info_label, 1);
}

void SpectrumChooser::showInfo(const QString& text, bool problem) {
    info_label->setText(text);
    info_label->setToolTip(text);
    // An empty style sheet restores the normal colour once a later file reads without a problem.
    info_label->setStyleSheet(problem ? QStringLiteral("color: #b00020;") : QString());
}
