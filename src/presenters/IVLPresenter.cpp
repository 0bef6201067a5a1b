#include "presenters/IVLPresenter.h"

#include "analysis/AnalysisFile.h"
#include "analysis/Calibration.h"
#include "analysis/PaperFigures.h"
#include "analysis/SpectralStore.h"
#include "models/IVLMeasurement.h"
#include "presenters/CalibrationPresenter.h"
#include "presenters/LabMonitoringPresenter.h"
#include "presenters/SpectrumChoicePresenter.h"
#include "util/FilePathCheck.h"
#include "util/MeasurementFiles.h"
#include "views/FiguresTable.h"
#include "views/IVLView.h"
#include "views/panels/SettingsView.h"
#include "views/plots/EqeOverlay.h"
#include "views/plots/IVLPlot.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QThreadPool>

const QString IVLPresenter::software_name = QStringLiteral("Corvessa");
const QString IVLPresenter::tab_name = QStringLiteral("I-V Characterisation");

namespace {
const QString kSave = QStringLiteral("SAVE");

QString saveText(const SettingDict& settings, const char* key) {
    return settings.value(kSave).value(QLatin1String(key)).toText();
}
}  // namespace

IVLPresenter::IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* pool, QObject* parent)
    : ProfileTabPresenter(view, pool, software_name + QDir::separator() + tab_name,
                          TabProfiles::of(view), parent),
      ivl_view(view),
      ivl_model(model),
      plot_export_(PlotExportSteps::of(view)) {
    findSettingsProfiles(TabProfiles::default_profile);

    spectrum_choice_ = new SpectrumChoicePresenter(ivl_view->ivl_spectrum, this);
    connect(spectrum_choice_, &SpectrumChoicePresenter::changed, this,
            &IVLPresenter::applyPhotometry);
    connect(ivl_view, &IVLView::start_signal, this, &IVLPresenter::startMeasurement);
    connect(ivl_view, &IVLView::stop_signal, this, &IVLPresenter::stopMeasurement);
    connect(ivl_view, &IVLView::refresh_signal, this, &IVLPresenter::getDeviceAddresses);
    connect(ivl_view, &IVLView::profile_signal, this, &IVLPresenter::loadSettings);
    connect(ivl_view, &IVLView::profile_save_signal, this, &IVLPresenter::getProfileName);
    connect(ivl_view, &IVLView::delete_signal, this, &IVLPresenter::deleteProfile);
    connect(ivl_view, &IVLView::directory_signal, this, &IVLPresenter::updateDirectory);
    connect(ivl_view, &IVLView::data_save_signal, this, &IVLPresenter::saveData);
    connect(ivl_view, &IVLView::save_image_signal, this, [this] { plot_export_.saveImage(); });
    connect(ivl_view, &IVLView::copy_image_signal, this, [this] { plot_export_.copyImage(); });
    connect(ivl_view, &IVLView::copy_data_signal, this, [this] { plot_export_.copyData(); });
    connect(ivl_view->pixel_switch_dialog, &QDialog::finished, this,
            &IVLPresenter::nextPixelClicked);
    // J-V-L is there as soon as an area is entered for a calibrated system, not after a run.
    connect(ivl_view->ivl_device->area_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &IVLPresenter::applyPhotometry);
    connect(ivl_view->ivl_system->address_box, qOverload<int>(&QComboBox::currentIndexChanged),
            this, &IVLPresenter::applyPhotometry);

    result_.clear();
    // Nobody listens to refresh_signal yet: the main window searches once it is built.
    loadSettings(TabProfiles::default_profile);
    applyPhotometry();
}

void IVLPresenter::setEnabled(bool enabled) {
    ivl_view->enableUI(enabled);
}

void IVLPresenter::stopMeasurement() {
    ivl_model->setStop();
}

void IVLPresenter::setDeviceAddresses(const DeviceDict& devices) {
    TabPresenter::setDeviceAddresses(devices);
    ivl_view->setAddresses(devices);
}

void IVLPresenter::getDeviceAddresses() {
    emit refresh_signal();
}

// ---- a run ----

