/*
 * Builds the SYSTEM panel's five combo boxes and binds each to its key, then adds the address list
 * and the switching lock on top. The lock is kept in smu_locked_ so that profileLoadFinished can
 * reset the source box after a load has set it.
 */
#include "views/panels/System.h"

#include "widgets/Buttons.h"
#include "widgets/ComboBoxes.h"

#include <QGridLayout>

System::System(QWidget* parent) : SettingsPanel(SettingsSchema::kSystem, parent) {
    address_box = new QComboBox;
    refresh_btn = new RefreshButton;
    smu_box = new SMUComboBox;
    led_range_box = new RangeComboBox;
    pd_range_box = new RangeComboBox;
    osr_box = new OSRComboBox;

    addRow(0, QStringLiteral("System Address"), address_box);
    // The refresh button shares row 0, column 0 with its label, at the right edge of that cell.
    grid->addWidget(refresh_btn, 0, 0, Qt::AlignRight);
    addRow(1, QStringLiteral("Voltage Source"), smu_box);
    addRow(2, QStringLiteral("LED Range"), led_range_box);
    addRow(3, QStringLiteral("Photodiode Range"), pd_range_box);
    addRow(4, QStringLiteral("Sampling Rate"), osr_box);

    bind("address", address_box);
    bind("led_smu_no", smu_box);
    bind("led_i_range", led_range_box);
    bind("pd_i_range", pd_range_box);
    bind("osr", osr_box);
    applyInitialValues();
}

bool System::setAddresses(const DeviceDict& addresses) {
    // A new search (every profile load starts one) must not move a run to another unit.
    const QString selected = address_box->currentText();
    address_box->clear();
    address_box->addItems(addresses.keys());
    const int kept = address_box->findText(selected);
    if (kept >= 0) address_box->setCurrentIndex(kept);
    // An empty map leaves the box empty and returns false.
    return address_box->count() > 0;
}

void System::setSMUEnabled(bool enabled) {
    smu_locked_ = !enabled;
    smu_box->setEnabled(enabled);
    // Locking forces index 0, the box's first entry.
    if (!enabled) smu_box->setCurrentIndex(0);
}

void System::profileLoadFinished() {
    // Only a locked box is reset; a load under manual switching keeps the loaded source.
    if (smu_locked_) smu_box->setCurrentIndex(0);
}
