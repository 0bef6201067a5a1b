/*
 * Checks CurrentRanging, the current-range logic for two channels: `led` on smu1 and `pd` on smu2.
 * Each channel holds an `i_range` index into the `limit_i` table, where 0 means beyond range 1 and
 * higher indices have smaller limits. Single adjustments (autoRangeLED), in-step loops
 * (checkCompliance, measurePD, readLED) and full searches (resetRangeLED, resetRangePD) are driven
 * by queued or standing replies on a bench connection. Each test then reads back the commands
 * sent, their timeline, the number of connections opened and the final index. Each fixture's stop
 * flag is handed to its ranging object, so setting the flag ends a loop.
 */
#include "tst_engines_fixture.h"

#include "models/CurrentRanging.h"
#include "varnalis/Errors.h"

#include <QtTest>

using enginetest::Bench;
using enginetest::kErrorFlag;

class TestRanging : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared before `ranging`, which is built from it; setting it later, as
        // inStepStopEndsLoop does, is seen by the ranging object.
        std::atomic<bool> stop{false};
        Bench bench;
        CurrentRanging ranging{stop};
        // A setting of 0 leaves a channel autoranged; a non-zero setting fixes its range, as
        // readingWithoutReading shows for the LED with setting 3.
        Fixture(int led_setting = 0, int pd_setting = 0) {
            ranging.setDeviceOpener(bench.opener());
            ranging.setClock(bench.clock);
            ranging.led.configure(QStringLiteral("smu1"), led_setting);
            ranging.pd.configure(QStringLiteral("smu2"), pd_setting);
            // Standing "false" replies keep the error flag clear for every check unless a test
            // queues other replies or replaces these.
            bench.conn->standingReply(QStringLiteral("smu1 get error"), QStringLiteral("false\n"));
            bench.conn->standingReply(QStringLiteral("smu2 get error"), QStringLiteral("false\n"));
        }
    };

  private slots:
    // Ranges 0 and 1 share the 0.22 A limit; from range 2 on, each limit is a tenth of the one
    // before, so range 5 allows 15 µA.
    void limitTable() {
        QCOMPARE(limit_i[0], 0.22);
        QCOMPARE(limit_i[1], 0.22);
        QCOMPARE(limit_i[2], 0.015);
        QCOMPARE(limit_i[3], 0.0015);
        QCOMPARE(limit_i[4], 0.00015);
        QCOMPARE(limit_i[5], 0.000015);
    }

    // Rows trace autoRangeLED. A magnitude strictly above the present range's limit steps up one,
    // a magnitude strictly below the next range's limit steps down one, and the error flag counts
    // as above. E.g. 0.002 A on range 3 exceeds 0.0015 and goes to 2; 1 nA on range 1 is below
    // 0.015 and goes only to 2, one step per call.
    void autoRange_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("newIndex");
        QTest::addColumn<bool>("compliance");
        QTest::addColumn<QStringList>("sent");
        const QString err = QStringLiteral("smu1 get error");
        QTest::newRow("0.1 A on range 1 stays")
            << 1 << 0.1 << false << 1 << false << QStringList{err};
        QTest::newRow("0.015 A on range 1: strict, stays")
            << 1 << 0.015 << false << 1 << false << QStringList{err};
        QTest::newRow("0.015 A on range 2: not strictly above")
            << 2 << 0.015 << false << 2 << false << QStringList{err};
        QTest::newRow("1 nA on range 5 stays")
            << 5 << 1e-9 << false << 5 << false << QStringList{err};
        QTest::newRow("small current steps down one")
            << 1 << 1e-9 << false << 2 << false << QStringList{err, "smu1 set range 2"};
        QTest::newRow("above limit steps up")
            << 3 << 0.002 << false << 2 << false << QStringList{err, "smu1 set range 2"};
        QTest::newRow("negative magnitude counts")
            << 3 << -0.002 << false << 2 << false << QStringList{err, "smu1 set range 2"};
        QTest::newRow("error flag wins over tiny current")
            << 4 << 1e-12 << true << 3 << false << QStringList{err, "smu1 set range 3"};
        // Range 1 has nothing above it: 0.3 A exceeds 0.22, so the index becomes 0 and compliance
        // is reported without any range command.
        QTest::newRow("-0.3 A on range 1: compliance, nothing sent")
            << 1 << -0.3 << false << 0 << true << QStringList{err};
        QTest::newRow("error flag on range 1: compliance")
            << 1 << 0.0 << true << 0 << true << QStringList{err};
        // From index 0, a current of 0.1 A, under 0.22 A, brings the channel back to range 1 with
        // a real range command.
        QTest::newRow("back from beyond range 1")
            << 0 << 0.1 << false << 1 << false << QStringList{err, "smu1 set range 1"};
        QTest::newRow("still beyond range 1")
            << 0 << 0.25 << false << 0 << true << QStringList{err};
    }
    // Each call opens its own connection and asks for the error flag first, even when the range
    // stays as it was.
    void autoRange() {
        QFETCH(int, index);
        QFETCH(double, current);
        QFETCH(bool, flag);
        QFETCH(int, newIndex);
        QFETCH(bool, compliance);
        QFETCH(QStringList, sent);
        Fixture f;
        f.ranging.led.i_range = index;
        // Replaces the standing clear reply for the whole test, so the first error check already
        // sees the flag.
        if (flag) f.bench.conn->standingReply(QStringLiteral("smu1 get error"), kErrorFlag);
        QCOMPARE(f.ranging.autoRangeLED(current), compliance);
        QCOMPARE(f.ranging.led.i_range, newIndex);
        QCOMPARE(f.bench.commands(), sent);
        // Exactly one open per call, and the fixture's connection must be closed when the call
        // returns.
        QCOMPARE(f.bench.opens, 1);  // its own connection, closed on return
        QVERIFY(f.bench.conn->closed());
    }

    // In-step loops compare the signed reading at or above the limit.
    void inStepRangeUp() {
        Fixture f;
        f.ranging.led.i_range = 2;
        // Queued once: the reading taken after the range change.
        f.bench.conn->reply(QStringLiteral("smu1 oneshot 2.0"), QStringLiteral("[2.0,0.01]\n"));
        auto dev = f.ranging.open();
        // 0.015 A on range 2 is at the limit, which the in-step compare counts as over, unlike
        // autoRangeLED. One step to range 1, then 0.01 A is under 0.22 and the loop ends without
        // compliance; the in-step loop sends no error check.
        QCOMPARE(f.ranging.checkCompliance(*dev, 2.0, 0.015), false);
        QCOMPARE(f.ranging.led.i_range, 1);
        QCOMPARE(f.bench.timeline(), (QStringList{"smu1 set range 1 +50", "smu1 oneshot 2.0"}));

        // Signed compare: −0.3 A on range 1 is below the limit, whereas autoRangeLED, which takes
        // the magnitude, would report compliance for it.
        Fixture g;
        g.ranging.led.i_range = 1;
        auto dev2 = g.ranging.open();
        QCOMPARE(g.ranging.checkCompliance(*dev2, 2.0, -0.3), false);  // never enters the loop
        QVERIFY(g.bench.commands().isEmpty());

        Fixture h;
        h.ranging.pd.i_range = 2;
        // Two queued readings, used in order: 0.015 A at range 2 causes the step, and 0.25 A at
        // range 1 exceeds 0.22.
        h.bench.conn->reply(QStringLiteral("smu2 measurei"), QStringLiteral("[0.015]\n"));
        h.bench.conn->reply(QStringLiteral("smu2 measurei"), QStringLiteral("[0.25]\n"));
        auto dev3 = h.ranging.open();
        // Up to range 1, still at or above: compliance ends the loop, the last reading returns.
        QCOMPARE(h.ranging.measurePD(*dev3), 0.25);
        // Index 0 marks the range beyond 1; no "set range 0" command is ever sent.
        QCOMPARE(h.ranging.pd.i_range, 0);
        QCOMPARE(h.bench.commands(),
                 (QStringList{"smu2 measurei", "smu2 set range 1", "smu2 measurei"}));
    }

    void inStepStopEndsLoop() {
        Fixture f;
        f.ranging.led.i_range = 3;
        // Set before the call: one range command still goes out, and no reading follows it.
        f.stop = true;
        auto dev = f.ranging.open();
        QCOMPARE(f.ranging.checkCompliance(*dev, 1.0, 0.01), false);
        QCOMPARE(f.bench.commands(), QStringList{"smu1 set range 2"});
    }

    void readingWithoutReading() {
        // Fixed LED range: the first empty reply is compliance, no range command.
        Fixture f(3, 0);
        // A fixed range gives no retry: the empty reply ends the read.
        f.bench.conn->standingReply(QStringLiteral("smu1 oneshot 1.5"), QStringLiteral("[]\n"));
        auto dev = f.ranging.open();
        const LedReading r = f.ranging.readLED(*dev, 1.5);
        QVERIFY(r.compliance);
        // With no reading, the voltage reported is the one asked for and the current is zero.
        QCOMPARE(r.voltage, 1.5);
        QCOMPARE(r.current, 0.0);
        QCOMPARE(f.bench.commands(), QStringList{"smu1 oneshot 1.5"});

        // Autoranged: each empty reply steps up one range and asks again.
        Fixture g;
        g.ranging.led.i_range = 3;
        // Two empty replies, then a real one: range 3 to 2 to 1, and the values of the third reply
        // are returned.
        g.bench.conn->reply(QStringLiteral("smu1 oneshot 1.5"), QStringLiteral("[]\n"));
        g.bench.conn->reply(QStringLiteral("smu1 oneshot 1.5"), QStringLiteral("[]\n"));
        g.bench.conn->reply(QStringLiteral("smu1 oneshot 1.5"), QStringLiteral("[1.49,0.1]\n"));
        auto dev2 = g.ranging.open();
        const LedReading r2 = g.ranging.readLED(*dev2, 1.5);
        QVERIFY(!r2.compliance);
        QCOMPARE(r2.voltage, 1.49);
        QCOMPARE(r2.current, 0.1);
        QCOMPARE(g.bench.timeline(),
                 (QStringList{"smu1 oneshot 1.5 +0", "smu1 set range 2 +50", "smu1 oneshot 1.5 +0",
                              "smu1 set range 1 +50", "smu1 oneshot 1.5"}));
    }

    // Inside the searches an empty or non-list reply is a format error, not compliance as in
    // readLED with a fixed range.
    void missingReadingOutsideFirstReadingFails() {
        Fixture f;
        f.bench.conn->standingReply(QStringLiteral("smu1 oneshot 0.0"), QStringLiteral("[]\n"));
        QVERIFY_EXCEPTION_THROWN(f.ranging.resetRangeLED(0.0), varnalis::ReplyFormatError);
        Fixture g;
        g.bench.conn->standingReply(QStringLiteral("smu2 measurei"), QStringLiteral("OK\n"));
        QVERIFY_EXCEPTION_THROWN(g.ranging.resetRangePD(), varnalis::ReplyFormatError);
    }

    // 10 pA is below every limit, so the photodiode walks from range 1 down to range 5 and the
    // search ends without compliance.
    void darkPhotodiodeSearch() {
        Fixture f;
        f.bench.conn->standingReply(QStringLiteral("smu2 measurei"), QStringLiteral("[1e-11]\n"));
        QCOMPARE(f.ranging.resetRangePD(), false);
        QCOMPARE(f.ranging.pd.i_range, 5);
        // One connection for the first reading, then two per step (adjustment, new reading).
        QCOMPARE(f.bench.opens, 1 + 4 * 2);
        // The first connection sets range 1, reads and checks the flag; each later step checks the
        // flag, sets the next range and reads.
        QStringList expected{"smu2 set range 1 +50", "smu2 measurei +0", "smu2 get error +0"};
        for (int r = 2; r <= 5; ++r)
            expected << "smu2 get error +0" << QStringLiteral("smu2 set range %1 +50").arg(r)
                     << "smu2 measurei +0";
        // Nothing follows the final reading, so its entry carries no time suffix.
        expected.last() = "smu2 measurei";
        QCOMPARE(f.bench.timeline(), expected);
    }

    void ledSearch() {
        Fixture f;
        // The first reading gives 0.01 A, and every later one 0.001 A.
        f.bench.conn->reply(QStringLiteral("smu1 oneshot 2.0"), QStringLiteral("[2.0,0.01]\n"));
        f.bench.conn->standingReply(QStringLiteral("smu1 oneshot 2.0"),
                                    QStringLiteral("[2.0,0.001]\n"));
        QCOMPARE(f.ranging.resetRangeLED(2.0), false);
        // 0.01 A < 0.015 steps to 2; 0.001 A < 0.0015 steps to 3; 0.001 is not below 0.00015.
        QCOMPARE(f.ranging.led.i_range, 3);
        // The search ends on the reading at range 3: no error check follows it.
        QCOMPARE(f.bench.timeline(),
                 (QStringList{"smu1 set range 1 +50", "smu1 set voltage 2.0 +50",
                              "smu1 get error +0", "smu1 oneshot 2.0 +0", "smu1 get error +0",
                              "smu1 set range 2 +50", "smu1 oneshot 2.0 +0", "smu1 get error +0",
                              "smu1 set range 3 +50", "smu1 oneshot 2.0"}));
    }

    void searchFindsErrorFlagAtOnce() {
        Fixture f;
        f.bench.conn->standingReply(QStringLiteral("smu1 get error"), kErrorFlag);
        // A flag at the first check ends the search at once with compliance, before any reading,
        // and leaves the index at range 1 rather than 0.
        QCOMPARE(f.ranging.resetRangeLED(1.0), true);
        QCOMPARE(f.ranging.led.i_range, 1);
        QCOMPARE(f.bench.commands(),
                 (QStringList{"smu1 set range 1", "smu1 set voltage 1.0", "smu1 get error"}));
        QVERIFY(f.bench.conn->closed());
    }

    // The flag comes up only after the first check and stays up: the search must end, and
    // end in compliance, instead of stepping from beyond range 1 for ever.
    void searchEndsWhenErrorFlagPersists() {
        Fixture f;
        // A queued reply is used before the standing one, so only the first check is clear.
        f.bench.conn->reply(QStringLiteral("smu1 get error"), QStringLiteral("false\n"));
        f.bench.conn->standingReply(QStringLiteral("smu1 get error"), kErrorFlag);
        f.bench.conn->standingReply(QStringLiteral("smu1 oneshot 1.0"),
                                    QStringLiteral("[1.0,1e-12]\n"));
        // Compliance at index 0 despite the 1 pA current, and within a handful of commands.
        QCOMPARE(f.ranging.resetRangeLED(1.0), true);
        QCOMPARE(f.ranging.led.i_range, 0);
        QVERIFY(f.bench.commands().size() < 10);

        Fixture g;
        // The photodiode, starting at range 1, must end the same way.
        g.ranging.pd.i_range = 1;
        g.bench.conn->reply(QStringLiteral("smu2 get error"), QStringLiteral("false\n"));
        g.bench.conn->standingReply(QStringLiteral("smu2 get error"), kErrorFlag);
        g.bench.conn->standingReply(QStringLiteral("smu2 measurei"), QStringLiteral("[1e-12]\n"));
        QCOMPARE(g.ranging.resetRangePD(), true);
        QVERIFY(g.bench.commands().size() < 10);
    }

    // A flag raised once, right at range 1, is compliance for that adjustment only: when it
    // clears, the search goes back to range 1 and on down as far as the current allows.
    void searchStepsBackDownWhenErrorFlagClears() {
        Fixture f;
        f.bench.conn->reply(QStringLiteral("smu1 get error"), QStringLiteral("false\n"));
        // A single flagged check between clear ones: range 1 is set twice, at the start and on the
        // return from beyond it, then 1 nA carries the search to range 5.
        f.bench.conn->reply(QStringLiteral("smu1 get error"), kErrorFlag);
        f.bench.conn->standingReply(QStringLiteral("smu1 oneshot 1.0"),
                                    QStringLiteral("[1.0,1e-09]\n"));
        QCOMPARE(f.ranging.resetRangeLED(1.0), false);
        QCOMPARE(f.ranging.led.i_range, 5);
        const QStringList ranges = f.bench.commands().filter(QStringLiteral("set range"));
        QCOMPARE(ranges, (QStringList{"smu1 set range 1", "smu1 set range 1", "smu1 set range 2",
                                      "smu1 set range 3", "smu1 set range 4", "smu1 set range 5"}));
    }

    // A flag that flickers between two ranges never lets the search settle; it must end.
    void searchEndsWhenErrorFlagFlickers() {
        Fixture f;
        f.bench.conn->reply(QStringLiteral("smu2 get error"), QStringLiteral("false\n"));
        // 1001 queued replies, the first two clear, then alternating flag and clear; the
        // 200-command bound is far below what the queue could feed.
        for (int i = 0; i < 500; ++i) {
            f.bench.conn->reply(QStringLiteral("smu2 get error"), QStringLiteral("false\n"));
            f.bench.conn->reply(QStringLiteral("smu2 get error"), kErrorFlag);
        }
        f.bench.conn->standingReply(QStringLiteral("smu2 measurei"), QStringLiteral("[1e-12]\n"));
        QCOMPARE(f.ranging.resetRangePD(), true);
        QVERIFY(f.bench.commands().size() < 200);
    }
};

// A test main without a GUI application: nothing here needs widgets.
QTEST_GUILESS_MAIN(TestRanging)
#include "tst_ranging.moc"
