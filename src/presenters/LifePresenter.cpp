#include "presenters/LifePresenter.h"

#include "models/LifeMeasurement.h"
#include "util/MeasurementFiles.h"
#include "util/Worker.h"
#include "views/LifetimeView.h"
#include "views/plots/LifetimePlot.h"

#include <QDir>
#include <QScopeGuard>
#include <QThreadPool>

const QString LifePresenter::software_name = QStringLiteral("Brenvoll");
const QString LifePresenter::tab_name = QStringLiteral("Lifetime");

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
      life_model(model) {
    findSettingsProfiles(TabProfiles::default_profile);

    connect(life_view, &LifetimeView::start_signal, this, &LifePresenter::startMeasurement);
    connect(life_view, &LifetimeView::stop_signal, this, &LifePresenter::stopMeasurement);
    connect(life_view, &LifetimeView::interval_raised_signal, this, [this] {
        printMessage(QStringLiteral("Interval raised to 1 min for more than one pixel."));
    });
    connect(life_view, &LifetimeView::refresh_signal, this, &LifePresenter::getDeviceAddresses);
    connect(life_view, &LifetimeView::profile_signal, this, &LifePresenter::loadSettings);
    connect(life_view, &LifetimeView::profile_save_signal, this, &LifePresenter::getProfileName);
    connect(life_view, &LifetimeView::delete_signal, this, &LifePresenter::deleteProfile);
    connect(life_view, &LifetimeView::directory_signal, this, &LifePresenter::updateDirectory);
    // Before the first load, so that a "Last Used" with Manual switching disables the box.
    connect(life_view, &LifetimeView::switch_signal, this, &LifePresenter::pixelSwitchingChanged);

    connectReconnectSetting();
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
}

void LifePresenter::getDeviceAddresses() {
    emit refresh_signal();
}

void LifePresenter::pixelSwitchingChanged(int index) {
    if (index == 1) life_view->disablePixelSpin();
}

// ---- a run ----

void LifePresenter::startMeasurement() {
    emit start_signal();
    // However the start ends, the tabs are enabled again unless a run is under way.
    bool running = false;
    const auto refused = qScopeGuard([&] {
        if (!running) emit finish_signal();
    });

    const SettingDict settings = life_view->getSettings();
    // Unlike the Characterisation tab, before the save fields are looked at: a refused start
    // still clears the plot and updates "Last Used".
    life_view->resetPlot(pixelList(settings));
    saveSettings(TabProfiles::default_profile);

    const QString busy = takeUnit(settings, QStringLiteral("a lifetime run"));
    if (!busy.isEmpty()) {
        life_view->printError(busy);
        return;
    }
    auto_save = settings.value(kSave).value(QStringLiteral("auto_save")).toInteger() != 0;
    if (auto_save && !createDataFiles(settings)) {
        releaseUnit();
        return;
    }

    run_keeper = LifetimeRunKeeper();
    if (auto_save) startRunRecord(settings);
    launch(settings, QStringLiteral("Measurement started"));
    running = true;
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
}

// This tab says nothing of its own at the end; the engine's messages tell how the run ended.
void LifePresenter::measurementFinished() {
    run_keeper.finish(life_model->lastRunEnd(), last_text);
    releaseUnit();
    emit finish_signal();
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
            life_view->printError(made.message);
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
    const auto& entries = batch.entries();
    for (int k = 0; k < entries.size() && k < data_files.size(); ++k) {
        const MeasurementFiles::SaveOutcome row =
            MeasurementFiles::appendLifetimeSample(data_files[k], entries[k].second);
        if (!row.ok) life_view->printError(row.message);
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
