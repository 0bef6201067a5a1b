#include "views/panels/LifetimeSettings.h"

#include "widgets/SpinBoxes.h"

#include <QDoubleSpinBox>

LifetimeSettings::LifetimeSettings(QWidget* parent)
    : SettingsPanel(SettingsSchema::kLifetime, parent) {
    duration_spin = new QDoubleSpinBox;
    interval_spin = new QDoubleSpinBox;
    hold_spin = new VoltSpinBox;

    addRow(0, QStringLiteral("Duration (Hours)"), duration_spin);
    addRow(1, QStringLiteral("Interval (mins)"), interval_spin);
    addRow(2, QStringLiteral("Hold Voltage (V)"), hold_spin);

    bind("duration", duration_spin);
    bind("interval", interval_spin);
    bind("hold_v", hold_spin);
    applyInitialValues();
}

void LifetimeSettings::setSettings(const ProfileSection& section) {
    SettingsPanel::setSettings(section);
    // The spin box may have clamped the stored value to the minimum of the boxes checked
    // before the load; the selection the load ends with decides.
    loaded_interval_ =
        SettingsSchema::convertProfileValue(definition("interval"), section).toReal();
    holding_ = loading_;
}

void LifetimeSettings::profileLoadStarted() {
    loading_ = true;
}

void LifetimeSettings::profileLoadFinished() {
    loading_ = false;
    holding_ = false;
}

void LifetimeSettings::changeIntervalMin(const QList<int>& pixels) {
    const double minimum = SettingsSchema::intervalMinimum(pixels.size());
    const double before = interval_spin->value();
    interval_spin->setMinimum(minimum);
    if (!holding_ && before < minimum) emit interval_raised_signal();
    if (holding_)
        interval_spin->setValue(SettingsSchema::intervalAfterLoad(loaded_interval_, pixels.size()));
    else if (pixels.size() <= 1)
        interval_spin->setValue(0.0);
    // With several pixels the spin box has already raised a smaller interval to the minimum.
}
