#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class VoltSpinBox;

// "Photodiode Calibration": K [cd/m² per A of photodiode current] and the dark current of one
// test system, entered directly or worked out from two photodiode readings (LED off, LED on)
// and the luminance a meter shows for the lit pixel. The two readings are typed in or measured
// through the unit ("Measure" with a pixel and a voltage). It only edits numbers and asks; the
// presenter checks, measures and stores.
class CalibrationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CalibrationDialog(QWidget* parent = nullptr);

    QLabel* system_label = nullptr;
    QLineEdit* k_line = nullptr;
    QLineEdit* dark_line = nullptr;
    QLineEdit* dark_reading_line = nullptr;  // photodiode current, LED off (A)
    QLineEdit* lit_reading_line = nullptr;   // photodiode current, LED on (A)
    QLineEdit* luminance_line = nullptr;     // the meter's reading (cd/m²)
    QSpinBox* pixel_spin = nullptr;          // the pixel "Measure" lights, 1 to 8
    VoltSpinBox* voltage_spin = nullptr;     // and its voltage (V)
    QPushButton* measure_btn = nullptr;      // "Measure"
    QLabel* status_label = nullptr;          // "Measuring…", then what was measured
    QLabel* lit_label = nullptr;             // "Pixel lit", shown while Measure keeps it lit
    QPushButton* compute_btn = nullptr;      // "Compute K"
    QPushButton* remove_btn = nullptr;       // "Remove Calibration"
    QLabel* problem_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The system's serial and what is stored for it (empty texts when nothing is).
    // `address` is where it is measured ("" when no system is selected).
    void setSystem(const QString& serial, const QString& address = QString());
    void setValues(const QString& k, const QString& dark);
    void setReadings(const QString& dark, const QString& lit);
    void showProblem(const QString& text);
    void showStatus(const QString& text);
    // The pixel is chosen here only when the board switches it; otherwise `why` says so.
    void setPixelChoice(bool enabled, const QString& why = QString());
    // While a measurement runs: every button but Cancel off, "Measuring…" shown; Cancel, Escape
    // and the close button ask for the measurement to stop (cancel_signal) instead of closing
    // (the unit is being driven on the dialog's behalf).
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // While the measured pixel stays lit for the meter: "Pixel lit" shown and Measure becomes
    // "Switch Off" (light_off_signal).
    void setLit(bool lit);
    bool isLit() const { return lit_; }

    void reject() override;

  signals:
    // "Compute K" with the three readings as the user typed them.
    void compute_signal(const QString& dark, const QString& lit, const QString& luminance);
    // "Measure" with the pixel and voltage chosen.
    void measure_signal(int pixel, double voltage);
    void remove_signal();
    // Cancel (or Escape, or the close button) while measuring.
    void cancel_signal();
    // "Switch Off" while the pixel is lit.
    void light_off_signal();
    // "Save" with K and the dark current as typed; the dialog stays open until accepted.
    void save_signal(const QString& k, const QString& dark);

  private:
    bool busy_ = false;
    bool lit_ = false;
    bool pixel_choice_ = true;
};
