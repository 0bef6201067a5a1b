// lumivar-cli ivl / lifetime end to end against the unit-sim executable, over TCP and over a
// pseudo-terminal, checking exit statuses and the files the tabs would write.

#include "fixtures/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// One unit-sim process on a loopback address of this test's range, optionally with a
// pseudo-terminal. The preferred address can be taken: a unit-sim left behind by a run that was
// killed, or the same test running from another build tree at the same moment. Then the next
// free address of the range is used; tests read `address` rather than assuming their own.
class Sim {
  public:
    explicit Sim(const QString& preferred, const QString& link = {}, const QStringList& extra = {})
        : extra_(extra) {
        QStringList candidates{preferred};
        for (int host = 90; host <= 98; ++host) {
            const QString a = QStringLiteral("127.0.0.%1").arg(host);
            if (a != preferred) candidates << a;
        }
        for (const QString& candidate : candidates) {
            if (!link.isEmpty()) QFile::remove(link);
            if (tryStart(candidate, link)) {
                address = candidate;
                return;
            }
            stop();
            if (!diagnostics.contains("cannot listen")) return;  // not a busy address
        }
    }
    ~Sim() { stop(); }
    QProcess proc;
    QString address;
    bool ready = false;
    QString diagnostics;

  private:
    QStringList extra_;

    bool tryStart(const QString& candidate, const QString& link) {
        proc.setProcessEnvironment(childEnvironment());
        QStringList args{"--address", candidate, "--no-udp", "--seed", "3"};
        if (!link.isEmpty()) args << "--serial-link" << link;
        args << extra_;
        proc.start(binDir() + "/unit-sim", args);
        if (!proc.waitForStarted(60000)) {
            diagnostics = "unit-sim did not start: " + proc.errorString();
            return false;
        }
        // It prints one line per listener once it serves, or a reason on standard error and
        // exits. Generous limits: the machine may be busy with other builds and tests.
        const int lines = link.isEmpty() ? 1 : 2;
        QByteArray output;
        QElapsedTimer t;
        t.start();
        while (output.count('\n') < lines && t.elapsed() < 60000) {
            if (proc.state() != QProcess::Running) {
                output += proc.readAllStandardOutput();  // what came with the exit
                break;
            }
            proc.waitForReadyRead(200);
            output += proc.readAllStandardOutput();
        }
        ready = output.count('\n') >= lines;
        if (!ready)
            diagnostics =
                QStringLiteral("unit-sim on %1 not ready: %2")
                    .arg(candidate, QString::fromUtf8(output + proc.readAllStandardError()));
        return ready;
    }
    void stop() {
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        if (!proc.waitForFinished(10000)) {
            proc.kill();
            proc.waitForFinished(10000);
        }
    }
};

using CliRun = CliProcess;

// Whether the unit's channel is enabled, as `lumivar-cli send` reads it: "1", "0", or what
// went wrong.
QString unitOutput(const QString& address, const QString& channel) {
    QProcess send;
    send.setProcessEnvironment(childEnvironment());
    send.start(binDir() + "/lumivar-cli",
               {"send", address, channel, "get", "enabled", "--format", "array"});
    if (!send.waitForFinished(60000)) {
        send.kill();
        send.waitForFinished();
        return QStringLiteral("no answer");
    }
    const QString out = QString::fromUtf8(send.readAllStandardOutput()).trimmed();
    // The reply is an array of one number, "[1.0]" or "[0.0]".
    const QRegularExpressionMatch one = QRegularExpression("^\\[([0-9.]+)\\]$").match(out);
    if (send.exitCode() != 0 || !one.hasMatch())
        return out + QString::fromUtf8(send.readAllStandardError());
    return QString::number(one.captured(1).toDouble());
}

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith("\r\n")) text.chop(2);
    return text.split("\r\n");
}

QString ivlProfile(const QString& address, const QString& dir, const QString& extra = {}) {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\npd_i_range = 3\nosr = "
               "0\n\n"
               "[IVL]\nstart_v = 0.0\nend_v = 3.0\ninc_v = 0.5\nsettle_time = 0.0\nhysteresis = "
               "0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [1]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample A\n")
               .arg(address, dir) +
           extra;
}

