/*
 * Lays out the I-V sweep settings in the panel's grid, one label and one control per row, and
 * binds each control to its setting key; the two radio buttons share the hysteresis key as yes and
 * no. applyInitialValues is called only after all five binds.
 */
#include "views/IVSettings.h"

#include "widgets/SpinBoxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

IVSettings::IVSettings(QWidget* parent) : SettingsPanel(SettingsSchema::kIVL, parent) {
    start_v_spin = new VoltSpinBox;
    end_v_spin = new VoltSpinBox;
    inc_v_spin = new VoltSpinBox;
    settle_spin = new QDoubleSpinBox;
    hyst_yes = new QRadioButton;
    hyst_no = new QRadioButton;

    grid->addWidget(new QLabel(QStringLiteral("Start Voltage (V)")), 0, 0);
    grid->addWidget(start_v_spin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("End Voltage (V)")), 1, 0);
    grid->addWidget(end_v_spin, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Voltage Increment (V)")), 2, 0);
    grid->addWidget(inc_v_spin, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Voltage Settle Time (s)")), 3, 0);
    grid->addWidget(settle_spin, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hysteresis I-V")), 4, 0);
    auto* hyst = new QGridLayout;
    hyst->addWidget(hyst_yes, 0, 0, Qt::AlignCenter);
    hyst->addWidget(hyst_no, 0, 1, Qt::AlignCenter);
    grid->addLayout(hyst, 4, 1);

    bind("start_v", start_v_spin);
    bind("end_v", end_v_spin);
    bind("inc_v", inc_v_spin);
    bind("settle_time", settle_spin);
    bind("hysteresis", hyst_yes, hyst_no);
    applyInitialValues();
}
