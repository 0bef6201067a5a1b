#include "presenters/IVLPresenter.h"

#include "models/IVLMeasurement.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"
#include "util/AppErrors.h"
#include "views/FileDialogs.h"
#include "views/IVLView.h"

#include <QDir>
#include <QMessageBox>
#include <QThreadPool>

const QString IVLPresenter::software_name = QStringLiteral("Corvessa");
const QString IVLPresenter::tab_name = QStringLiteral("I-V Characterisation");
const QString IVLPresenter::default_profile = QStringLiteral("Last Used");

namespace {
const QString kSave = QStringLiteral("SAVE");

QString saveText(const SettingDict& settings, const char* key) {
    return settings.value(kSave).value(QLatin1String(key)).toText();
}
}  // namespace

IVLPresenter::IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* pool, QObject* parent)
    : TabPresenter(view, pool, parent),
      profile_folder(software_name + QDir::separator() + tab_name),
      ivl_view(view),
      ivl_model(model) {
    findSettingsProfiles(default_profile);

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
    loadSettings(default_profile);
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
    saveSettings(default_profile);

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
    ivl_view->addCurve(pixel);
}

void IVLPresenter::plotData(const QVariant& record) {
    ivl_view->plotData(record.value<PixelRecord>());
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
    emit saved_signal();
    printMessage(QStringLiteral("Data saved to %1").arg(directory));
}

// The engine's record of the run, not the panels: they may have changed since.
void IVLPresenter::saveMeasurementSettings(const QString& directory, const QString& device) {
    const MeasurementFiles::SaveOutcome out =
        MeasurementFiles::writeIVLSettings(directory, device, ivl_model->settingDict());
    if (!out.ok) printError(out.message);
}

void IVLPresenter::updateDirectory(const QString& directory) {
    const QString chosen = FileFunctions::directoryFromDialog(ivl_view, directory);
    if (!chosen.isEmpty()) ivl_view->setDirectory(chosen);
}

// ---- profiles ----

void IVLPresenter::findSettingsProfiles(const QString& profile_name) {
    QStringList names = FileFunctions::getConfigList(profile_folder).value_or(QStringList());
    if (names.isEmpty()) {
        // Written directly rather than through saveSettings, whose own listing would come back
        // here for ever when the folder cannot be written: one attempt, then an empty list.
        FileFunctions::writeConfigFile(profile_folder, default_profile, ivl_view->getSettings());
        names = FileFunctions::getConfigList(profile_folder).value_or(QStringList());
    }
    ivl_view->setProfiles(names, profile_name);
}

void IVLPresenter::saveSettings(const QString& profile_name) {
    FileFunctions::writeConfigFile(profile_folder, profile_name, ivl_view->getSettings());
    findSettingsProfiles(profile_name);
}

void IVLPresenter::loadSettings(const QString& profile_name) {
    try {
        const ProfileText profile = FileFunctions::readConfigFile(profile_folder, profile_name);
        ivl_view->setSettings(profile);
    } catch (const NotFoundError&) {
        printError(QStringLiteral("Settings profile not found."));
        findSettingsProfiles(default_profile);
    } catch (const ReadError&) {
        printError(QStringLiteral("Error loading settings."));
    }
    emit refresh_signal();
}

void IVLPresenter::deleteProfile(const QString& profile_name) {
    try {
        FileFunctions::deleteConfigFile(ivl_view, profile_folder, profile_name);
    } catch (const PermissionError&) {
        printError(QStringLiteral("Error deleting profile."));
    } catch (const varnalis::Error&) {
        printError(QStringLiteral("Settings profile not found."));
    }
    findSettingsProfiles(default_profile);
}

void IVLPresenter::getProfileName() {
    const auto [name, message] = FileFunctions::getProfileName(ivl_view, profile_folder);
    if (!message.isEmpty())
        printMessage(message);
    else if (name)
        saveSettings(*name);
}
