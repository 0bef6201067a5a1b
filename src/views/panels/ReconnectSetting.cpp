/*
 * Builds a one-row widget around the reconnect spin box: a lead-in label, the minutes box and a
 * trailing label, held to the left by a final stretch; it only shows the value and wires nothing.
 */
#include "views/panels/ReconnectSetting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

ReconnectSetting::ReconnectSetting(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    reconnect_spin = new QSpinBox;
    reconnect_spin->setRange(0, kMaxMinutes);
    // 0 is also the bottom of the range, so a fresh widget ends a run at once on a lost link until
    // a value is set.
    reconnect_spin->setValue(0);
    reconnect_spin->setToolTip(
        QStringLiteral("When a pass fails because the unit cannot be reached, keep trying to "
                       "reach it for this long before the run ends; 0 ends it at once"));
    layout->addWidget(new QLabel(QStringLiteral("On a lost link, keep trying for")));
    layout->addWidget(reconnect_spin);
    layout->addWidget(new QLabel(QStringLiteral("minutes")));
    layout->addStretch(1);
}
