// Lifetime runs that outlive their process and their link, end to end: lumivar-cli against the
// unit-sim executable on 127.0.0.210-218. A run killed outright is resumed from its run record;
// resumes that must not happen are refused without touching a file; a unit that goes away
// during a run is waited for within the reconnect window.

#include "tst_lifetime_run_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace lifetimerun;

class TestLifetimeResume : public QObject {
    Q_OBJECT
    OwnLockFolder locks;

  private slots:
    // Killed outright mid-run, then resumed: one header, the earlier rows untouched, the row
    // cut by hand set aside, times rising on the first origin, the run ending at its end time.
    void killedRunResumes() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.210"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile("127.0.0.210", dir.path(), 0.01))});
        QVERIFY2(waitForRows(file, 3), qPrintable(run.err));
        ::kill(pid_t(run.proc.processId()), SIGKILL);
        run.finish();

        const QJsonObject record = readRecord(recordPath);
        QCOMPARE(record["state"].toString(), QString("running"));
        QCOMPARE(record["unit"]["serial"].toString(), defaultSimSerial());
        QCOMPARE(record["unit"]["address"].toString(), QString("127.0.0.210"));
        QCOMPARE(record["data_files"].toArray().first().toString(),
                 QFileInfo(file).absoluteFilePath());
        QVERIFY(record["start"].toString().endsWith('Z'));
        QVERIFY(record["settings"]["LIFETIME"]["duration"].toString() == "0.01");