void IVLPresenter::startMeasurement() {
    // The engine runs one sweep at a time: a second start would rewrite its record and clear
    // its stop flag under the running one.
    if (running_) return;
    result_.clear();
    emit saved_signal();
    emit start_signal();

    const SettingDict settings = ivl_view->getSettings();
    if (settings.value(kSave).value(QStringLiteral("auto_save")).toInteger() != 0) {
        const QString problem = MeasurementFiles::saveFieldProblem(settings.value(kSave));
        if (!problem.isEmpty()) {
            printError(problem);
            emit finish_signal();
            return;
        }
    }
    const QString busy = takeUnit(settings, QStringLiteral("an I-V-L sweep"));
    if (!busy.isEmpty()) {
        printError(busy);
        emit finish_signal();
        return;
    }
    ivl_view->resetPlot(
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList());
    run_serial_ = selectedSerial();
    live_pixel_ = -1;
    ivl_view->clearFigures();
    applyPhotometry();  // the panels' values are the run's
    run_calibration_ = shown_calibration_;
    run_spectral_ = shown_spectral_;
    running_ = true;
    saveSettings(TabProfiles::default_profile);

    ivl_model->setUnitCheck(unitSerialCheck(QStringLiteral("an I-V-L sweep")));
    Worker* worker = ivl_model->createWorker(settings);
    connectWorker(worker);
    progress_ = Progress();
    progress_.pixels = settings.value(QStringLiteral("DEVICE"))
                           .value(QStringLiteral("pixel_list"))
                           .toIntList()
                           .size();
    progress_.points =
        progress_.pixels > 0 ? int(IVLMeasurement::plannedSteps(settings) / progress_.pixels) : 0;
    progress_.settle =
        settings.value(QStringLiteral("IVL")).value(QStringLiteral("settle_time")).toReal();
    // Said first: an end voltage off the grid of steps is passed, up to the next grid point.
    const QString sweep = IVLMeasurement::sweepSummary(settings);
    if (!sweep.isEmpty()) printMessage(sweep);
    if (lab_monitoring_)
        lab_monitoring_->watch(RunTelemetry::Kind::IVL, settings, worker->workerSignals(),
                               ivl_model);
    printMessage(QStringLiteral("Measurement started"));
    pool()->start(worker);
}

void IVLPresenter::connectWorker(Worker* worker) {
    const WorkerSignals* s = worker->workerSignals();
    connect(s, &WorkerSignals::switch_, this, &IVLPresenter::nextPixel);
    connect(s, &WorkerSignals::message, this, &IVLPresenter::printMessage);
    connect(s, &WorkerSignals::error, this, &IVLPresenter::runFailed);
    connect(s, &WorkerSignals::next_signal, this, &IVLPresenter::addCurve);
    connect(s, &WorkerSignals::measdata, this, &IVLPresenter::plotData);
    connect(s, &WorkerSignals::result, this, &IVLPresenter::getResult);
    connect(s, &WorkerSignals::finished, this, &IVLPresenter::measurementFinished);
}

void IVLPresenter::printMessage(const QString& text) {
    ivl_view->printMessage(text);
}

void IVLPresenter::printError(const QString& text, const QString& detail) {
    ivl_view->printError(text, detail);
}

void IVLPresenter::addCurve(const QString& pixel) {
    live_pixel_ = pixel.toInt();
    ivl_view->addCurve(pixel);
    ++progress_.pixel;
    progress_.step.invalidate();  // the wait for a pixel connected by hand is no step
    showProgress(0);
}

void IVLPresenter::plotData(const QVariant& record) {
    const PixelRecord data = record.value<PixelRecord>();
    ivl_view->plotData(data);
    showFigures(live_pixel_, data);
    if (progress_.step.isValid()) {
        progress_.timed += double(progress_.step.nsecsElapsed()) / 1e9;
        ++progress_.timedSteps;
    }
    progress_.step.start();
    showProgress(int(data.voltage.size()));
}

namespace {
QString durationText(double seconds) {
    const qint64 s = qint64(seconds + 0.5);
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s / 60) % 60);
}
}  // namespace

void IVLPresenter::showProgress(int point) {
    const Progress& p = progress_;
    if (p.points <= 0 || p.pixel <= 0) return;
    const int left = qMax(0, p.points - point) + qMax(0, p.pixels - p.pixel) * p.points;
    const double perStep = p.timedSteps > 0 ? p.timed / p.timedSteps : p.settle;
    ivl_view->showProgress(QStringLiteral("Pixel %1 of %2, point %3 of %4, about %5 left")
                               .arg(p.pixel)
                               .arg(p.pixels)
                               .arg(point)
                               .arg(p.points)
                               .arg(durationText(left * perStep)));
}

