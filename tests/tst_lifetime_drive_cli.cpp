// A constant-current lifetime run end to end: lumivar-cli against the unit-sim executable on
// 127.0.0.240, killed outright and resumed from its run record.

#include "tst_lifetime_run_fixture.h"

#include "unitsim/SimConfig.h"
#include "unitsim/SimUnit.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

using namespace lifetimerun;

class TestLifetimeDriveCli : public QObject {
    Q_OBJECT
    OwnLockFolder locks;

  private slots:
    // 20 mA/cm² on 0.1 cm²: every row holds 2 mA within 1 %; the record keeps the drive, the
    // held current and the last voltage, and the resume ramps from that voltage, not from 0.
    void constantCurrentRunResumes() {
        QTemporaryDir dir;
        const QString trace = dir.filePath("unit.trace");
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.240", {"--trace", trace}));
        QString profile = lifetimeProfile("127.0.0.240", dir.path(), 0.01);
        profile.replace("pixel_area = 1.0", "pixel_area = 0.1");
        const QString file = dir.filePath("Sample R Pixel 2.csv");
        const QString recordPath = dir.filePath("Settings/Sample R Lifetime Run.json");
        CliRun run;
        run.start({"lifetime", "--profile", writeProfile(dir, profile), "--drive", "current:20"});
        QVERIFY2(waitForRows(file, 3), qPrintable(run.err));
        ::kill(pid_t(run.proc.processId()), SIGKILL);
        run.finish();

        const QJsonObject drive = readRecord(recordPath)["drive"].toObject();
        QCOMPARE(drive["mode"].toString(), QString("current"));
        QCOMPARE(drive["target"].toDouble(), 20.0);
        QVERIFY(std::fabs(drive["current_a"].toDouble() / 2e-3 - 1) < 1e-9);
        const double last_v = drive["last_voltage"].toDouble();
        QVERIFY2(last_v > 3.0 && last_v < 4.5, qPrintable(QString::number(last_v)));

        CliRun resumed;
        resumed.start({"lifetime", "--resume", recordPath});
        QVERIFY(resumed.finish());
        QCOMPARE(resumed.exitCode, 0);
        const QStringList lines = fileLines(file);
        QVERIFY2(rowProblem(lines).isEmpty(), qPrintable(rowProblem(lines)));
        QVERIFY(lines.size() > 10);
        for (int i = 1; i < lines.size(); ++i) {
            const double current = lines[i].split(',')[2].toDouble();
            QVERIFY2(std::fabs(current / 2e-3 - 1) < 0.01, qPrintable(lines[i]));
        }
        // The resumed process's first voltage: the last one held.
        const QStringList commands = QString::fromUtf8(fileBytes(trace)).split('\n');
        int resumedAt = -1;
        for (int i = 0; i < commands.size(); ++i)
            if (commands[i].endsWith("\tserial")) resumedAt = i;
        QVERIFY(resumedAt > 0);
        for (int i = resumedAt; i < commands.size(); ++i) {
            if (!commands[i].contains("smu1 set voltage")) continue;
            const double v = commands[i].section(' ', -1).toDouble();
            QVERIFY2(std::fabs(v - last_v) < 1e-6, qPrintable(commands[i]));
            break;
        }
    }

    // A run resumed after its pixel aged to the voltage limit goes on there: it says so once,
    // and its table marks the pixel (the summary file is written from the same rows).
    void voltageLimitMarked() {
        unitsim::SimConfig config;
        config.seed = 3;
        const double amps = unitsim::SimUnit(config).pixel(1).current(10.9);
        SimProcess sim;
        QVERIFY(startSim(sim, "127.0.0.241"));
        HandMadeRun made("127.0.0.241", defaultSimSerial(), "interrupted", 5.0, true);
        QJsonObject record = readRecord(made.record);
        record["drive"] =
            QJsonObject{{"mode", "current"},    {"target", 600.0}, {"current_a", amps},
                        {"last_voltage", 10.5}, {"k", 0.0},        {"dark", 0.0}};
        QFile f(made.record);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(record).toJson());
        f.close();
        CliRun run;
        run.start({"lifetime", "--resume", made.record});
        // Ended by the system once a pass was taken at the limit (the run would go on there).
        QVERIFY2(run.waitForError("holding at the voltage limit"), qPrintable(run.err));
        QVERIFY(waitForRows(made.data, 3));
        ::kill(pid_t(run.proc.processId()), SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE((run.err + run.out).count("holding at the voltage limit; current now"), 1);
        QVERIFY2(run.out.contains("10.5 (limit)"), qPrintable(run.out));
        QVERIFY(run.out.contains("(limit): held at the voltage limit"));
    }
};

QTEST_GUILESS_MAIN(TestLifetimeDriveCli)
#include "tst_lifetime_drive_cli.moc"
