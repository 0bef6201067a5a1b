#pragma once

#include "analysis/AnalysisFile.h"
#include "analysis/Photometry.h"
#include "analysis/SpectralFigures.h"
#include "presenters/PlotExportSteps.h"
#include "presenters/ProfileTabPresenter.h"
#include "util/MeasurementRecords.h"
#include "util/Worker.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <functional>

class CalibrationPresenter;
class SpectrumChoicePresenter;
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

    // Earlier sweeps opened from their "IV Data" files (File → Open Data…): drawn as
    // references with their figures, computed with the area and calibration of their own
    // analysis file when there is one beside them, else with those shown now (and recomputed
    // when those change). Neither the settings, the result nor the unsaved mark are
    // touched. A file opened again replaces its curves.
    void addReferenceFile(const QString& path, const QList<QPair<int, PixelRecord>>& pixels);
    void clearReferences();
    bool hasReferences() const { return !reference_files_.isEmpty(); }

    // Whether a run of any tab is on, for the calibration's measurement; without it only this
    // tab's runs count.
    void setRunQuery(std::function<bool()> anyRunOn) { run_query_ = std::move(anyRunOn); }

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
    void printError(const QString& text, const QString& detail = QString());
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
    // The area and calibration the plot's modes and the figures use: the "Pixel Area" field's
    // and the selected test system's as they change, held while a run goes on.
    void applyPhotometry();
    void showFigures(int pixel, const PixelRecord& record);
    // The figures of a record with an area and calibration, as the table writes them.
    static QStringList figureTexts(const PixelRecord& record, double area,
                                   const Photometry::Calibration& calibration,
                                   const Spectral::Calibration* spectral, int* points);
    void showReferenceFigures();
    void showDeviceSpread();  // the "Mean ± SD" row over the run's finished pixels
    void saveAnalysis(const QString& dataPath, const QString& device);
    // "Save Data": true when the data file was written.
    bool writeResult();

    IVLView* ivl_view;
    IVLMeasurement* ivl_model;
    IVLResult result_;
    bool stop_requested = false;  // the user aborted the current run

    // Photometry: the run's test system, the pixel being measured, and the area and
    // calibration the modes and figures show.
    CalibrationPresenter* calibration_ = nullptr;
    SpectrumChoicePresenter* spectrum_choice_ = nullptr;  // the tab's emission spectrum
    std::function<bool()> run_query_;
    QString run_serial_;
    Photometry::Calibration run_calibration_;              // the one the last run started with
    std::optional<SpectralFigures::Source> run_spectral_;  // and its spectrum route, if any
    int live_pixel_ = -1;
    double shown_area_ = 0.0;
    Photometry::Calibration shown_calibration_;
    std::optional<SpectralFigures::Source> shown_spectral_;  // K by spectrum: EQE shown too
    QString spectral_problem_;  // why the route in use gives no K, said once

    struct ReferenceFile {
        QString path;
        QList<QPair<int, PixelRecord>> pixels;
        std::optional<AnalysisFile::Header> own;  // of its analysis file, when it has one
    };
    QVector<ReferenceFile> reference_files_;  // in the order opened

    // The run's progress line: "Pixel 2 of 4, point 15 of 61, about 1 min 20 s left".
    void showProgress(int point);
    struct Progress {
        int pixels = 0;       // in the run
        int points = 0;       // per pixel, return sweep included
        int pixel = 0;        // the one being measured, from 1
        double settle = 0.0;  // s, the estimate of a step before any was timed
        QElapsedTimer step;   // since the pixel's last point
        double timed = 0.0;   // s, the steps timed so far
        int timedSteps = 0;
    } progress_;

    bool running_ = false;  // from the worker's start to its finished

    // "Save Image…", "Copy Image", "Copy Data" of the plot.
    PlotExportSteps plot_export_;
};
