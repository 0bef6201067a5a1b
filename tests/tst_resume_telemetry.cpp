// A lifetime run killed and resumed while it publishes to a broker (127.0.0.219), resumed by
// lumivar-cli and by the window: what the station publishes after the resume is the whole run,
// not a run that began at the resume. The retained history holds the passes on disk from
// before, L/L0 stays against the run's first pass, and the pass count and clock go on. Also the
// passes without a reading: counted, never a curve's point nor its reference. And a run that
// cannot write its data says so on the broker.

#include "tst_unitsim_process.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/MqttBroker.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "models/LifeMeasurement.h"
#include "presenters/LabMonitoringPresenter.h"
#include "presenters/LifePresenter.h"
#include "telemetry/BrokerConfig.h"
#include "telemetry/Publisher.h"
#include "util/Worker.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

const QString kAddress = QStringLiteral("127.0.0.219");
constexpr int kPort = 18919;

QList<QStringList> rowsOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (int k = 1; k < lines.size(); ++k) rows << lines[k].split(',');
    return rows;
}

QJsonObject lastOn(const MqttRecorder& recorder, const QString& topic) {
    const QVector<MqttMessage> all = recorder.on(topic);
    return all.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(all.last().payload).object();
}

// Pixel 2 of "Sample R" on the unit, 1.2 s between passes, for `hours` (the resumed runs are
// stopped long before); its files in `dir`.
QString writeProfile(const QTemporaryDir& dir, double hours) {
    const QString profile = dir.filePath("profile.ini");
    QFile f(profile);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QStringLiteral("[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\n"
                           "pd_i_range = 0\nosr = 0\n\n[LIFETIME]\nduration = %3\n"
                           "interval = 0.02\nhold_v = 4.0\n\n[DEVICE]\nswitching = 0\n"
                           "pixel_list = [2]\npixel_area = 1.0\ninverted = 0\n\n"
                           "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample R\n")
                .arg(kAddress, dir.path())
                .arg(hours)
                .toUtf8());
    return profile;
}

// A run published as station `station`, killed outright after its third pass; `started` is the
// start its status named.
bool killedRun(const QTemporaryDir& dir, const MqttBroker& broker, const MqttRecorder& recorder,
               const QString& station, double hours, QString* started) {
    QProcessEnvironment env = childEnvironment();
    CliProcess run;
    run.start(QStringList{"lifetime", "--profile", writeProfile(dir, hours), "--mqtt", broker.url(),
                          "--station", station},
              env);
    const bool third = recorder.waitFor("lumivar/" + station + "/status", "\"pass\":3");
    // No pid once it has ended; kill(0) would end this test's whole process group.
    const qint64 pid = run.proc.processId();
    if (pid > 0) ::kill(pid_t(pid), SIGKILL);
    run.finish();
    if (!third) qWarning("%s", qPrintable(run.err));
    for (const MqttMessage& m : recorder.on("lumivar/" + station + "/status"))
        if (m.payload.contains("\"pass\":3"))
            *started = QJsonDocument::fromJson(m.payload).object()["started"].toString();
    return third && rowsOf(dir.filePath("Sample R Pixel 2.csv")).size() >= 3;
}

