#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Photodiode Calibration": K [cd/m² per A of photodiode current] and the dark current of one
// test system, entered directly or worked out from two photodiode readings (LED off, LED on)
// and the luminance a meter shows for the lit pixel. It only edits numbers; the presenter
// checks and stores them.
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
    QPushButton* compute_btn = nullptr;      // "Compute K"
    QPushButton* remove_btn = nullptr;       // "Remove Calibration"
    QLabel* problem_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The system's serial and what is stored for it (empty texts when nothing is).
    void setSystem(const QString& serial);
    void setValues(const QString& k, const QString& dark);
    void showProblem(const QString& text);

  signals:
    // "Compute K" with the three readings as the user typed them.
    void compute_signal(const QString& dark, const QString& lit, const QString& luminance);
    void remove_signal();
    // "Save" with K and the dark current as typed; the dialog stays open until accepted.
    void save_signal(const QString& k, const QString& dark);
};
