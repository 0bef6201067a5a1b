#include "presenters/IVLPresenter.h"

#include "models/IVLMeasurement.h"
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
    const QString busy = takeUnit(settings, QStringLiteral("an I-V-L sweep"));
    if (!busy.isEmpty()) {
        printError(busy);
        emit finish_signal();
        return;
    }
    ivl_view->resetPlot(
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList());
    saveSettings(TabProfiles::default_profile);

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
    ivl_view->addCurve(pixel);
    ++progress_.pixel;
    progress_.step.invalidate();  // the wait for a pixel connected by hand is no step
    showProgress(0);
}

void IVLPresenter::plotData(const QVariant& record) {
    const PixelRecord data = record.value<PixelRecord>();
    ivl_view->plotData(data);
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
    releaseUnit();
    ivl_view->showProgress(QString());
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
    emit saved_signal();
    printMessage(QStringLiteral("Data saved to %1").arg(directory));
}

// The engine's record of the run, not the panels: they may have changed since.
void IVLPresenter::saveMeasurementSettings(const QString& directory, const QString& device) {
    const MeasurementFiles::SaveOutcome out =
        MeasurementFiles::writeIVLSettings(directory, device, ivl_model->settingDict());
    if (!out.ok) printError(out.message);
}
