// Lifetime runs of weeks meet what weeks bring, end to end: lumivar-cli against the unit-sim
// executable on 127.0.0.220-229. A disk that fills up (a real file-size limit), another unit or
// a silent one behind the address after a loss, a second process on the same unit or the same
// run record, the system ending the process, and a clock set back.

#include "tst_lifetime_run_fixture.h"

#include <QRegularExpression>

#include <sys/resource.h>
#include <csignal>

using namespace lifetimerun;

namespace {

// A profile of pixel 2 with `interval` minutes between passes.
QString profileWith(const QString& address, const QTemporaryDir& dir, double hours,
                    const QString& interval) {
    QString text = lifetimeProfile(address, dir.path(), hours);
    text.replace("interval = 0.02", "interval = " + interval);
    return writeProfile(dir, text);
}

// lumivar-cli started with a file-size limit of `bytes` on every file it writes (the limit of
// this process for the instant of the start; the child keeps it).
void startLimited(CliRun& run, const QStringList& args, rlim_t bytes,
                  const QProcessEnvironment& env) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    run.start(args, env);
    setrlimit(RLIMIT_FSIZE, &saved);
}

QString recordState(const QString& path) {
    return readRecord(path)["state"].toString();
}

// The Settings folder of a run in `dir` is moved away while `rows` more passes are written, then
// put back; true once the run has said that its summary was saved again.
bool settingsAwayAndBack(CliRun& run, const QTemporaryDir& dir, const QString& file, int rows) {
    const QString settings = dir.filePath("Settings");
    const QString away = dir.filePath("Settings away");
    const int before = int(fileLines(file).size()) - 1;
    if (!QDir().rename(settings, away)) return false;
    if (!waitForRows(file, before + rows)) return false;
    if (!QDir().rename(away, settings)) return false;
    return run.waitForError(
        "Lifetime summary saved again to " + settings + "/Sample R Lifetime Summary.csv", 60000);
}

}  // namespace

class TestLifetimeFaults : public QObject {
    Q_OBJECT
    OwnLockFolder locks;

  private slots:
    // The data file reaches the size limit mid-run: every row on disk is whole and in order,
    // none doubled; once no row could be written for the reconnect window the unit is switched
    // off and the run ends as failed, and the rows that never reached the file are said and set
    // aside in the temporary folder, every pass accounted for.
    void fullDisk() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.220"));
        QTemporaryDir dir;
        QTemporaryDir tmp;
        QProcessEnvironment env = childEnvironment();
        env.insert("TMPDIR", tmp.path());
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        CliRun run;
        startLimited(run,
                     {"lifetime", "--profile", profileWith("127.0.0.220", dir, 0.02, "0"),
                      "--reconnect", "0.05"},
                     2048, env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(": Error saving data. " + file +
                                  ": File too large; 1 row(s) "
                                  "kept to be written at the "
                                  "next pass"),
                 qPrintable(run.err));
        QCOMPARE(run.err.count("Error saving data."), 1);
        const QString gaveUp =
            "No row could be written for 0.05 min: switching the unit off and ending the run";
        QCOMPARE(run.err.count(gaveUp), 1);
        QVERIFY(run.err.contains("Measurement failed"));

        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
        QVERIFY(fileBytes(file).endsWith("\r\n"));
        const QRegularExpressionMatch said =
            QRegularExpression(
                "(\\d+) row\\(s\\) \\(times ([0-9.]+) to ([0-9.]+) s\\) not written "
                "to .*; they are in (.*\\.unwritten)\n")
                .match(run.err);
        QVERIFY2(said.hasMatch(), qPrintable(run.err));
        const QStringList aside = fileLines(said.captured(4));
        QCOMPARE(aside.size(), said.captured(1).toInt());
        QVERIFY2(rowProblem(QStringList{kHeader} + aside).isEmpty(),
                 qPrintable(rowProblem(QStringList{kHeader} + aside)));
        QCOMPARE(aside.first().split(',')[0].toDouble(), said.captured(2).toDouble());
        // The set-aside rows follow the last row on disk; together they are every pass.
        QVERIFY(aside.first().split(',')[0].toDouble() > lines.last().split(',')[0].toDouble());
        const QRegularExpressionMatch passes = QRegularExpression("(?m)^2 +(\\d+) ").match(run.out);
        QVERIFY2(passes.hasMatch(), qPrintable(run.out));
        QCOMPARE(lines.size() - 1 + aside.size(), passes.captured(1).toInt());