// What the broker holds once the resumed run has ended is the whole run in `dir`.
void checkWholeRun(const MqttRecorder& recorder, const QString& station, const QTemporaryDir& dir,
                   const QString& started) {
    const QList<QStringList> rows = rowsOf(dir.filePath("Sample R Pixel 2.csv"));
    const double pd0 = rows.first()[3].toDouble();
    const double pdLast = rows.last()[3].toDouble();

    const QJsonObject h = lastOn(recorder, "lumivar/" + station + "/lifetime/Sample R/history/2");
    QCOMPARE(h["passes"].toInt(), rows.size());
    QCOMPARE(h["t_s"].toArray().size(), rows.size());
    // The history's times have milliseconds, the file's more digits.
    QVERIFY(qAbs(h["t_s"].toArray().first().toDouble() - rows.first()[0].toDouble()) < 1e-3);
    QCOMPARE(h["ratio"].toArray().first().toDouble(), 1.0);
    QCOMPARE(h["pd0"].toDouble(), pd0);
    QVERIFY(qAbs(h["ratio"].toArray().last().toDouble() - pdLast / pd0) < 1e-6);

    const QJsonObject s = lastOn(recorder, "lumivar/" + station + "/status");
    QCOMPARE(s["pass"].toInt(), rows.size());
    QVERIFY(qAbs(s["ratio"].toObject()["2"].toDouble() - pdLast / pd0) < 1e-12);
    QVERIFY2(s["elapsed_s"].toDouble() >= rows.last()[0].toDouble(), "elapsed since the start");
    // The start the run's status named before the kill: one run to a reader.
    QCOMPARE(s["started"].toString(), started);
    QCOMPARE(h["started"].toString(), started);
    // The table counts every pass too.
    const QJsonObject table = lastOn(recorder, "lumivar/" + station + "/lifetime/Sample R/figures");
    QCOMPARE(table["started"].toString(), s["started"].toString());
    QCOMPARE(table["rows"].toArray().first().toObject()["passes"].toInt(), rows.size());
    // The run's start, as its record keeps it.
    QFile r(dir.filePath("Settings/Sample R Lifetime Run.json"));
    QVERIFY(r.open(QIODevice::ReadOnly));
    const QString start = QJsonDocument::fromJson(r.readAll()).object()["start"].toString();
    QCOMPARE(QDateTime::fromString(s["started"].toString(), Qt::ISODateWithMs),
             QDateTime::fromString(start, Qt::ISODateWithMs));
}

LifetimeBatch passOf(int pixel, double t, double pd) {
    LifetimeSample sample;
    sample.time = t;
    sample.voltage = 4.0;
    sample.led_current = 0.001;
    sample.pd_current = pd;
    LifetimeBatch batch;
    batch.insert(pixel, sample);
    return batch;
}

// The window with Lab Monitoring on, publishing as `station`, its unit found at kAddress.
std::unique_ptr<MainWindow> monitoredWindow(const MqttBroker& broker, const QString& station) {
    QSettings settings;
    settings.setValue("telemetry.LabMonitoring/enabled", true);
    settings.setValue("telemetry.LabMonitoring/broker", broker.url());
    settings.setValue("telemetry.LabMonitoring/station", station);
    settings.sync();
    MainWindowOptions options;
    options.find_devices = [] {
        DeviceDict devices;
        devices.insert(kAddress, QStringLiteral("Q1"));
        return devices;
    };
    options.startup_update_check = false;
    return std::make_unique<MainWindow>(std::move(options));
}

}  // namespace

