#include "tst_engines_fixture.h"

#include "models/LifeMeasurement.h"
#include "util/AppErrors.h"
#include "util/Smartboardv1.h"
#include "varnalis/Errors.h"

#include <QtTest>

using enginetest::Bench;
using enginetest::boardReset;
using enginetest::failureKind;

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

        // The first sample comes as soon as the loop starts, after the set-up; the schedule
        // starts there (600, 1200 and 1800 s later), so no pass follows it closely.
        QCOMPARE(r.batches.size(), 4);
        const QVector<double> t = r.times();
        QVERIFY2(t[0] > 2.5 && t[0] < 3.5, qPrintable(QString::number(t[0])));
        for (int k = 1; k < 4; ++k) {
            QVERIFY(t[k] >= t[0] + 600.0 * k);
            QVERIFY(t[k] < t[0] + 600.0 * k + 0.0105);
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
        QCOMPARE(t.size(), 7);                   // due at t0, t0 + 60, ..., t0 + 360
        QVERIFY(t[1] > 130 && t[2] < t[1] + 1);  // t0 + 60 and + 120 taken back to back
        QVERIFY(t[3] >= t[0] + 180 && t[3] < t[0] + 180.0105);
        QVERIFY(t[6] >= t[0] + 360 && t[6] < t[0] + 360.0105);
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
        QVERIFY(t.last() >= t[0] + 3.6);
        QVERIFY(t[t.size() - 2] < t[0] + 3.6);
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

    // A hand-edited profile can list pixels the board has no switch for. The commands the unit
    // received are folded into the board's state: every reading of a pass must see its own
    // state (one pixel connected, routed to the unit), and while the pixels are held between
    // samples the route to the unit ("ext", port 2 = 17) must be on. A list of several pixels
    // with one the board cannot switch is refused before any output is enabled; one such pixel
    // alone is read through the front connector with the board reset.
    void boardStateOfEveryReading_data() {
        QTest::addColumn<int>("switching");
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<bool>("refused");
        QList<int> nine, twelve, eight;
        for (int p = 1; p <= 12; ++p) {
            if (p <= 8) eight << p;
            if (p <= 9) nine << p;
            twelve << p;
        }
        QTest::newRow("manual 1 to 9") << 1 << nine << true;
        QTest::newRow("manual 1 to 12") << 1 << twelve << true;
        QTest::newRow("manual 9 alone") << 1 << QList<int>{9} << false;
        QTest::newRow("automated 1 to 8") << 0 << eight << false;
        QTest::newRow("automated 1 and 9") << 0 << QList<int>{1, 9} << true;
    }
    void boardStateOfEveryReading() {
        QFETCH(int, switching);
        QFETCH(QList<int>, pixels);
        QFETCH(bool, refused);
        Run r;
        LifeSettings s;
        s.duration = 0.02;  // 72 s: passes at 0 and 60 s
        s.interval = 1.0;
        s.pixels = pixels;
        s.switching = switching;

        // Board ports 0 and 2 and the LED output, folded from the commands as they were sent.
        struct State {
            int port0 = -1, port2 = -1;
            bool operator==(const State& o) const { return port0 == o.port0 && port2 == o.port2; }
        };
        State board;
        bool driving = false;
        int folded = 0;
        QVector<State> readings;
        QStringList heldWithoutRoute;
        auto fold = [&] {
            const QStringList cmds = r.bench.commands();
            static const QRegularExpression port("^smartio set value port (\\d) (\\d+)$");
            for (; folded < cmds.size(); ++folded) {
                const QString& c = cmds[folded];
                const QRegularExpressionMatch m = port.match(c);
                if (m.hasMatch() && m.captured(1) == "0") board.port0 = m.captured(2).toInt();
                if (m.hasMatch() && m.captured(1) == "2") board.port2 = m.captured(2).toInt();
                if (c == "smu1 set enabled 1") driving = true;
                if (c == "smu1 set enabled False") driving = false;
                if (c.startsWith("smu1 oneshot")) readings << board;
            }
        };
        double last = r.bench.clock->now();
        r.bench.clock->onSleep =
            [&](double now) {
                const bool poll = std::abs(now - last - LifeMeasurement::kPoll) < 1e-9;
                last = now;
                fold();
                // Waiting for the next sample: the pixels on the board are held at the voltage.
                if (poll && driving && board.port0 > 0 && board.port2 != 17)
                    heldWithoutRoute
                        << QStringLiteral("port 0 %1, port 2 %2").arg(board.port0).arg(board.port2);
            };

        QString refusal;
        try {
            QVERIFY(r.run(s.record()));
        } catch (const InvalidValueError& e) {
            refusal = e.message();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        if (!refusal.isEmpty()) {
            QVERIFY2(refused, qPrintable(refusal));
            QVERIFY2(refusal.startsWith("Pixel 9 has no switch on the board"), qPrintable(refusal));
            QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
            QCOMPARE(r.bench.commands(), QStringList());  // nothing sent, nothing enabled
            QVERIFY(r.batches.isEmpty());
            return;
        }
        fold();
        QCOMPARE(r.batches.size(), 2);
        QCOMPARE(readings.size(), 2 * pixels.size());
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(r.batches[pass].pixels(), pixels.toVector());
            for (int k = 0; k < pixels.size(); ++k) {
                const State seen = readings[pass * pixels.size() + k];
                // Exactly this pixel, routed to the unit; a pixel without a switch is read
                // with the board reset (nothing connected, no route).
                const State expected = Smartboardv1::hasSwitch(pixels[k])
                                           ? State{Smartboardv1::pixelValue(pixels[k]), 17}
                                           : State{0, 1};
                QVERIFY2(seen == expected,
                         qPrintable(QStringLiteral("pixel %1: port 0 %2, port 2 %3")
                                        .arg(pixels[k])
                                        .arg(seen.port0)
                                        .arg(seen.port2)));
                for (int j = 0; j < k; ++j) QVERIFY(!(readings[pass * pixels.size() + j] == seen));
            }
        }
        QCOMPARE(heldWithoutRoute, QStringList());
        QVERIFY2(!refused, "the run was not refused");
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
        QVERIFY(tl.size() >= 4);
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
            << QList<int>{1, 2} << 0 << "smartio set value port 0 2" << 1 << 1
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

    // A pass that fails after some readings hands them over before the run ends: the files
    // pair with the pixels by position, so the shorter batch is written as a prefix.
    void failedPassHandsOverItsReadings_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("serial error switching pixel 3")
            << int(fixtures::RecordingConnection::Failure::Serial);
        QTest::newRow("network error switching pixel 3")
            << int(fixtures::RecordingConnection::Failure::Network);
    }
    void failedPassHandsOverItsReadings() {
        QFETCH(int, failure);
        const auto kind = fixtures::RecordingConnection::Failure(failure);
        Run r;
        r.bench.conn->failWrite("smartio set value port 0 4", kind);
        LifeSettings s;
        s.duration = 0.1;
        s.interval = 1.0;
        s.pixels = {1, 2, 3};
        if (kind == fixtures::RecordingConnection::Failure::Serial) {
            QVERIFY(!r.run(s.record()));
            QCOMPARE(r.messages.last(), QString("Error communicating with system."));
        } else {
            QVERIFY_EXCEPTION_THROWN(r.run(s.record()), varnalis::NetworkError);
        }
        QCOMPARE(r.batches.size(), 1);
        QCOMPARE(r.batches[0].pixels(), (QVector<int>{1, 2}));
        QCOMPARE(r.batches[0].value(1).time, r.batches[0].value(2).time);
        const QStringList tl = r.bench.timeline();
        QCOMPARE(tl.mid(tl.size() - 3), kSwitchOff);
    }

    // A failure before any output was enabled does not reopen the unit to switch off: that
    // costs another connect time-out on a unit that has just failed, before the error shows.
    void failureBeforeOutputsSendsNoSwitchOff_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("network error") << int(fixtures::RecordingConnection::Failure::Network);
        QTest::newRow("time-out") << int(fixtures::RecordingConnection::Failure::Timeout);
    }
    void failureBeforeOutputsSendsNoSwitchOff() {
        QFETCH(int, failure);
        Run r;
        r.bench.conn->failWrite("smu1 set voltage 2.0",
                                fixtures::RecordingConnection::Failure(failure));
        LifeSettings s;
        QVERIFY(!failureKind([&] { r.run(s.record()); }).isEmpty());
        QCOMPARE(r.bench.opens, 1);
        QVERIFY(!r.bench.commands().contains("smu1 set voltage 0"));
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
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
