// Runs published to a real broker: lumivar-cli ivl / lifetime with --mqtt against unit-sim and
// a mosquitto started here (127.0.0.200-209), checked against the files they write, and
// lumivar-cli monitor reading the stations back.

#include "fixtures/ChildProcess.h"
#include "fixtures/MqttBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <vector>

namespace {

QProcessEnvironment environment() {
    QProcessEnvironment env = childEnvironment();
    env.remove("LUMIVAR_MQTT_PASSWORD");
    return env;
}

// One unit-sim on its own loopback address (TCP 8888, no discovery).
class Sim {
  public:
    explicit Sim(const QString& address) : address(address) {
        proc.setProcessEnvironment(environment());
        // A serial number of its own (the week, from the address): runs hold a unit by its
        // serial number, and two rigs of one serial would be one unit.
        const QString week = QString::number(address.section('.', 3).toInt() % 52 + 1);
        proc.start(binDir() + "/unit-sim",
                   {"--address", address, "--no-udp", "--seed", "3", "--week", week});
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (proc.waitForStarted(30000) && !out.contains('\n') && t.elapsed() < 60000 &&
               proc.state() == QProcess::Running) {
            proc.waitForReadyRead(200);
            out += proc.readAllStandardOutput();
        }
        ready = out.contains('\n');
    }
    ~Sim() {
        proc.terminate();
        if (!proc.waitForFinished(10000)) proc.kill();
        proc.waitForFinished(5000);
    }
    QString address;
    QProcess proc;
    bool ready = false;
};

// The broker password comes only from where a test puts it.
struct CliRun : CliProcess {
    void start(const QStringList& args, const QProcessEnvironment& env = environment()) {
        CliProcess::start(args, env);
    }
};

QString lifetimeProfile(const QString& address, const QString& dir, double hours,
                        const QString& pixels = "[2]") {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\npd_i_range = 0\nosr = "
               "0\n\n"
               "[LIFETIME]\nduration = %3\ninterval = 0.01\nhold_v = 4.0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = %4\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample B\n")
        .arg(address, dir)
        .arg(hours)
        .arg(pixels);
}

QString ivlProfile(const QString& address, const QString& dir) {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\npd_i_range = 3\nosr = "
               "0\n\n"
               "[IVL]\nstart_v = 0.0\nend_v = 3.0\ninc_v = 0.5\nsettle_time = 0.0\nhysteresis = "
               "1\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [1, 3]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample+A#1\n")
        .arg(address, dir);
}

