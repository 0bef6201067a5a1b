// The suite beside a run elsewhere on the machine: while lumivar-cli holds 127.0.0.2 in the
// unit lock's default folder, as the demo of ./run does, tst_ivlpresenter (whose presenter
// locks 127.0.0.2 too) is run as CTest runs it and passes. This test plays the developer's
// shell: it keeps the machine's folders and starts the outside run itself, on a unit-sim of
// its own in a network namespace of its own where the system allows one.

#include "fixtures/ChildProcess.h"
#include "tst_unitsim_process.h"
#include "util/UnitLock.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kDemoAddress = QStringLiteral("127.0.0.2");

// Whether some process holds the default lock of the demo's address; `why` gets the refusal.
bool demoUnitLocked(QString* why) {
    const UnitLock probe(kDemoAddress, QStringLiteral("a test"), QStringLiteral("a check"));
    *why = probe.refusal();
    return !probe.acquired() && why->contains(QStringLiteral("is in use by"));
}

}  // namespace

class TestBesideRun : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The folder a run started from a shell uses: no test's own.
        qunsetenv("LUMIVAR_UNIT_LOCK_DIR");
    }

    void presenterTestsPassBesideARun() {
        QString why;
        SimProcess sim;
        QTemporaryDir data;
        QVERIFY(data.isValid());
        CliProcess outside;
        const auto stopTheRun = qScopeGuard([&] {
            if (outside.proc.state() != QProcess::NotRunning) {
                outside.proc.terminate();
                outside.finish(30000);
            }
            sim.stop();
        });

        // A run already holding the unit (a demo measuring) serves as well as one of ours.
        if (!demoUnitLocked(&why)) {
            if (!sim.start({"--address", kDemoAddress, "--no-udp", "--seed", "3"}))
                QSKIP(
                    "127.0.0.2 is served by another process and this system gives the test "
                    "no network of its own");
            QProcessEnvironment env = childEnvironment();
            env.remove(QStringLiteral("LUMIVAR_UNIT_LOCK_DIR"));
            outside.start(
                {"lifetime", "--address", kDemoAddress, "--set", "LIFETIME.duration=1", "--set",
                 "LIFETIME.interval=1", "--set", "LIFETIME.hold_v=4", "--set",
                 "DEVICE.pixel_list=[3]", "--directory", data.path(), "--device", "Beside"},
                env);
            // Refused only when a run started in the meantime: the unit is held either way.
            if (!outside.waitForError(QStringLiteral("Measurement started")))
                QVERIFY2(outside.err.contains(QStringLiteral("is in use by")),
                         qPrintable(outside.err));
            QVERIFY2(demoUnitLocked(&why), qPrintable(why));
        }

        const bool ours = outside.proc.state() == QProcess::Running;

        // Bounded by timeout(1), which ends the launcher and the test program together.
        QProcess suite;
        suite.setProcessChannelMode(QProcess::MergedChannels);
        suite.start(QStringLiteral("timeout"),
                    {"-k", "10", "300", QStringLiteral(LUMIVAR_TEST_LAUNCHER),
                     QStringLiteral(IVLPRESENTER_TEST)});
        QVERIFY(suite.waitForStarted(30000));
        QVERIFY(suite.waitForFinished(330000));
        // What failed, without the passing lines (the checks name the refusals they met).
        QStringList report;
        for (const QString& line : QString::fromUtf8(suite.readAll()).split('\n'))
            if (line.startsWith("FAIL!") || line.startsWith("QFATAL") || line.startsWith("Totals:"))
                report << line;
        QVERIFY2(suite.exitStatus() == QProcess::NormalExit && suite.exitCode() == 0,
                 qPrintable(report.join('\n').right(8000)));

        // Our run held the unit the whole time, and ends as a stopped run does. (A demo's run
        // that served instead may end whenever its user likes.)
        if (ours) {
            QVERIFY2(outside.proc.state() == QProcess::Running, qPrintable(outside.err));
            QVERIFY2(demoUnitLocked(&why), qPrintable(why));
            outside.proc.terminate();
            QVERIFY(outside.finish(30000));
            QCOMPARE(outside.exitCode, 143);
        }
    }
};

QTEST_GUILESS_MAIN(TestBesideRun)
#include "tst_besiderun.moc"