class TestResumeTelemetry : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(settings_.isValid() && home_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
        fixtures::useTemporaryHome(home_);
        Worker::registerTypes();
        registerResources();
        QVERIFY(sim_.start({"--address", kAddress, "--no-udp", "--seed", "3"}));
    }

    void cliResumePublishesTheWholeRun() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        QString started;
        QVERIFY(killedRun(dir, broker, recorder, "rig-r", 0.01, &started));
        const int before = rowsOf(dir.filePath("Sample R Pixel 2.csv")).size();

        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_MQTT_HISTORY_EVERY_S", "0");
        CliProcess resumed;
        resumed.start({"lifetime", "--resume", dir.filePath("Settings/Sample R Lifetime Run.json"),
                       "--mqtt", broker.url(), "--station", "rig-r"},
                      env);
        const bool more = recorder.waitFor(
            "lumivar/rig-r/status", QByteArray("\"pass\":") + QByteArray::number(before + 3));
        if (resumed.proc.processId() > 0) ::kill(pid_t(resumed.proc.processId()), SIGINT);
        QVERIFY(resumed.finish());
        QVERIFY2(more, qPrintable(resumed.err));
        QVERIFY2(recorder.waitFor("lumivar/rig-r/status", "\"state\":\"aborted\""),
                 qPrintable(resumed.err));
        QVERIFY2(rowsOf(dir.filePath("Sample R Pixel 2.csv")).size() > before,
                 "the resumed run measured");
        checkWholeRun(recorder, "rig-r", dir, started);
    }

    // "File → Resume Lifetime Run…" with Lab Monitoring on: the same run goes on.
    void windowResumePublishesTheWholeRun() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        QString started;
        QVERIFY(killedRun(dir, broker, recorder, "rig-w", 0.01, &started));
        const int before = rowsOf(dir.filePath("Sample R Pixel 2.csv")).size();

        const std::unique_ptr<MainWindow> shown = monitoredWindow(broker, "rig-w");
        MainWindow& window = *shown;
        auto* presenter = qobject_cast<LifePresenter*>(window.lifePresenter());
        QVERIFY(presenter);
        presenter->resumeRun(dir.filePath("Settings/Sample R Lifetime Run.json"));
        QVERIFY(window.threadPool()->activeThreadCount() > 0);
        const bool more = recorder.waitFor(
            "lumivar/rig-w/status", QByteArray("\"pass\":") + QByteArray::number(before + 3));
        window.lifePresenter()->stopMeasurement();
        window.threadPool()->waitForDone();
        QVERIFY(recorder.waitFor("lumivar/rig-w/status", "\"state\":\"aborted\""));
        QVERIFY(more);
        QVERIFY2(rowsOf(dir.filePath("Sample R Pixel 2.csv")).size() > before,
                 "the resumed run measured");
        checkWholeRun(recorder, "rig-w", dir, started);
        QSettings().remove("telemetry.LabMonitoring");
    }

    // Passes without a reading (the first one among them): counted in the status and the
    // history alike; the reference is the first pass with a reading; no null point is drawn.
    void passesWithoutReading() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        QSettings().setValue("telemetry.LabMonitoring/enabled", true);
        QSettings().setValue("telemetry.LabMonitoring/broker", broker.url());
        QSettings().setValue("telemetry.LabMonitoring/station", "rig-n");
        QWidget window;
        QAction action(nullptr);
        {
            LabMonitoringPresenter presenter(&action, &window);
            LifeMeasurement engine;
            WorkerSignals worker;
            SettingDict record;
            SettingSection save, device;
            save.insert("device", SettingValue(QStringLiteral("Panel N")));
            device.insert("pixel_list", SettingValue(QList<int>{5}));
            record.insert("SAVE", save);
            record.insert("DEVICE", device);
            presenter.watch(RunTelemetry::Kind::Lifetime, record, &worker, &engine);
            const double none = std::nan("");
            for (const LifetimeBatch& pass :
                 {passOf(5, 1, none), passOf(5, 2, 4e-5), passOf(5, 3, none), passOf(5, 4, 3e-5)})
                emit worker.measdata(QVariant::fromValue(pass));
            emit worker.finished();
            QVERIFY(recorder.waitFor("lumivar/rig-n/status", "\"state\":\"finished\""));
            QVERIFY(recorder.waitFor("lumivar/rig-n/lifetime/Panel N/history/5", "\"passes\":4"));
        }
        QSettings().remove("telemetry.LabMonitoring");
        QJsonObject s;  // the run's last status, before the station's goodbye
        for (const MqttMessage& m : recorder.on("lumivar/rig-n/status"))
            if (m.payload.contains("\"finished\"")) s = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(s["pass"].toInt(), 4);
        QCOMPARE(s["ratio"].toObject()["5"].toDouble(), 0.75);
        const QJsonObject h = lastOn(recorder, "lumivar/rig-n/lifetime/Panel N/history/5");
        QCOMPARE(h["pd0"].toDouble(), 4e-5);
        QCOMPARE(h["t_s"].toArray(), (QJsonArray{2.0, 4.0}));
        QCOMPARE(h["ratio"].toArray(), (QJsonArray{1.0, 0.75}));
    }

    // A data file the run cannot write (here a folder where the file should be; a full disk
    // alike): the station's status says so, so a run watched from afar is not taken for a good
    // one while nothing is recorded.
    void fileErrorsReachTheStatus() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        CliProcess run;
        run.start({"lifetime", "--profile", writeProfile(dir, 0.01), "--mqtt", broker.url(),
                   "--station", "rig-w"},
                  childEnvironment());
        const bool first = recorder.waitFor("lumivar/rig-w/status", "\"pass\":1");
        const QString data = dir.filePath("Sample R Pixel 2.csv");
        const bool blocked = QFile::remove(data) && QDir().mkpath(data);
        const bool said = recorder.waitFor("lumivar/rig-w/status", "Error saving data");
        if (run.proc.processId() > 0) ::kill(pid_t(run.proc.processId()), SIGINT);
        run.finish();
        QVERIFY2(first && blocked, qPrintable(run.err));
        QVERIFY2(said, qPrintable(run.err));
    }

    // The same from the window: a resumed run whose data file goes away says so on the broker.
    void windowFileErrorsReachTheStatus() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        QString started;
        QVERIFY(killedRun(dir, broker, recorder, "rig-f", 0.01, &started));
        const int before = rowsOf(dir.filePath("Sample R Pixel 2.csv")).size();
        const std::unique_ptr<MainWindow> shown = monitoredWindow(broker, "rig-f");
        MainWindow& window = *shown;
        auto* presenter = qobject_cast<LifePresenter*>(window.lifePresenter());
        QVERIFY(presenter);
        presenter->resumeRun(dir.filePath("Settings/Sample R Lifetime Run.json"));
        const bool measuring = recorder.waitFor(
            "lumivar/rig-f/status", QByteArray("\"pass\":") + QByteArray::number(before + 1));
        const QString data = dir.filePath("Sample R Pixel 2.csv");
        const bool blocked = QFile::remove(data) && QDir().mkpath(data);
        const bool said = recorder.waitFor("lumivar/rig-f/status", "Error saving data");
        window.lifePresenter()->stopMeasurement();
        window.threadPool()->waitForDone();
        QSettings().remove("telemetry.LabMonitoring");
        QVERIFY(measuring && blocked);
        QVERIFY(said);
    }

    // A broker restarted without its retained messages (no persistence): the station sends its
    // retained curve and table again as it reconnects, so a page opened then still has them.
    void retainedAgainAfterBrokerRestart() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        BrokerConfig config;
        QVERIFY(BrokerConfig::parseUrl(broker.url(), &config).isEmpty());
        config.station = "rig-p";
        Publisher publisher(config);
        StationStatus idle;
        idle.state = "idle";
        publisher.setStatus(idle);
        publisher.start();
        const QByteArray topic = "lumivar/rig-p/lifetime/D/history/1";
        publisher.publishRetained(topic, "{\"pixel\":1,\"passes\":2}");
        {
            MqttRecorder first(kAddress, kPort);
            QVERIFY(first.waitFor(topic, "\"passes\":2"));
        }
        broker.stop();
        QVERIFY(broker.start());
        MqttRecorder late(kAddress, kPort);
        QVERIFY(late.waitFor("lumivar/rig-p/status", "\"idle\""));
        QVERIFY(late.waitFor(topic, "\"passes\":2", 10000));
        // The broker holds it again for whoever comes next.
        MqttRecorder newcomer(kAddress, kPort);
        QVERIFY(newcomer.waitFor(topic, "\"passes\":2", 10000));
        QVERIFY(newcomer.on(topic).first().retained);
        publisher.close(2000);
    }

  private:
    QTemporaryDir settings_;
    QTemporaryDir home_;
    SimProcess sim_;
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestResumeTelemetry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resume_telemetry.moc"
