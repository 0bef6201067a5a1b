/*
 * Builds the Lifetime tab's drive controls in two rows: the first holds the drive mode, its target
 * and the target's unit, the second the reference luminance and exponent for the table's scaled
 * lifetimes. modeChanged, connected to the mode box, hides the target and unit under "Voltage" and
 * picks the unit for the other two modes. setLuminanceAvailable disables the "Initial luminance"
 * entry through the combo box's item model. When that entry is selected, it moves the box back to
 * "Voltage", which runs modeChanged through the same connection.
 */
#include "views/panels/DriveSetting.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
// Shown only on the disabled "Initial luminance" entry; setLuminanceAvailable clears it when a
// calibration is there.
const QString kLuminanceTip =
    QStringLiteral("Needs a photodiode calibration of this test system (Photodiode Calibration)");
}

DriveSetting::DriveSetting(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    // No margins, so the two rows line up with the panel they sit in.
    rows->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout;
    rows->addLayout(layout);
    drive_box = new QComboBox;
    drive_box->addItems({QStringLiteral("Voltage"), QStringLiteral("Current density [mA/cm\u00b2]"),
                         QStringLiteral("Initial luminance [cd/m\u00b2]")});
    drive_box->setToolTip(QStringLiteral(
        "Voltage holds the panel's voltage. The other drives regulate that voltage between "
        "passes (steps of at most 0.05 V, never beyond 10.5 V or compliance) so that the LED "
        "current stays within 1 % of the target; the V column then shows the voltage rise. "
        "Several pixels are driven in parallel between passes: their total current, n x J x "
        "area, is held, so their mean current density is J; each pass's readings show how "
        "they share it. Initial luminance finds the current that gives the first pixel (or the "
        "pixels' mean) that luminance at the start, then holds it."));
    target_spin = new QDoubleSpinBox;
    // One spin box serves both mA/cm² and cd/m², so the range covers both units; it starts at
    // 0.001, so a target is never zero.
    target_spin->setRange(0.001, 100000.0);
    target_spin->setDecimals(3);
    target_spin->setValue(20.0);
    unit_label_ = new QLabel;
    layout->addWidget(new QLabel(QStringLiteral("Drive")));
    layout->addWidget(drive_box);
    layout->addWidget(target_spin);
    layout->addWidget(unit_label_);
    const QString scale_tip = QStringLiteral(
        "The lifetime table also shows each measured LTx scaled to a starting luminance L_ref "
        "by the acceleration law LT(L_ref) = LT(L0) (L0 / L_ref)^n, L0 from the first pass "
        "and the test system's photodiode calibration. n is yours to give (often 1.5 to 2): "
        "no scaled column without it.");
    scale_to_spin = new QDoubleSpinBox;
    scale_to_spin->setRange(0.0, 1e6);
    scale_to_spin->setDecimals(1);
    // The special text replaces the minimum 0.0, so 0 reads "none" and gives no scaled column;
    // acceleration_spin works the same way.
    scale_to_spin->setSpecialValueText(QStringLiteral("none"));
    scale_to_spin->setSuffix(QStringLiteral(" cd/m\u00b2"));
    scale_to_spin->setToolTip(scale_tip);
    acceleration_spin = new QDoubleSpinBox;
    acceleration_spin->setRange(0.0, 10.0);
    acceleration_spin->setDecimals(2);
    acceleration_spin->setSingleStep(0.1);
    acceleration_spin->setSpecialValueText(QStringLiteral("none"));
    acceleration_spin->setToolTip(scale_tip);
    layout->addStretch(1);
    // A line of its own: the drive's line has no room left beside a target.
    auto* scaling = new QHBoxLayout;
    rows->addLayout(scaling);
    scaling->addWidget(new QLabel(QStringLiteral("Table: LT scaled to")));
    scaling->addWidget(scale_to_spin);
    scaling->addWidget(new QLabel(QStringLiteral("with n")));
    scaling->addWidget(acceleration_spin);
    scaling->addStretch(1);
    connect(drive_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DriveSetting::modeChanged);
    // Called once by hand because the connection fires only on later changes; without it the
    // target and unit would stay visible under the default "Voltage".
    modeChanged(drive_box->currentIndex());
}

void DriveSetting::modeChanged(int index) {
    // Index 1 shows the target with "mA/cm²", index 2 with "cd/m²", and index 0 hides both.
    target_spin->setVisible(index != Voltage);
    unit_label_->setVisible(index != Voltage);
    unit_label_->setText(index == InitialLuminance ? QStringLiteral("cd/m\u00b2")
                                                   : QStringLiteral("mA/cm\u00b2"));
}

void DriveSetting::setLuminanceAvailable(bool available) {
    luminance_available_ = available;
    // The cast yields null for a model that is not a QStandardItemModel; then only the fallback to
    // "Voltage" below applies.
    auto* model = qobject_cast<QStandardItemModel*>(drive_box->model());
    if (QStandardItem* item = model ? model->item(InitialLuminance) : nullptr) {
        item->setEnabled(available);
        item->setToolTip(available ? QString() : kLuminanceTip);
    }
    // This emits currentIndexChanged, so modeChanged hides the now unused target.
    if (!available && drive_box->currentIndex() == InitialLuminance)
        drive_box->setCurrentIndex(Voltage);
}