void IVLPresenter::nextPixel(int pixel) {
    ivl_view->showSwitchDialog(pixel);
}

void IVLPresenter::nextPixelClicked() {
    ivl_model->setSwitchClicked();
}

// Whether the run was stopped is the engine's word: an "Abort" that arrives after the sweep has
// ended leaves a complete result, which is saved as any other.
void IVLPresenter::getResult(const QVariant& result) {
    result_ = result.value<IVLResult>();
    showDeviceSpread();
    const SettingDict settings = ivl_view->getSettings();
    const bool autoSave = settings.value(kSave).value(QStringLiteral("auto_save")).toInteger() != 0;
    const MeasurementEngine::RunEnd end = ivl_model->lastRunEnd();
    const bool stopped = end == MeasurementEngine::RunEnd::Stopped;
    // A refused sweep measured nothing: there is nothing to save and nothing to say about it.
    const bool refused = end == MeasurementEngine::RunEnd::Refused;
    bool saved = false;
    if (autoSave && !stopped && !refused) saved = writeResult();
    if (!saved && !result_.isEmpty()) emit unsaved_signal();
}

// A run that fails after measuring keeps what it measured, like a stopped one, but nothing is
// saved by itself: the mark lets the close guard protect the data until "Save Data".
void IVLPresenter::runFailed(const QString& text, WorkerErrorKind, const QVariant& partial) {
    printMessage(text);
    if (partial.userType() != qMetaTypeId<IVLResult>()) return;
    result_ = partial.value<IVLResult>();
    showDeviceSpread();
    if (!result_.isEmpty()) emit unsaved_signal();
}

void IVLPresenter::measurementFinished() {
    releaseUnit();
    ivl_view->showProgress(QString());
    running_ = false;
    applyPhotometry();  // the panels may have been changed during the run
    emit finish_signal();
    // A sweep refused once its unit was reached (held by another run) never began: its refusal
    // is the last word, not a success.
    if (ivl_model->lastRunEnd() != MeasurementEngine::RunEnd::Refused)
        printMessage(QStringLiteral("Measurement finished"));
}

// ---- files ----

void IVLPresenter::saveData() {
    writeResult();
}

bool IVLPresenter::writeResult() {
    if (result_.isEmpty()) {
        printError(QStringLiteral("No data to save"));
        return false;
    }
    const SettingDict settings = ivl_view->getSettings();
    const QString problem = MeasurementFiles::saveFieldProblem(settings.value(kSave));
    if (!problem.isEmpty()) {
        printError(problem);
        emit finish_signal();
        return false;
    }
    const QString directory = saveText(settings, "directory");
    const QString device = saveText(settings, "device");
    const MeasurementFiles::SaveOutcome data =
        MeasurementFiles::writeIVLData(directory, device, result_);
    if (!data.ok) {
        printError(data.message, FilePathCheck::folderToName(data.message, directory));
        return false;
    }
    saveMeasurementSettings(directory, device);
    saveAnalysis(data.path, device);
    emit saved_signal();
    printMessage(QStringLiteral("Data saved to %1").arg(directory));
    return true;
}

// The engine's record of the run, not the panels: they may have changed since.
void IVLPresenter::saveMeasurementSettings(const QString& directory, const QString& device) {
    const MeasurementFiles::SaveOutcome out =
        MeasurementFiles::writeIVLSettings(directory, device, ivl_model->settingDict());
    if (!out.ok) printError(out.message);
}

// ---- photometry ----

QString IVLPresenter::selectedSerial() const {
    const QString address = ivl_view->getSettings()
                                .value(QStringLiteral("SYSTEM"))
                                .value(QStringLiteral("address"))
                                .toText();
    return address.isEmpty() ? QString() : deviceAddresses().value(address);
}

