#include "tst_engines_fixture.h"

#include "models/LifeMeasurement.h"
#include "varnalis/Errors.h"

#include <QtTest>

using enginetest::Bench;
using enginetest::boardReset;

namespace {

struct LifeSettings {
    double duration = 0.5, interval = 10.0, hold = 2.0;
    int switching = 0, inverted = 0, led_range = 1, pd_range = 1;
    QList<int> pixels{1};

    SettingDict record() const {
        SettingDict d;
        d["SYSTEM"].insert("address", QStringLiteral("127.0.0.81"));
        d["SYSTEM"].insert("led_smu_no", 0);
        d["SYSTEM"].insert("led_i_range", led_range);
        d["SYSTEM"].insert("pd_i_range", pd_range);
        d["SYSTEM"].insert("osr", 5);
        d["LIFETIME"].insert("duration", duration);
        d["LIFETIME"].insert("interval", interval);
        d["LIFETIME"].insert("hold_v", hold);
        d["DEVICE"].insert("switching", switching);
        d["DEVICE"].insert("pixel_list", pixels);
        d["DEVICE"].insert("pixel_area", 1.0);
        d["DEVICE"].insert("inverted", inverted);
        return d;
    }
};

struct Run {
    Bench bench;
    LifeMeasurement engine;
    QStringList messages;
    QVector<LifetimeBatch> batches;
    double start = 0.0;

    Run() {
        engine.setDeviceOpener(bench.opener());
        engine.setClock(bench.clock);
        bench.conn->standingReply("smu1 get error", "false\n");
        bench.conn->standingReply("smu2 get error", "false\n");
        bench.conn->standingReply("smu1 oneshot 2.0", "[2.0,0.01]\n");
        bench.conn->standingReply("smu2 measurei", "[1e-06]\n");
    }
    bool run(const SettingDict& settings) {
        start = bench.clock->now();
        return engine.measurement(
            settings, [this](const QString& t) { messages << t; },
            [this](const QVariant& v) { batches << v.value<LifetimeBatch>(); });
    }
    QVector<double> times() const {
        QVector<double> out;
        for (const LifetimeBatch& b : batches)
            out << (b.isEmpty() ? -1.0 : b.entries().first().second.time.value());
        return out;
    }
};

const QStringList kSwitchOff{"smu1 set voltage 0 +50", "smu1 set enabled False +50",
                             "smu2 set enabled False"};

}  // namespace

class TestLifetimeModel : public QObject {
    Q_OBJECT
  private slots:
    void initialisationAndSchedule() {
        Run r;
        LifeSettings s;
        QVERIFY(r.run(s.record()));
        QStringList init{"smu1 set range 1 +50",     "smu1 set osr 6 +50",
                         "smu2 set range 1 +50",     "smu2 set osr 6 +50",
                         "smu1 set voltage 2.0 +50", "smu2 set voltage 0 +50"};
        init << boardReset(50) << "smu1 set enabled 1 +1000"
             << "smu2 set enabled 1 +1000";
        init << boardReset(100) << "smartio set value port 0 1 +50"
             << "smartio set value port 2 17 +50";
        QCOMPARE(r.bench.timeline().mid(0, init.size()).join("\n"), init.join("\n"));

        // Samples due at 0, 600, 1200 and 1800 s; the first comes as soon as the loop starts.
        QCOMPARE(r.batches.size(), 4);
        const QVector<double> t = r.times();
        QVERIFY2(t[0] > 2.5 && t[0] < 3.5, qPrintable(QString::number(t[0])));
        for (int k = 1; k < 4; ++k) {
            QVERIFY(t[k] >= 600.0 * k);
            QVERIFY(t[k] < 600.0 * k + 0.0105);
        }
        const LifetimeSample sample = r.batches[1].value(1);
        QCOMPARE(sample.voltage.value(), 2.0);
        QCOMPARE(sample.led_current.value(), 0.01);
        QCOMPARE(sample.pd_current.value(), 1e-06);
        // The last word is the switch-off, without a board reset.
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
        QVERIFY(r.messages.isEmpty());
    }

    // A pass that overruns does not shift the schedule: the next samples follow at once.
    void lateSamplesKeepTheSchedule() {
        Run r;
        LifeSettings s;
        s.duration = 0.1;  // 360 s
        s.interval = 1.0;
        r.bench.clock->onSleep = [&](double now) {
            // The first poll after the first sample: a 130 s hiccup.
            if (r.batches.size() == 1 && now - r.start < 100) r.bench.clock->t += 130;
        };
        QVERIFY(r.run(s.record()));
        const QVector<double> t = r.times();
        QCOMPARE(t.size(), 7);                   // due at 0, 60, ..., 360
        QVERIFY(t[1] > 130 && t[2] < t[1] + 1);  // 60 and 120 taken back to back
        QVERIFY(t[3] >= 180 && t[3] < 180.0105);
        QVERIFY(t[6] >= 360 && t[6] < 360.0105);
    }