QString writeProfile(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath("profile.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith("\r\n")) text.chop(2);
    return text.split("\r\n");
}

// A payload's number as it was written, so "2.0" and "2" stay apart as in the files.
QString field(const QByteArray& payload, const QString& key) {
    const QRegularExpression re(QStringLiteral("\"%1\":([^,}]*)").arg(key));
    return re.match(QString::fromUtf8(payload)).captured(1);
}

QStringList states(const QVector<MqttMessage>& messages) {
    QStringList out;
    for (const MqttMessage& m : messages) {
        const QString s = QJsonDocument::fromJson(m.payload).object().value("state").toString();
        if (out.isEmpty() || out.last() != s) out << s;
    }
    return out;
}

// lumivar-cli monitor --once as lines (empty when it failed); its output stays in `run`.
QStringList monitorLines(CliRun* run, const QString& url) {
    run->start({"monitor", "--mqtt", url, "--once"});
    if (!run->finish(60000) || run->exitCode != 0) return {};
    return run->out.trimmed().split('\n');
}

// Publishes one retained message and waits until the broker has it.
bool publishRetained(const char* host, int port, const QByteArray& topic,
                     const QByteArray& payload) {
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    if (!m) return false;
    bool ok = mosquitto_connect(m, host, port, 10) == MOSQ_ERR_SUCCESS;
    int mid = 0;
    ok = ok && mosquitto_publish(m, &mid, topic.constData(), int(payload.size()),
                                 payload.constData(), 1, true) == MOSQ_ERR_SUCCESS;
    // A QoS 1 message is the broker's once acknowledged: a few rounds of the loop.
    for (int k = 0; ok && k < 20; ++k) mosquitto_loop(m, 100, 1);
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    return ok;
}

// lumivar-cli monitor --once --json, parsed.
QJsonArray monitorOnce(const QString& url, const QStringList& extra = {},
                       const QProcessEnvironment& env = environment()) {
    CliRun m;
    m.start(QStringList{"monitor", "--mqtt", url, "--once", "--json"} + extra, env);
    if (!m.finish(60000) || m.exitCode != 0) return {};
    return QJsonDocument::fromJson(m.out.toUtf8()).array();
}

QJsonObject stationIn(const QJsonArray& stations, const QString& name) {
    for (const QJsonValue& v : stations)
        if (v.toObject().value("station").toString() == name) return v.toObject();
    return {};
}

int countOf(const QString& text, const QString& part) {
    return text.count(part);
}

// A throwaway CA and a server certificate for `address` signed by it, plus a second CA that
// signed nothing here.
bool makeCertificates(const QString& dir, const QString& address) {
    const auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("openssl", args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    QFile ext(dir + "/server.ext");
    ext.open(QIODevice::WriteOnly);
    ext.write(QStringLiteral("subjectAltName=IP:%1\n").arg(address).toUtf8());
    ext.close();
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Test CA", "-keyout", "ca.key", "-out", "ca.crt"}) &&
           openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Other CA", "-keyout", "other.key", "-out", "other.crt"}) &&
           openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + address, "-keyout",
                    "server.key", "-out", "server.csr"}) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out",
                    "server.crt"});
}

}  // namespace

