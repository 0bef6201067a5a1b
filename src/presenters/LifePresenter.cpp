#include "presenters/LifePresenter.h"

#include "analysis/Calibration.h"
#include "analysis/LifetimeEndCondition.h"
#include "analysis/LifetimeProgress.h"
#include "presenters/LabMonitoringPresenter.h"

#include "models/LifeMeasurement.h"
#include "util/FilePathCheck.h"
#include "util/LifetimeSummaryFile.h"
#include "util/MeasurementFiles.h"
#include "util/SettingsSchema.h"
#include "util/Worker.h"
#include "views/LifetimeView.h"
#include "views/panels/ReconnectSetting.h"
#include "views/plots/LifetimePlot.h"

#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QThreadPool>

#include <algorithm>

const QString LifePresenter::software_name = QStringLiteral("Brenvoll");
const QString LifePresenter::tab_name = QStringLiteral("Lifetime");
const QString LifePresenter::settings_group = QStringLiteral("presenters.LifePresenter");

namespace {
const QString kSave = QStringLiteral("SAVE");

QString saveText(const SettingDict& settings, const char* key) {
    return settings.value(kSave).value(QLatin1String(key)).toText();
}

QList<int> pixelList(const SettingDict& settings) {
    return settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList();
}
}  // namespace

LifePresenter::LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* pool,
                             QObject* parent)
    : ProfileTabPresenter(view, pool, software_name + QDir::separator() + tab_name,
                          TabProfiles::of(view), parent),
      life_view(view),
      life_model(model),
      plot_export_(PlotExportSteps::of(view)) {
    findSettingsProfiles(TabProfiles::default_profile);

    connect(life_view, &LifetimeView::start_signal, this, &LifePresenter::startMeasurement);
    connect(life_view, &LifetimeView::stop_signal, this, &LifePresenter::stopMeasurement);
    connect(life_view, &LifetimeView::interval_raised_signal, this, [this] {
        printMessage(QStringLiteral("Interval raised to 1 min for more than one pixel."));
    });
    connect(life_view, &LifetimeView::interval_restored_signal, this, [this](double minutes) {
        printMessage(QStringLiteral("Interval back to %1 min for one pixel.")
                         .arg(QString::number(minutes, 'f', 2)));
    });
    connect(life_view, &LifetimeView::refresh_signal, this, &LifePresenter::getDeviceAddresses);
    connect(life_view, &LifetimeView::profile_signal, this, &LifePresenter::loadSettings);
    connect(life_view, &LifetimeView::profile_save_signal, this, &LifePresenter::getProfileName);
    connect(life_view, &LifetimeView::delete_signal, this, &LifePresenter::deleteProfile);
    connect(life_view, &LifetimeView::directory_signal, this, &LifePresenter::updateDirectory);
    connect(life_view, &LifetimeView::save_image_signal, this,
            [this] { plot_export_.saveImage(); });
    connect(life_view, &LifetimeView::copy_image_signal, this,
            [this] { plot_export_.copyImage(); });
    connect(life_view, &LifetimeView::copy_data_signal, this, [this] { plot_export_.copyData(); });
    // Before the first load, so that a "Last Used" with Manual switching disables the box.
    connect(life_view, &LifetimeView::switch_signal, this, &LifePresenter::pixelSwitchingChanged);

    QSettings store;
    store.beginGroup(settings_group);
    end_enabled = store.value(QStringLiteral("end_at_enabled"), false).toBool();
    end_level = store.value(QStringLiteral("end_at_level"), 50).toInt();
    if (LifetimeFigures::levelIndex(end_level) < 0) end_level = 50;
    life_view->setEndLevel(end_enabled, end_level);
    connect(life_view, &LifetimeView::end_level_signal, this, &LifePresenter::endLevelChanged);
    progress_timer.setInterval(1000);
    connect(&progress_timer, &QTimer::timeout, this, &LifePresenter::showProgress);

    connectReconnectSetting();
    connectDriveSetting();
    auto_save = true;
    // Nobody listens to refresh_signal yet: the main window searches once it is built.
    loadSettings(TabProfiles::default_profile);
}

