/*
 * Builds the System panel: an address list with a refresh button, a voltage source, LED and
 * photodiode ranges, and a sampling rate, laid out in the panel's grid. Each box is bound to its
 * settings key before applyInitialValues() fills them.
 */
#include "views/System.h"

#include "widgets/Buttons.h"
#include "widgets/ComboBoxes.h"

#include <QGridLayout>
#include <QLabel>

System::System(QWidget* parent) : SettingsPanel(SettingsSchema::kSystem, parent) {
    address_box = new QComboBox;
    refresh_btn = new RefreshButton;
    smu_box = new SMUComboBox;
    led_range_box = new RangeComboBox;
    pd_range_box = new RangeComboBox;
    osr_box = new OSRComboBox;

    grid->addWidget(new QLabel(QStringLiteral("System Address")), 0, 0);
    // Shares cell (0, 0) with the label, pushed to its right edge.
    grid->addWidget(refresh_btn, 0, 0, Qt::AlignRight);
    grid->addWidget(address_box, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Voltage Source")), 1, 0);
    grid->addWidget(smu_box, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("LED Range")), 2, 0);
    grid->addWidget(led_range_box, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Photodiode Range")), 3, 0);
    grid->addWidget(pd_range_box, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Sampling Rate")), 4, 0);
    grid->addWidget(osr_box, 4, 1);

    bind("address", address_box);
    bind("led_smu_no", smu_box);
    bind("led_i_range", led_range_box);
    bind("pd_i_range", pd_range_box);
    bind("osr", osr_box);
    applyInitialValues();
}

// Replaces the whole list with the keys; the result tells whether any address is available.
bool System::setAddresses(const DeviceDict& addresses) {
    address_box->clear();
    address_box->addItems(addresses.keys());
    return address_box->count() > 0;
}

void System::setSMUEnabled(bool enabled) {
    smu_box->setEnabled(enabled);
    // A disabled box falls back to its first entry.
    if (!enabled) smu_box->setCurrentIndex(0);
}
