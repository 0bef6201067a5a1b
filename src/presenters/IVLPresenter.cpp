#include "presenters/IVLPresenter.h"

#include "analysis/AnalysisFile.h"
#include "analysis/Calibration.h"
#include "models/IVLMeasurement.h"
#include "presenters/CalibrationPresenter.h"
#include "util/MeasurementFiles.h"
#include "views/IVLView.h"

#include <QDir>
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
      ivl_model(model) {
    findSettingsProfiles(TabProfiles::default_profile);

    connect(ivl_view, &IVLView::start_signal, this, &IVLPresenter::startMeasurement);
    connect(ivl_view, &IVLView::stop_signal, this, &IVLPresenter::stopMeasurement);
    connect(ivl_view, &IVLView::refresh_signal, this, &IVLPresenter::getDeviceAddresses);
    connect(ivl_view, &IVLView::profile_signal, this, &IVLPresenter::loadSettings);
    connect(ivl_view, &IVLView::profile_save_signal, this, &IVLPresenter::getProfileName);
    connect(ivl_view, &IVLView::delete_signal, this, &IVLPresenter::deleteProfile);
    connect(ivl_view, &IVLView::directory_signal, this, &IVLPresenter::updateDirectory);
    connect(ivl_view, &IVLView::data_save_signal, this, &IVLPresenter::saveData);
    connect(ivl_view->pixel_switch_dialog, &QDialog::finished, this,
            &IVLPresenter::nextPixelClicked);

    result_.clear();
    // Nobody listens to refresh_signal yet: the main window searches once it is built.
    loadSettings(TabProfiles::default_profile);
}

void IVLPresenter::setEnabled(bool enabled) {
    ivl_view->enableUI(enabled);
}

void IVLPresenter::stopMeasurement() {
    stop_requested = true;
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
    stop_requested = false;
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
    ivl_view->resetPlot(
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList());
    run_area_ =
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal();
    run_serial_ = selectedSerial();
    live_pixel_ = -1;
    ivl_view->clearFigures();
    applyPhotometry();
    saveSettings(TabProfiles::default_profile);

    Worker* worker = ivl_model->createWorker(settings);
    connectWorker(worker);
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

void IVLPresenter::printError(const QString& text) {
    ivl_view->printError(text);
}

void IVLPresenter::addCurve(const QString& pixel) {
    live_pixel_ = pixel.toInt();
    ivl_view->addCurve(pixel);
}

void IVLPresenter::plotData(const QVariant& record) {
    const PixelRecord r = record.value<PixelRecord>();
    ivl_view->plotData(r);
    showFigures(live_pixel_, r);
}

void IVLPresenter::nextPixel(int pixel) {
    ivl_view->showSwitchDialog(pixel);
}

void IVLPresenter::nextPixelClicked() {
    ivl_model->setSwitchClicked();
}

void IVLPresenter::getResult(const QVariant& result) {
    result_ = result.value<IVLResult>();
    const SettingDict settings = ivl_view->getSettings();
    const bool autoSave = settings.value(kSave).value(QStringLiteral("auto_save")).toInteger() != 0;
    if (autoSave && !stop_requested)
        saveData();
    else if (!autoSave && !result_.isEmpty())
        emit unsaved_signal();
}

// A run that fails after measuring keeps what it measured, like a stopped one, but nothing is
// saved by itself: the mark lets the close guard protect the data until "Save Data".
void IVLPresenter::runFailed(const QString& text, WorkerErrorKind, const QVariant& partial) {
    printMessage(text);
    if (partial.userType() != qMetaTypeId<IVLResult>()) return;
    result_ = partial.value<IVLResult>();
    if (!result_.isEmpty()) emit unsaved_signal();
}

void IVLPresenter::measurementFinished() {
    emit finish_signal();
    printMessage(QStringLiteral("Measurement finished"));
}

// ---- files ----

void IVLPresenter::saveData() {
    if (result_.isEmpty()) {
        printError(QStringLiteral("No data to save"));
        return;
    }
    const SettingDict settings = ivl_view->getSettings();
    const QString problem = MeasurementFiles::saveFieldProblem(settings.value(kSave));
    if (!problem.isEmpty()) {
        printError(problem);
        emit finish_signal();
        return;
    }
    const QString directory = saveText(settings, "directory");
    const QString device = saveText(settings, "device");
    const MeasurementFiles::SaveOutcome data =
        MeasurementFiles::writeIVLData(directory, device, result_);
    if (!data.ok) {
        printError(data.message);
        return;
    }
    saveMeasurementSettings(directory, device);
    saveAnalysis(data.path, device);
    emit saved_signal();
    printMessage(QStringLiteral("Data saved to %1").arg(directory));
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
    ivl_view->setPhotometry(
        run_area_, CalibrationStore::load(run_serial_).value_or(Photometry::Calibration{}));
}

void IVLPresenter::showFigures(int pixel, const PixelRecord& record) {
    const Photometry::Figures f = Photometry::figures(
        Photometry::Sweep::fromRecord(record), run_area_,
        CalibrationStore::load(run_serial_).value_or(Photometry::Calibration{}));
    QStringList texts;
    // Four digits read well in a table; the analysis file keeps every digit.
    for (const std::optional<double>& v : Photometry::figureValues(f))
        texts << (v ? QString::number(*v, 'g', 4) : QString());
    ivl_view->setFigures(pixel, f.points, texts);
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
    header.calibration = CalibrationStore::load(run_serial_).value_or(Photometry::Calibration{});
    header.system = run_serial_;
    const MeasurementFiles::SaveOutcome out =
        AnalysisFile::write(dataPath, device, AnalysisFile::sweepsOf(result_), header);
    if (!out.ok) printError(out.message);
}

void IVLPresenter::showCalibration() {
    const QString serial = selectedSerial();
    if (serial.isEmpty()) {
        printError(
            QStringLiteral("No test system selected: each test system keeps its own "
                           "photodiode calibration."));
        return;
    }
    if (!calibration_) calibration_ = new CalibrationPresenter(ivl_view->window(), this);
    if (!calibration_->edit(serial)) return;
    if (serial != run_serial_ && !run_serial_.isEmpty()) return;
    // The shown run belongs to this system: its modes and figures follow the new calibration.
    run_serial_ = serial;
    applyPhotometry();
    for (const auto& entry : result_.entries()) showFigures(entry.first, entry.second);
}
