/*
 * Turns the --mqtt, --mqtt-ca and --station options into a BrokerConfig and, when --mqtt is given,
 * publishes a run to the broker. configure() checks the options and stores the config. start()
 * then builds a Publisher, a RunTelemetry and a DashboardFeed and attaches the last two to the
 * worker's signals. finish() ends them, flushes the queue and reports undelivered messages.
 * start() does nothing unless configure() stored a config, setResumed and setOrigin take effect
 * only when given before start(), and the broker password is read from the environment once and
 * then erased there.
 */
#include "CliTelemetry.h"

#include "RunConsole.h"

#include "telemetry/Publisher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <cstdlib>
#include <cstring>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {
constexpr int kFlushMs = 5000;

// Function-local statics give options() and configure() the same option objects; the descriptions
// are empty because helpLines() writes the help text.
const QCommandLineOption& mqttOption() {
    static const QCommandLineOption o(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    return o;
}
const QCommandLineOption& caOption() {
    static const QCommandLineOption o(QStringLiteral("mqtt-ca"), QString(), QStringLiteral("FILE"));
    return o;
}
const QCommandLineOption& stationOption() {
    static const QCommandLineOption o(QStringLiteral("station"), QString(), QStringLiteral("NAME"));
    return o;
}
}  // namespace

// The broker password, read once and then gone from the environment (children, and
// /proc/PID/environ, would show it); while the process holds it no core dump is written.
static QString takePassword() {
    // The static is initialised only once, so later calls return the saved value even though the
    // variable is gone from the environment.
    static const QString password = [] {
        const char* name = "LUMIVAR_MQTT_PASSWORD";
        const QString value = qEnvironmentVariable(name);
        // The bytes are zeroed in place before qunsetenv, so the value does not remain in the
        // process's environment block.
        if (char* raw = std::getenv(name)) std::memset(raw, 0, std::strlen(raw));
        qunsetenv(name);
#ifdef Q_OS_LINUX
        // Core dumps are turned off only when a password was actually given.
        if (!value.isEmpty()) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
        return value;
    }();
    return password;
}

QString cliBrokerConfig(const QString& url, const QString& ca_file, BrokerConfig* out) {
    BrokerConfig config;
    const QString problem = BrokerConfig::parseUrl(url, &config);
    if (!problem.isEmpty()) return problem;
    if (!ca_file.isEmpty()) {
        if (!config.tls) return QStringLiteral("--mqtt-ca needs an mqtts:// broker address");
        if (!QFileInfo(ca_file).isReadable())
            return QStringLiteral("cannot read the CA file '%1'").arg(ca_file);
        config.ca_file = ca_file;
    }
    // The password is taken only after the address and CA file have passed their checks, and *out
    // is written only on success.
    config.password = takePassword();
    *out = config;
    return {};
}

CliTelemetry::CliTelemetry() = default;
CliTelemetry::~CliTelemetry() = default;

QList<QCommandLineOption> CliTelemetry::options() {
    return {mqttOption(), caOption(), stationOption()};
}

QString CliTelemetry::helpLines() {
    return QStringLiteral(
        "  --mqtt URL                 publish the run to a lab broker (mqtt://HOST[:PORT],\n"
        "                             mqtts://HOST[:PORT]; a user as mqtt://USER@HOST, the\n"
        "                             password in LUMIVAR_MQTT_PASSWORD)\n"
        "  --mqtt-ca FILE             CA certificate of an mqtts:// broker (default: the\n"
        "                             system's certificate store)\n"
        "  --station NAME             station name on the broker (default: the host name)\n");
}

QString CliTelemetry::configure(const QCommandLineParser& p) {
    // Without --mqtt, config_ is left untouched, and the other two options on their own are
    // rejected.
    if (!p.isSet(mqttOption())) {
        if (p.isSet(caOption()) || p.isSet(stationOption()))
            return QStringLiteral("--mqtt-ca and --station need --mqtt URL");
        return {};
    }
    BrokerConfig config;
    const QString problem = cliBrokerConfig(p.value(mqttOption()), p.value(caOption()), &config);
    if (!problem.isEmpty()) return problem;
    // Trimming means "--station '  '" yields an empty name, which is rejected just below.
    config.station = p.isSet(stationOption()) ? p.value(stationOption()).trimmed()
                                              : BrokerConfig::defaultStation();
    if (config.station.isEmpty()) return QStringLiteral("--station needs a name");
    config_ = config;
    return {};
}

void CliTelemetry::start(RunConsole& console, RunTelemetry::Kind kind, const SettingDict& record,
                         WorkerSignals* worker_signals,
                         const Photometry::Calibration& calibration) {
    if (!enabled()) return;
    console_ = &console;
    // The queue's length can be made small to see drops without a long outage.
    bool custom = false;
    // If the variable is unset or not a number, custom stays false and Publisher::kQueueLimit is
    // used.
    const int limit = qEnvironmentVariableIntValue("LUMIVAR_MQTT_QUEUE_LIMIT", &custom);
    publisher_ = std::make_unique<Publisher>(config_, custom ? limit : Publisher::kQueueLimit);
    // The publisher itself is the connection's context, so the connection ends when publisher_ is
    // destroyed in finish().
    QObject::connect(publisher_.get(), &Publisher::notice, publisher_.get(),
                     [this](const QString& text) { console_->message(text); });
    publisher_->start();
    run_ = std::make_unique<RunTelemetry>(publisher_.get(), kind, record, resumed_);
    if (origin_) run_->setOrigin(origin_);
    run_->attach(worker_signals);
    feed_ = std::make_unique<DashboardFeed>(publisher_.get(), kind, record, calibration);
    // A shorter history period lets a page opened after a few passes be tried in seconds.
    bool every_set = false;
    const int every_s = qEnvironmentVariableIntValue("LUMIVAR_MQTT_HISTORY_EVERY_S", &every_set);
    // The variable is in seconds and is converted to milliseconds, so 30 becomes 30000; 0 is
    // accepted and negative values are ignored.
    if (every_set && every_s >= 0) feed_->setHistoryEvery(qint64(every_s) * 1000);
    feed_->continueRun(resumed_);
    feed_->attach(worker_signals);
}

void CliTelemetry::message(const QString& text) {
    if (run_) run_->message(text);
}

void CliTelemetry::finish(RunTelemetry::Outcome outcome) {
    // Without a publisher, start() never ran past its enabled() check, so there is nothing to end.
    if (!publisher_) return;
    // The feed and the run finish before close(), so their last messages are in the queue that
    // close() flushes for up to kFlushMs (5000 ms).
    feed_->finish();
    run_->finish(outcome);
    const Publisher::Counts counts = publisher_->close(kFlushMs);
    // Notices of the last moments, still queued for this thread.
    QCoreApplication::sendPostedEvents(publisher_.get());
    // Undelivered messages are reported only if a connection was ever made.
    if (counts.ever_connected && counts.waiting > 0)
        console_->message(QStringLiteral("Lab monitoring: %1 messages were not delivered to "
                                         "the broker; the files hold every row")
                              .arg(counts.waiting));
    // The feed and the run are reset before the publisher, whose raw pointer both were given in
    // start().
    feed_.reset();
    run_.reset();
    publisher_.reset();
}
