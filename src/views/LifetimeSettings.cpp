#include "views/LifetimeSettings.h"

#include "widgets/SpinBoxes.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

LifetimeSettings::LifetimeSettings(QWidget* parent)
    : SettingsPanel(SettingsSchema::kLifetime, parent) {
    duration_spin = new QDoubleSpinBox;
    interval_spin = new QDoubleSpinBox;
    hold_spin = new VoltSpinBox;

    grid->addWidget(new QLabel(QStringLiteral("Duration (Hours)")), 0, 0);
    grid->addWidget(duration_spin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Interval (mins)")), 1, 0);
    grid->addWidget(interval_spin, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hold Voltage (V)")), 2, 0);
    grid->addWidget(hold_spin, 2, 1);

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
    holding_ = true;
}

void LifetimeSettings::profileLoadFinished() {
    holding_ = false;
}

void LifetimeSettings::changeIntervalMin(const QList<int>& pixels) {
    const double minimum = SettingsSchema::intervalMinimum(pixels.size());
    interval_spin->setMinimum(minimum);
    if (holding_)
        interval_spin->setValue(SettingsSchema::intervalAfterLoad(loaded_interval_, pixels.size()));
    else if (pixels.size() <= 1)
        interval_spin->setValue(0.0);
    // With several pixels the spin box has already raised a smaller interval to the minimum.
}