void IVLPresenter::applyPhotometry() {
    // A run's figures are those of the area and calibration it was measured with, during the
    // run and after it: what changes meanwhile is for the next run (or for no result at all).
    if (running_ || !result_.isEmpty()) return;
    const double area = ivl_view->getSettings()
                            .value(QStringLiteral("DEVICE"))
                            .value(QStringLiteral("pixel_area"))
                            .toReal();
    const QString serial = selectedSerial();
    const SpectralStore::Effective effective = SpectralStore::effective(serial, area);
    const Photometry::Calibration calibration = effective.calibration;
    if (effective.problem != spectral_problem_ && !effective.problem.isEmpty())
        printError(QStringLiteral("No calibration from the spectrum: %1").arg(effective.problem));
    spectral_problem_ = effective.problem;
    // Unchanged values leave the plot alone: redrawing its modes resets the user's zoom.
    if (area == shown_area_ && calibration.k == shown_calibration_.k &&
        calibration.dark == shown_calibration_.dark &&
        effective.spectral.has_value() == shown_spectral_.has_value())
        return;
    shown_area_ = area;
    shown_calibration_ = calibration;
    shown_spectral_ = effective.spectral;
    ivl_view->ivl_figures->setTitles(QStringList{QStringLiteral("Cut Short")} +
                                     Photometry::figureTitles() +
                                     (shown_spectral_ ? SpectralFigures::titles() : QStringList()));
    ivl_view->ivl_plot->eqe->setCalibration(
        area, calibration,
        shown_spectral_ ? std::optional(shown_spectral_->calibration) : std::nullopt);
    ivl_view->setPhotometry(area, calibration);
    // The figures of the pixels shown so far follow, in the order they were measured.
    ivl_view->clearFigures();
    for (const auto& entry : result_.entries()) showFigures(entry.first, entry.second);
    showDeviceSpread();
    showReferenceFigures();
}

void IVLPresenter::showDeviceSpread() {
    QVector<QVector<std::optional<double>>> rows;
    // The "Cut Short" column first, as in the pixels' rows: no spread of its own.
    for (const auto& entry : result_.entries())
        rows << QVector<std::optional<double>>{std::nullopt} +
                    PaperFigures::tableValues(
                        Photometry::Sweep::fromRecord(entry.second), shown_area_,
                        shown_calibration_,
                        shown_spectral_ ? &shown_spectral_->calibration : nullptr);
    ivl_view->ivl_figures->setSpread(PaperFigures::spreadRow(rows));
}

void IVLPresenter::showFigures(int pixel, const PixelRecord& record) {
    int points = 0;
    const QStringList texts =
        figureTexts(record, shown_area_, shown_calibration_,
                    shown_spectral_ ? &shown_spectral_->calibration : nullptr, &points);
    ivl_view->setFigures(pixel, points, texts);
}

QStringList IVLPresenter::figureTexts(const PixelRecord& record, double area,
                                      const Photometry::Calibration& calibration,
                                      const Spectral::Calibration* spectral, int* points) {
    const Photometry::Figures f =
        Photometry::figures(Photometry::Sweep::fromRecord(record), area, calibration);
    *points = f.points;
    // As lumivar-cli shows them: the steps cut short first, then the figures.
    const QStringList texts =
        QStringList{QString::number(f.cut_short)} + Photometry::figureTexts(f);
    if (!spectral) return texts;
    return texts + SpectralFigures::texts(SpectralFigures::figures(
                       Photometry::Sweep::fromRecord(record), area, calibration, *spectral));
}

// Beside the data file, when the run's area allows current densities.
void IVLPresenter::saveAnalysis(const QString& dataPath, const QString& device) {
    const double area = ivl_model->settingDict()
                            .value(QStringLiteral("DEVICE"))
                            .value(QStringLiteral("pixel_area"))
                            .toReal();
    if (!(area > 0.0)) return;
    AnalysisFile::Header header;
    header.area_cm2 = area;
    header.calibration = run_calibration_;
    header.spectral = run_spectral_;
    header.system = run_serial_;
    const MeasurementFiles::SaveOutcome out =
        AnalysisFile::write(dataPath, device, AnalysisFile::sweepsOf(result_), header);
    if (!out.ok) printError(out.message);
}

void IVLPresenter::showCalibration() {
    // Opened without a system too: the dialog says what is missing.
    if (!calibration_)
        calibration_ = new CalibrationPresenter(
            ivl_view->window(), ivl_model, pool(),
            [this] { return running_ || (run_query_ && run_query_()); }, this);
    const bool saved = calibration_->edit(selectedSerial(), ivl_view->getSettings());
    spectrum_choice_->refresh();  // the dialog may have chosen another spectrum
    if (saved) applyPhotometry();
}
