// The Lifetime tab's share in runs that outlive their process and their link: the run record of
// a saved run, "File → Resume Lifetime Run…", and the reconnect window.

#include "presenters/LabMonitoringPresenter.h"
#include "presenters/LifePresenter.h"

#include "analysis/LifetimeResumeFigures.h"
#include "models/LifeMeasurement.h"
#include "util/LifetimeResume.h"
#include "util/UnitLock.h"
#include "util/Worker.h"
#include "varnalis/Errors.h"
#include "views/LifetimeView.h"
#include "views/dialogs/RunRecordDialog.h"
#include "views/panels/ReconnectSetting.h"
#include "views/panels/SaveDataSettings.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/LineEdits.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSysInfo>
#include <QThreadPool>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcLifeResume, "Lumivar.LifePresenter")

const QString kSettingsGroup = QStringLiteral("presenters.LifePresenter");
const QString kReconnectKey = QStringLiteral("reconnect_minutes");
const QString kRunRecordsKey = QStringLiteral("run_records");
constexpr int kRememberedRecords = 20;
constexpr qint64 kLargestRecordBytes = 4 << 20;

// The start-up offer's question: which run, since when, until when it may go on.
QString offerText(const LifetimeRunRecord& r) {
    const auto local = [](const QDateTime& t) {
        return QLocale().toString(t.toLocalTime(), QLocale::ShortFormat);
    };
    QStringList pixels;
    for (int p :
         r.settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList())
        pixels << QString::number(p);
    const QString device =
        r.settings.value(QStringLiteral("SAVE")).value(QStringLiteral("device")).toText();
    return QStringLiteral(
               "The lifetime run of \u201c%1\u201d (%2, started %3) was %4 "
               "and its program is no longer running. It can go on until %5, with "
               "the gap left unmeasured.\n\nResume it now?")
        .arg(device,
             (pixels.size() == 1 ? QStringLiteral("pixel ") : QStringLiteral("pixels ")) +
                 pixels.join(QStringLiteral(", ")),
             local(r.start),
             r.state == LifetimeRunRecord::State::Interrupted
                 ? QStringLiteral("interrupted")
                 : QStringLiteral("cut short (a crash or a power cut)"),
             local(r.start.addMSecs(qint64(r.durationSeconds() * 1000.0))));
}

ProfileText profileOf(const SettingDict& settings) {
    ProfileText profile;
    for (const auto& section : settings.entries())
        for (const auto& entry : section.second.entries())
            profile[section.first].insert(entry.first, entry.second.toProfileText());
    return profile;
}
}  // namespace

void LifePresenter::connectReconnectSetting() {
    QSettings store;
    const int minutes =
        std::clamp(store.value(kSettingsGroup + QLatin1Char('/') + kReconnectKey, 0).toInt(), 0,
                   ReconnectSetting::kMaxMinutes);
    life_view->life_reconnect->reconnect_spin->setValue(minutes);
    connect(life_view->life_reconnect->reconnect_spin, qOverload<int>(&QSpinBox::valueChanged),
            this, &LifePresenter::reconnectChanged);
}

void LifePresenter::reconnectChanged(int minutes) {
    QSettings store;
    store.setValue(kSettingsGroup + QLatin1Char('/') + kReconnectKey, minutes);
}

void LifePresenter::startRunRecord(const SettingDict& settings) {
    QString error;
    if (!run_keeper.startNew(settings, data_files, settings_file, &error, summary_file)) {
        qCWarning(lcLifeResume, "run record not written: %s", qPrintable(error));
        life_view->printError(
            QStringLiteral("Error saving the run record: this run cannot be "
                           "resumed"));
        return;
    }
    rememberRunRecord(run_keeper.recordPath());
}

void LifePresenter::rememberRunRecord(const QString& record_path) {
    if (record_path.isEmpty()) return;
    const QString path = QFileInfo(record_path).absoluteFilePath();
    QSettings store;
    const QString key = kSettingsGroup + QLatin1Char('/') + kRunRecordsKey;
    QStringList known = store.value(key).toStringList();
    known.removeAll(path);
    known << path;
    while (known.size() > kRememberedRecords) known.removeFirst();
    store.setValue(key, known);
}

