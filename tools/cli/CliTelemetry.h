#pragma once

#include "analysis/Photometry.h"
#include "telemetry/BrokerConfig.h"
#include "telemetry/DashboardFeed.h"
#include "telemetry/ResumedRun.h"
#include "telemetry/RunTelemetry.h"
#include "util/SettingsRecord.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include <functional>
#include <memory>

class Publisher;
class RunConsole;
class WorkerSignals;

// The runs' --mqtt, --mqtt-ca and --station options: with --mqtt the run is published to the
// lab broker (password from LUMIVAR_MQTT_PASSWORD), without it nothing changes.
class CliTelemetry {
  public:
    CliTelemetry();
    ~CliTelemetry();

    static QList<QCommandLineOption> options();
    static QString helpLines();
    // Reads the options; an empty text when they are fine, else the usage problem.
    QString configure(const QCommandLineParser& parser);
    bool enabled() const { return !config_.isEmpty(); }

    // Starts publishing the run; the link's notices go to the console.
    // `calibration` gives a sweep's published figures their luminance.
    void start(RunConsole& console, RunTelemetry::Kind kind, const SettingDict& record,
               WorkerSignals* worker_signals, const Photometry::Calibration& calibration = {});
    // A resumed lifetime run, given before start(): it is published as the run from its start
    // with its passes on disk, not as a run beginning at the resume.
    void setResumed(const ResumedRun& resumed) { resumed_ = resumed; }
    // A lifetime run's time origin, read at its first pass (RunTelemetry::setOrigin); given
    // before start().
    void setOrigin(std::function<QDateTime()> origin) { origin_ = std::move(origin); }
    // A message the user was shown besides the engine's (a data file the disk refused): in the
    // station's status too, so a run watched from afar is not taken for a good one.
    void message(const QString& text);
    // The run's last status; waits a few seconds at most for the queue to reach the broker.
    void finish(RunTelemetry::Outcome outcome);

  private:
    BrokerConfig config_;
    RunConsole* console_ = nullptr;
    std::unique_ptr<Publisher> publisher_;
    std::unique_ptr<RunTelemetry> run_;
    std::unique_ptr<DashboardFeed> feed_;
    ResumedRun resumed_;
    std::function<QDateTime()> origin_;
};

// The broker address, CA file and password as the CLI takes them (shared with monitor).
QString cliBrokerConfig(const QString& url, const QString& ca_file, BrokerConfig* out);
