#pragma once

#include "views/panels/SettingsPanel.h"

#include <QList>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class MinOneSpinBox;

// Pixel switching and the pixels to measure, the pixel area and the polarity (section DEVICE).
// Under "Automated" the switching board connects the pixels ticked in boxes 1 to 8; under
// "Manual" the user connects pixels 1 to "Number of Pixels" in turn.
class DeviceSettings : public SettingsPanel {
    Q_OBJECT
  public:
    explicit DeviceSettings(QWidget* parent = nullptr);

    QComboBox* switch_box = nullptr;  // 0 "Automated", 1 "Manual"
    QCheckBox* pixel_1_check = nullptr;
    QCheckBox* pixel_2_check = nullptr;
    QCheckBox* pixel_3_check = nullptr;
    QCheckBox* pixel_4_check = nullptr;
    QCheckBox* pixel_5_check = nullptr;
    QCheckBox* pixel_6_check = nullptr;
    QCheckBox* pixel_7_check = nullptr;
    QCheckBox* pixel_8_check = nullptr;
    MinOneSpinBox* pixel_spin = nullptr;  // shown under "Manual" only
    QDoubleSpinBox* area_spin = nullptr;
    QRadioButton* invert_yes = nullptr;
    QRadioButton* invert_no = nullptr;

    // The numbers of the ticked boxes, ascending; empty when none is ticked.
    QList<int> getPixelSelection() const;

  public slots:
    // Shows the controls of the switching mode; hidden boxes keep their states.
    void changeSwitchingType(int index);
    // Adapts switching and the selectable boxes to the riser board fitted to the unit.
    void setRiserPixels(int riser_id);

  signals:
    // Any pixel box changed state, by the user or by the program; the selection after it.
    void pixel_signal(const QList<int>& pixels);

  private:
    // The boxes in the order 1 to 8; a box's text is its pixel number.
    std::array<QCheckBox*, 8> pixelChecks() const;

    QLabel* pixels_label_ = nullptr;
    QLabel* count_label_ = nullptr;
    QWidget* boxes_ = nullptr;
};