QString LifePresenter::interruptedRun(const QDateTime& now) const {
    QStringList candidates =
        QSettings().value(kSettingsGroup + QLatin1Char('/') + kRunRecordsKey).toStringList();
    std::reverse(candidates.begin(), candidates.end());
    // Runs of lumivar-cli into the folder the tab saves to are this user's too.
    const QDir settings_dir(life_view->life_save->direct_line->text() +
                            QStringLiteral("/Settings"));
    for (const QFileInfo& f : settings_dir.entryInfoList({QStringLiteral("* Lifetime Run*.json")},
                                                         QDir::Files, QDir::Time))
        if (!candidates.contains(f.absoluteFilePath())) candidates << f.absoluteFilePath();
    for (const QString& path : candidates) {
        // A record is a few kilobytes: anything far larger is not read at start-up.
        if (QFileInfo(path).size() > kLargestRecordBytes) continue;
        QString error;
        const std::optional<LifetimeRunRecord> r = LifetimeRunRecord::load(path, &error);
        if (!r) continue;
        if (r->state != LifetimeRunRecord::State::Running &&
            r->state != LifetimeRunRecord::State::Interrupted)
            continue;
        if (!r->host.isEmpty() && r->host != QSysInfo::machineHostName()) continue;
        if (r->start.addMSecs(qint64(r->durationSeconds() * 1000.0)) <= now) continue;
        // A run still going on in another process holds its record's lock.
        if (!UnitLock::onRunRecord(path)->acquired()) continue;
        return path;
    }
    return {};
}

