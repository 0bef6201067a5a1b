#pragma once

#include <QGroupBox>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "From the spectrum" in "Photodiode Calibration…": the emission spectrum (the I-V-L tab's
// file), the photodiode's responsivity file, its active area and its distance from the pixel,
// what they give (K for the tab's pixel area, F, the spectrum's peak, FWHM and CIE x, y) and
// whether the test system's K is taken from them. It only shows and asks; its presenter reads
// the files and works the numbers out.
class SpectralCalibrationPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit SpectralCalibrationPanel(QWidget* parent = nullptr);

    QLineEdit* spectrum_line = nullptr;
    QPushButton* spectrum_btn = nullptr;  // "Choose…"
    QLineEdit* responsivity_line = nullptr;
    QPushButton* responsivity_btn = nullptr;
    QDoubleSpinBox* pd_area_spin = nullptr;   // mm²
    QDoubleSpinBox* distance_spin = nullptr;  // mm
    QLabel* result_label = nullptr;           // K, F, peak, FWHM, CIE; or the problem
    QCheckBox* use_check = nullptr;           // "Use K from the spectrum"

    void showResult(const QString& text, bool problem);

  signals:
    // Any input changed (a file typed or chosen, a number).
    void changed();
};