    void zeroDuration() {
        Run r;
        LifeSettings s;
        s.duration = 0.0;
        QVERIFY(r.run(s.record()));
        QVERIFY(r.batches.isEmpty());
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
        QCOMPARE(r.bench.commands().filter("oneshot").size(), 0);
    }

    void zeroInterval() {
        Run r;
        LifeSettings s;
        s.duration = 0.001;  // 3.6 s
        s.interval = 0.0;
        QVERIFY(r.run(s.record()));
        const QVector<double> t = r.times();
        QVERIFY(t.size() > 10);
        for (int k = 1; k < t.size(); ++k) QVERIFY(t[k] - t[k - 1] < 0.01);  // no poll between
        QVERIFY(t.last() >= 3.6);
        QVERIFY(t[t.size() - 2] < 3.6);
    }

    void twoPixelsInOnePass() {
        Run r;
        LifeSettings s;
        s.duration = 0.001;
        s.interval = 1.0;
        s.pixels = {1, 2};
        QVERIFY(r.run(s.record()));
        QCOMPARE(r.batches.size(), 1);
        QCOMPARE(r.batches[0].pixels(), (QVector<int>{1, 2}));
        QCOMPARE(r.batches[0].value(1).time, r.batches[0].value(2).time);
        QCOMPARE(r.messages, (QStringList{"Measuring pixel 1", "Measuring pixel 2"}));

        QStringList pass = boardReset(50);
        for (int p : {1, 2})
            pass << boardReset(100) << QStringLiteral("smartio set value port 0 %1 +50").arg(p)
                 << "smartio set value port 2 17 +50"
                 << "smu1 oneshot 2.0 +0"
                 << "smu2 measurei +0";
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(16, pass.size()), pass);
        QVERIFY(tl.at(16 + pass.size()).startsWith("smartio set value port 0 3 +"));
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
    }

    // A hand-edited profile can list pixels the board has no switch for. Under manual switching
    // they are wired by hand: read with the board's own pixels let go, and left out when the
    // board connects all of them. Under automated switching they still fail the run.
    void pixelWithoutSwitch_data() {
        QTest::addColumn<int>("switching");
        QTest::addColumn<bool>("measured");
        QTest::newRow("manual") << 1 << true;
        QTest::newRow("automated") << 0 << false;
    }
    void pixelWithoutSwitch() {
        QFETCH(int, switching);
        QFETCH(bool, measured);
        Run r;
        LifeSettings s;
        s.duration = 0.001;
        s.interval = 1.0;
        s.pixels = {1, 9};
        s.switching = switching;
        if (!measured) {
            QVERIFY_EXCEPTION_THROWN(r.run(s.record()), varnalis::IndexError);
            QCOMPARE(r.bench.commands().filter("oneshot").size(), 1);
            return;
        }
        QVERIFY(r.run(s.record()));
        QCOMPARE(r.batches.size(), 1);
        QCOMPARE(r.batches[0].pixels(), (QVector<int>{1, 9}));
        QCOMPARE(r.messages, (QStringList{"Measuring pixel 1", "Measuring pixel 9"}));
        // All off, pixel 1 alone, nothing for pixel 9, then pixel 1 as "all".
        QCOMPARE(r.bench.commands().filter("smartio set value port 0"),
                 (QStringList{"smartio set value port 0 0", "smartio set value port 0 0",
                              "smartio set value port 0 1", "smartio set value port 0 0",
                              "smartio set value port 0 1"}));
        QCOMPARE(r.bench.commands().filter("port 2 17").size(), 1);  // the route: pixel 1 only
    }

    void emptyPixelList() {
        Run r;
        LifeSettings s;
        s.pixels = {};
        QVERIFY(r.run(s.record()));
        QCOMPARE(r.batches.size(), 4);
        for (const LifetimeBatch& b : r.batches) QVERIFY(b.isEmpty());
        QCOMPARE(r.bench.commands().filter("oneshot").size(), 0);
        for (const QString& c : r.bench.commands().filter("set value port 0"))
            QCOMPARE(c, QString("smartio set value port 0 0"));
    }

    void invertedDevice() {
        Run r;
        r.bench.conn->standingReply("smu1 oneshot -2.0", "[-2.0,-0.01]\n");
        r.bench.conn->standingReply("smu2 measurei", "[-3e-07]\n");
        LifeSettings s;
        s.duration = 0.0001;
        s.inverted = 1;
        QVERIFY(r.run(s.record()));
        QVERIFY(r.bench.commands().contains("smu1 set voltage -2.0"));
        const LifetimeSample sample = r.batches.first().value(1);
        QCOMPARE(sample.voltage.value(), 2.0);
        QCOMPARE(sample.led_current.value(), 0.01);
        QCOMPARE(sample.pd_current.value(), -3e-07);
    }

    void complianceStopsOnePixelRun() {
        Run r;
        r.bench.conn->reply("smu1 oneshot 2.0", "[2.0,0.1]\n");  // starting-range search
        r.bench.conn->standingReply("smu1 oneshot 2.0", "[2.0,0.3]\n");
        LifeSettings s;
        s.led_range = 0;
        QVERIFY(!r.run(s.record()));
        QCOMPARE(r.messages, QStringList{"Current compliance reached, stopping measurement"});
        QVERIFY(r.batches.isEmpty());
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
    }

    void complianceInSearch() {
        Run r;
        r.bench.conn->standingReply("smu2 get error", enginetest::kErrorFlag);
        LifeSettings s;
        s.pd_range = 0;
        QVERIFY(!r.run(s.record()));
        QCOMPARE(r.messages, QStringList{"Current compliance reached, stopping measurement"});
        QCOMPARE(r.bench.commands().filter("oneshot").size(), 0);
    }

    void stopBetweenSamples() {
        Run r;
        LifeSettings s;
        s.duration = 1.0;
        double stoppedAt = 0;
        r.bench.clock->onSleep = [&](double now) {
            if (stoppedAt == 0 && now - r.start > 700) {
                stoppedAt = now;
                r.engine.setStop();
            }
        };
        QVERIFY(!r.run(s.record()));
        QCOMPARE(r.batches.size(), 2);
        const QStringList cmds = r.bench.commands();
        const int off = cmds.lastIndexOf("smu1 set voltage 0");
        QVERIFY(r.bench.timeOf(off) - stoppedAt < 0.0115);
        QCOMPARE(cmds.size(), off + 3);
        // Waiting sends nothing: nothing between the second sample and the switch-off.
        QCOMPARE(cmds.at(off - 1), QString("smu2 measurei"));
    }

    // A serial-port error during the initialisation ends the run early; once an output was
    // enabled, not before it has been switched off again.
    void serialErrorWhileInitialising_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("before the outputs are on") << "smu1 set voltage 2.0" << false;
        QTest::newRow("once an output is on") << "smu2 set enabled 1" << true;
    }
    void serialErrorWhileInitialising() {
        QFETCH(QString, failing);
        QFETCH(bool, switchedOff);
        Run r;
        r.bench.conn->failWrite(failing);
        LifeSettings s;
        QVERIFY(!r.run(s.record()));
        QCOMPARE(r.messages, QStringList{"Error communicating with system."});
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::LinkFailure);
        if (!switchedOff) {
            QVERIFY(!r.bench.commands().contains("smu1 set voltage 0"));
            return;
        }
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
        QVERIFY(tl.at(tl.size() - 4).startsWith("smu1 set enabled 1 +"));
    }

    // A board operation that fails ends the run like a lost link: no reading is taken after
    // it (it would be filed under the wrong pixel), the interval's batch is dropped, the
    // outputs go off and the run ends false.
    void failedSwitchEndsTheRun_data() {
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<int>("switching");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("batches");
        QTest::addColumn<QStringList>("messages");
        const QString lost = QStringLiteral("Error communicating with system.");
        QTest::newRow("connecting the one pixel")
            << QList<int>{1} << 0 << "smartio set value port 0 1" << 0 << 0 << QStringList{lost};
        QTest::newRow("connecting a pixel for its reading")
            << QList<int>{1, 2} << 0 << "smartio set value port 0 2" << 1 << 0
            << QStringList{"Measuring pixel 1", lost};
        QTest::newRow("disconnecting all pixels")
            << QList<int>{1, 2} << 1 << "smartio set direction port 0 0" << 0 << 0
            << QStringList{lost};
        QTest::newRow("connecting all pixels again")
            << QList<int>{1, 2} << 0 << "smartio set value port 0 3" << 2 << 1
            << QStringList{"Measuring pixel 1", "Measuring pixel 2", lost};
    }
    void failedSwitchEndsTheRun() {
        QFETCH(QList<int>, pixels);
        QFETCH(int, switching);
        QFETCH(QString, failing);
        QFETCH(int, readings);
        QFETCH(int, batches);
        QFETCH(QStringList, messages);
        Run r;
        r.bench.conn->failWrite(failing);
        LifeSettings s;
        s.duration = 0.1;
        s.interval = 1.0;
        s.pixels = pixels;
        s.switching = switching;
        QVERIFY(!r.run(s.record()));
        QCOMPARE(r.messages, messages);
        QCOMPARE(r.batches.size(), batches);
        QCOMPARE(r.bench.commands().filter("oneshot").size(), readings);
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::LinkFailure);
    }

    void failureMidwaySwitchesOff() {
        Run r;
        r.bench.conn->failWrite("smu2 measurei", fixtures::RecordingConnection::Failure::Network);
        LifeSettings s;
        QVERIFY_EXCEPTION_THROWN(r.run(s.record()), varnalis::NetworkError);
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
    }
};

QTEST_GUILESS_MAIN(TestLifetimeModel)
#include "tst_lifetimemodel.moc"