void LifePresenter::offerInterruptedRun(const std::function<void()>& before_resume) {
    if (running_ || pool()->activeThreadCount() > 0) return;
    const QString path = interruptedRun(QDateTime::currentDateTimeUtc());
    if (path.isEmpty()) return;
    QString error;
    const std::optional<LifetimeRunRecord> record = LifetimeRunRecord::load(path, &error);
    if (!record) return;
    qCInfo(lcLifeResume, "offering to resume %s", qPrintable(path));
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Resume Lifetime Run"),
                                offerText(*record), QMessageBox::NoButton, life_view->window());
    QPushButton* resume = box->addButton(QStringLiteral("Resume"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    box->setDefaultButton(resume);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<LifePresenter> self(this);
    connect(box, &QMessageBox::buttonClicked, this,
            [self, resume, path, before_resume](QAbstractButton* clicked) {
                if (!self || clicked != resume) return;  // "Not now": the record stays as it is
                if (before_resume) before_resume();
                self->resumeRun(path);
            });
    box->open();
}

LifeRunOptions LifePresenter::runOptions() const {
    // The run's thread tells the tab through this thread's event loop.
    const QPointer<LifePresenter> self(const_cast<LifePresenter*>(this));
    const LifetimeRunKeeper::Notify notify = [self](const QString& text, bool error) {
        // The tab's messages are not logged; these are, since they change the run's files.
        qCInfo(lcLifeResume, "%s", qPrintable(text));
        QMetaObject::invokeMethod(
            self.data(),
            [self, text, error] {
                if (!self) return;
                if (error)
                    self->life_view->printError(text);
                else
                    self->printMessage(text);
            },
            Qt::QueuedConnection);
    };
    LifeRunOptions options =
        run_keeper.options(notify, life_view->life_reconnect->reconnect_spin->value() * 60.0);
    // A run without its record (nothing saved) still drives as chosen.
    if (!run_keeper.active() && run_drive_.regulated()) {
        const SettingSection device = life_view->getSettings().value(QStringLiteral("DEVICE"));
        options.drive = LifetimeRunKeeper::engineDrive(
            run_drive_, device.value(QStringLiteral("pixel_list")).toIntList().size(),
            device.value(QStringLiteral("pixel_area")).toReal(), false);
    }
    self->watchVoltageLimit(&options.drive);
    return options;
}

void LifePresenter::launch(const SettingDict& settings, const QString& started,
                           const ResumedRun& resumed) {
    life_model->setRunOptions(runOptions());
    // A step of more than a few intervals is an outage, drawn as a gap.
    life_view->life_plot->setInterval(
        settings.value(QStringLiteral("LIFETIME")).value(QStringLiteral("interval")).toReal() * 60);
    Worker* worker = life_model->createWorker(settings);
    const WorkerSignals* s = worker->workerSignals();
    connect(s, &WorkerSignals::message, this, &LifePresenter::printMessage);
    connect(s, &WorkerSignals::error, this, &LifePresenter::printMessage);
    connect(s, &WorkerSignals::measdata, this, &LifePresenter::getData);
    connect(s, &WorkerSignals::finished, this, &LifePresenter::measurementFinished);
    run_telemetry_ = lab_monitoring_ ? lab_monitoring_->watch(RunTelemetry::Kind::Lifetime,
                                                              settings, s, life_model, resumed,
                                                              [this] { return run_keeper.origin(); })
                                     : nullptr;
    printMessage(started);
    reportUnplottedPixels(
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList());
    running_ = true;
    pool()->start(worker);
}

void LifePresenter::resumeFromDialog() {
    const QString path =
        RunRecordDialog::runRecordFromDialog(life_view, life_view->life_save->direct_line->text());
    if (!path.isEmpty()) resumeRun(path);
}

void LifePresenter::plotRowsOnDisk(const LifetimeResume::Plan& plan) {
    const QList<int> pixels = plan.record.settings.value(QStringLiteral("DEVICE"))
                                  .value(QStringLiteral("pixel_list"))
                                  .toIntList();
    int rows = 0;
    for (const LifetimeResume::DataFile& f : plan.files) rows = std::max(rows, f.samples.size());
    // Row by row, as the passes came: the plot takes one batch per pass.
    for (int row = 0; row < rows; ++row) {
        LifetimeBatch batch;
        for (int k = 0; k < plan.files.size() && k < pixels.size(); ++k)
            if (row < plan.files[k].samples.size())
                batch.insert(pixels[k], plan.files[k].samples[row]);
        life_view->plotData(batch);
    }
}

void LifePresenter::resumeRun(const QString& record_path) {
    if (pool()->activeThreadCount() > 0) return;
    LifetimeResume::Allow allow;
    bool& allow_failed = allow.failed;
    const auto prepare = [&] {
        return LifetimeResume::prepare(record_path, allow, QDateTime::currentDateTimeUtc(), true);
    };
    const auto refused = [this](const QString& message) {
        qCInfo(lcLifeResume, "%s", qPrintable(message));
        life_view->printError(message);
    };
    LifetimeResume::Plan plan = prepare();
    if (!plan.ok && plan.record.state == LifetimeRunRecord::State::Failed &&
        plan.message.contains(QLatin1String("the run failed")) &&
        RunRecordDialog::confirmFailedResume(life_view, plan.message)) {
        allow_failed = true;
        plan = prepare();
    }
    // A record of another host: its run may still be going on there; only the user can know.
    if (!plan.ok && plan.message.contains(QLatin1String("was started on host")) &&
        QMessageBox::question(
            life_view, QStringLiteral("Resume Lifetime Run"), plan.message + QStringLiteral("?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
        allow.other_host = true;
        plan = prepare();
    }
    if (!plan.ok) return refused(plan.message);
    // One run per unit, as for a start.
    const QString busy = takeUnit(plan.record.settings, QStringLiteral("a lifetime run"));
    if (!busy.isEmpty()) return refused(busy);
    // Read again under the lock: a run of this record that has just ended has changed its
    // files and its state.
    plan = prepare();
    if (!plan.ok) {
        releaseUnit();
        return refused(plan.message);
    }

    emit start_signal();
    const SettingDict settings = plan.record.settings;
    try {
        life_view->setSettings(profileOf(settings));
    } catch (const varnalis::Error&) {
        // The panels show what they could; the run goes on with the record's own settings.
    }
    life_view->resetPlot(plan.record.settings.value(QStringLiteral("DEVICE"))
                             .value(QStringLiteral("pixel_list"))
                             .toIntList());
    plotRowsOnDisk(plan);
    // The passes on disk stay the run's: figures, pass count, summary file, end condition.
    // With the dark current and end level the run started with; an older record has no level
    // and keeps the panel's.
    const LifetimeResumeFigures::Restored restored =
        LifetimeResumeFigures::restore(plan, run_figures, plan.record.dark);
    for (const QString& text : restored.messages) life_view->printError(text);
    summary_file = restored.summary;
    resetRunState(settings, restored.passes, restored.last_seconds);
    if (plan.record.end_level >= 0) {
        end_enabled = plan.record.end_level > 0;
        if (end_enabled) end_level = plan.record.end_level;
        life_view->setEndLevel(end_enabled, end_level);
    }
    armEndCondition();
    auto_save = true;
    data_files.clear();
    for (const LifetimeResume::DataFile& f : plan.files) data_files << f.path;  // as resolved
    run_keeper = LifetimeRunKeeper();
    run_drive_ = LifetimeRunRecord::Drive{};  // the record holds the resumed run's
    const ResumedRun resumed = ResumedRun::of(plan, run_figures, restored.passes);
    rememberRunRecord(record_path);
    run_keeper.startResume(std::move(plan));
    launch(settings, QStringLiteral("Measurement resumed"), resumed);
    progress_timer.start();
}