QString lifetimeProfile(const QString& address, const QString& dir, double duration) {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\npd_i_range = 0\nosr = "
               "0\n\n"
               "[LIFETIME]\nduration = %3\ninterval = 0.02\nhold_v = 4.0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [2]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample B\n")
        .arg(address, dir)
        .arg(duration);
}

QString writeProfile(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath("profile.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

// Replaces the "[SECTION]" key's value in profile text.
QString withValue(QString text, const QString& key, const QString& value) {
    text.replace(QRegularExpression("(?m)^" + key + " = .*$"), key + " = " + value);
    return text;
}

// A short sweep of pixels 1 and 2 connected by hand: two steps each, a prompt before each.
QString manualTwoPixelProfile(const QString& address, const QString& dir) {
    QString text = ivlProfile(address, dir);
    text = withValue(text, "switching", "1");
    text = withValue(text, "pixel_list", "[1, 2]");
    return withValue(text, "end_v", "0.5");
}

}  // namespace

class TestCliRuns : public QObject {
    Q_OBJECT
  private slots:
    void ivlOverTcp() {
        Sim sim("127.0.0.90");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString profile = writeProfile(dir, ivlProfile(sim.address, dir.path()));
        CliRun run;
        run.start({"ivl", "--profile", profile});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        // Messages carry the time prefix of the tab's message box.
        QVERIFY2(
            QRegularExpression("(?m)^\\d\\d:\\d\\d: Measuring pixel 1$").match(run.err).hasMatch(),
            qPrintable(run.err));
        QVERIFY(run.err.contains(": Data saved to " + dir.path()));

        const QStringList data = fileLines(dir.filePath("Sample A IV Data.csv"));
        QCOMPARE(data.size(), 2 + 7);
        QCOMPARE(data[0], QString("Pixel 1,,"));
        QCOMPARE(data[1], QString("V (V),I LED (A),I PD (A)"));
        const QStringList settings = fileLines(dir.filePath("Settings/Sample A IVL Settings.csv"));
        QCOMPARE(settings.size(), 13);
        QCOMPARE(settings[3], QString("Sampling Rate,128"));
        QCOMPARE(settings[5], QString("Pixels to Measure,\"[1]\"").remove('"'));

        // A second run never overwrites: it numbers its files.
        CliRun again;
        again.start({"ivl", "--profile", profile, "--device", "Sample A"});
        QVERIFY(again.finish());
        QCOMPARE(again.exitCode, 0);
        QVERIFY(QFile::exists(dir.filePath("Sample A IV Data (2).csv")));
        QVERIFY(QFile::exists(dir.filePath("Settings/Sample A IVL Settings (2).csv")));
    }

    // Ctrl-C: the engine switches the unit off and the partial result is saved.
    void ivlOverPtyInterrupted() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        Sim sim("127.0.0.91", link);
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        const QString pty = QFileInfo(link).symLinkTarget();
        QVERIFY(pty.startsWith("/dev/"));
        QString text = ivlProfile("unused", dir.path());
        text = withValue(text, "inc_v", "0.05");
        text = withValue(text, "settle_time", "0.2");
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text), "--address", pty});
        QVERIFY(run.waitForError("Measuring pixel 1"));
        QTest::qWait(1500);
        ::kill(pid_t(run.proc.processId()), SIGINT);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        // Cut short by the user, as a lifetime run says it: never "finished".
        QVERIFY2(run.err.contains("Measurement aborted"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("Measurement finished"), qPrintable(run.err));
        const QStringList data = fileLines(dir.filePath("Sample A IV Data.csv"));
        QVERIFY2(data.size() > 2 && data.size() < 2 + 61, qPrintable(run.err));
        QCOMPARE(data[1], QString("V (V),I LED (A),I PD (A)"));
    }

    void lifetimeOverPtyInterrupted() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        Sim sim("127.0.0.92", link);
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        const QString pty = QFileInfo(link).symLinkTarget();
        CliRun run;
        run.start(
            {"lifetime", "--profile", writeProfile(dir, lifetimeProfile(pty, dir.path(), 1.0))});
        const QString file = dir.filePath("Sample B Pixel 2.csv");
        // The header is there before the run starts; rows arrive during the run.
        QElapsedTimer t;
        t.start();
        while (fileLines(file).size() < 3 && t.elapsed() < 120000) QTest::qWait(200);
        QVERIFY(fileLines(file).size() >= 3);
        ::kill(pid_t(run.proc.processId()), SIGINT);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        const QStringList rows = fileLines(file);
        QVERIFY(rows.size() >= 3);
        QCOMPARE(rows[0], QString("Time (s),V (V),I LED (A),I PD (A)"));
        QCOMPARE(rows[1].split(',').size(), 4);
        QCOMPARE(fileLines(dir.filePath("Settings/Sample B Lifetime Settings.csv")).size(), 11);
    }

    // Every way a user or the system asks the program to end (Ctrl-C, SIGTERM from a service
    // manager, SIGHUP from a dropped SSH session) stops the run, switches the unit off and keeps
    // the rows; only then does the program exit, with 128 + the signal's number.
    void endSignalsSwitchOffAndKeepRows_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("address");
        QTest::newRow("SIGINT") << int(SIGINT) << 130 << "127.0.0.160";
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << "127.0.0.161";
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << "127.0.0.162";
    }
    void endSignalsSwitchOffAndKeepRows() {
        QFETCH(int, signal);
        QFETCH(int, status);
        QFETCH(QString, address);
        Sim sim(address);
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1.0))});
        const QString file = dir.filePath("Sample B Pixel 2.csv");
        QElapsedTimer t;
        t.start();
        while (fileLines(file).size() < 3 && t.elapsed() < 120000) QTest::qWait(200);
        QVERIFY(fileLines(file).size() >= 3);
        QCOMPARE(unitOutput(sim.address, "smu1"), QString("1"));  // driving the pixel
        ::kill(pid_t(run.proc.processId()), signal);
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode == status,
                 qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
        QVERIFY2(run.err.contains(": Stopping: switching the unit off"), qPrintable(run.err));
        // The system's end leaves the run resumable, the user's own aborts it.
        QVERIFY2(
            run.err.contains(signal == SIGINT ? "Measurement aborted" : "Measurement interrupted"),
            qPrintable(run.err));
        QVERIFY2(!run.err.contains("Measurement finished"), qPrintable(run.err));
        const QStringList rows = fileLines(file);
        QVERIFY(rows.size() >= 3);
        for (const QString& row : rows.mid(1)) QCOMPARE(row.split(',').size(), 4);
        QCOMPARE(unitOutput(sim.address, "smu1"), QString("0"));
        QCOMPARE(unitOutput(sim.address, "smu2"), QString("0"));
    }

    void lifetimeOverTcp() {
        Sim sim("127.0.0.93");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        CliRun run;
        // The shortest duration the panel takes, 0.01 h, sampled every 0.3 min: rows at 0,
        // 18 and 36 s.
        run.start({"lifetime", "--profile",
                   writeProfile(dir, withValue(lifetimeProfile(sim.address, dir.path(), 0.01),
                                               "interval", "0.3"))});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        // Like ivl, a lifetime run that ends says so.
        QVERIFY2(run.err.contains("Measurement finished"), qPrintable(run.err));
        const QStringList rows = fileLines(dir.filePath("Sample B Pixel 2.csv"));
        QVERIFY2(rows.size() >= 3, qPrintable(rows.join('|')));
        QCOMPARE(rows.first(), QStringLiteral("Time (s),V (V),I LED (A),I PD (A)"));

        // Without saving nothing is written, and the user is told before the run starts.
        QTemporaryDir other;
        QString text = lifetimeProfile(sim.address, other.path(), 1.0);
        text = withValue(text, "auto_save", "0");
        CliRun unsaved;
        unsaved.start({"lifetime", "--profile", writeProfile(other, text)});
        QVERIFY(unsaved.waitForError("Measurement started"));
        ::kill(pid_t(unsaved.proc.processId()), SIGINT);
        QVERIFY(unsaved.finish());
        QCOMPARE(unsaved.exitCode, 130);
        QVERIFY2(unsaved.err.indexOf("Data not saved: auto_save is off") >= 0 &&
                     unsaved.err.indexOf("Data not saved: auto_save is off") <
                         unsaved.err.indexOf("Measurement started"),
                 qPrintable(unsaved.err));
        QCOMPARE(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"profile.ini"});
    }

    void manualSwitchingAnsweredOnStandardInput() {
        Sim sim("127.0.0.94");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString text = manualTwoPixelProfile(sim.address, dir.path());
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text)});
        QVERIFY(run.waitForError("Connect to pixel 1, then press Enter"));
        run.proc.write("\n");
        QVERIFY(run.waitForError("Connect to pixel 2, then press Enter"));
        run.proc.closeWriteChannel();  // no answer: the run stops instead of waiting for ever
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 130);
        // Stopped before its end: never "finished".
        QVERIFY2(run.err.contains("Measurement aborted"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("Measurement finished"), qPrintable(run.err));
        const QStringList data = fileLines(dir.filePath("Sample A IV Data.csv"));
        QCOMPARE(data.size(), 2 + 2);  // pixel 1's two steps
    }

    // Answers piped in ahead of time are taken one line per prompt.
    void scriptedManualRun() {
        Sim sim("127.0.0.96");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString text = manualTwoPixelProfile(sim.address, dir.path());
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text)});
        run.proc.write("\n\n");  // printf '\n\n' | lumivar-cli ivl ...
        run.proc.closeWriteChannel();
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("Connect to pixel 2, then press Enter"), qPrintable(run.err));
        QVERIFY(!run.err.contains("No answer"));
        const QStringList data = fileLines(dir.filePath("Sample A IV Data.csv"));
        QCOMPARE(data.size(), 2 + 2);
        QCOMPARE(data[0], QString("Pixel 1,,,Pixel 2,,"));
    }

    // Without a profile a run starts from the tab's first-start values; --set changes them,
    // checked by the settings table.
    void runWithoutProfile() {
        Sim sim("127.0.0.97");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        // Fixed ranges keep the run short; everything else is as at a first start.
        const QStringList args{"ivl",
                               "--address",
                               sim.address,
                               "--set=IVL.end_v=0.5",
                               "--set=IVL.inc_v=0.5",
                               "--set=SYSTEM.led_i_range=1",
                               "--set=SYSTEM.pd_i_range=3",
                               "--set=DEVICE.pixel_list=[2]",
                               "--directory",
                               dir.path(),
                               "--device",
                               "Sample C"};
        CliRun print;
        print.start(args + QStringList{"--print-settings"});
        QVERIFY(print.finish());
        QCOMPARE(print.exitCode, 0);
        const QString out = print.out;
        QVERIFY2(out.contains("osr = 5\n") && out.contains("end_v = 0.5\n") &&
                     out.contains("pixel_list = [2]\n") && out.contains("device = Sample C\n"),
                 qPrintable(out));

        CliRun run;
        run.start(args);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        const QStringList data = fileLines(dir.filePath("Sample C IV Data.csv"));
        QCOMPARE(data.size(), 2 + 2);
        QCOMPARE(data[0], QString("Pixel 2,,"));
        QVERIFY(QFile::exists(dir.filePath("Settings/Sample C IVL Settings.csv")));
    }

    void badSettingsOnTheCommandLine_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown key") << "ivl"
                                     << "IVL.finish_v=2"
                                     << "unknown setting 'IVL.finish_v' (keys of IVL: start_v,";
        QTest::newRow("beyond the panel's limit")
            << "ivl"
            << "IVL.end_v=11"
            << "IVL.end_v=11: expected a number from -10.5 to 10.5 V";
        QTest::newRow("not a number") << "lifetime"
                                      << "LIFETIME.hold_v=high"
                                      << "LIFETIME.hold_v=high: expected a number";
        QTest::newRow("not a choice") << "ivl"
                                      << "SYSTEM.osr=9"
                                      << "SYSTEM.osr=9: expected 0 to 8 for 128, 256,";
        QTest::newRow("other tab's section") << "ivl"
                                             << "LIFETIME.duration=1"
                                             << "no settings section 'LIFETIME'";
        QTest::newRow("no value") << "lifetime"
                                  << "DEVICE.pixel_list"
                                  << "--set takes SECTION.key=VALUE";
        QTest::newRow("not a pixel list") << "lifetime"
                                          << "DEVICE.pixel_list=1,2"
                                          << "expected pixel numbers, e.g. [1, 2, 5]";
    }
    void badSettingsOnTheCommandLine() {
        QFETCH(QString, command);
        QFETCH(QString, assignment);
        QFETCH(QString, message);
        CliRun run;
        run.start({command, "--address", "127.0.0.99", "--set", assignment, "--print-settings"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("lumivar-cli " + command + ": ") && run.err.contains(message),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString());
    }

    // A lifetime run that compliance ends is no success.
    void lifetimeEndedByCompliance() {
        Sim sim("127.0.0.98");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        // Pixel 8 at 8 V draws more than the largest range holds.
        QString text = lifetimeProfile(sim.address, dir.path(), 1.0);
        text = withValue(text, "led_i_range", "0");
        text = withValue(text, "hold_v", "8.0");
        text = withValue(text, "pixel_list", "[8]");
        CliRun run;
        run.start({"lifetime", "--profile", writeProfile(dir, text)});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Current compliance reached, stopping measurement"),
                 qPrintable(run.err));
        QVERIFY(run.err.contains("Measurement failed"));
    }

    // A failure late in a run keeps the pixels measured before it: they are written as usual,
    // and the run says that it failed.
    void lateFailureSavesWhatWasMeasured() {
        // The unit answers 57 commands: its serial number twice (asked for a stored calibration,
        // then by the run that holds the unit by it), pixel 1 whole (16 to initialise, 3 steps of
        // 3, 11 to switch off) and pixel 2's initialisation and first step; the second step's
        // reading never comes.
        Sim sim("127.0.0.95", {}, {"--silent-after", "57"});
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        QString text = ivlProfile(sim.address, dir.path());
        text = withValue(text, "pixel_list", "[1, 2]");
        text = withValue(text, "end_v", "1.0");
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_REPLY_TIMEOUT", "1");
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text)}, env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(": Data saved to " + dir.path()) &&
                     run.err.trimmed().endsWith("Measurement failed"),
                 qPrintable(run.err));
        const QStringList data = fileLines(dir.filePath("Sample A IV Data.csv"));
        QCOMPARE(data.size(), 2 + 3);
        QCOMPARE(data[0], QString("Pixel 1,,,Pixel 2,,"));
        QCOMPARE(data[2].split(',').size(), 6);
        QVERIFY(!data[2].split(',').at(3).isEmpty());
        QCOMPARE(data[3].split(',').mid(3), (QStringList{"", "", ""}));
        QVERIFY(QFile::exists(dir.filePath("Settings/Sample A IVL Settings.csv")));
    }

    // Nothing is written unless saving after the run is on, and an empty result is said so.
    void ivlWithoutData_data() {
        QTest::addColumn<QString>("autoSave");
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("message");
        QTest::newRow("auto_save off") << "0"
                                       << "[1]"
                                       << "Data not saved: auto_save is off";
    }
    void ivlWithoutData() {
        QFETCH(QString, autoSave);
        QFETCH(QString, pixels);
        QFETCH(QString, message);
        Sim sim("127.0.0.95");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        QString text = ivlProfile(sim.address, dir.path());
        text = withValue(text, "auto_save", autoSave);
        text = withValue(text, "pixel_list", pixels);
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text)});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QRegularExpression("(?m)^\\d\\d:\\d\\d: " + message +
                                    "\n\\d\\d:\\d\\d: "
                                    "Measurement finished$")
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains("Data saved"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"profile.ini"});
    }

    // Runs that would measure nothing, or other pixels than asked for, are refused before a
    // single command goes to the unit.
    void runsThatMeasureNothingAreRefused_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such board pixel")
            << "ivl" << QStringList{"DEVICE.pixel_list=[9]"}
            << "DEVICE.pixel_list=[9]: pixel 9 cannot be measured (Automated switching";
        QTest::newRow("one of two not there")
            << "ivl" << QStringList{"DEVICE.pixel_list=[1,9]"}
            << "DEVICE.pixel_list=[1,9]: pixel 9 cannot be measured";
        QTest::newRow("empty list") << "ivl" << QStringList{"DEVICE.pixel_list=[]"}
                                    << "DEVICE.pixel_list=[]: no pixel to measure";
        QTest::newRow("manual, not from 1")
            << "ivl" << QStringList{"DEVICE.switching=1", "DEVICE.pixel_list=[2, 3]"}
            << "pixel 3 cannot be measured (Manual switching";
        QTest::newRow("lifetime, empty list") << "lifetime" << QStringList{"DEVICE.pixel_list=[]"}
                                              << "DEVICE.pixel_list=[]: no pixel to measure";
        QTest::newRow("lifetime of no duration")
            << "lifetime" << QStringList{"DEVICE.pixel_list=[1]", "LIFETIME.duration=0"}
            << "LIFETIME.duration=0: a lifetime run needs a duration above 0 h";
    }
    void runsThatMeasureNothingAreRefused() {
        QFETCH(QString, command);
        QFETCH(QStringList, assignments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString trace = dir.filePath("unit.trace");
        Sim sim("127.0.0.174", {}, {"--trace", trace});
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QStringList args{command, "--address", sim.address, "--directory", dir.path()};
        for (const QString& a : assignments) args << "--set" << a;
        CliRun run;
        run.start(args);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QFile commands(trace);
        QVERIFY(!commands.open(QIODevice::ReadOnly) || commands.readAll().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList({"*.csv"}, QDir::Files), QStringList());
    }

    // A save folder that is not there is found before the sweep, not after it.
    void ivlSaveFolderCheckedFirst() {
        QTemporaryDir dir;
        const QString trace = dir.filePath("unit.trace");
        Sim sim("127.0.0.174", {}, {"--trace", trace});
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        CliRun run;
        run.start({"ivl", "--profile",
                   writeProfile(dir, ivlProfile(sim.address, dir.filePath("missing")))});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 2);
        // The message as the tabs give it, then the folder it looked for.
        QVERIFY2(run.err.contains("Save directory does not exist: " + dir.filePath("missing")),
                 qPrintable(run.err));
        QFile commands(trace);
        QVERIFY(!commands.open(QIODevice::ReadOnly) || commands.readAll().isEmpty());
    }

    // The folder goes away during the sweep: the data land in the temporary folder and the
    // run says where; the sweep's real end is the first line.
    void ivlDataRescuedWhenTheFolderWent() {
        Sim sim("127.0.0.175");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir, temp;
        QDir(dir.path()).mkdir("data");
        QString text = ivlProfile(sim.address, dir.filePath("data"));
        text = withValue(text, "end_v", "1.1");
        text = withValue(text, "inc_v", "0.3");
        text = withValue(text, "settle_time", "0.3");
        QProcessEnvironment env = childEnvironment();
        env.insert("TMPDIR", temp.path());
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, text)}, env);
        QVERIFY(run.waitForError("Measurement started"));
        QVERIFY(QDir(dir.filePath("data")).removeRecursively());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d: Sweep from 0 V to 1.2 V in 0.3 V steps.\n")
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
        const QString rescued = temp.filePath("Sample A IV Data.csv");
        QVERIFY2(run.err.contains("Data written to " + rescued + " instead"), qPrintable(run.err));
        const QStringList data = fileLines(rescued);
        QCOMPARE(data.size(), 2 + 5);  // 0, 0.3, 0.6, 0.9 and 1.2 V
        QVERIFY(QFile::exists(temp.filePath("Settings/Sample A IVL Settings.csv")));
    }

    // A broken link says what broke, on one line each, without a call chain; the chain is in
    // the log.
    void linkFailureSaysItsCause_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cause");
        QTest::newRow("refused") << "127.0.0.179"
                                 << "127.0.0.179:8888: Connection refused";
        QTest::newRow("no such port") << "/nonexistent/ttyLumivar"
                                      << "/nonexistent/ttyLumivar";
    }
    void linkFailureSaysItsCause() {
        QFETCH(QString, address);
        QFETCH(QString, cause);
        QTemporaryDir dir, temp;
        QProcessEnvironment env = childEnvironment();
        env.insert("TMPDIR", temp.path());
        CliRun run;
        run.start({"ivl", "--profile", writeProfile(dir, ivlProfile(address, dir.path()))}, env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(QRegularExpression("(?m)^\\d\\d:\\d\\d: Error communicating with system.$")
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
        QVERIFY2(QRegularExpression("(?m)^\\d\\d:\\d\\d: .*" + QRegularExpression::escape(cause))
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
        // Only the run's own lines: each starts with the time.
        for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d: ").match(line).hasMatch(),
                     qPrintable(run.err));
        QFile log(temp.filePath("Kestrine lumivar-cli.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        if (address.startsWith("127.")) QVERIFY2(logged.contains(" 0# "), qPrintable(logged));
        QVERIFY2(logged.contains(cause), qPrintable(logged));
    }

    // One measurement per unit: a second start names the run that has the unit; the lock
    // goes with the process that held it, however that ends.
    void oneRunPerUnit() {
        Sim sim("127.0.0.176");
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        // Both runs look in one lock folder on purpose, as two runs on one machine do.
        QTemporaryDir locks;
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_UNIT_LOCK_DIR", locks.path());
        CliRun first;
        first.start({"lifetime", "--profile",
                     writeProfile(dir, lifetimeProfile(sim.address, dir.path(), 1.0))},
                    env);
        QVERIFY(first.waitForError("Measurement started"));

        CliRun second;
        second.start({"ivl", "--address", sim.address, "--set", "DEVICE.pixel_list=[1]", "--set",
                      "IVL.end_v=0.5", "--set", "IVL.inc_v=0.5", "--directory", dir.path()},
                     env);
        QVERIFY(second.finish());
        QCOMPARE(second.exitCode, 1);
        const QString expected =
            QStringLiteral("Unit %1 is in use by lumivar-cli (process %2, a lifetime run)")
                .arg(sim.address)
                .arg(first.proc.processId());
        QVERIFY2(second.err.contains(expected), qPrintable(second.err));
        QVERIFY(!second.err.contains("Measurement started"));
        QVERIFY(!QDir(locks.path()).entryList(QDir::Files).isEmpty());  // the lock is there

        // Killed outright: nothing of it is left to hold the unit.
        first.proc.kill();
        first.proc.waitForFinished();
        CliRun third;
        third.start({"ivl", "--address", sim.address, "--set", "DEVICE.pixel_list=[1]", "--set",
                     "IVL.end_v=0.5", "--set", "IVL.inc_v=0.5", "--set", "SYSTEM.led_i_range=1",
                     "--set", "SYSTEM.pd_i_range=3", "--directory", dir.path()},
                    env);
        QVERIFY(third.finish());
        QVERIFY2(third.exitCode == 0, qPrintable(third.err));
    }

    // One unit reached two ways (its network address and its serial port) takes one run, an
    // I-V-L sweep as a lifetime run, with saving on or off: the second run reaches the unit,
    // finds its serial number held, names the run that holds it and measures nothing.
    void oneRunPerUnitReachedTwoWays_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("task");
        QTest::newRow("a lifetime run holds it") << "lifetime"
                                                 << "ivl"
                                                 << "a lifetime run";
        QTest::newRow("a sweep holds it") << "ivl"
                                          << "lifetime"
                                          << "an I-V-L sweep";
    }
    void oneRunPerUnitReachedTwoWays() {
        QFETCH(QString, holder);
        QFETCH(QString, second);
        QFETCH(QString, task);
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        Sim sim("127.0.0.97", link);
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        const QString pty = QFileInfo(link).symLinkTarget();
        QTemporaryDir locks;
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_UNIT_LOCK_DIR", locks.path());
        QTemporaryDir first_dir;
        QTemporaryDir second_dir;
        // The sweep holds the unit while it waits for its pixel to be connected by hand.
        const auto profile = [](const QString& kind, const QString& address,
                                const QTemporaryDir& d) {
            return kind == "ivl" ? ivlProfile(address, d.path())
                                 : lifetimeProfile(address, d.path(), 1.0);
        };
        const auto rowsWritten = [&first_dir] {
            QElapsedTimer t;
            t.start();
            const QString file = first_dir.filePath("Sample B Pixel 2.csv");
            while (fileLines(file).size() < 3 && t.elapsed() < 120000) QTest::qWait(100);
            return fileLines(file).size() >= 3;
        };
        CliRun first;
        first.start({holder, "--profile",
                     writeProfile(first_dir, withValue(profile(holder, sim.address, first_dir),
                                                       "switching", holder == "ivl" ? "1" : "0"))},
                    env);
        QVERIFY2(holder == "ivl" ? first.waitForError("Connect to pixel 1, then press Enter")
                                 : rowsWritten(),
                 qPrintable(first.err));
        CliRun refused;
        refused.start({second, "--profile",
                       writeProfile(second_dir,
                                    withValue(profile(second, pty, second_dir), "auto_save", "0"))},
                      env);
        QVERIFY(refused.finish(60000));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("is in use by lumivar-cli (process %1, %2)")
                                          .arg(first.proc.processId())
                                          .arg(task)),
                 qPrintable(refused.err));
        QVERIFY2(!refused.err.contains("Measuring pixel"), qPrintable(refused.err));
        QVERIFY(QDir(second_dir.path()).entryList(QDir::Files).filter(".csv").isEmpty());
        first.proc.kill();
        first.finish();
    }

    // Values the panels' rules change are said, on standard error.
    void changedValuesAreSaid_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("notice");
        QTest::newRow("interval rule")
            << "lifetime" << QStringList{"DEVICE.pixel_list=[1, 2]", "LIFETIME.interval=0.5"}
            << "Interval raised to 1 min for more than one pixel.";
        QTest::newRow("interval rule, first-start interval")
            << "lifetime" << QStringList{"DEVICE.pixel_list=[1, 2]"}
            << "Interval raised to 1 min for more than one pixel.";
        QTest::newRow("decimals") << "ivl" << QStringList{"IVL.end_v=1.234"}
                                  << "IVL.end_v=1.234 taken as 1.23 V (the panel keeps 2 decimals)";
    }
    void changedValuesAreSaid() {
        QFETCH(QString, command);
        QFETCH(QStringList, assignments);
        QFETCH(QString, notice);
        QStringList args{command, "--address", "127.0.0.179", "--print-settings"};
        for (const QString& a : assignments) args << "--set" << a;
        CliRun run;
        run.start(args);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            QRegularExpression("(?m)^\\d\\d:\\d\\d: " + QRegularExpression::escape(notice) + "$")
                .match(run.err)
                .hasMatch(),
            qPrintable(run.err));
    }

    // --profile takes a profile's name as the tab lists it.
    void profileByName() {
        QTemporaryDir base;
        const QString folder = base.filePath("Kestrine/Corvessa/I-V Characterisation");
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + "/Green OLED.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ivlProfile("127.0.0.177", "/data/green").toUtf8());
        f.close();
        QProcessEnvironment env = childEnvironment();
        env.insert("LOCALAPPDATA", base.path());
        CliRun run;
        run.start({"ivl", "--profile", "Green OLED", "--print-settings"}, env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        const QString out = run.out;
        QVERIFY2(out.contains("directory = /data/green\n"), qPrintable(out + run.err));
        CliRun other;
        other.start({"lifetime", "--profile", "Green OLED", "--print-settings"}, env);
        QVERIFY(other.finish());
        QCOMPARE(other.exitCode, 2);  // the Lifetime tab has no profile of that name
    }

    void failuresAndUsage_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid settings") << "ivl"
                                          << "inc_v"
                                          << "0.0" << 2 << "Voltage increment cannot be zero.";
        QTest::newRow("no unit there") << "ivl"
                                       << "address"
                                       << "127.0.0.99" << 1 << "";
        QTest::newRow("no address") << "ivl"
                                    << "address"
                                    << "" << 2 << "no unit address";
        QTest::newRow("empty save directory") << "ivl"
                                              << "directory"
                                              << "" << 2 << "No save directory entered";
    }
    void failuresAndUsage() {
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString text = withValue(ivlProfile("127.0.0.99", dir.path()), key, value);
        CliRun run;
        run.start({command, "--profile", writeProfile(dir, text)});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir.filePath("Sample A IV Data.csv")));
    }

    void usage() {
        CliRun missing;
        missing.start({"ivl"});
        QVERIFY(missing.finish());
        QCOMPARE(missing.exitCode, 2);
        CliRun nofile;
        nofile.start({"lifetime", "--profile", "/nonexistent/profile.ini"});
        QVERIFY(nofile.finish());
        QCOMPARE(nofile.exitCode, 2);

        QTemporaryDir dir;
        CliRun print;
        print.start({"ivl", "--profile", writeProfile(dir, ivlProfile("127.0.0.95", "/x")),
                     "--directory", "/data/run 1", "--print-settings"});
        QVERIFY(print.finish());
        QCOMPARE(print.exitCode, 0);
        const QString out = print.out;
        QVERIFY(out.contains("address = 127.0.0.95"));
        QVERIFY(out.contains("directory = /data/run 1"));
        QVERIFY(out.contains("inc_v = 0.5"));
    }
};

QTEST_GUILESS_MAIN(TestCliRuns)
#include "tst_cli_runs.moc"
