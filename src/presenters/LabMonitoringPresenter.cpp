/*
 * Keeps the lab-monitoring settings in QSettings and owns at most one Publisher, built from them
 * while monitoring is enabled and a broker address is set. Both the constructor and accept() end
 * in apply(), which always calls shutDown() first, so a settings change tears down the old link
 * before a new one starts. watch() attaches a RunTelemetry and its DashboardFeed to a worker's
 * signals and finishes both, in that order, when the worker emits finished. The password is never
 * read from or written to the settings, so it is held only in config_.
 */
#include "presenters/LabMonitoringPresenter.h"

#include "telemetry/DashboardFeed.h"
#include "telemetry/Publisher.h"
#include "util/Worker.h"
#include "views/dialogs/LabMonitoringDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcLabMonitoring, "presenters.LabMonitoringPresenter")

const QString LabMonitoringPresenter::settings_group = QStringLiteral("telemetry.LabMonitoring");

namespace {
// Milliseconds handed to Publisher::close in shutDown() once the offline status is set.
constexpr int kGoodbyeMs = 2000;
}

LabMonitoringPresenter::LabMonitoringPresenter(QAction* action, QWidget* dialog_parent,
                                               QObject* parent)
    : QObject(parent), dialog_(new LabMonitoringDialog(dialog_parent)) {
    connect(action, &QAction::triggered, this, &LabMonitoringPresenter::showDialog);
    connect(dialog_->buttons, &QDialogButtonBox::accepted, this, &LabMonitoringPresenter::accept);
    connect(dialog_, &LabMonitoringDialog::ca_file_signal, this,
            &LabMonitoringPresenter::chooseCaFile);
    // The password is not among the keys read here, so after a restart config_.password is empty
    // until the dialog supplies one.
    QSettings settings;
    settings.beginGroup(settings_group);
    enabled_ = settings.value(QStringLiteral("enabled"), false).toBool();
    broker_url_ = settings.value(QStringLiteral("broker")).toString();
    config_.ca_file = settings.value(QStringLiteral("ca_file")).toString();
    config_.user = settings.value(QStringLiteral("user")).toString();
    config_.station = settings.value(QStringLiteral("station")).toString();
    settings.endGroup();
    apply();
}

LabMonitoringPresenter::~LabMonitoringPresenter() {
    shutDown();
}

// Completed and None count as Finished; Stopped and Compliance as Aborted; LinkFailure, Failed,
// Refused and any value outside the cases fall through to Failed.
RunTelemetry::Outcome LabMonitoringPresenter::outcomeOf(MeasurementEngine::RunEnd end) {
    switch (end) {
        case MeasurementEngine::RunEnd::Completed:
        case MeasurementEngine::RunEnd::None:
            return RunTelemetry::Outcome::Finished;
        case MeasurementEngine::RunEnd::Stopped:
        case MeasurementEngine::RunEnd::Compliance:
            return RunTelemetry::Outcome::Aborted;
        case MeasurementEngine::RunEnd::LinkFailure:
        case MeasurementEngine::RunEnd::Failed:
        case MeasurementEngine::RunEnd::Refused:
            break;
    }
    return RunTelemetry::Outcome::Failed;
}

RunTelemetry* LabMonitoringPresenter::watch(RunTelemetry::Kind kind, const SettingDict& record,
                                   const WorkerSignals* worker_signals,
                                   const MeasurementEngine* engine, const ResumedRun& resumed,
                                   std::function<QDateTime()> origin) {
    // Callers get null while nothing is published and must not attach to it.
    if (!publisher_) return nullptr;
    // The run is a child of this presenter, and the feed a child of the run, so deleting the run
    // also deletes its feed.
    auto* run = new RunTelemetry(publisher_.get(), kind, record, resumed, this);
    if (origin) run->setOrigin(std::move(origin));
    run->attach(worker_signals);
    auto* feed = new DashboardFeed(publisher_.get(), kind, record, {}, run);
    feed->continueRun(resumed);
    feed->attach(worker_signals);
    // The run is the connection's context, so the lambda is dropped if the run goes first; the raw
    // engine pointer is read at finish and must still be alive then.
    connect(worker_signals, &WorkerSignals::finished, run, [run, feed, engine] {
        feed->finish();
        run->finish(outcomeOf(engine->lastRunEnd()));
        run->deleteLater();
    });
    return run;
}

LabMonitoringDialog* LabMonitoringPresenter::dialog() const {
    return dialog_;
}

void LabMonitoringPresenter::shutDown() {
    // A no-op without a publisher, so the destructor and apply() may both call it.
    if (!publisher_) return;
    StationStatus offline;
    offline.state = QStringLiteral("offline");
    offline.updated = StationStatus::timeText(QDateTime::currentDateTimeUtc());
    publisher_->setStatus(offline);
    publisher_->close(kGoodbyeMs);
    publisher_.reset();
}

