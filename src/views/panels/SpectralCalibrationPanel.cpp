/*
 * Lays out the spectral calibration group: an explanation, two file rows of a line edit and a
 * "Choose…" button, spin boxes for the photodiode's area and distance, a result label and the use
 * check box. Every input edit is funnelled into the one changed() signal, so the presenter reads
 * all fields again at once; showResult is the way back, writing the outcome or the problem into
 * the label and growing the dialog to fit it.
 */
#include "views/panels/SpectralCalibrationPanel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Wraps a file field and its button in one widget so a form row can hold both; the field takes the
// spare width (stretch 1) and the button keeps its size.
QWidget* fileRow(QLineEdit* line, QPushButton* button) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line, 1);
    layout->addWidget(button);
    return row;
}

// A spin box from 0 to `top` with three decimals and the caller's unit as a suffix after a space.
QDoubleSpinBox* millimetres(double top, const QString& unit) {
    auto* spin = new QDoubleSpinBox;
    spin->setRange(0.0, top);
    spin->setDecimals(3);
    spin->setSuffix(QStringLiteral(" ") + unit);
    return spin;
}

}  // namespace

SpectralCalibrationPanel::SpectralCalibrationPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("From the spectrum"), parent) {
    auto* explain = new QLabel(QStringLiteral(
        "K and EQE from the pixel's emission spectrum, the photodiode's responsivity (A/W)\n"
        "and where it sits on the pixel's axis, the pixel a Lambertian emitter.\n"
        "Files: two columns, wavelength in nm and value."));
    // Lines of its own: a wrapped label is given too little height in this dialog.
    spectrum_line = new QLineEdit;
    spectrum_line->setPlaceholderText(QStringLiteral("relative spectral power (I-V-L tab)"));
    spectrum_btn = new QPushButton(QStringLiteral("Choose\u2026"));
    responsivity_line = new QLineEdit;
    responsivity_line->setPlaceholderText(QStringLiteral("A/W of this test system's photodiode"));
    responsivity_btn = new QPushButton(QStringLiteral("Choose\u2026"));
    // Both start at 0, the bottom of their 0 to 10000 range, until the presenter fills them.
    pd_area_spin = millimetres(1e4, QStringLiteral("mm\u00b2"));
    distance_spin = millimetres(1e4, QStringLiteral("mm"));
    result_label = new QLabel;
    result_label->setWordWrap(true);
    // Selectable so the result's numbers can be copied.
    result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    use_check = new QCheckBox(QStringLiteral("Use K from the spectrum for this test system"));

    auto* form = new QFormLayout(this);
    // The application's style sheet gives group boxes no room for a title.
    form->setContentsMargins(9, fontMetrics().height() + 9, 9, 9);
    form->addRow(explain);
    form->addRow(QStringLiteral("Emission spectrum:"), fileRow(spectrum_line, spectrum_btn));
    form->addRow(QStringLiteral("Photodiode responsivity:"),
                 fileRow(responsivity_line, responsivity_btn));
    form->addRow(QStringLiteral("Photodiode active area A_pd:"), pd_area_spin);
    form->addRow(QStringLiteral("Distance from the pixel d:"), distance_spin);
    form->addRow(result_label);
    form->addRow(use_check);

    // Line edits signal only when editing finishes (Return or loss of focus), so a half-typed path
    // is not read.
    for (QLineEdit* line : {spectrum_line, responsivity_line})
        connect(line, &QLineEdit::editingFinished, this, &SpectralCalibrationPanel::changed);
    // Spin boxes signal on every value change, each arrow step included.
    for (QDoubleSpinBox* spin : {pd_area_spin, distance_spin})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &SpectralCalibrationPanel::changed);
}

void SpectralCalibrationPanel::showResult(const QString& text, bool problem) {
    // An empty style sheet gives the label its normal colour back after a problem was shown.
    result_label->setStyleSheet(problem ? QStringLiteral("color: #AC1B2C") : QString());
    result_label->setText(text);
    // A wrapped label's height follows its width only once laid out: the dialog grows to show
    // every line of what it now says.
    result_label->setMinimumHeight(result_label->heightForWidth(result_label->width()));
    // Only a shown window is resized; before the dialog opens, its first layout sizes it.
    if (window()->isVisible()) window()->adjustSize();
}