class TestTelemetry : public QObject {
    Q_OBJECT
  private slots:
    // Every row of every pixel file arrives once, in order, with the file's numbers; the
    // status goes running -> finished and stays for a late subscriber.
    void lifetimeRowsArriveAsWritten() {
        MqttBroker broker("127.0.0.200", 18830);
        QVERIFY(broker.start());
        Sim sim("127.0.0.200");
        QVERIFY(sim.ready);
        MqttRecorder recorder("127.0.0.200", 18830);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1)), "--mqtt",
                   broker.url(), "--station", "rig/7"});
        const QString status = "lumivar/rig%2F7/status";
        QVERIFY(recorder.waitFor(status, "\"pass\":5"));
        ::kill(pid_t(run.proc.processId()), SIGINT);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        QVERIFY2(run.err.contains("Lab monitoring: publishing to mqtt://127.0.0.200:18830 as "
                                  "station 'rig/7'"),
                 qPrintable(run.err));

        QVERIFY(recorder.waitFor(status, "\"state\":\"aborted\""));
        const QStringList rows = fileLines(dir.filePath("Sample B Pixel 2.csv"));
        QVERIFY(rows.size() >= 6);
        const QVector<MqttMessage> got = recorder.on("lumivar/rig%2F7/lifetime/Sample B/pixel/2");
        QCOMPARE(got.size(), rows.size() - 1);
        for (int k = 0; k < got.size(); ++k) {
            QCOMPARE(field(got[k].payload, "pass"), QString::number(k + 1));
            const QString row =
                QStringList{field(got[k].payload, "t_s"), field(got[k].payload, "v"),
                            field(got[k].payload, "i_led"), field(got[k].payload, "i_pd")}
                    .join(',');
            QCOMPARE(row, rows[k + 1]);
        }
        const QVector<MqttMessage> statuses = recorder.on(status);
        QCOMPARE(states(statuses), (QStringList{"running", "aborted"}));
        const QJsonObject last = QJsonDocument::fromJson(statuses.last().payload).object();
        QCOMPARE(last.value("kind").toString(), QString("lifetime"));
        QCOMPARE(last.value("device").toString(), QString("Sample B"));
        QCOMPARE(last.value("pixels").toArray(), (QJsonArray{2}));
        QCOMPARE(last.value("duration_s").toDouble(), 3600.0);
        QCOMPARE(last.value("interval_s").toDouble(), 0.6);
        QCOMPARE(last.value("pass").toInt(), rows.size() - 1);
        QVERIFY(last.value("ratio").toObject().value("2").toDouble() > 0);
        QVERIFY(
            QDateTime::fromString(last.value("started").toString(), Qt::ISODateWithMs).isValid());

        // A subscriber that comes after the run gets the retained status.
        MqttRecorder late("127.0.0.200", 18830);
        QVERIFY(late.waitFor(status, "\"state\":\"aborted\"", 10000));
        QVERIFY(late.on(status).first().retained);
    }

    // Killed, then resumed: the resumed process's rows arrive with the run's pass numbers, and
    // its status counts every pass and the time since the run's start, its L/L0 against the
    // run's first pass.
    void resumedRunGoesOn() {
        MqttBroker broker("127.0.0.208", 18838);
        QVERIFY(broker.start());
        Sim sim("127.0.0.208");
        QVERIFY(sim.ready);
        MqttRecorder recorder("127.0.0.208", 18838);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        const QString status = "lumivar/rig8/status";
        CliRun first;
        first.start({"lifetime", "--profile",
                     writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1)), "--mqtt",
                     broker.url(), "--station", "rig8"});
        QVERIFY(recorder.waitFor(status, "\"pass\":4"));
        ::kill(pid_t(first.proc.processId()), SIGKILL);
        first.finish();
        const QStringList before = fileLines(dir.filePath("Sample B Pixel 2.csv"));
        const double lastBefore = before.last().section(',', 0, 0).toDouble();

        CliRun resumed;
        resumed.start({"lifetime", "--resume", dir.filePath("Settings/Sample B Lifetime Run.json"),
                       "--mqtt", broker.url(), "--station", "rig8"});
        QVERIFY(recorder.waitFor(status,
                                 QStringLiteral("\"pass\":%1").arg(before.size() + 2).toUtf8()));
        ::kill(pid_t(resumed.proc.processId()), SIGINT);
        QVERIFY(resumed.finish());
        QVERIFY(recorder.waitFor(status, "\"state\":\"aborted\""));

        const QStringList rows = fileLines(dir.filePath("Sample B Pixel 2.csv"));
        int after = 0;
        for (const MqttMessage& m : recorder.on("lumivar/rig8/lifetime/Sample B/pixel/2")) {
            const double t = field(m.payload, "t_s").toDouble();
            if (t <= lastBefore) continue;
            const int pass = field(m.payload, "pass").toInt();
            QVERIFY2(pass >= before.size() && pass < rows.size(), m.payload.constData());
            QCOMPARE(rows[pass].section(',', 0, 0).toDouble(), t);
            ++after;
        }
        QVERIFY(after >= 2);
        const QJsonObject last =
            QJsonDocument::fromJson(recorder.on(status).last().payload).object();
        QCOMPARE(last.value("pass").toInt(), rows.size() - 1);
        QVERIFY(last.value("elapsed_s").toDouble() >= rows.last().section(',', 0, 0).toDouble());
        const double ratio =
            rows.last().section(',', 3, 3).toDouble() / rows[1].section(',', 3, 3).toDouble();
        QVERIFY(std::abs(last.value("ratio").toObject().value("2").toDouble() / ratio - 1) < 1e-9);
    }

    void ivlPointsArriveAsWritten() {
        MqttBroker broker("127.0.0.201", 18831);
        QVERIFY(broker.start());
        Sim sim("127.0.0.201");
        QVERIFY(sim.ready);
        MqttRecorder recorder("127.0.0.201", 18831);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, ivlProfile(sim.address, dir.path())),
                   "--mqtt", broker.url(), "--station", "rig-i"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(recorder.waitFor("lumivar/rig-i/status", "\"state\":\"finished\""));
        // Columns of the data file: V, I LED, I PD per pixel, pixels side by side.
        const QStringList data = fileLines(dir.filePath("Sample+A#1 IV Data.csv"));
        QVERIFY2(data.size() > 2, qPrintable(run.err));
        const QList<int> pixels{1, 3};
        for (int n = 0; n < pixels.size(); ++n) {
            const QVector<MqttMessage> got =
                recorder.on("lumivar/rig-i/ivl/Sample%2BA%231/pixel/" + QString::number(pixels[n]));
            QCOMPARE(got.size(), data.size() - 2);
            for (int k = 0; k < got.size(); ++k) {
                const QStringList cells = data[k + 2].split(',');
                QCOMPARE(field(got[k].payload, "k"), QString::number(k + 1));
                QCOMPARE(QStringList({field(got[k].payload, "v"), field(got[k].payload, "i_led"),
                                      field(got[k].payload, "i_pd")}),
                         cells.mid(3 * n, 3));
            }
        }
        QCOMPARE(states(recorder.on("lumivar/rig-i/status")), (QStringList{"running", "finished"}));
        // The last pixel's progress line is not how the run ended.
        QCOMPARE(field(recorder.on("lumivar/rig-i/status").last().payload, "message"),
                 QString("\"Measurement finished\""));
    }

    // How a run ends is how its status ends.
    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("state");
        QTest::newRow("to its end") << "end" << 0 << "finished";
        QTest::newRow("no unit") << "nounit" << 1 << "failed";
    }
    void endings() {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QFETCH(QString, state);
        MqttBroker broker("127.0.0.202", 18832);
        QVERIFY(broker.start());
        Sim sim("127.0.0.202");
        QVERIFY(sim.ready);
        MqttRecorder recorder("127.0.0.202", 18832);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        // Nothing listens on 127.0.0.209 in this test.
        const QString address = how == "nounit" ? "127.0.0.209" : sim.address;
        CliRun run;
        // A lifetime run that ends by itself lasts at least 36 s (its duration has whole
        // hundredths of an hour, and none is refused): a sweep ends the same way, at once.
        run.start({"ivl", "--profile", writeProfile(dir, ivlProfile(address, dir.path())), "--mqtt",
                   broker.url(), "--station", "rig-e"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(recorder.waitFor("lumivar/rig-e/status", "\"state\":\"" + state.toUtf8() + "\""));
        QCOMPARE(states(recorder.on("lumivar/rig-e/status")), (QStringList{"running", state}));
    }

    // The broker goes away mid-run and comes back: the run and its files are untouched, the
    // publisher reconnects and says how many messages it had to drop.
    void brokerRestartedMidRun() {
        MqttBroker broker("127.0.0.203", 18833);
        QVERIFY(broker.start());
        Sim sim("127.0.0.203");
        QVERIFY(sim.ready);
        QTemporaryDir dir;
        QProcessEnvironment env = environment();
        env.insert("LUMIVAR_MQTT_QUEUE_LIMIT", "3");
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1)), "--mqtt",
                   broker.url(), "--station", "rig-r"},
                  env);
        {
            MqttRecorder recorder("127.0.0.203", 18833);
            QVERIFY(recorder.waitFor("lumivar/rig-r/status", "\"pass\":2"));
        }
        broker.stop();
        QTest::qWait(5000);
        QVERIFY(broker.start());
        {
            MqttRecorder recorder("127.0.0.203", 18833);
            QVERIFY(recorder.waitFor("lumivar/rig-r/status", "\"dropped\":"));
        }
        ::kill(pid_t(run.proc.processId()), SIGINT);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        QVERIFY2(run.err.contains("Lab monitoring: lost mqtt://127.0.0.203:18833"),
                 qPrintable(run.err));
        QVERIFY2(QRegularExpression(
                     "Lab monitoring: \\d+ messages were dropped while the broker was away")
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
        // Every pass is on disk, as the last status counts them.
        const QJsonObject s = stationIn(monitorOnce(broker.url()), "rig-r");
        QCOMPARE(s.value("status").toObject().value("state").toString(), QString("aborted"));
        QVERIFY(s.value("status").toObject().value("dropped").toInt() > 0);
        QCOMPARE(fileLines(dir.filePath("Sample B Pixel 2.csv")).size() - 1,
                 s.value("status").toObject().value("pass").toInt());
    }

    // A broker that never was: the run is as without one, with one warning.
    void brokerThatNeverExisted() {
        Sim sim("127.0.0.204");
        QVERIFY(sim.ready);
        QTemporaryDir dir;
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1)), "--mqtt",
                   "mqtt://127.0.0.208:18838"});
        QElapsedTimer t;
        t.start();
        while (fileLines(dir.filePath("Sample B Pixel 2.csv")).size() < 3 && t.elapsed() < 60000)
            QTest::qWait(100);
        ::kill(pid_t(run.proc.processId()), SIGINT);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        QCOMPARE(countOf(run.err, "Lab monitoring"), 1);
        QVERIFY2(run.err.contains("Lab monitoring: cannot publish to mqtt://127.0.0.208:18838 "
                                  "(Connection refused); the run goes on without it"),
                 qPrintable(run.err));
        QVERIFY(fileLines(dir.filePath("Sample B Pixel 2.csv")).size() >= 3);

        CliRun monitor;
        monitor.start({"monitor", "--mqtt", "mqtt://127.0.0.208:18838", "--once"});
        QVERIFY(monitor.finish(60000));
        QCOMPARE(monitor.exitCode, 1);
        QVERIFY2(
            monitor.err.contains("cannot read from mqtt://127.0.0.208:18838: Connection refused"),
            qPrintable(monitor.err));
    }

    // A station that dies without a goodbye is marked offline by the broker.
    void killedStationGoesOffline() {
        MqttBroker broker("127.0.0.205", 18835);
        QVERIFY(broker.start());
        Sim sim("127.0.0.205");
        QVERIFY(sim.ready);
        MqttRecorder recorder("127.0.0.205", 18835);
        QVERIFY(recorder.waitSubscribed());
        QTemporaryDir dir;
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1)), "--mqtt",
                   broker.url(), "--station", "rig-k"});
        QVERIFY(recorder.waitFor("lumivar/rig-k/status", "\"pass\":1"));
        ::kill(pid_t(run.proc.processId()), SIGKILL);
        run.finish();
        QVERIFY(recorder.waitFor("lumivar/rig-k/status", "{\"state\":\"offline\"}", 30000));
        const QJsonObject s = stationIn(monitorOnce(broker.url()), "rig-k");
        QCOMPARE(s.value("status").toObject().value("state").toString(), QString("offline"));
    }

    // A login the broker refuses, and a TLS broker whose certificate the given CA did not
    // sign: a clear message, and the run as without a broker. The right login and CA publish.
    void refusedLinks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << "login" << false << "(the broker refused the login (not authorised))";
        QTest::newRow("right password") << "login" << true << "";
        QTest::newRow("wrong CA") << "tls" << false << "(TLS failed: certificate verify failed)";
        QTest::newRow("right CA") << "tls" << true << "";
    }
    void refusedLinks() {
        QFETCH(QString, kind);
        QFETCH(bool, good);
        QFETCH(QString, message);
        const bool tls = kind == "tls";
        const int port = 18836 + (tls ? 1 : 0);
        MqttBroker broker("127.0.0.206", port);
        QProcessEnvironment env = environment();
        QStringList extra;
        if (tls) {
            QVERIFY(makeCertificates(broker.dir(), "127.0.0.206"));
            broker.setExtra(QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile "
                                           "%1/server.key\n")
                                .arg(broker.dir()));
            extra << "--mqtt-ca" << broker.dir() + (good ? "/ca.crt" : "/other.crt");
        } else {
            QFile pw(broker.dir() + "/passwords");
            pw.open(QIODevice::WriteOnly);
            pw.write("rig:s3cret-pw\n");
            pw.close();
            QProcess hash;
            hash.start("mosquitto_passwd", {"-U", pw.fileName()});
            QVERIFY(hash.waitForFinished(30000) && hash.exitCode() == 0);
            broker.setExtra("password_file " + pw.fileName() + "\n");
            env.insert("LUMIVAR_MQTT_PASSWORD", good ? "s3cret-pw" : "wrong-pw");
        }
        QVERIFY(broker.start());
        Sim sim("127.0.0.206");
        QVERIFY(sim.ready);
        const QString url = tls ? QString("mqtts://127.0.0.206:%1").arg(port)
                                : QString("mqtt://rig@127.0.0.206:%1").arg(port);
        QTemporaryDir dir;
        CliRun run;
        run.start(
            QStringList{"ivl", "--profile", writeProfile(dir, ivlProfile(sim.address, dir.path())),
                        "--mqtt", url, "--station", "rig-l"} +
                extra,
            env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.err.contains("s3cret") && !run.err.contains("wrong-pw"));
        QVERIFY(QFile::exists(dir.filePath("Sample+A#1 IV Data.csv")));
        if (!good) {
            QCOMPARE(countOf(run.err, "Lab monitoring"), 1);
            QVERIFY2(run.err.contains(message), qPrintable(run.err));
            return;
        }
        const QJsonObject s = stationIn(monitorOnce(url, extra, env), "rig-l");
        QCOMPARE(s.value("status").toObject().value("state").toString(), QString("finished"));
    }

    // What a station names itself reaches the terminal without control characters.
    void monitorPrintsNoControlCharacters() {
        MqttBroker broker("127.0.0.204", 18834);
        QVERIFY(broker.start());
        Sim sim("127.0.0.204");
        QVERIFY(sim.ready);
        QTemporaryDir dir;
        const QString station = QStringLiteral("evil\x1b]0;owned\x07\x1b[2J");
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, ivlProfile(sim.address, dir.path())),
                   "--mqtt", broker.url(), "--station", station});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        CliRun lines;
        lines.start({"monitor", "--mqtt", broker.url(), "--once"});
        QVERIFY(lines.finish(60000));
        QCOMPARE(lines.exitCode, 0);
        QVERIFY2(!lines.out.contains(QChar(0x1b)) && !lines.out.contains(QChar(0x07)) &&
                     lines.out.contains("evil?]0;owned??[2J"),
                 qPrintable(lines.out));
        QCOMPARE(
            stationIn(monitorOnce(broker.url()), station).value("status").toObject().value("state"),
            QJsonValue("finished"));
    }

    // Whatever a broker holds, monitor's output stays bounded: a status of 100 KB is unreadable
    // (not read, not printed), one of a megabyte never even leaves the broker (the monitor
    // tells it the largest packet it takes), no line is longer than 200 characters, and beyond
    // 500 stations the rest are counted.
    void monitorBoundsWhatABrokerHolds() {
        MqttBroker broker("127.0.0.199", 18829);
        QVERIFY(broker.start());
        mosquitto_lib_init();
        mosquitto* m = mosquitto_new(nullptr, true, nullptr);
        QCOMPARE(mosquitto_connect(m, "127.0.0.199", 18829, 30), int(MOSQ_ERR_SUCCESS));
        const QByteArray huge =
            "{\"state\":\"running\",\"device\":\"" + QByteArray(1 << 20, 'x') + "\"}";
        QCOMPARE(mosquitto_publish(m, nullptr, "lumivar/huge/status", huge.size(), huge.constData(),
                                   0, true),
                 int(MOSQ_ERR_SUCCESS));
        const QByteArray big =
            "{\"state\":\"running\",\"device\":\"" + QByteArray(100 * 1024, 'x') + "\"}";
        QCOMPARE(mosquitto_publish(m, nullptr, "lumivar/big/status", big.size(), big.constData(), 0,
                                   true),
                 int(MOSQ_ERR_SUCCESS));
        const QByteArray small = "{\"state\":\"idle\"}";
        for (int k = 0; k < 600; ++k) {
            const QByteArray topic = "lumivar/s" + QByteArray::number(k) + "/status";
            mosquitto_publish(m, nullptr, topic.constData(), small.size(), small.constData(), 0,
                              true);
        }
        // Sent once the connection is acknowledged; the broker keeps them as they arrive.
        for (int k = 0; k < 100; ++k) mosquitto_loop(m, 20, 1);
        mosquitto_disconnect(m);
        for (int k = 0; k < 10; ++k) mosquitto_loop(m, 20, 1);
        mosquitto_destroy(m);
        CliRun lines;
        lines.start({"monitor", "--mqtt", broker.url(), "--once"});
        QVERIFY(lines.finish(60000));
        QCOMPARE(lines.exitCode, 0);
        const QStringList out = lines.out.split('\n', Qt::SkipEmptyParts);
        for (const QString& l : out) QVERIFY2(l.size() <= 200, qPrintable(l.left(300)));
        QCOMPARE(out.size(), 1 + 500 + 1);
        QCOMPARE(out.last(), QString("(101 more stations not shown)"));
        QVERIFY2(out[1].startsWith("big") && out[1].contains("unreadable"), qPrintable(out[1]));
        QVERIFY2(!lines.out.contains("huge"), qPrintable(out[2]));
    }

    // A broker host that takes no new connection (its listening queue full, so the kernel drops
    // the connection request as a lost or firewalled host would): monitor gives up within its
    // own bound and says so, instead of the system's minutes-long connection time-out.
    void monitorBoundedAgainstSilentHost() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(18839);
        at.sin_addr.s_addr = htonl(0x7f0000c5);  // 127.0.0.197
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        QCOMPARE(::listen(listener, 0), 0);
        std::vector<int> queued;  // never accepted: they fill the queue
        for (int k = 0; k < 3; ++k) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at);
            queued.push_back(c);
        }
        QTest::qWait(200);
        CliRun monitor;
        monitor.start({"monitor", "--mqtt", "mqtt://127.0.0.197:18839", "--once"});
        const bool ended = monitor.finish(60000);
        for (int c : queued) ::close(c);
        ::close(listener);
        QVERIFY2(ended, "monitor still waits for a host that never answers");
        QCOMPARE(monitor.exitCode, 1);
        QVERIFY2(monitor.err.contains("cannot read from mqtt://127.0.0.197:18839") &&
                     monitor.err.contains("no answer within 5 s"),
                 qPrintable(monitor.err));
    }

    // Two rigs on one broker, read back by monitor --once, as JSON and as lines.
    void monitorTwoStations() {
        MqttBroker broker("127.0.0.207", 18837);
        QVERIFY(broker.start());
        Sim rigA("127.0.0.207");
        Sim rigB("127.0.0.208");
        QVERIFY(rigA.ready && rigB.ready);
        QTemporaryDir dirA, dirB;
        CliRun a, b;
        a.start({"ivl", "--profile", writeProfile(dirA, ivlProfile(rigA.address, dirA.path())),
                 "--mqtt", broker.url(), "--station", "rig-a"});
        b.start({"lifetime", "--profile",
                 writeProfile(dirB, lifetimeProfile(rigB.address, dirB.path(), 1, "[2, 4]")),
                 "--mqtt", broker.url(), "--station", "rig-b"});
        QVERIFY(a.finish());
        QCOMPARE(a.exitCode, 0);
        MqttRecorder recorder("127.0.0.207", 18837);
        QVERIFY(recorder.waitFor("lumivar/rig-b/status", "\"pass\":1"));

        const QJsonArray stations = monitorOnce(broker.url());
        QCOMPARE(stations.size(), 2);
        QCOMPARE(stations[0].toObject().value("station").toString(), QString("rig-a"));
        const QJsonObject sa = stations[0].toObject().value("status").toObject();
        const QJsonObject sb = stationIn(stations, "rig-b").value("status").toObject();
        QCOMPARE(sa.value("state").toString(), QString("finished"));
        QCOMPARE(sb.value("state").toString(), QString("running"));
        QCOMPARE(sb.value("pixels").toArray(), (QJsonArray{2, 4}));
        QVERIFY(stationIn(stations, "rig-b").value("age_s").toDouble() < 60);
        QCOMPARE(stationIn(stations, "rig-b").value("stale").toBool(), false);

        CliRun lines;
        const QStringList out = monitorLines(&lines, broker.url());
        QCOMPARE(out.size(), 3);
        QVERIFY2(out[1].startsWith("rig-a") && out[1].contains("finished") &&
                     out[2].startsWith("rig-b") && out[2].contains("running") &&
                     out[2].contains("Sample B") && out[2].contains("2,4") &&
                     out[2].contains(" / 1:00:00"),
                 qPrintable(lines.out));
        ::kill(pid_t(b.proc.processId()), SIGINT);
        QVERIFY(b.finish());
    }

    // A lifetime station that has lost its unit keeps speaking ("Link lost … retrying") but
    // measures nothing: monitor shows it retrying, with the message, and STALE once its last
    // pass is three intervals back; a station on schedule is neither.
    void monitorShowsAnOutage() {
        MqttBroker broker("127.0.0.206", 18836);
        QVERIFY(broker.start());
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        auto status = [&](const QString& message, double elapsed, const QString& at = {}) {
            return QStringLiteral(
                       "{\"state\":\"running\",\"kind\":\"lifetime\",\"device\":\"D\","
                       "\"pixels\":[1],\"pass\":3,\"elapsed_s\":%1,\"duration_s\":3600,"
                       "\"interval_s\":60,\"message\":\"%2\",\"updated\":\"%3\"}")
                .arg(elapsed)
                .arg(message, at.isEmpty() ? now : at)
                .toUtf8();
        };
        // Pass 3 was due at 120 s: one at 600 s with no pass since is 8 intervals behind.
        QVERIFY(publishRetained("127.0.0.206", 18836, "lumivar/rig-lost/status",
                                status("Link lost at 12:00, retrying (4)\u2026", 600)));
        QVERIFY(publishRetained("127.0.0.206", 18836, "lumivar/rig-fine/status",
                                status("Measuring pixel 1", 130)));
        // Between two retries the run's clock goes on: 600 s at a status 90 s old is 690 s.
        const QString before =
            QDateTime::currentDateTimeUtc().addSecs(-90).toString(Qt::ISODateWithMs);
        QVERIFY(publishRetained("127.0.0.206", 18836, "lumivar/rig-quiet/status",
                                status("Link lost at 12:00, retrying (5)\u2026", 600, before)));
        CliRun lines;
        const QStringList out = monitorLines(&lines, broker.url());
        QCOMPARE(out.size(), 4);
        QVERIFY2(out[3].startsWith("rig-quiet") && out[3].contains(" 0:11:3"),
                 qPrintable(lines.out));
        QVERIFY2(out[1].startsWith("rig-fine") && out[1].contains("running") &&
                     !out[1].contains("STALE"),
                 qPrintable(lines.out));
        QVERIFY2(out[2].startsWith("rig-lost") && out[2].contains("retrying") &&
                     out[2].contains("STALE") &&
                     out[2].contains(QString::fromUtf8("Link lost at 12:00, retrying (4)\u2026")),
                 qPrintable(lines.out));
        const QJsonArray stations = monitorOnce(broker.url());
        QCOMPARE(stationIn(stations, "rig-lost").value("stale").toBool(), true);
        QCOMPARE(stationIn(stations, "rig-fine").value("stale").toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestTelemetry)
#include "tst_telemetry.moc"
