#include "views/panels/LifetimeSettings.h"

#include "widgets/SpinBoxes.h"

#include <QDoubleSpinBox>
#include <QScopedValueRollback>

#include <algorithm>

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
    chosen_ = interval_spin->value();
    // Whatever the user types (or a panel load sets) is the choice; the rule's own changes are
    // not.
    connect(interval_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) {
                if (!adjusting_) chosen_ = value;
            });
}

void LifetimeSettings::setSettings(const ProfileSection& section) {
    {
        // The spin box may clamp the stored value to the minimum of the boxes checked before
        // the load; what the profile stored is the choice, shown raised at most.
        const QScopedValueRollback<bool> rule(adjusting_, true);
        SettingsPanel::setSettings(section);
    }
    chosen_ = SettingsSchema::convertProfileValue(definition("interval"), section).toReal();
}

void LifetimeSettings::profileLoadStarted() {
    loading_ = true;
}

void LifetimeSettings::profileLoadFinished() {
    loading_ = false;
}

void LifetimeSettings::changeIntervalMin(const QList<int>& pixels) {
    const double minimum = SettingsSchema::intervalMinimum(pixels.size());
    const double before = interval_spin->value();
    const double shown = std::max(chosen_, minimum);
    {
        const QScopedValueRollback<bool> rule(adjusting_, true);
        interval_spin->setMinimum(minimum);
        interval_spin->setValue(shown);
    }
    if (loading_ || before == interval_spin->value()) return;
    if (interval_spin->value() > chosen_)
        emit interval_raised_signal();
    else
        emit interval_restored_signal(chosen_);
}