void LifePresenter::setEnabled(bool enabled) {
    life_view->enableUI(enabled);
}

void LifePresenter::stopMeasurement() {
    life_model->setStop();
}

void LifePresenter::setDeviceAddresses(const DeviceDict& devices) {
    TabPresenter::setDeviceAddresses(devices);
    life_view->setAddresses(devices);
    updateDriveChoices();
}

void LifePresenter::getDeviceAddresses() {
    emit refresh_signal();
}

void LifePresenter::pixelSwitchingChanged(int index) {
    if (index == 1) life_view->disablePixelSpin();
}

// ---- a run ----

void LifePresenter::startMeasurement() {
    // One run at a time: a second start would clear the running plot and the engine's stop flag.
    if (running_) return;
    emit start_signal();
    // However the start ends, the tabs are enabled again unless a run is under way.
    bool running = false;
    const auto refused = qScopeGuard([&] {
        if (!running) emit finish_signal();
    });

    const SettingDict settings = life_view->getSettings();
    saveSettings(TabProfiles::default_profile);

    if (!chosenDrive(settings, &run_drive_)) return;
    // A unit another process measures: the message is all that changes, the last run's curves
    // and figures stay.
    const QString busy = takeUnit(settings, QStringLiteral("a lifetime run"));
    if (!busy.isEmpty()) {
        life_view->printError(busy);
        return;
    }
    // Unlike the Characterisation tab, before the save fields are looked at: a start refused
    // for them still clears the plot.
    life_view->resetPlot(pixelList(settings));
    // The selected test system's dark current, when it has a calibration, is taken off every
    // reading as the I-V-L figures take it off.
    const QString serial = deviceAddresses().value(
        settings.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address")).toText());
    const double dark = CalibrationStore::load(serial).value_or(Photometry::Calibration{}).dark;
    run_figures.reset(pixelList(settings), dark);
    summary_file.clear();
    resetRunState(settings, 0, 0.0);

    auto_save = settings.value(kSave).value(QStringLiteral("auto_save")).toInteger() != 0;
    if (auto_save && !createDataFiles(settings)) {
        releaseUnit();
        return;
    }
    if (auto_save) {
        const MeasurementFiles::SaveOutcome made = LifetimeSummaryFile::create(
            saveText(settings, "directory"), saveText(settings, "device"),
            LifetimeReport::summaryColumns(run_figures.rows()));
        if (made.ok)
            summary_file = made.path;
        else
            life_view->printError(made.message);
    }

    armEndCondition();
    run_keeper = LifetimeRunKeeper();
    if (auto_save) startRunRecord(settings);
    if (auto_save && run_drive_.regulated()) run_keeper.setDrive(run_drive_);
    if (auto_save) run_keeper.setFigures(end_enabled ? end_level : 0, dark);
    launch(settings, QStringLiteral("Measurement started"));
    sayShortInterval(settings);
    running = true;
    progress_timer.start();
}

void LifePresenter::resetRunState(const SettingDict& settings, qint64 passes_so_far,
                                  double last_pass) {
    passes = passes_so_far;
    last_pass_s = last_pass;
    const SettingSection& lifetime = settings.value(QStringLiteral("LIFETIME"));
    duration = lifetime.value(QStringLiteral("duration")).toReal() * 3600;
    interval = lifetime.value(QStringLiteral("interval")).toReal() * 60;
    run_clock.start();
    showFigures();
    showProgress();
}

void LifePresenter::armEndCondition() {
    end_condition.reset();
    if (!end_enabled) return;
    // From the run's figures: a resumed run keeps its references and the crossings so far.
    end_condition = run_figures.endCondition(end_level);
    // Judged on the worker thread, pass by pass, so the run ends right after the pass that
    // brought the last pixel down, however short the interval.
    life_model->setEndCondition(
        [condition = end_condition](const LifetimeBatch& batch) { return condition->pass(batch); });
}

void LifePresenter::sayShortInterval(const SettingDict& settings) {
    const double minutes =
        settings.value(QStringLiteral("LIFETIME")).value(QStringLiteral("interval")).toReal();
    const int count = pixelList(settings).size();
    const double least = SettingsSchema::intervalMinimum(count);
    if (minutes < least)
        printMessage(QStringLiteral("Interval %1 min is below the %2 min that %3 pixels need: "
                                    "passes follow one another without a pause.")
                         .arg(QString::number(minutes, 'f', 2), QString::number(least))
                         .arg(count));
    else if (!(minutes > 0.0))
        printMessage(QStringLiteral("Interval 0 min: passes follow one another without a pause."));
}

void LifePresenter::reportUnplottedPixels(const QList<int>& pixels) {
    QStringList unplotted;
    for (int pixel : pixels)
        if (pixel < 1 || pixel > LifetimePlot::max_pixel) unplotted << QString::number(pixel);
    if (unplotted.isEmpty()) return;
    const QString which = unplotted.size() == 1
                              ? QStringLiteral("Pixel %1 is").arg(unplotted.first())
                              : QStringLiteral("Pixels %1 and %2 are")
                                    .arg(QStringList(unplotted.mid(0, unplotted.size() - 1))
                                             .join(QStringLiteral(", ")),
                                         unplotted.last());
    printMessage(QStringLiteral("%1 measured but not plotted: the plot shows pixels 1 to %2.")
                     .arg(which)
                     .arg(LifetimePlot::max_pixel));
}

void LifePresenter::printMessage(const QString& text) {
    life_view->printMessage(text);
    last_text = text;
}

void LifePresenter::getData(const QVariant& data) {
    const LifetimeBatch batch = data.value<LifetimeBatch>();
    life_view->plotData(batch);
    if (auto_save) saveData(batch);
    ++passes;
    if (!batch.isEmpty()) last_pass_s = batch.entries().first().second.time.value();
    run_figures.addPass(batch);
    showFigures();
    showProgress();
}

// This tab says nothing of its own at the end; the engine's messages tell how the run ended.
// Only an end at the chosen level, which no engine message tells, is said.
void LifePresenter::measurementFinished() {
    if (row_writer)
        for (const QString& text : row_writer->finish(QDir::tempPath()))
            life_view->printError(text);
    row_writer.reset();
    const QString unrecorded =
        !rows_gave_up.isEmpty() && life_model->lastRunEnd() == MeasurementEngine::RunEnd::Stopped
            ? run_keeper.finish(MeasurementEngine::RunEnd::Failed, rows_gave_up)
            : run_keeper.finish(life_model->lastRunEnd(), last_text);
    if (!unrecorded.isEmpty()) life_view->printError(unrecorded);
    rows_gave_up.clear();
    releaseUnit();
    progress_timer.stop();
    running_ = false;
    showProgress();
    // An abort is the user's own doing, but the log should still say where the run ended.
    const bool level_reached = end_condition && end_condition->met();
    if (level_reached)
        printMessage(QStringLiteral("Every pixel reached LT%1").arg(end_condition->level()));
    else if (life_model->lastRunEnd() == MeasurementEngine::RunEnd::Stopped)
        printMessage(QStringLiteral("Measurement aborted"));
    end_condition.reset();
    emit finish_signal();
}

void LifePresenter::endLevelChanged(bool enabled, int level) {
    end_enabled = enabled;
    end_level = level;
    QSettings store;
    store.beginGroup(settings_group);
    store.setValue(QStringLiteral("end_at_enabled"), enabled);
    store.setValue(QStringLiteral("end_at_level"), level);
    showFigures();  // the projections run to the chosen level
}

void LifePresenter::showProgress() {
    // The engine's clock started a moment after this one; a pass's own time is never later
    // than the run's elapsed time, so the larger of the two is the better figure.
    const double clock_s = run_clock.isValid() ? run_clock.elapsed() / 1000.0 : 0.0;
    const LifetimeProgress::State now{passes, std::max(clock_s, last_pass_s), duration, interval,
                                      passes > 0 ? last_pass_s : -1.0};
    if (!running_ && passes > 0) {
        // An ended run has nothing left and no next pass, however it ended.
        life_view->setProgress(LifetimeProgress::fraction(now),
                               QStringLiteral("pass %1 · %2 · ended")
                                   .arg(passes)
                                   .arg(LifetimeProgress::clockText(last_pass_s)));
        return;
    }
    life_view->setProgress(LifetimeProgress::fraction(now), LifetimeProgress::text(now));
}

void LifePresenter::showFigures() {
    const QVector<LifetimeReport::Row> rows = run_figures.rows();
    showFigureTable(rows);

    // The dotted continuation from the last pass to the chosen level, where it is still ahead.
    const int k = LifetimeFigures::levelIndex(end_level);
    for (int pixel : run_figures.pixels()) {
        QVector<QPointF> points;
        const LifetimeFigures::Figures* f = run_figures.figures(pixel);
        if (f && f->fit && f->hours && !f->measured[size_t(k)] && f->fit->projected[size_t(k)]) {
            const double from = *f->hours;
            const double to = *f->fit->projected[size_t(k)];
            constexpr int steps = 48;
            for (int i = 0; to > from && i <= steps; ++i) {
                const double t = from + (to - from) * i / steps;
                points << QPointF(t, 100.0 * LifetimeFigures::decayAt(*f->fit, t));
            }
        }
        life_view->setProjection(pixel, points);
    }
    // A failure is said once, not at every pass, and its end too.
    summary_writer.setPath(summary_file);
    const LifetimeSummaryFile::Writer::Outcome written =
        summary_writer.replace(LifetimeReport::summaryColumns(rows));
    if (!written.message.isEmpty()) {
        if (written.ok)
            printMessage(written.message);
        else
            fileProblem(written.message);
    }
}

// A file the disk refuses is said on the tab and, when the run is published, in the station's
// status: a run watched from afar must not look healthy while nothing is recorded.
void LifePresenter::fileProblem(const QString& text) {
    life_view->printError(text);
    if (run_telemetry_) run_telemetry_->message(text);
}

// ---- files ----

bool LifePresenter::createDataFiles(const SettingDict& settings) {
    const QString problem = MeasurementFiles::saveFieldProblem(settings.value(kSave));
    if (!problem.isEmpty()) {
        life_view->printError(problem);
        return false;
    }
    const QString directory = saveText(settings, "directory");
    const QString device = saveText(settings, "device");
    data_files.clear();
    // Each pixel's file is numbered on its own; a failure leaves the earlier files with their
    // header row.
    for (int pixel : pixelList(settings)) {
        const MeasurementFiles::SaveOutcome made =
            MeasurementFiles::createLifetimeDataFile(directory, device, pixel);
        if (!made.ok) {
            life_view->printError(made.message,
                                  FilePathCheck::folderToName(made.message, directory));
            return false;
        }
        data_files << made.path;
    }
    saveMeasurementSettings(settings);
    return true;
}

// Files and the batch's pixels pair up by position: the engine reports the pixels in the order
// of the list the files were made from.
void LifePresenter::saveData(const LifetimeBatch& batch) {
    // A row the disk refuses is kept and written later; none written for the reconnect window
    // (10 minutes without one) ends the run rather than age the sample unrecorded.
    if (!row_writer) {
        const double window = life_view->life_reconnect->reconnect_spin->value() * 60.0;
        row_writer = std::make_unique<LifetimeRowWriter>(
            data_files, window > 0 ? window : LifetimeRowWriter::kDefaultGiveUp);
    }
    const LifetimeRowWriter::Outcome written = row_writer->addPass(batch);
    for (const QString& text : written.messages) fileProblem(text);
    if (written.give_up && rows_gave_up.isEmpty()) {
        rows_gave_up = written.messages.last();
        life_model->setStop();
    }
}

// The record the run starts with: the settings file describes this run, whatever the panels
// show later.
void LifePresenter::saveMeasurementSettings(const SettingDict& settings) {
    const MeasurementFiles::SaveOutcome out = MeasurementFiles::writeLifetimeSettings(
        saveText(settings, "directory"), saveText(settings, "device"), settings);
    if (!out.ok) life_view->printError(out.message);
    settings_file = out.ok ? out.path : QString();
}