        const QJsonObject record = readRecord(dir.filePath("Settings/Sample R Lifetime Run.json"));
        QCOMPARE(record["state"].toString(), QString("failed"));
        QCOMPARE(record["message"].toString(), gaveUp);
    }

    // After a lost link another unit answers at the address: nothing is set or switched on it,
    // the run ends as failed and says which unit answered; no reading of it reaches the file.
    void otherUnitAfterReconnect() {
        auto sim = std::make_unique<SimProcess>();
        QVERIFY(startSim(*sim, "127.0.0.221"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        CliRun run;
        run.start({"lifetime", "--profile", profileWith("127.0.0.221", dir, 0.01, "0.02"),
                   "--reconnect", "1"});
        QVERIFY2(waitForRows(file, 3), qPrintable(run.err));
        QCOMPARE(sim->stop(), 0);
        const int rowsBefore = fileLines(file).size();
        QVERIFY2(run.waitForError("retrying (1)"), qPrintable(run.err));
        QTemporaryDir traceDir;
        const QString trace = traceDir.filePath("trace.txt");
        sim = std::make_unique<SimProcess>();
        QVERIFY(startSim(*sim, "127.0.0.221", {"--board-number", "2", "--trace", trace}));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        const QRegularExpressionMatch m =
            QRegularExpression(
                "The unit now answering at 127\\.0\\.0\\.221 has serial number "
                "([0-9a-f]+), not the run's ([0-9a-f]+): nothing was switched on "
                "it; ending the run")
                .match(run.err);
        QVERIFY2(m.hasMatch(), qPrintable(run.err));
        QCOMPARE(m.captured(2), defaultSimSerial());
        QVERIFY(m.captured(1) != m.captured(2));
        QVERIFY(!run.err.contains("Link restored"));
        QCOMPARE(fileLines(file).size(), rowsBefore);
        const QString commands = QString::fromUtf8(fileBytes(trace));
        QVERIFY2(commands.contains("serial") && !commands.contains("set enabled 1") &&
                     !commands.contains("set voltage"),
                 qPrintable(commands));
        QCOMPARE(recordState(dir.filePath("Settings/Sample R Lifetime Run.json")),
                 QString("failed"));
    }

    // A unit that stops answering but keeps its connection is never "restored": the run ends
    // when the window since the loss closes, as failed.
    void silentUnit() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.222", {"--silent-after", "60"}));
        QTemporaryDir dir;
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_REPLY_TIMEOUT", "1");
        // Fixed ranges: no range search at a reconnect, whose readings would need a reply.
        QString text = lifetimeProfile("127.0.0.222", dir.path(), 0.02);
        text.replace("pd_i_range = 0", "pd_i_range = 3");
        CliRun run;
        run.start({"lifetime", "--profile", writeProfile(dir, text), "--reconnect", "0.1"}, env);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Link not restored within 0.1 min, ending the run"),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains("Link restored"), qPrintable(run.err));
        QCOMPARE(recordState(dir.filePath("Settings/Sample R Lifetime Run.json")),
                 QString("failed"));
    }

    // One unit, however it is reached or typed, and whatever the session's environment, takes
    // one run at a time.
    void oneRunPerUnit_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("a session without a runtime folder") << "127.0.0.223" << false;
        QTest::newRow("the address with a space") << "127.0.0.223 " << true;
        QTest::newRow("the address as an IPv6-mapped one") << "::ffff:127.0.0.223" << true;
    }
    void oneRunPerUnit() {
        QFETCH(QString, address);
        QFETCH(bool, runtimeFolder);
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.223"));
        QTemporaryDir dir;
        QTemporaryDir runtimeA;
        QTemporaryDir runtimeB;
        QProcessEnvironment first = childEnvironment();
        first.insert("XDG_RUNTIME_DIR", runtimeA.path());
        CliRun running;
        running.start({"lifetime", "--profile", profileWith("127.0.0.223", dir, 1.0, "0.02")},
                      first);
        QVERIFY2(running.waitForError("Measurement started"), qPrintable(running.err));
        QProcessEnvironment second = childEnvironment();
        if (runtimeFolder)
            second.insert("XDG_RUNTIME_DIR", runtimeB.path());
        else
            second.remove("XDG_RUNTIME_DIR");
        QTemporaryDir other;
        CliRun refused;
        refused.start({"lifetime", "--profile", profileWith("unused", other, 1.0, "0.02"),
                       "--address", address},
                      second);
        QVERIFY(refused.finish(60000));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("is in use by lumivar-cli (process %1, a "
                                                     "lifetime run)")
                                          .arg(running.proc.processId())),
                 qPrintable(refused.err));
        QVERIFY(!QFile::exists(other.filePath("Sample R Pixel 2.csv")));
        running.proc.kill();
        running.finish();
    }

    // A record whose run is still going on is not resumed by a second process, even one that
    // would not meet the first at the unit's lock (another session's environment).
    void liveRunIsNotResumed() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.224"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        QTemporaryDir runtime;
        QProcessEnvironment first = childEnvironment();
        first.insert("XDG_RUNTIME_DIR", runtime.path());
        CliRun running;
        running.start({"lifetime", "--profile", profileWith("127.0.0.224", dir, 1.0, "0.02")},
                      first);
        QVERIFY2(waitForRows(file, 2), qPrintable(running.err));
        QProcessEnvironment second = childEnvironment();
        second.remove("XDG_RUNTIME_DIR");
        const QByteArray before = fileBytes(recordPath);
        CliRun resumed;
        resumed.start({"lifetime", "--resume", recordPath}, second);
        QVERIFY(resumed.finish(60000));
        QCOMPARE(resumed.exitCode, 1);
        QVERIFY2(resumed.err.contains(QStringLiteral("Cannot resume: the run is still going on in "
                                                     "lumivar-cli (process %1, a lifetime run)")
                                          .arg(running.proc.processId())),
                 qPrintable(resumed.err));
        QCOMPARE(fileBytes(recordPath), before);
        running.proc.kill();
        running.finish();
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
    }

    // The system's ends (a shutdown, a closed session) leave the run resumable; the user's own
    // (Ctrl-C, Ctrl-\) abort it. Every one switches the unit off first.
    void endedBySignal_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("state");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << "interrupted";
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129 << "interrupted";
        QTest::newRow("SIGINT") << int(SIGINT) << 130 << "aborted";
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << 130 << "aborted";
    }
    void endedBySignal() {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(QString, state);
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.225"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        CliRun run;
        run.start({"lifetime", "--profile", profileWith("127.0.0.225", dir, 0.01, "0.02")});
        QVERIFY2(waitForRows(file, 2), qPrintable(run.err));
        ::kill(pid_t(run.proc.processId()), signal);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(recordState(recordPath), state);
        // The console's last word says how the run ended, as its record does: a run cut short
        // is not "finished".
        QVERIFY2(
            run.err.contains("Measurement " + state) && !run.err.contains("Measurement finished"),
            qPrintable(run.err));
        QCOMPARE(unitOutput("127.0.0.225"), QString("0"));
        if (signal != SIGTERM) return;
        CliRun resumed;
        resumed.start({"lifetime", "--resume", recordPath});
        QVERIFY(resumed.finish());
        QCOMPARE(resumed.exitCode, 0);
        QVERIFY2(resumed.err.contains("Measurement resumed"), qPrintable(resumed.err));
        QCOMPARE(recordState(recordPath), QString("finished"));
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
    }

    // The clock was set back (the record's start lies later than the rows on disk say): the
    // run goes on from the last row's time and says so; no time below it is written.
    void clockSetBack() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.227"));
        HandMadeRun made("127.0.0.227", defaultSimSerial(), "running", 5.0, true);
        {
            QFile f(made.data);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write((kHeader + "\r\n1.5,4.0,0.001,1e-06\r\n30.0,4.0,0.001,1e-06\r\n").toUtf8());
        }
        // 43.2 s of run: a few passes after the last row's 30 s.
        QByteArray record = fileBytes(made.record);
        record.replace("\"duration\": \"0.01\"", "\"duration\": \"0.012\"");
        {
            QFile f(made.record);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(record);
        }
        CliRun run;
        run.start({"lifetime", "--resume", made.record});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("it was set back. The run goes on from that row's time"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("Resumed after 0:00:00 without measurements"),
                 qPrintable(run.err));
        const QStringList lines = fileLines(made.data);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
        QVERIFY(lines.size() > 3);
    }

    // The Settings folder goes away mid-run (a disk unmounted, a folder moved) and comes back:
    // the summary's failure is said once with its file and reason, and its end; a run record
    // that cannot be written at the end is said, and a resume takes the run it left "running"
    // as an interrupted one.
    void settingsFolderAway() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.226"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString settings = dir.filePath("Settings");
        const QString away = dir.filePath("Settings away");
        const QString summary = settings + "/Sample R Lifetime Summary.csv";
        const QString recordPath = settings + "/Sample R Lifetime Run.json";
        const auto rowsNow = [&file] { return int(fileLines(file).size()) - 1; };
        CliRun run;
        run.start({"lifetime", "--profile", profileWith("127.0.0.226", dir, 0.01, "0")});
        QVERIFY2(waitForRows(file, 2), qPrintable(run.err));
        QVERIFY2(settingsAwayAndBack(run, dir, file, 4), qPrintable(run.err));
        QVERIFY2(waitForRows(file, rowsNow() + 2), qPrintable(run.err));
        QVERIFY(QDir().rename(settings, away));
        QVERIFY2(waitForRows(file, rowsNow() + 3), qPrintable(run.err));
        ::kill(pid_t(run.proc.processId()), SIGTERM);
        QVERIFY(run.finish());
        const QString failed = "Error saving data. " + summary + ": No such file or directory";
        QCOMPARE(run.err.count(failed), 2);  // once for each time it went away
        QCOMPARE(run.err.count("Lifetime summary saved again"), 1);
        QVERIFY2(run.err.contains("Error saving the run record " + recordPath + ": "),
                 qPrintable(run.err));
        QCOMPARE(unitOutput("127.0.0.226"), QString("0"));

        QVERIFY(QDir().rename(away, settings));
        QCOMPARE(recordState(recordPath), QString("running"));
        CliRun resumed;
        resumed.start({"lifetime", "--resume", recordPath});
        // Said once the run has reached its unit, after "Measurement resumed".
        QVERIFY2(resumed.waitForError("The run record still said \"running\""),
                 qPrintable(resumed.err));
        QVERIFY2(resumed.err.contains("Measurement resumed"), qPrintable(resumed.err));
        ::kill(pid_t(resumed.proc.processId()), SIGTERM);
        QVERIFY(resumed.finish());
        QCOMPARE(recordState(recordPath), QString("interrupted"));
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
    }

    // The summary could not be written for a while and then could again, and every row reached
    // its file: the run ends as its own ending says (here a shutdown's SIGTERM, resumable), not
    // as failed, and the failure it recovered from is said at the end.
    void recoveredSummaryFailureIsNoFailedRun() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.229"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        CliRun run;
        run.start({"lifetime", "--profile", profileWith("127.0.0.229", dir, 0.01, "0")});
        QVERIFY2(waitForRows(file, 2), qPrintable(run.err));
        QVERIFY2(settingsAwayAndBack(run, dir, file, 3), qPrintable(run.err));
        ::kill(pid_t(run.proc.processId()), SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        QVERIFY2(
            run.err.contains("Measurement interrupted") && !run.err.contains("Measurement failed"),
            qPrintable(run.err));
        QVERIFY2(run.err.contains("The lifetime summary could not be saved for a while during "
                                  "the run; it was saved again"),
                 qPrintable(run.err));
        QCOMPARE(recordState(recordPath), QString("interrupted"));
    }

    // A second process that sees another lock folder (another LUMIVAR_UNIT_LOCK_DIR) still
    // cannot resume a run that is going on: the run's own data files are held by the process
    // that writes them, and no row of the second process reaches them.
    void liveRunHeldWhateverTheLockFolder() {
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.230"));
        QTemporaryDir dir;
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        CliRun run;
        run.start({"lifetime", "--profile", profileWith("127.0.0.230", dir, 0.01, "0")});
        QVERIFY2(waitForRows(file, 2), qPrintable(run.err));
        QTemporaryDir otherLocks;
        QProcessEnvironment env = childEnvironment();
        env.insert("LUMIVAR_UNIT_LOCK_DIR", otherLocks.path());
        CliRun resumed;
        resumed.start({"lifetime", "--resume", dir.filePath("Settings/Sample R Lifetime Run.json")},
                      env);
        QVERIFY(resumed.finish(60000));
        QCOMPARE(resumed.exitCode, 1);
        QVERIFY2(resumed.err.contains("Cannot resume: the run is still going on in another "
                                      "process (its data file " +
                                      file + " is in use)"),
                 qPrintable(resumed.err));
        ::kill(pid_t(run.proc.processId()), SIGTERM);
        QVERIFY(run.finish());
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
    }

    // An I-V-L sweep loses its unit and another unit answers at the address by the time the
    // sweep switches off: nothing is sent to that unit (its outputs and board may be another
    // run's), and the sweep ends as failed.
    void sweepSwitchesNoOtherUnitOff() {
        auto sim = std::make_unique<SimProcess>();
        QVERIFY(startSim(*sim, "127.0.0.231"));
        QTemporaryDir dir;
        CliRun run;
        run.start({"ivl", "--address", "127.0.0.231", "--directory", dir.path(), "--set",
                   "IVL.settle_time=3", "--set", "IVL.start_v=0", "--set", "IVL.end_v=6", "--set",
                   "IVL.inc_v=0.5", "--set", "DEVICE.pixel_list=[1]"});
        QVERIFY2(run.waitForError("Measuring pixel 1"), qPrintable(run.err));
        QCOMPARE(sim->stop(), 0);
        QTemporaryDir traceDir;
        const QString trace = traceDir.filePath("trace.txt");
        sim = std::make_unique<SimProcess>();
        QVERIFY(startSim(*sim, "127.0.0.231", {"--board-number", "2", "--trace", trace}));
        QVERIFY(run.finish(120000));
        QCOMPARE(run.exitCode, 1);
        const QString commands = QString::fromUtf8(fileBytes(trace));
        QVERIFY2(!commands.contains(" set "), qPrintable(commands));
    }

    // Text from a run record reaches the terminal without its control characters.
    void refusalIsPrintable() {
        HandMadeRun made("127.0.0.228", defaultSimSerial(), "failed", 5.0, true);
        QByteArray record = fileBytes(made.record);
        record.replace("Error communicating with system.", "evil\\u001b]0;owned\\u0007\\u001b[2J");
        QFile f(made.record);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(record);
        f.close();
        CliRun run;
        run.start({"lifetime", "--resume", made.record});
        QVERIFY(run.finish(60000));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains(QChar(0x1b)) && !run.err.contains(QChar(0x07)) &&
                     run.err.contains("the run failed (evil?]0;owned??[2J)"),
                 qPrintable(run.err));
    }

  private:
    static QString unitOutput(const QString& address) {
        const ChildResult r = runChild(
            "lumivar-cli", {"send", address, "smu1", "get", "enabled", "--format", "array"});
        const QRegularExpressionMatch one =
            QRegularExpression("^\\[([0-9.]+)\\]$").match(QString::fromUtf8(r.out).trimmed());
        return one.hasMatch() ? QString::number(one.captured(1).toDouble())
                              : QString::fromUtf8(r.out) + r.err;
    }
};

QTEST_GUILESS_MAIN(TestLifetimeFaults)
#include "tst_lifetime_faults.moc"
