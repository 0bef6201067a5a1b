#include "views/dialogs/CalibrationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
        "Hold a pixel at a voltage where it shines steadily. Read the photodiode current with\n"
        "the LED off and on, and the luminance a meter shows for the lit pixel."));
    dark_reading_line = new QLineEdit;
    lit_reading_line = new QLineEdit;
    luminance_line = new QLineEdit;
    compute_btn = new QPushButton(QStringLiteral("Compute K"));
    auto* form = new QFormLayout(measured);
    form->addRow(explain);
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
    layout->addLayout(direct);
    layout->addWidget(measured);
    layout->addWidget(problem_label);
    layout->addWidget(buttons);

    connect(compute_btn, &QPushButton::clicked, this, [this] {
        emit compute_signal(dark_reading_line->text(), lit_reading_line->text(),
                            luminance_line->text());
    });
    connect(remove_btn, &QPushButton::clicked, this, &CalibrationDialog::remove_signal);
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { emit save_signal(k_line->text(), dark_line->text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CalibrationDialog::setSystem(const QString& serial) {
    system_label->setText(serial);
}

void CalibrationDialog::setValues(const QString& k, const QString& dark) {
    k_line->setText(k);
    dark_line->setText(dark);
}

void CalibrationDialog::showProblem(const QString& text) {
    problem_label->setText(text);
}
