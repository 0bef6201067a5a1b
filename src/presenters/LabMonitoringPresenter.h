#pragma once

#include "models/MeasurementEngine.h"
#include "telemetry/BrokerConfig.h"
#include "telemetry/RunTelemetry.h"
#include "util/SettingsRecord.h"

#include <QObject>
#include <QPointer>

#include <QDateTime>

#include <functional>
#include <memory>

class LabMonitoringDialog;
class Publisher;
class QAction;
class WorkerSignals;

// "Tools → Lab Monitoring…": keeps the station's broker settings in the native settings store
// (group "telemetry.LabMonitoring": enabled, broker, ca_file, user, station; never the
// password, which lives in this object's memory only, until the program ends), owns the
// publisher while monitoring is on, and follows the runs the tab presenters hand it.
class LabMonitoringPresenter : public QObject {
    Q_OBJECT
  public:
    static const QString settings_group;  // "telemetry.LabMonitoring"

    // Reads the settings and, when monitoring was on, starts publishing ("idle") at once.
    LabMonitoringPresenter(QAction* action, QWidget* dialog_parent, QObject* parent = nullptr);
    ~LabMonitoringPresenter() override;

    // Publishes one run from its start to its end (the engine tells how it ended); a `resumed`
    // lifetime run as the same run, from its own start and its passes on disk. `origin`: where
    // a lifetime run's time origin is read at its first pass (RunTelemetry::setOrigin).
    // The run's telemetry (null when not publishing) lives until the run ends.
    RunTelemetry* watch(RunTelemetry::Kind kind, const SettingDict& record,
               const WorkerSignals* worker_signals, const MeasurementEngine* engine,
               const ResumedRun& resumed = ResumedRun(),
               std::function<QDateTime()> origin = nullptr);
    // The station says it goes offline and leaves the broker (the window closes).
    void shutDown();

    Publisher* publisher() const { return publisher_.get(); }
    LabMonitoringDialog* dialog() const;
    static RunTelemetry::Outcome outcomeOf(MeasurementEngine::RunEnd end);

  public slots:
    void showDialog();

  signals:
    // What the user should hear about the link (no password in it).
    void notice_signal(const QString& text, bool problem);

  private:
    void accept();
    void chooseCaFile();
    void fillDialog();
    // Starts or stops publishing as the settings say.
    void apply();

    QPointer<LabMonitoringDialog> dialog_;
    bool enabled_ = false;
    BrokerConfig config_;  // the password only here
    QString broker_url_;
    std::unique_ptr<Publisher> publisher_;
    QString link_text_;
};