        // A row half written when the power went.
        const QByteArray before = fileBytes(file);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            f.write("99.125,4.0,0.00");
        }
        CliRun resumed;
        resumed.start({"lifetime", "--resume", recordPath});
        QVERIFY(resumed.finish());
        QCOMPARE(resumed.exitCode, 0);
        QVERIFY2(resumed.err.contains("The last row of Sample R Pixel 2.csv was cut short; moved "
                                      "to Sample R Pixel 2.csv.partial"),
                 qPrintable(resumed.err));
        QVERIFY2(QRegularExpression("\\d\\d:\\d\\d: Resumed after 0:00:\\d\\d without measurements")
                     .match(resumed.err)
                     .hasMatch(),
                 qPrintable(resumed.err));
        QCOMPARE(fileBytes(file + ".partial"), QByteArray("99.125,4.0,0.00"));

        const QByteArray after = fileBytes(file);
        QVERIFY(after.startsWith(before));
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
        QVERIFY(lines.size() > QString(before).count("\r\n"));  // rows were added
        // The last pass is the one due at the end time itself (36 s = 30 intervals of 1.2 s).
        QVERIFY2(lines.last().split(',')[0].toDouble() >= 36.0, qPrintable(lines.last()));
        QVERIFY(lines.last().split(',')[0].toDouble() < 40.0);

        const QJsonObject done = readRecord(recordPath);
        QCOMPARE(done["state"].toString(), QString("finished"));
        QCOMPARE(done["start"].toString(), record["start"].toString());
        QCOMPARE(done["resumes"].toArray().size(), 1);
        QVERIFY(QDir(dir.filePath("Settings")).entryList({"*Lifetime Settings*"}).size() == 1);

        // Finished now: a second resume is refused.
        CliRun again;
        again.start({"lifetime", "--resume", recordPath});
        QVERIFY(again.finish());
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains("Cannot resume: the run has already finished"));
    }

    void refusedResume_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("state");
        QTest::addColumn<double>("startedAgo");
        QTest::addColumn<bool>("dataFile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("placement");
        const QString ours = defaultSimSerial();
        QTest::newRow("another unit") << "a1"
                                      << "running" << 5.0 << true
                                      << "Cannot resume: the unit at 127.0.0.211 has serial "
                                         "number " +
                                             ours +
                                             ", but the run was started on serial "
                                             "number a1"
                                      << QString();
        QTest::newRow("finished") << ours << "finished" << 5.0 << true
                                  << "Cannot resume: the run has already finished" << QString();
        QTest::newRow("aborted") << ours << "aborted" << 5.0 << true
                                 << "Cannot resume: the run was aborted by the user" << QString();
        QTest::newRow("failed, not asked") << ours << "failed" << 5.0 << true
                                           << "Cannot resume: the run failed (Error "
                                              "communicating with system.); give "
                                              "--allow-failed to resume a failed run"
                                           << QString();
        QTest::newRow("file missing") << ours << "running" << 5.0 << false
                                      << "Sample H Pixel 1.csv: it is missing" << QString();
        QTest::newRow("past the end")
            << ours << "running" << 40.0 << true << "end time" << QString();
        // The record is outside input that names files to append to and to shorten.
        const QString notInDir = "Cannot resume: data file %1 is not in the run's save directory";
        const QString notPixel = "is not the file of pixel 1 of device \"Sample H\"";
        for (const char* outside :
             {"outside", "outside through ..", "outside through a link", "settings file"})
            QTest::newRow(outside) << ours << "running" << 5.0 << true << notInDir << outside;
        for (const char* foreign : {"another device", "another pixel", "I-V-L data file"})
            QTest::newRow(foreign) << ours << "running" << 5.0 << true << notPixel << foreign;
        QTest::newRow("relative path") << ours << "running" << 5.0 << false
                                       << "Cannot resume: data file Sample H Pixel 1.csv is not "
                                          "a full path"
                                       << "relative";
        QTest::newRow("record not in Settings")
            << ours << "running" << 5.0 << true
            << "Cannot resume: the run record is not in the \"Settings\" folder of a save "
               "directory"
            << "record not in Settings";
        QTest::newRow("another host")
            << ours << "running" << 5.0 << true
            << "Cannot resume: the run was started on host \"elsewhere\"; it may still be going "
               "on there. Give --force-host to resume it on this host"
            << "another host";
    }
    // Each refusal is said plainly, and not one byte of the run's files changes.
    void refusedResume() {
        QFETCH(QString, serial);
        QFETCH(QString, state);
        QFETCH(double, startedAgo);
        QFETCH(bool, dataFile);
        QFETCH(QString, message);
        QFETCH(QString, placement);
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.211"));
        HandMadeRun made("127.0.0.211", serial, state, startedAgo, dataFile, placement);
        if (message.contains("%1")) message = message.arg(QDir::toNativeSeparators(made.data));
        CliRun run;
        run.start({"lifetime", "--resume", made.record});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(!run.err.contains("Resumed after"), qPrintable(run.err));
        QCOMPARE(fileBytes(made.record), made.recordBytes);
        if (dataFile) QCOMPARE(fileBytes(made.target), made.dataBytes);
        QVERIFY(!QFile::exists(made.target + ".partial"));
        QVERIFY(!QFile::exists(made.data + ".partial"));
    }

    // A resume takes the unit like a start: refused, naming the run that has it, while another
    // run measures there (nothing written), and holding it against a third while it runs.
    void resumeTakesTheUnit() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.216"));
        QTemporaryDir dir;
        CliRun other;
        other.start({"lifetime", "--profile",
                     writeProfile(dir, lifetimeProfile("127.0.0.216", dir.path(), 1.0))});
        QVERIFY2(other.waitForError("Measurement started"), qPrintable(other.err));

        HandMadeRun made("127.0.0.216", defaultSimSerial(), "running", 5.0, true);
        CliRun refused;
        refused.start({"lifetime", "--resume", made.record});
        QVERIFY(refused.finish());
        QCOMPARE(refused.exitCode, 1);
        const QString inUse =
            "Unit 127.0.0.216 is in use by lumivar-cli (process %1, a lifetime "
            "run)";
        QVERIFY2(refused.err.contains(inUse.arg(other.proc.processId())), qPrintable(refused.err));
        QVERIFY(!refused.err.contains("Measurement resumed"));
        QCOMPARE(fileBytes(made.record), made.recordBytes);
        QCOMPARE(fileBytes(made.data), made.dataBytes);
        QVERIFY(!QFile::exists(made.data + ".partial"));
        other.proc.kill();
        other.finish();

        CliRun resumed;
        resumed.start({"lifetime", "--resume", made.record});
        QVERIFY2(resumed.waitForError("Resumed after"), qPrintable(resumed.err));
        CliRun third;
        third.start({"lifetime", "--resume", made.record});
        QVERIFY(third.finish());
        QCOMPARE(third.exitCode, 1);
        // The record itself is held by the run that resumed it.
        QVERIFY2(third.err.contains(QStringLiteral("Cannot resume: the run is still going on in "
                                                   "lumivar-cli (process %1, a lifetime run)")
                                        .arg(resumed.proc.processId())),
                 qPrintable(third.err));
        resumed.proc.kill();
        resumed.finish();
    }

    // The same hand-made failed run goes on when asked for explicitly.
    void failedRunResumesOnRequest() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.212"));
        HandMadeRun made("127.0.0.212", defaultSimSerial(), "failed", 30.0, true);
        CliRun run;
        run.start({"lifetime", "--resume", made.record, "--allow-failed"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = fileLines(made.data);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines) + run.err));
        QCOMPARE(lines[1], QString("1.5,4.0,0.001,1e-06"));
        QVERIFY(lines.size() > 2);
        QVERIFY(lines[2].split(',')[0].toDouble() >= 30.0);
        QCOMPARE(readRecord(made.record)["state"].toString(), QString("finished"));
    }

    // A run moved to this host on request is this host's from then on: its record names this
    // host, so a later resume here needs no second request and the old host's one is refused.
    void forcedResumeMovesTheRun() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.212"));
        HandMadeRun made("127.0.0.212", defaultSimSerial(), "interrupted", 30.0, true,
                         "another host");
        CliRun run;
        run.start({"lifetime", "--resume", made.record, "--force-host"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readRecord(made.record)["host"].toString(), QSysInfo::machineHostName());
    }

    void reconnect_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("unitReturns");
        QTest::newRow("unit returns within the window") << "127.0.0.213"
                                                        << "1" << true;
        QTest::newRow("no window") << "127.0.0.214"
                                   << "0" << true;
        QTest::newRow("unit never returns") << "127.0.0.215"
                                            << "0.1" << false;
    }
    // The unit is stopped after a few passes and, where the case says so, started again on the
    // same address a few seconds later.
    void reconnect() {
        QFETCH(QString, address);
        QFETCH(QString, window);
        QFETCH(bool, unitReturns);
        auto sim = std::make_unique<SimProcess>();
        QVERIFY(startSim(*sim, address));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        CliRun run;
        run.start({"lifetime", "--profile",
                   writeProfile(dir, lifetimeProfile(address, dir.path(), 0.01)), "--reconnect",
                   window});
        QVERIFY2(waitForRows(file, 3), qPrintable(run.err));
        QCOMPARE(sim->stop(), 0);
        sim.reset();
        const bool windowOpen = window != "0";
        if (windowOpen) QVERIFY2(run.waitForError("retrying (2)"), qPrintable(run.err));
        if (unitReturns && windowOpen) {
            sim = std::make_unique<SimProcess>();
            QVERIFY(startSim(*sim, address));
        }
        QVERIFY(run.finish());
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
        const QString state = readRecord(recordPath)["state"].toString();
        if (!windowOpen) {
            // As without the window: the run ends on the first failed pass.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(!run.err.contains("Link lost"), qPrintable(run.err));
            QVERIFY(run.err.contains("Measurement failed"));
            QCOMPARE(state, QString("failed"));
        } else if (unitReturns) {
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(QRegularExpression("Link lost at \\d\\d:\\d\\d, retrying \\(1\\)\u2026")
                         .match(run.err)
                         .hasMatch(),
                     qPrintable(run.err));
            QVERIFY(run.err.contains("Link restored after"));
            QVERIFY2(lines.last().split(',')[0].toDouble() >= 36.0, qPrintable(lines.last()));
            QCOMPARE(state, QString("finished"));
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("Link not restored within 0.1 min, ending the run"),
                     qPrintable(run.err));
            QVERIFY(run.err.contains("Measurement failed"));
            QCOMPARE(state, QString("failed"));
            // A failed run whose unit is back can then be resumed on request.
            QVERIFY(lines.size() >= 4);
        }
    }

    void usage() {
        CliRun run;
        run.start({"lifetime", "--resume", "x.json", "--set", "LIFETIME.duration=2"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains("--resume takes the settings from the run record"));
        CliRun bad;
        bad.start({"lifetime", "--reconnect", "1441", "--address", "127.0.0.218"});
        QVERIFY(bad.finish());
        QCOMPARE(bad.exitCode, 2);
        QVERIFY(bad.err.contains("--reconnect takes minutes from 0 to 1440"));
    }
};

QTEST_GUILESS_MAIN(TestLifetimeResume)
#include "tst_lifetime_resume.moc"
