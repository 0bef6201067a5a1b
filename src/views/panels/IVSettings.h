#pragma once

#include "views/panels/SettingsPanel.h"

class QDoubleSpinBox;
class QRadioButton;
class VoltSpinBox;

// The sweep of the Characterisation tab (section IVL).
class IVSettings : public SettingsPanel {
    Q_OBJECT
  public:
    explicit IVSettings(QWidget* parent = nullptr);

    VoltSpinBox* start_v_spin = nullptr;
    VoltSpinBox* end_v_spin = nullptr;
    VoltSpinBox* inc_v_spin = nullptr;  // three decimals, steps of 0.01
    QDoubleSpinBox* settle_spin = nullptr;
    QRadioButton* hyst_yes = nullptr;  // "On"
    QRadioButton* hyst_no = nullptr;   // "Off"
};
