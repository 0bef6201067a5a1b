#pragma once

#include "analysis/Photometry.h"
#include "presenters/ProfileTabPresenter.h"
#include "util/MeasurementRecords.h"
#include "util/Worker.h"

#include <QString>
#include <QVariant>

class CalibrationPresenter;
class IVLMeasurement;
class IVLView;

// The presenter of the Characterisation tab: starts sweeps on the shared pool, routes their
// messages, curves and data to the view, holds the last run's result and saves it with the
// settings used, marks the tab while that result is unsaved, runs the tab's settings profiles
// and answers the engine's requests to connect a pixel by hand.
class IVLPresenter : public ProfileTabPresenter {
    Q_OBJECT
  public:
    static const QString software_name;  // "Corvessa"
    static const QString tab_name;       // "I-V Characterisation"

    // Lists the profiles (a first start writes "Last Used" from the panels), connects the
    // view and loads "Last Used".
    IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* pool,
                 QObject* parent = nullptr);

    void setEnabled(bool enabled) override;
    void stopMeasurement() override;
    void setDeviceAddresses(const DeviceDict& devices) override;

    // The last run's pixels, in measuring order; empty after a start and until a run hands
    // something over.
    IVLResult result() const { return result_; }

  public slots:
    void startMeasurement();
    void getDeviceAddresses();
    void saveData();
    void nextPixel(int pixel);
    void nextPixelClicked();
    // "Photodiode Calibration…" for the test system chosen in the tab.
    void showCalibration();

  private slots:
    void printMessage(const QString& text);
    void printError(const QString& text);
    void addCurve(const QString& pixel);
    void plotData(const QVariant& record);
    void getResult(const QVariant& result);
    void runFailed(const QString& text, WorkerErrorKind kind, const QVariant& partial);
    void measurementFinished();

  private:
    void connectWorker(Worker* worker);
    void saveMeasurementSettings(const QString& directory, const QString& device);
    // The board label of the address chosen in the tab: the key of its calibration.
    QString selectedSerial() const;
    void applyPhotometry();
    void showFigures(int pixel, const PixelRecord& record);
    void saveAnalysis(const QString& dataPath, const QString& device);

    IVLView* ivl_view;
    IVLMeasurement* ivl_model;
    IVLResult result_;
    bool stop_requested = false;  // the user aborted the current run

    // Photometry of the run: its area and test system, the pixel being measured.
    CalibrationPresenter* calibration_ = nullptr;
    double run_area_ = 0.0;
    QString run_serial_;
    int live_pixel_ = -1;
};
