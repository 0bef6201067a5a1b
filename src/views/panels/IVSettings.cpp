/*
 * Builds the Characterisation sweep panel: five controls on rows 0 to 4, with the hysteresis radio
 * pair in a grid of its own. Each control is then bound to its key of the section, so loading and
 * saving settings go through them. applyInitialValues comes after every bind, so each bound
 * control starts with its value.
 */
#include "views/panels/IVSettings.h"

#include "widgets/SpinBoxes.h"

#include <QGridLayout>
#include <QRadioButton>

IVSettings::IVSettings(QWidget* parent) : SettingsPanel(SettingsSchema::kIVL, parent) {
    start_v_spin = new VoltSpinBox;
    end_v_spin = new VoltSpinBox;
    inc_v_spin = new VoltSpinBox;
    settle_spin = new QDoubleSpinBox;
    hyst_yes = new QRadioButton;
    hyst_no = new QRadioButton;

    addRow(0, QStringLiteral("Start Voltage (V)"), start_v_spin);
    addRow(1, QStringLiteral("End Voltage (V)"), end_v_spin);
    addRow(2, QStringLiteral("Voltage Increment (V)"), inc_v_spin);
    addRow(3, QStringLiteral("Voltage Settle Time (s)"), settle_spin);
    auto* hyst = new QGridLayout;
    hyst->addWidget(hyst_yes, 0, 0, Qt::AlignCenter);
    hyst->addWidget(hyst_no, 0, 1, Qt::AlignCenter);
    addRow(4, QStringLiteral("Hysteresis I-V"), hyst);

    bind("start_v", start_v_spin);
    bind("end_v", end_v_spin);
    bind("inc_v", inc_v_spin);
    bind("settle_time", settle_spin);
    bind("hysteresis", hyst_yes, hyst_no);
    applyInitialValues();
}
