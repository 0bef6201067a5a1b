/*
 * Builds the calibration dialog: a form for typing K and the dark current directly, and a group
 * for working them out from a measurement. Every button becomes a signal carrying the values as
 * typed or chosen; nothing is parsed or checked here. The presenter answers through the setters:
 * setReadings fills the measured currents, showStatus and showProblem report, and setBusy and
 * setLit lock controls while the unit is driven. The flags busy_, lit_ and pixel_choice_ are
 * shared by setBusy, setLit and setPixelChoice. Each of these works out the pixel and voltage
 * controls' enabled state from the stored flags, not from its argument alone.
 */
#include "views/dialogs/CalibrationDialog.h"

#include "widgets/SpinBoxes.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CalibrationDialog::CalibrationDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Photodiode Calibration"));
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));

    system_label = new QLabel;
    k_line = new QLineEdit;
    k_line->setPlaceholderText(QStringLiteral("cd/m\u00b2 per A"));
    dark_line = new QLineEdit;
    dark_line->setPlaceholderText(QStringLiteral("A (default 0)"));
    auto* direct = new QFormLayout;
    direct->addRow(QStringLiteral("Test system:"), system_label);
    direct->addRow(QStringLiteral("Calibration factor K (cd/m\u00b2/A):"), k_line);
    direct->addRow(QStringLiteral("Dark current I_dark (A):"), dark_line);

    auto* measured = new QGroupBox(QStringLiteral("From a measurement"));
    auto* explain = new QLabel(QStringLiteral(
        "Hold a pixel at a voltage where it shines steadily. Read the photodiode current with "
        "the LED off and on, and the luminance a meter shows for the lit pixel. Measure reads "
        "both currents through the unit with the System panel's settings and keeps the pixel "
        "lit at the voltage: read the meter, type its luminance and press Compute K. The pixel "
        "goes off then, with Switch Off, when the dialog closes or after 5 minutes."));
    explain->setWordWrap(true);
    pixel_spin = new QSpinBox;
    pixel_spin->setRange(1, 8);
    voltage_spin = new VoltSpinBox(5.0);
    measure_btn = new QPushButton(QStringLiteral("Measure"));
    status_label = new QLabel;
    status_label->setWordWrap(true);
    lit_label =
        new QLabel(QStringLiteral("\u25CF Pixel lit: type the meter's luminance, then Compute K"));
    lit_label->setStyleSheet(QStringLiteral("color: #B45F06; font-weight: bold"));
    // Its room is kept while hidden: the wrapped explanation above is never squeezed when it
    // shows.
    QSizePolicy keep = lit_label->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    lit_label->setSizePolicy(keep);
    lit_label->setVisible(false);
    dark_reading_line = new QLineEdit;
    lit_reading_line = new QLineEdit;
    luminance_line = new QLineEdit;
    compute_btn = new QPushButton(QStringLiteral("Compute K"));
    auto* form = new QFormLayout(measured);
    // The application's style sheet gives group boxes no room for a title.
    form->setContentsMargins(9, fontMetrics().height() + 9, 9, 9);
    form->addRow(explain);
    form->addRow(QStringLiteral("Pixel:"), pixel_spin);
    form->addRow(QStringLiteral("Voltage (V):"), voltage_spin);
    form->addRow(measure_btn, status_label);
    form->addRow(QString(), lit_label);
    form->addRow(QStringLiteral("Photodiode current, LED off (A):"), dark_reading_line);
    form->addRow(QStringLiteral("Photodiode current, LED on (A):"), lit_reading_line);
    form->addRow(QStringLiteral("Luminance on the meter (cd/m\u00b2):"), luminance_line);
    form->addRow(QString(), compute_btn);

    problem_label = new QLabel;
    problem_label->setStyleSheet(QStringLiteral("color: #AC1B2C"));
    problem_label->setWordWrap(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    remove_btn =
        buttons->addButton(QStringLiteral("Remove Calibration"), QDialogButtonBox::DestructiveRole);

    auto* layout = new QVBoxLayout(this);
    // Grows with what the labels come to say instead of squeezing the explanation.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addLayout(direct);
    layout->addWidget(measured);
    layout->addWidget(problem_label);
    layout->addWidget(buttons);

    connect(measure_btn, &QPushButton::clicked, this, [this] {
        // One button does two jobs. While a pixel is held lit (setLit(true), text "Switch Off"), a
        // click asks to turn it off instead of measuring again.
        if (lit_)
            emit light_off_signal();
        else
            emit measure_signal(pixel_spin->value(), voltage_spin->value());
    });
    connect(compute_btn, &QPushButton::clicked, this, [this] {
        emit compute_signal(dark_reading_line->text(), lit_reading_line->text(),
                            luminance_line->text());
    });
    connect(remove_btn, &QPushButton::clicked, this, &CalibrationDialog::remove_signal);
    // Save's accepted signal only emits save_signal; no accept() is called, which is what keeps
    // the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { emit save_signal(k_line->text(), dark_line->text()); });
    // Cancel reaches the overridden reject(), so while busy it asks to stop the measurement
    // instead of closing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CalibrationDialog::setSystem(const QString& serial, const QString& address) {
    // There are three cases. Neither value shows "None selected", a serial alone shows just the
    // serial, and serial "A12" with address "COM3" shows "A12 at COM3".
    if (serial.isEmpty() && address.isEmpty())
        system_label->setText(QStringLiteral("None selected"));
    else if (address.isEmpty())
        system_label->setText(serial);
    else
        system_label->setText(QStringLiteral("%1 at %2").arg(serial, address));
}

