#pragma once

#include "util/DeviceDict.h"
#include "views/panels/SettingsPanel.h"

class QComboBox;
class OSRComboBox;
class RangeComboBox;
class RefreshButton;
class SMUComboBox;

// The unit's address with the search button, the channel that drives the pixel, the two current
// ranges and the oversampling (section SYSTEM).
class System : public SettingsPanel {
    Q_OBJECT
  public:
    explicit System(QWidget* parent = nullptr);

    QComboBox* address_box = nullptr;
    RefreshButton* refresh_btn = nullptr;
    SMUComboBox* smu_box = nullptr;
    RangeComboBox* led_range_box = nullptr;
    RangeComboBox* pd_range_box = nullptr;
    OSRComboBox* osr_box = nullptr;

    // One entry per address of the map, address text only, in the map's order; true when the
    // list is not empty. The selected address stays selected when the map still holds it.
    bool setAddresses(const DeviceDict& addresses);

  public slots:
    // The tab views pass the switching index: "Voltage Source" is free under manual switching
    // and locked to "SMU 1" under automated switching.
    void setSMUEnabled(bool enabled);

  public:
    // A load applies this section before the switching: a load that stops in between would
    // leave a loaded "SMU 2" under automated switching. The lock is applied again at its end.
    void profileLoadFinished() override;

  private:
    bool smu_locked_ = false;
};