void LabMonitoringPresenter::apply() {
    shutDown();
    link_text_ = tr("Not publishing.");
    // Disabled or without an address, the link text stays "Not publishing." and no publisher
    // exists.
    if (!enabled_ || broker_url_.isEmpty()) return;
    BrokerConfig config = config_;
    // parseUrl fills the copy from the address; on a problem a notice is raised and nothing is
    // published.
    const QString problem = BrokerConfig::parseUrl(broker_url_, &config);
    if (!problem.isEmpty()) {
        emit notice_signal(QStringLiteral("Lab monitoring: %1").arg(problem), true);
        return;
    }
    // The in-memory password overrides whatever the parse left, even when it is empty.
    config.password = config_.password;
    // The dialog's user name, else the one in the address.
    if (!config_.user.isEmpty()) config.user = config_.user;
    if (config.station.isEmpty()) config.station = BrokerConfig::defaultStation();
    publisher_ = std::make_unique<Publisher>(config);
    connect(publisher_.get(), &Publisher::notice, this, [this](const QString& text, bool problem) {
        // The notices never hold the password, so the log may have them.
        if (problem)
            qCWarning(lcLabMonitoring).noquote() << text;
        else
            qCInfo(lcLabMonitoring).noquote() << text;
        link_text_ = text;
        // dialog_ is a QPointer and is null once the dialog has been destroyed.
        if (dialog_) dialog_->link_label->setText(text);
        emit notice_signal(text, problem);
    });
    StationStatus idle;
    idle.state = QStringLiteral("idle");
    idle.updated = StationStatus::timeText(QDateTime::currentDateTimeUtc());
    publisher_->setStatus(idle);
    publisher_->start();
    link_text_ = tr("Connecting to %1…").arg(config.describe());
}

void LabMonitoringPresenter::fillDialog() {
    dialog_->enabled_check->setChecked(enabled_);
    dialog_->broker_line->setText(broker_url_);
    dialog_->ca_file_line->setText(config_.ca_file);
    dialog_->user_line->setText(config_.user);
    dialog_->station_line->setText(config_.station);
    dialog_->station_line->setPlaceholderText(BrokerConfig::defaultStation());
    // The dialog only learns whether a password is held, never its text.
    dialog_->setPasswordHeld(!config_.password.isEmpty());
    dialog_->link_label->setText(link_text_);
    // An empty problem clears any message left by an earlier rejected accept.
    dialog_->showProblem({});
}

void LabMonitoringPresenter::showDialog() {
    fillDialog();
    dialog_->open();
}

void LabMonitoringPresenter::chooseCaFile() {
    const QString file = dialog_->askCaFile();
    if (!file.isEmpty()) dialog_->ca_file_line->setText(file);
}

void LabMonitoringPresenter::accept() {
    const bool enabled = dialog_->enabled_check->isChecked();
    const QString url = dialog_->broker_line->text().trimmed();
    const QString ca_file = dialog_->ca_file_line->text().trimmed();
    BrokerConfig parsed;
    // Checks run only when enabling or when an address is given; otherwise parsed stays
    // default-constructed, with an empty user.
    if (enabled || !url.isEmpty()) {
        QString problem = BrokerConfig::parseUrl(url, &parsed);
        if (!problem.isEmpty()) {
            // parseUrl's wording is adapted for the dialog, then capitalised and closed with a
            // period; the check above guarantees problem[0] exists.
            problem.replace(QStringLiteral("give it in LUMIVAR_MQTT_PASSWORD"),
                            QStringLiteral("give it below"));
            problem[0] = problem[0].toUpper();
            dialog_->showProblem(problem + QLatin1Char('.'));
            return;
        }
        // A CA file is accepted only when the parsed address asks for TLS.
        if (!ca_file.isEmpty() && !parsed.tls) {
            dialog_->showProblem(tr("A CA certificate is for an mqtts:// broker."));
            return;
        }
        if (!ca_file.isEmpty() && !QFileInfo(ca_file).isReadable()) {
            dialog_->showProblem(tr("Cannot read the CA certificate '%1'.").arg(ca_file));
            return;
        }
    }
    enabled_ = enabled;
    broker_url_ = url;
    config_.ca_file = ca_file;
    config_.user = dialog_->user_line->text().trimmed();
    config_.station = dialog_->station_line->text().trimmed();
    // An empty password field keeps the password held before.
    if (!dialog_->password_line->text().isEmpty())
        config_.password = dialog_->password_line->text();
    // With no user in the dialog or the address, a held password is dropped.
    if (config_.user.isEmpty() && parsed.user.isEmpty()) config_.password.clear();
    dialog_->password_line->clear();

    // Only these five keys are stored; the password is never written.
    QSettings settings;
    settings.beginGroup(settings_group);
    settings.setValue(QStringLiteral("enabled"), enabled_);
    settings.setValue(QStringLiteral("broker"), broker_url_);
    settings.setValue(QStringLiteral("ca_file"), config_.ca_file);
    settings.setValue(QStringLiteral("user"), config_.user);
    settings.setValue(QStringLiteral("station"), config_.station);
    settings.endGroup();
    // The dialog closes first, then apply() rebuilds the link, whose notices also update
    // link_label if the dialog is shown again.
    dialog_->accept();
    apply();
}
