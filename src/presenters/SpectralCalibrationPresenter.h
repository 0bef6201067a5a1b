#pragma once

#include "analysis/SpectralStore.h"

#include <QObject>
#include <QString>

#include <optional>

class CalibrationDialog;
class QLabel;
class SpectralCalibrationPanel;

// The calibration by spectrum inside "Photodiode Calibration…": fills its panel from the store
// (the system's responsivity file, A_pd, d, whether its K comes from them; the tab's spectrum
// file), shows what they give for the tab's pixel area as they change, puts that K into the
// dialog's K field when the route is chosen, and stores the panel when the dialog saves.
class SpectralCalibrationPresenter : public QObject {
    Q_OBJECT
  public:
    // Adds the panel to `dialog`, below the meter's route.
    explicit SpectralCalibrationPresenter(CalibrationDialog* dialog, QObject* parent = nullptr);

    // Before the dialog opens for `serial`, with the tab's pixel area.
    void show(const QString& serial, double area_cm2);

    SpectralCalibrationPanel* panel() const { return panel_; }
    // Above the panel: the area the stored K holds for and, at another pixel area, the K the
    // tab's pixels are shown with; hidden when the area is not known.
    QLabel* area_note = nullptr;

  private:
    SpectralStore::SystemOptics shownOptics() const;
    void recompute();
    void choose(bool spectrum);
    void saved();
    void showAreaNote();

    CalibrationDialog* dialog_;
    SpectralCalibrationPanel* panel_;
    QString serial_;
    double area_cm2_ = 0.0;
    std::optional<double> stored_k_;  // when the dialog opened
    bool loading_ = false;
};
