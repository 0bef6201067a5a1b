#pragma once

#include <QObject>
#include <QString>

class CalibrationDialog;
class QWidget;

// Runs "Photodiode Calibration" for one test system: shows what is stored for its serial,
// works K out from a measurement, checks what the user typed and keeps it in the native
// settings store (CalibrationStore).
class CalibrationPresenter : public QObject {
    Q_OBJECT
  public:
    explicit CalibrationPresenter(QWidget* parent_window, QObject* parent = nullptr);
    ~CalibrationPresenter() override;

    // Modal; true when the stored calibration of `serial` changed (saved or removed).
    bool edit(const QString& serial);

    CalibrationDialog* dialog() const { return dialog_; }

  private:
    void compute(const QString& dark, const QString& lit, const QString& luminance);
    void save(const QString& k, const QString& dark);
    void remove();

    CalibrationDialog* dialog_;
    QString serial_;
    bool changed_ = false;
};