void CalibrationDialog::setValues(const QString& k, const QString& dark) {
    k_line->setText(k);
    dark_line->setText(dark);
}

void CalibrationDialog::showProblem(const QString& text) {
    problem_label->setText(text);
}

void CalibrationDialog::setReadings(const QString& dark, const QString& lit) {
    dark_reading_line->setText(dark);
    lit_reading_line->setText(lit);
}

void CalibrationDialog::showStatus(const QString& text) {
    status_label->setText(text);
}

void CalibrationDialog::setPixelChoice(bool enabled, const QString& why) {
    // Stored so that setBusy and setLit can bring the spin box back when they end.
    pixel_choice_ = enabled;
    pixel_spin->setEnabled(enabled && !busy_);
    pixel_spin->setToolTip(why);
}

void CalibrationDialog::setBusy(bool busy) {
    busy_ = busy;
    // Every box button but Cancel is disabled, Save and Remove Calibration included, and all are
    // enabled again when busy ends.
    for (QAbstractButton* button : buttons->buttons())
        button->setEnabled(!busy || button == buttons->button(QDialogButtonBox::Cancel));
    measure_btn->setEnabled(!busy);
    compute_btn->setEnabled(!busy);
    // The lit state is checked too, so ending busy does not free the pixel and voltage while a
    // pixel is still held on.
    voltage_spin->setEnabled(!busy && !lit_);
    pixel_spin->setEnabled(pixel_choice_ && !busy && !lit_);
    // Only the start is announced; busy false leaves the status text for the presenter to set.
    if (busy) showStatus(QStringLiteral("Measuring\u2026"));
}

void CalibrationDialog::setLit(bool lit) {
    lit_ = lit;
    lit_label->setVisible(lit);
    measure_btn->setText(lit ? QStringLiteral("Switch Off") : QStringLiteral("Measure"));
    // Locking the inputs while lit keeps the shown pixel and voltage those of the pixel actually
    // held on.
    voltage_spin->setEnabled(!lit && !busy_);
    pixel_spin->setEnabled(pixel_choice_ && !lit && !busy_);
}

void CalibrationDialog::reject() {
    // Escape and the window's close button end up here as well.
    if (busy_) {
        // Returning without QDialog::reject() keeps the dialog open; a later reject() with busy_
        // false closes it.
        emit cancel_signal();
        return;
    }
    QDialog::reject();
}
