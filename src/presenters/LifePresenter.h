#pragma once

#include "util/LifetimeRunRecord.h"

#include "analysis/LifetimeRunFigures.h"
#include "models/LifetimeRunKeeper.h"
#include "presenters/PlotExportSteps.h"
#include "presenters/ProfileTabPresenter.h"
#include "util/LifetimeRowWriter.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "views/plots/LodSeries.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class LifetimeEndCondition;

class LifeMeasurement;
class LifetimeView;

// The presenter of the Lifetime tab. A run may last days, so nothing is held for the end: with
// "Save During Measurement" on, one file per pixel and the settings file are created before the
// run starts, and every pass the engine reports is plotted and appended to the files at once,
// each file opened and closed for its row. A file that refuses a row costs that row only; the
// run goes on. Also runs the tab's settings profiles ("Last Used" rewritten at every start) and
// disables the number-of-pixels box once Manual switching is chosen.
class LifePresenter : public ProfileTabPresenter {
    Q_OBJECT
  public:
    static const QString software_name;  // "Brenvoll"
    static const QString tab_name;       // "Lifetime"

    // Lists the profiles (a first start writes "Last Used" from the panels), connects the view
    // and loads "Last Used".
    LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* pool,
                  QObject* parent = nullptr);

    void setEnabled(bool enabled) override;
    void stopMeasurement() override;
    void setDeviceAddresses(const DeviceDict& devices) override;

    // The data files of the last run started with saving on, in the order of its pixel list.
    QStringList dataFiles() const { return data_files; }
    // The figures of the run under way (or the last one).
    const LifetimeRunFigures& runFigures() const { return run_figures; }

    // "End when every pixel reaches" is kept in the native settings store under this group,
    // not in the profiles: it is about how this bench is used, not about a device.
    static const QString settings_group;  // "presenters.LifePresenter"

    // The run record of the last run started with saving on or resumed.
    QString runRecordPath() const { return run_keeper.recordPath(); }

    // Continues the run of a run record: refused with a message in red unless it may go on;
    // a failed run is resumed after the user confirms. Loads the run's settings into the panels
    // and the rows already on disk into the plot.
    void resumeRun(const QString& record_path);
    // Asks for a run record, then resumeRun.
    void resumeFromDialog();
    // At start-up: a run of this host left running or interrupted by a process that is gone,
    // whose planned end has not passed, is offered for resuming ("Resume" / "Not now"), without
    // blocking the window. "Not now" changes nothing: File → Resume Lifetime Run… still finds
    // it, and the next start offers it again. `before_resume` shows the tab.
    void offerInterruptedRun(const std::function<void()>& before_resume = {});
    // That run's record, empty when none: the records of the runs this window started or
    // resumed, then those in the save directory's "Settings" folder, newest first.
    QString interruptedRun(const QDateTime& now) const;

    // An earlier run's pixel file opened as a reference (File → Open Data…): its curves on the
    // plot and its figures (computed when it was read) at the foot of the lifetime table.
    // Neither the settings nor the run are touched; a file opened again replaces its curves.
    void addReference(const QString& path, int pixel, std::shared_ptr<const LodSeries> series,
                      const LifetimeFigures::Figures& figures);
    void clearReferences();
    bool hasReferences() const { return !reference_files_.isEmpty(); }

  public slots:
    void startMeasurement();
    void getDeviceAddresses();
    void pixelSwitchingChanged(int index);

  private slots:
    void printMessage(const QString& text);
    void getData(const QVariant& batch);
    void measurementFinished();
    void endLevelChanged(bool enabled, int level);
    void showProgress();
    void reconnectChanged(int minutes);
    void driveChanged();

  private:
    // The header-only file of every pixel, then the settings file; false when a data file
    // could not be made (the reason is shown).
    bool createDataFiles(const SettingDict& settings);
    void saveData(const LifetimeBatch& batch);
    void saveMeasurementSettings(const SettingDict& settings);
    void startRunRecord(const SettingDict& settings);
    // Kept in the native settings store for the start-up offer (a bounded list, newest last).
    static void rememberRunRecord(const QString& record_path);
    // The reconnect window from the native settings store, kept there as the user changes it.
    void connectReconnectSetting();
    // An interval below what the panel allows for the pixels, or none at all: said at the start.
    void sayShortInterval(const SettingDict& settings);
    // The drive from the native settings store, kept there as the user changes it; "Initial
    // luminance" offered only when the selected unit has a calibration (LifeDriveSetting.cpp).
    void connectDriveSetting();
    void updateDriveChoices();
    // The drive for a run of `settings`; false with the reason shown when it cannot be held.
    bool chosenDrive(const SettingDict& settings, LifetimeRunRecord::Drive* drive);
    LifetimeRunRecord::Drive run_drive_;  // of the run being started (a resume's is its record's)
    // Pixels without a curve are measured and saved but not drawn: said once per run.
    void reportUnplottedPixels(const QList<int>& pixels);
    // The run's figures to the table, the projections and, when saving, the summary file.
    void showFigures();
    // A run's progress from its settings and the passes it has (none, or those on disk).
    void resetRunState(const SettingDict& settings, qint64 passes_so_far, double last_pass);
    // "End at LTxx" for the run about to start, from its figures so far.
    void armEndCondition();
    // The table: the run's rows, then the references'.
    void showFigureTable(const QVector<LifetimeReport::Row>& run_rows);
    struct ReferenceFile {
        QString path;
        LifetimeReport::Row row;  // labelled with the legend's name
    };
    QVector<ReferenceFile> reference_files_;  // in the order opened

    // The lifetime figures, refitted once per pass on a bounded subsample of each pixel's
    // passes (LifetimeFigures::Tracker), so a pass costs the GUI thread the same after a
    // million passes as after a thousand.
    LifetimeRunFigures run_figures;
    QString summary_file;  // of the run, when saving
    bool end_enabled = false;
    int end_level = 50;
    std::shared_ptr<LifetimeEndCondition> end_condition;
    // Progress: the run's clock, its schedule and the passes seen.
    QTimer progress_timer;
    QElapsedTimer run_clock;
    qint64 passes = 0;
    double last_pass_s = 0.0;  // elapsed time of the last pass, from the engine
    QString summary_error;     // the summary file's last failure, said once
    double duration = 0.0;     // seconds
    double interval = 0.0;     // seconds

    // Starts the worker for `settings`, wired to this tab (LifeResume.cpp).
    void launch(const SettingDict& settings, const QString& started);
    // The run's options for the engine, with its messages routed to this tab.
    LifeRunOptions runOptions() const;
    void plotRowsOnDisk(const LifetimeResume::Plan& plan);

    LifetimeView* life_view;
    LifeMeasurement* life_model;
    bool auto_save = true;
    QStringList data_files;
    // The run's rows on their way to data_files (made at the first pass, ended with the run).
    std::unique_ptr<LifetimeRowWriter> row_writer;
    QString rows_gave_up;   // why the run was ended for its files
    bool running_ = false;  // from the worker's start to its finished
    LifetimeRunKeeper run_keeper;
    QString last_text;      // the run's last message, for its record
    QString settings_file;  // of the last run started with saving on

    // "Save Image…", "Copy Image", "Copy Data" of the plot.
    PlotExportSteps plot_export_;
};
