#pragma once

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

// The Lifetime tab's drive, below the lifetime panel: "Voltage" (the panel's hold voltage, the
// default), "Current density [mA/cm²]" or "Initial luminance [cd/m²]", with the target, and
// the reference luminance and exponent of the table's scaled lifetimes. Not part
// of the settings record or its profiles: the presenter keeps it in the native settings store,
// so a profile loads as the voltage run it always was.
class DriveSetting : public QWidget {
    Q_OBJECT
  public:
    enum Mode { Voltage = 0, CurrentDensity = 1, InitialLuminance = 2 };

    explicit DriveSetting(QWidget* parent = nullptr);

    // "Initial luminance" needs a calibration of the test system; without one it is disabled
    // with a tooltip that says so (a selected luminance goes back to "Voltage").
    void setLuminanceAvailable(bool available);
    bool luminanceAvailable() const { return luminance_available_; }

    QComboBox* drive_box = nullptr;
    QDoubleSpinBox* target_spin = nullptr;  // mA/cm² or cd/m²; unused for "Voltage"
    // The lifetime table's LTx scaled to a reference luminance by (L0 / L_ref)^n, shown when
    // both are above 0 ("none", the default) and the unit has a calibration (for L0).
    QDoubleSpinBox* scale_to_spin = nullptr;      // L_ref, cd/m²
    QDoubleSpinBox* acceleration_spin = nullptr;  // n

  private:
    void modeChanged(int index);

    QLabel* unit_label_ = nullptr;
    bool luminance_available_ = true;
};
