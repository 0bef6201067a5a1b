/*
 * Tests IVLMeasurement, which steps a voltage on one source channel pixel by pixel while reading
 * currents on that channel and a second one. It runs against a recording bench, which scripts
 * replies and logs each command with the milliseconds waited before it, and against a simulated
 * unit. Run wires the engine to the bench's opener and clock and turns each callback into an entry
 * in events; IVLSettings builds the settings dictionary that each test adjusts. The cases cover
 * the voltage grid and its summary, validation before any command, full command traces, settle
 * waits, inverted devices, manual switching, compliance and range search, and every failure path
 * with its switch-off and partial result. They also cover the photodiode calibration readings.
 */
#include "tst_engines_fixture.h"

#include "fixtures/SimOpener.h"

#include "models/IVLMeasurement.h"
#include "unitsim/SimConnection.h"
#include "util/AppErrors.h"
#include "varnalis/Errors.h"

#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <mutex>

using enginetest::Bench;
using enginetest::boardReset;
using enginetest::failureKind;
using enginetest::kErrorFlag;

namespace {

// The defaults describe one fixed-range pixel, swept from 0 to 0.3 V in 0.1 V steps; record()
// turns them into the nested dictionary the engine reads, under SYSTEM, IVL, DEVICE and SAVE.
struct IVLSettings {
    double start = 0.0, end = 0.3, inc = 0.1, settle = 0.0;
    int hysteresis = 0, switching = 0, inverted = 0;
    // A range of 0 selects autoranging, which starts with a range search. An osr setting of 5
    // appears in the commands as "set osr 6".
    int led_range = 1, pd_range = 1, osr = 5;
    QList<int> pixels{1};

    // Each call builds a fresh dictionary, so a test can change a field and call it again.
    SettingDict record() const {
        SettingDict d;
        d["SYSTEM"].insert("address", QStringLiteral("127.0.0.80"));
        d["SYSTEM"].insert("led_smu_no", 0);
        d["SYSTEM"].insert("led_i_range", led_range);
        d["SYSTEM"].insert("pd_i_range", pd_range);
        d["SYSTEM"].insert("osr", osr);
        d["IVL"].insert("start_v", start);
        d["IVL"].insert("end_v", end);
        d["IVL"].insert("inc_v", inc);
        d["IVL"].insert("settle_time", settle);
        d["IVL"].insert("hysteresis", hysteresis);
        d["DEVICE"].insert("switching", switching);
        d["DEVICE"].insert("pixel_list", pixels);
        d["DEVICE"].insert("pixel_area", 1.0);
        d["DEVICE"].insert("inverted", inverted);
        d["SAVE"].insert("auto_save", 1);
        d["SAVE"].insert("directory", QStringLiteral("/tmp"));
        d["SAVE"].insert("device", QStringLiteral("Device 1"));
        return d;
    }
};

// Gives each test one engine on one bench. The standing replies make every error query read clear
// and every photodiode reading read 1e-06, unless a test scripts otherwise.
struct Run {
    Bench bench;
    IVLMeasurement engine;
    QStringList events;  // callbacks in order
    QVector<PixelRecord> data;
    // Called from the switch callback; by default it confirms the switch at once, so
    // manual-switching runs do not wait. Tests replace it to confirm later or to stop.
    std::function<void(int)> onSwitch;

    Run() {
        engine.setDeviceOpener(bench.opener());
        engine.setClock(bench.clock);
        bench.conn->standingReply("smu1 get error", "false\n");
        bench.conn->standingReply("smu2 get error", "false\n");
        bench.conn->standingReply("smu2 measurei", "[1e-06]\n");
        onSwitch = [this](int) { engine.setSwitchClicked(); };
    }
    // The voltage text must match the command exactly, e.g. "0.30000000000000004" for the third
    // default step.
    void answerOneshot(const QString& v, const QString& reply) {
        bench.conn->standingReply("smu1 oneshot " + v, reply);
    }
    // The starting-range search finds a modest current; from then on the unit gives no reading
    // and keeps its error flag up. Returns a 0 to 0.1 V autoranged sweep of pixel 1.
    IVLSettings complianceAfterSearch() {
        // The one-time replies serve the range search: the first error query is clear and the
        // first 0 V oneshot reads 0.1. The standing replies then give empty readings and a raised
        // flag.
        bench.conn->reply("smu1 get error", "false\n");
        bench.conn->standingReply("smu1 get error", kErrorFlag);
        bench.conn->reply("smu1 oneshot 0.0", "[0.0,0.1]\n");
        answerOneshot("0.0", "[]\n");
        answerOneshot("0.1", "[]\n");
        IVLSettings s;
        s.end = 0.1;
        s.led_range = 0;
        return s;
    }
    // Each callback appends to events in call order: "message:" with the text, "data" (its payload
    // kept in data), "switch:" with the pixel (then onSwitch), and "next:" with the pixel.
    IVLResult run(const SettingDict& settings) {
        return engine.measurement(
            settings, [this](const QString& t) { events << "message:" + t; },
            [this](const QVariant& v) {
                events << "data";
                data << v.value<PixelRecord>();
            },
            [this](int p) {
                events << QStringLiteral("switch:%1").arg(p);
                onSwitch(p);
            },
            [this](const QString& p) { events << "next:" + p; });
    }
};

// The in-process unit behind a link that fails once, with a network error, at the n-th
// command written (counted from 0 over every connection that shares `written`).
class FlakyLink : public varnalis::Connection {
  public:
    // A failAt of -1 never matches, which gives a link that never fails; the late-failure test
    // uses it for its reference run.
    FlakyLink(std::shared_ptr<unitsim::SimUnit> unit, std::shared_ptr<std::atomic<int>> written,
              int failAt)
        : inner_(std::move(unit)), written_(std::move(written)), failAt_(failAt) {}
    QString read(bool wait) override { return inner_.read(wait); }
    // fetch_add returns the count before this write, so writes are numbered from 0 across every
    // connection. The failing write never reaches the unit, so in the failed run the unit's trace
    // holds the next command at that index.
    void write(const QByteArray& cmd) override {
        if (written_->fetch_add(1) == failAt_)
            throw varnalis::NetworkError(QStringLiteral("link lost"));
        inner_.write(cmd);
    }
    void close() override { inner_.close(); }
    QString toString() const override { return inner_.toString(); }

  private:
    unitsim::SimConnection inner_;
    std::shared_ptr<std::atomic<int>> written_;
    int failAt_;
};

// Each value is formatted as the library's Word text, so expectations can state exact float texts
// such as 0.30000000000000004.
QStringList texts(const QVector<double>& values) {
    QStringList out;
    for (double v : values) out << varnalis::Word(v).toText();
    return out;
}

// Whole-number entries print as integers and others as Word text, so a stopped step's recorded 0
// reads "0" while a measured 0.0 V reads "0.0".
QStringList values(const QVector<MeasuredValue>& list) {
    QStringList out;
    for (const MeasuredValue& v : list)
        out << (v.isWhole() ? QString::number(qint64(v.value()))
                            : varnalis::Word(v.value()).toText());
    return out;
}

// One switch-off with a 50 ms wait before each command. When last is true, the final board-reset
// entry becomes the bare "smartio set value port 3 0" form, with no wait recorded.
QStringList switchOff(bool last) {
    QStringList s{"smu1 set voltage 0 +50", "smu1 set enabled False +50",
                  "smu2 set enabled False +50"};
    s << boardReset(50);
    if (last) s.last() = "smartio set value port 3 0";
    return s;
}

}  // namespace

class TestIVLModel : public QObject {
    Q_OBJECT
  private slots:
    // The grid runs either way, only the size of the increment counts, and float steps stay
    // unrounded. A grid that misses the end goes one step past it: 0 to 1 by 0.3 ends at 1.2.
    // Inverted negates every point, so 0 becomes -0.0.
    void voltageList_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("inc");
        QTest::addColumn<int>("inverted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2 to 0 by 0.5 turns the increment")
            << 2.0 << 0.0 << 0.5 << 0 << "2.0 1.5 1.0 0.5 0.0";
        QTest::newRow("0 to 1 by 0.3 passes the end")
            << 0.0 << 1.0 << 0.3 << 0 << "0.0 0.3 0.6 0.8999999999999999 1.2";
        QTest::newRow("0 to 0.3 by 0.1")
            << 0.0 << 0.3 << 0.1 << 0 << "0.0 0.1 0.2 0.30000000000000004";
        QTest::newRow("only the size of the increment counts")
            << 0.0 << 1.0 << -0.5 << 0 << "0.0 0.5 1.0";
        QTest::newRow("inverted 0 to 3 by 0.5")
            << 0.0 << 3.0 << 0.5 << 1 << "-0.0 -0.5 -1.0 -1.5 -2.0 -2.5 -3.0";
    }
    void voltageList() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, inc);
        QFETCH(int, inverted);
        QFETCH(QString, expected);
        IVLSettings s;
        s.start = start;
        s.end = end;
        s.inc = inc;
        s.inverted = inverted;
        // sweepVoltages reads the settings dictionary, unlike voltageList, which takes the three
        // numbers directly.
        QCOMPARE(texts(IVLMeasurement::sweepVoltages(s.record())).join(' '), expected);
    }

    // The line a run starts with names the sweep as the user set it: a grid point that lands a
    // rounding error beside 0 V reads "0 V".
    void sweepSummary_data() {
        // The inverted row is given as -3 to 0 and summarised that way: the summary uses the
        // settings as typed, not the negated grid.
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("inc");
        QTest::addColumn<int>("inverted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 to 1.2 by 0.3")
            << 0.0 << 1.2 << 0.3 << 0 << "Sweep from 0 V to 1.2 V in 0.3 V steps.";
        QTest::newRow("3 to 0 by 0.1")
            << 3.0 << 0.0 << 0.1 << 0 << "Sweep from 3 V to 0 V in 0.1 V steps.";
        QTest::newRow("inverted -3 to 0 by 0.1")
            << -3.0 << 0.0 << 0.1 << 1 << "Sweep from -3 V to 0 V in 0.1 V steps.";
        QTest::newRow("-1 to 1 by 0.1")
            << -1.0 << 1.0 << 0.1 << 0 << "Sweep from -1 V to 1 V in 0.1 V steps.";
    }
    void sweepSummary() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, inc);
        QFETCH(int, inverted);
        QFETCH(QString, expected);
        IVLSettings s;
        s.start = start;
        s.end = end;
        s.inc = inc;
        s.inverted = inverted;
        QCOMPARE(IVLMeasurement::sweepSummary(s.record()), expected);
    }

    void longList() {
        // 100 steps of 0.02 plus the start make 101 points; the last must compare equal to 2.0, so
        // this grid ends exactly on its end voltage.
        const QVector<double> list = IVLMeasurement::voltageList(0.0, 2.0, 0.02);
        QCOMPARE(list.size(), 101);
        QCOMPARE(list.first(), 0.0);
        QCOMPARE(list.last(), 2.0);
    }

    // The first row breaks both rules and expects the increment message, so the increment is
    // checked before the equal ends.
    void validation_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("inc");
        QTest::addColumn<QString>("message");
        QTest::newRow("increment tested first")
            << 1.0 << 1.0 << 0.0 << "Voltage increment cannot be zero.";
        QTest::newRow("zero increment") << 0.0 << 2.0 << 0.0 << "Voltage increment cannot be zero.";
        QTest::newRow("equal ends")
            << 1.5 << 1.5 << 0.1 << "Start and end voltage cannot be equal.";
    }
    void validation() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, inc);
        QFETCH(QString, message);
        Run r;
        IVLSettings s;
        s.start = start;
        s.end = end;
        s.inc = inc;
        try {
            r.run(s.record());
            QFAIL("no failure");
        } catch (const InvalidValueError& e) {
            QCOMPARE(e.message(), message);
        }
        // Validation happens before any device is opened: no command reached the bench and no
        // callback ran.
        QVERIFY(r.bench.commands().isEmpty());
        QVERIFY(r.events.isEmpty());
    }

    // One automated pixel, fixed ranges: every command and every wait of the run.
    void automatedPixelTrace() {
        Run r;
        // Each step's oneshot echoes the set voltage and 0.001.
        for (const QString v : {"0.0", "0.1", "0.2", "0.30000000000000004"})
            r.answerOneshot(v, "[" + v + ",0.001]\n");
        IVLSettings s;
        s.pixels = {3};
        const IVLResult result = r.run(s.record());

        // Setup sends ranges and osr for both channels, a board reset with 100 ms waits and two
        // port writes for pixel 3. Then the two outputs come on, with 1000 ms before the second.
        // Each step sends its oneshot twice and reads the photodiode once.
        QStringList expected{"smu1 set range 1 +50", "smu1 set osr 6 +50", "smu2 set range 1 +50",
                             "smu2 set osr 6 +50"};
        expected << boardReset(100) << "smartio set value port 0 4 +50"
                 << "smartio set value port 2 17 +50"
                 << "smu1 set enabled 1 +50"
                 << "smu2 set enabled 1 +1000";
        for (const QString v : {"0.0", "0.1", "0.2", "0.30000000000000004"})
            expected << "smu1 oneshot " + v + " +0"
                     << "smu1 oneshot " + v + " +0"
                     << "smu2 measurei +0";
        // Two switch-offs: the pixel's own after its sweep, then the run's, whose last command
        // differs.
        expected << switchOff(false) << switchOff(true);
        QCOMPARE(r.bench.timeline(), expected);

        // "next" comes before the measuring message, and data is emitted once per step.
        QCOMPARE(r.events, (QStringList{"next:3", "message:Measuring pixel 3", "data", "data",
                                        "data", "data"}));
        QCOMPARE(result.pixels(), QVector<int>{3});
        const PixelRecord rec = result.value(3);
        QCOMPARE(values(rec.voltage).join(' '), QString("0.0 0.1 0.2 0.30000000000000004"));
        QCOMPARE(values(rec.led_current).join(' '), QString("0.001 0.001 0.001 0.001"));
        QCOMPARE(values(rec.pd_current).join(' '), QString("1e-06 1e-06 1e-06 1e-06"));
        // Each measdata payload is the record so far.
        QCOMPARE(r.data.size(), 4);
        // The second payload already holds two points: each emission carries the whole record so
        // far.
        QCOMPARE(r.data[1].size(), 2);
        // Every group of commands had its own connection, and none was left open.
        QVERIFY(r.bench.conn->closed());
        // 7 opens: one for setup, one for each of the four steps, and one for each of the two
        // switch-offs.
        QCOMPARE(r.bench.opens, 1 + 4 + 2);
    }

    // With a 0.25 s settle, the first 0.5 V oneshot is recorded after a 250 ms wait (251 allowed
    // for clock rounding), and the repeat follows with no wait.
    void settleWaitPollsTheClock() {
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("0.5", "[0.5,0.002]\n");
        IVLSettings s;
        s.end = 0.5;
        s.inc = 0.5;
        s.settle = 0.25;
        r.run(s.record());
        const QStringList tl = r.bench.timeline();
        // At least the settle time, give or take the clock's rounding.
        int first = tl.indexOf("smu1 oneshot 0.5 +250");
        if (first < 0) first = tl.indexOf("smu1 oneshot 0.5 +251");
        QVERIFY2(first > 0, qPrintable(tl.join('\n')));
        QCOMPARE(tl.at(first + 1), QString("smu1 oneshot 0.5 +0"));
    }

    void invertedDevice() {
        Run r;
        const QStringList sent{"-0.0", "-0.5", "-1.0", "-1.5", "-2.0", "-2.5", "-3.0"};
        // Every step's oneshot sends the negated voltage and gets back negative LED currents.
        for (const QString& v : sent) r.answerOneshot(v, "[" + v + ",-0.004]\n");
        r.bench.conn->standingReply("smu2 measurei", "[-2e-09]\n");
        IVLSettings s;
        s.end = 3.0;
        s.inc = 0.5;
        s.inverted = 1;
        // The record holds the user's positive voltages and LED currents with the sign turned
        // back; the photodiode current is kept as measured.
        const PixelRecord rec = r.run(s.record()).value(1);
        QStringList oneshots;
        for (const QString& c : r.bench.commands())
            if (c.startsWith("smu1 oneshot")) oneshots << c.mid(13);
        QStringList twice;
        for (const QString& v : sent) twice << v << v;
        QCOMPARE(oneshots, twice);
        QCOMPARE(values(rec.voltage).join(' '), QString("0.0 0.5 1.0 1.5 2.0 2.5 3.0"));
        QCOMPARE(values(rec.led_current), QStringList(QVector<QString>(7, "0.004").toList()));
        QCOMPARE(values(rec.pd_current),
                 QStringList(QVector<QString>(7, "-2e-09").toList()));  // never negated
    }

    void manualSwitching() {
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("1.0", "[1.0,0.001]\n");
        IVLSettings s;
        s.end = 1.0;
        s.inc = 1.0;
        s.switching = 1;
        s.pixels = {1, 2};
        // The user confirms a while later; meanwhile nothing may reach the unit.
        int sentAtPrompt = -1;
        bool quietWhileAsked = true;
        long askedAt = -1;
        r.onSwitch = [&](int) {
            sentAtPrompt = r.bench.commands().size();
            askedAt = r.bench.clock->sleeps;
        };
        r.bench.clock->onSleep = [&](double) {
            if (askedAt < 0) return;
            if (r.bench.commands().size() != sentAtPrompt) quietWhileAsked = false;
            if (r.bench.clock->sleeps - askedAt == 20) {
                askedAt = -1;
                r.engine.setSwitchClicked();
            }
        };
        const IVLResult result = r.run(s.record());
        QVERIFY(quietWhileAsked);
        QCOMPARE(result.pixels(), (QVector<int>{1, 2}));
        // Events 3 and 4 are pixel 1's two data events, so pixel 2's sequence starts at index 5.
        QCOMPARE(r.events.mid(0, 3),
                 (QStringList{"next:1", "switch:1", "message:Measuring pixel 1"}));
        QCOMPARE(r.events.mid(5, 3),
                 (QStringList{"next:2", "switch:2", "message:Measuring pixel 2"}));
        // No board command while initialising, but every switch-off resets the board.
        const QStringList cmds = r.bench.commands();
        // commands() lists what timeline() lists but without waits. The 24 board commands are 8 in
        // each of three switch-offs: each pixel's own and the run's.
        QCOMPARE(cmds.filter("smartio").size(), 3 * 8);
        QCOMPARE(cmds.mid(0, 6),
                 (QStringList{"smu1 set range 1", "smu1 set osr 6", "smu2 set range 1",
                              "smu2 set osr 6", "smu1 set enabled 1", "smu2 set enabled 1"}));
    }

    void emptyPixelList() {
        Run r;
        IVLSettings s;
        s.pixels = {};
        QVERIFY(r.run(s.record()).isEmpty());
        // With no pixels nothing is set up, yet the run's final switch-off still goes out, and no
        // callback fires.
        QCOMPARE(r.bench.timeline(), switchOff(true));
        QVERIFY(r.events.isEmpty());
    }

    void stopInSettleWait() {
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("0.1", "[0.1,0.002]\n");
        IVLSettings s;
        s.settle = 1.0;
        r.bench.clock->onSleep = [&](double) {
            // Stop is set at the first sleep after the 0.1 V oneshot has gone out, so that step is
            // cut short after a single oneshot.
            if (r.bench.commands().contains("smu1 oneshot 0.1")) r.engine.setStop();
        };
        const IVLResult result = r.run(s.record());
        const PixelRecord rec = result.value(1);
        QCOMPARE(rec.size(), 2);
        // The cut-short step records its set voltage and whole-number zeros.
        QCOMPARE(values(rec.voltage), (QStringList{"0.0", "0.1"}));
        QCOMPARE(values(rec.led_current), (QStringList{"0.001", "0"}));
        QCOMPARE(values(rec.pd_current), (QStringList{"1e-06", "0"}));
        QCOMPARE(r.data.size(), 2);
        QCOMPARE(r.data.last(), rec);
        const QStringList cmds = r.bench.commands();
        QCOMPARE(cmds.count("smu1 oneshot 0.1"), 1);
        QCOMPARE(cmds.count("smu1 oneshot 0.2"), 0);
        // No range adjustment after the stop, and the run switches off (once: the sweep
        // ended early, so only the run's own switch-off).
        QCOMPARE(cmds.mid(cmds.indexOf("smu1 oneshot 0.1") + 1, 4),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False", "smartio set direction port 0 0"}));
        // The only voltage-zero command is the run's switch-off; no pixel switch-off came before
        // it.
        QCOMPARE(cmds.count("smu1 set voltage 0"), 1);
    }

    void compliance() {
        Run r;
        // The search finds a modest current; then the unit gives no reading and keeps its
        // error flag up: every step is a default reading and the sweep still goes on.
        IVLSettings s = r.complianceAfterSearch();
        // Both steps are recorded with whole-number zeros as LED current, and the compliance
        // message comes once, after both data events.
        const PixelRecord rec = r.run(s.record()).value(1);
        QCOMPARE(values(rec.voltage), (QStringList{"0.0", "0.1"}));
        QCOMPARE(values(rec.led_current), (QStringList{"0", "0"}));
        QCOMPARE(r.events, (QStringList{"next:1", "message:Measuring pixel 1", "data", "data",
                                        "message:Current compliance reached."}));
        // Compliance beyond range 1 never sends a range outside 1..5.
        for (const QString& c : r.bench.commands())
            if (c.startsWith("smu1 set range")) QCOMPARE(c, QString("smu1 set range 1"));
    }

    // A pixel that ended beyond range 1 must not make the next initialisation send range 0.
    void nextPixelAfterCompliance() {
        Run r;
        IVLSettings s = r.complianceAfterSearch();
        s.pixels = {1, 2};
        r.run(s.record());
        // Pixel 1's sweep ended in compliance, beyond range 1.
        QVERIFY(r.events.indexOf("message:Current compliance reached.") <
                r.events.indexOf("next:2"));
        // Every smu1 range command is range 1: the filtered count equals the range-1 count, so no
        // 0 or other range was sent, and there were at least four.
        QVERIFY(r.bench.commands().count("smu1 set range 1") >= 4);
        QCOMPARE(r.bench.commands().filter("smu1 set range").size(),
                 r.bench.commands().count("smu1 set range 1"));
    }

    void searchCompliance() {
        Run r;
        // With the flag up from the start, the search itself meets compliance, so its message
        // comes before the pixel's measuring message.
        r.bench.conn->standingReply("smu1 get error", kErrorFlag);
        r.answerOneshot("0.0", "[0.0,0.1]\n");
        r.answerOneshot("0.1", "[0.1,0.1]\n");
        IVLSettings s;
        s.end = 0.1;
        s.led_range = 0;
        r.run(s.record());
        QCOMPARE(r.events.mid(0, 3), (QStringList{"next:1", "message:Current compliance reached.",
                                                  "message:Measuring pixel 1"}));
    }

    // A failure midway must not leave the output on at the last voltage: the engine tries to
    // switch off, then lets the original failure through.
    void failureSwitchesOff_data() {
        // kind is the name failureKind reports. An empty failing command means the failure comes
        // from the settings (pixel 9 has no switch) or from an empty reply, not from a scripted
        // write fault.
        QTest::addColumn<int>("pixel");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("kind");
        QTest::newRow("network error") << 1 << "smu1 oneshot 0.1"
                                       << "NetworkError";
        QTest::newRow("reply without a reading") << 1 << ""
                                                 << "ReplyFormatError";
        // Refused before any output was enabled: nothing to switch off.
        QTest::newRow("pixel without a switch") << 9 << ""
                                                << "IndexError";
    }
    void failureSwitchesOff() {
        QFETCH(int, pixel);
        QFETCH(QString, failing);
        QFETCH(QString, kind);
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("0.1", "[0.1,0.001]\n");
        if (!failing.isEmpty())
            r.bench.conn->failWrite(failing, fixtures::RecordingConnection::Failure::Network);
        IVLSettings s;
        s.pixels = {pixel};
        if (kind == "ReplyFormatError") {
            // With a fixed range the empty reply would not be read as a failure, so autoranging is
            // needed for the reply-format row.
            s.led_range = 0;  // the starting-range search needs a reading
            r.answerOneshot("0.0", "[]\n");
        }
        QCOMPARE(failureKind([&] { r.run(s.record()); }), kind);
        const QStringList cmds = r.bench.commands();
        QVERIFY(cmds.size() >= 4);
        if (pixel == 9) {
            QVERIFY(!cmds.contains("smu1 set enabled 1"));
            QVERIFY(!cmds.contains("smu1 set voltage 0"));
            return;
        }
        // The switch-off is the last thing sent: its three output commands and then eight board
        // commands, hence mid starting 11 from the end.
        QCOMPARE(cmds.mid(cmds.size() - 11, 3),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False"}));
    }

    void failingSwitchOffKeepsOriginalError() {
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.bench.conn->failWrite("smu1 oneshot 0.1",
                                fixtures::RecordingConnection::Failure::Network);
        r.bench.conn->failWrite("smu1 set voltage 0",
                                fixtures::RecordingConnection::Failure::Serial);
        IVLSettings s;
        // The switch-off's own serial fault does not replace the network error that started it.
        QCOMPARE(failureKind([&] { r.run(s.record()); }), QString("NetworkError"));
    }

    // A failure hands over a partial result only when some record has points: a record with
    // none would be saved as a header-only file and guarded on close as unsaved data.
    void partialResultOnlyWithPoints_data() {
        // A failure at pixel 1's first oneshot leaves no points, so the NetworkError arrives bare
        // and partial stays empty. A failure at pixel 2's board write hands over pixel 1 alone.
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QVector<int>>("handedOver");  // pixels of the partial result
        QTest::newRow("pixel 1's first step")
            << QList<int>{1} << "smu1 oneshot 0.0" << QVector<int>{};
        QTest::newRow("pixel 2's switch after pixel 1")
            << QList<int>{1, 2} << "smartio set value port 0 2" << QVector<int>{1};
    }
    void partialResultOnlyWithPoints() {
        QFETCH(QList<int>, pixels);
        QFETCH(QString, failing);
        QFETCH(QVector<int>, handedOver);
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("0.1", "[0.1,0.002]\n");
        r.bench.conn->failWrite(failing, fixtures::RecordingConnection::Failure::Network);
        IVLSettings s;
        s.end = 0.1;
        s.pixels = pixels;
        QVector<int> partial;
        try {
            try {
                r.run(s.record());
                QFAIL("the run did not fail");
            } catch (const Worker::PartialResult& p) {
                const IVLResult result = p.value().value<IVLResult>();
                partial = result.pixels();
                for (const auto& entry : result.entries()) QVERIFY(!entry.second.isEmpty());
                std::rethrow_if_nested(p);
            }
        } catch (const varnalis::NetworkError&) {
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(partial, handedOver);
    }

    // Every failure switch-off is gated on an output enabled since the last switch-off: after
    // pixel 1's own switch-off, a failure before pixel 2's outputs neither reopens the unit nor
    // switches off again.
    void noSecondSwitchOffBeforeOutputs_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("serial error") << int(fixtures::RecordingConnection::Failure::Serial);
        QTest::newRow("network error") << int(fixtures::RecordingConnection::Failure::Network);
    }
    void noSecondSwitchOffBeforeOutputs() {
        QFETCH(int, failure);
        Run r;
        r.answerOneshot("0.0", "[0.0,0.001]\n");
        r.answerOneshot("0.1", "[0.1,0.002]\n");
        r.bench.conn->failWrite("smartio set value port 0 2",
                                fixtures::RecordingConnection::Failure(failure));
        IVLSettings s;
        s.end = 0.1;
        s.pixels = {1, 2};
        // A serial fault here ends the run without an exception (empty kind), while a network
        // fault propagates. Either way only pixel 1's switch-off ran: one voltage-zero command and
        // two enabled-False commands.
        const QString kind = failureKind([&] { r.run(s.record()); });
        QCOMPARE(kind, failure == int(fixtures::RecordingConnection::Failure::Serial)
                           ? QString()
                           : QString("NetworkError"));
        QCOMPARE(r.bench.commands().filter("smu1 set voltage 0").size(), 1);
        QCOMPARE(r.bench.commands().filter("set enabled False").size(), 2);
        // The last word to the unit is the one before the failing write: pixel 2's board reset.
        QCOMPARE(r.bench.commands().last(), QString("smartio set value port 3 0"));
    }

    // A serial-port error while a pixel is initialised ends the run normally, with what was
    // measured; once an output was enabled, not before it has been switched off again.
    void serialErrorWhileInitialising_data() {
        // Failing before the outputs come on must leave out any switch-off; failing at the second
        // enable must switch off.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("before the outputs are on") << "smu2 set osr 6" << false;
        QTest::newRow("once an output is on") << "smu2 set enabled 1" << true;
    }
    void serialErrorWhileInitialising() {
        QFETCH(QString, failing);
        QFETCH(bool, switchedOff);
        Run r;
        r.bench.conn->failWrite(failing);
        IVLSettings s;
        // A serial fault gives an empty result, a communication message and LinkFailure as the
        // run's end, instead of an exception.
        QVERIFY(r.run(s.record()).isEmpty());
        QCOMPARE(r.events, (QStringList{"next:1", "message:Error communicating with system."}));
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::LinkFailure);
        if (!switchedOff) {
            QVERIFY(!r.bench.commands().contains("smu1 set voltage 0"));
            return;
        }
        const QStringList tl = r.bench.timeline();
        // off is where the final switch-off starts. The failed write is not recorded, so the entry
        // just before it is the smu1 enable.
        const int off = tl.size() - switchOff(true).size();
        QCOMPARE(tl.mid(off), switchOff(true));
        QVERIFY(tl.at(off - 1).startsWith("smu1 set enabled 1 +"));
    }

    // A failure late in a run keeps what was measured before it: the worker's error carries the
    // finished pixel and the points of the one cut short, and the outputs are switched off.
    void lateFailureKeepsMeasuredPixels() {
        IVLSettings s;
        s.pixels = {1, 2};
        struct Outcome {
            std::shared_ptr<unitsim::SimUnit> unit;
            QList<QList<QVariant>> errors, results;
        };
        // Each call builds a fresh simulated unit, clock and engine, runs the worker on a thread
        // pool and returns what its signals carried; failAt picks the write to fail, or -1 for
        // none.
        auto runOnUnit = [&](int failAt) {
            auto clock = std::make_shared<enginetest::TestClock>();
            unitsim::SimConfig config;
            config.clock = [clock] { return clock->now(); };
            Outcome out;
            out.unit = std::make_shared<unitsim::SimUnit>(config);
            auto written = std::make_shared<std::atomic<int>>(0);
            IVLMeasurement engine;
            engine.setClock(clock);
            // Every device the engine opens gets a new FlakyLink, but all of them share written,
            // so the count runs over the whole run.
            engine.setDeviceOpener([unit = out.unit, written, failAt](const QString&) {
                auto dev = std::make_unique<varnalis::Device>();
                dev->add_connection(std::make_shared<FlakyLink>(unit, written, failAt));
                return dev;
            });
            Worker* worker = engine.createWorker(s.record());
            // Recorded as the signals are emitted, on the pool thread. waitForDone() below
            // orders that before the reads, but under Qt's own lock, which thread checkers
            // cannot see; this lock they can.
            auto lock = std::make_shared<std::mutex>();
            QObject::connect(
                worker->workerSignals(), &WorkerSignals::error,
                [&out, lock](const QString& text, WorkerErrorKind kind, const QVariant& partial) {
                    std::lock_guard<std::mutex> held(*lock);
                    out.errors.append({text, QVariant::fromValue(kind), partial});
                });
            QObject::connect(worker->workerSignals(), &WorkerSignals::result,
                             [&out, lock](const QVariant& value) {
                                 std::lock_guard<std::mutex> held(*lock);
                                 out.results.append({value});
                             });
            QThreadPool pool;
            pool.start(worker);
            pool.waitForDone();
            // Taken before copying out so that checkers also see the pool thread's writes ordered
            // before the return.
            std::lock_guard<std::mutex> held(*lock);
            return out;
        };

        // The failure-free reference gives the whole result and the command trace used to pick
        // failAt.
        const Outcome reference = runOnUnit(-1);
        QCOMPARE(reference.results.size(), 1);
        const IVLResult whole = reference.results.first().first().value<IVLResult>();
        // The link fails at pixel 2's third step.
        const QStringList trace = reference.unit->traceCommands();
        // The search starts at pixel 2's board write, so pixel 1's own 0.2 V oneshot is skipped.
        const int failAt =
            trace.indexOf("smu1 oneshot 0.2", trace.indexOf("smartio set value port 0 2"));
        QVERIFY(failAt > 0);

        const Outcome failed = runOnUnit(failAt);
        QCOMPARE(failed.results.size(), 0);
        QCOMPARE(failed.errors.size(), 1);
        const QList<QVariant> error = failed.errors.first();
        const std::shared_ptr<unitsim::SimUnit> unit = failed.unit;
        QCOMPARE(error.at(0).toString(), QString("link lost"));
        QCOMPARE(error.at(1).value<WorkerErrorKind>(), WorkerErrorKind::Link);
        const IVLResult partial = error.at(2).value<IVLResult>();
        QCOMPARE(partial.pixels(), (QVector<int>{1, 2}));
        // Pixel 1 matches the reference exactly; pixel 2 keeps its first two steps, 0.0 and 0.1 V,
        // as the reference measured them.
        QCOMPARE(partial.value(1), whole.value(1));
        const PixelRecord cut = partial.value(2);
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut.voltage, whole.value(2).voltage.mid(0, 2));
        QCOMPARE(cut.led_current, whole.value(2).led_current.mid(0, 2));
        // The failing write never reached the unit, so its index in the trace now holds the
        // switch-off sent after the failure.
        QCOMPARE(unit->traceCommands().mid(failAt, 3),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False"}));
        QVERIFY(!unit->enabled(1));
        QVERIFY(!unit->enabled(2));
    }

    // A stop while the user is asked to connect a pixel ends the wait; nothing is initialised.
    void stopWhileAskingForPixel() {
        Run r;
        IVLSettings s;
        s.switching = 1;
        s.pixels = {1, 2};
        // Stop is set from the switch prompt itself, before any setup command for the pixel.
        r.onSwitch = [&](int) { r.engine.setStop(); };
        QVERIFY(r.run(s.record()).isEmpty());
        QCOMPARE(r.events, (QStringList{"next:1", "switch:1"}));
        QCOMPARE(r.bench.timeline(), switchOff(true));
    }

    // ---- the photodiode calibration's measurement ----

    // Fixed ranges: the pixel is prepared as for a sweep, the photodiode is read with the LED
    // output off, then the pixel is lit by one sweep step and both channels' flags are asked;
    // every command and wait, and the switch-off. The last sweep's record is left alone.
    void calibrationTrace_data() {
        // Manual switching drops the board reset and port writes from the expected trace; inverted
        // sends -0.5 V.
        QTest::addColumn<int>("switching");
        QTest::addColumn<int>("inverted");
        QTest::newRow("automated") << 0 << 0;
        QTest::newRow("inverted device") << 0 << 1;
        QTest::newRow("manual switching") << 1 << 0;
    }
    void calibrationTrace() {
        QFETCH(int, switching);
        QFETCH(int, inverted);
        Run r;
        const QString v = inverted ? "-0.5" : "0.5";
        r.answerOneshot(v, inverted ? "[-0.5,-0.001]\n" : "[0.5,0.001]\n");
        // Two one-time photodiode replies, used in order: the dark reading, then the lit one.
        r.bench.conn->reply("smu2 measurei", "[2e-10]\n");
        r.bench.conn->reply("smu2 measurei", "[3e-06]\n");
        IVLSettings s;
        s.switching = switching;
        s.inverted = inverted;
        IVLSettings sweep;
        sweep.end = 4.0;
        // A sweep worker is built and deleted first, so the test can check at the end that
        // calibration leaves the engine's stored settings at this sweep's and its run end at None.
        delete r.engine.createWorker(sweep.record());

        // Calibration of pixel 3 at 0.5 V.
        Worker* worker = r.engine.createCalibrationWorker(s.record(), 3, 0.5);
        QVariant result;
        QStringList failures;
        connect(worker->workerSignals(), &WorkerSignals::result,
                [&](const QVariant& value) { result = value; });
        connect(worker->workerSignals(), &WorkerSignals::error,
                [&](const QString& text) { failures << text; });
        // Run on this thread rather than a pool, so the lambdas are called directly and need no
        // lock.
        worker->run();
        delete worker;
        QCOMPARE(failures, QStringList());

        QStringList expected{"smu1 set range 1 +50", "smu1 set osr 6 +50", "smu2 set range 1 +50",
                             "smu2 set osr 6 +50"};
        if (switching == 0)
            expected << boardReset(100) << "smartio set value port 0 4 +50"
                     << "smartio set value port 2 17 +50";
        // The photodiode output comes on first (after 1000 ms) for the dark reading and its flag.
        // Then the LED output lights one step, sent twice, for the lit reading and both channels'
        // flags.
        expected << "smu2 set enabled 1 +1000"
                 << "smu2 measurei +0"
                 << "smu2 get error +0"
                 << "smu1 set enabled 1 +50"
                 << "smu1 oneshot " + v + " +0"
                 << "smu1 oneshot " + v + " +0"
                 << "smu2 measurei +0"
                 << "smu1 get error +0"
                 << "smu2 get error +0";
        expected << switchOff(true);
        QCOMPARE(r.bench.timeline(), expected);
        QVERIFY(r.bench.conn->closed());

        QVERIFY(result.canConvert<PhotodiodeReadings>());
        const PhotodiodeReadings readings = result.value<PhotodiodeReadings>();
        QCOMPARE(readings.dark, 2e-10);
        QCOMPARE(readings.lit, 3e-06);
        // In the user's sign, as a sweep records them.
        QCOMPARE(readings.voltage, 0.5);
        QCOMPARE(readings.led_current, 0.001);
        QVERIFY(!readings.compliance);
        QCOMPARE(r.engine.settingDict(), sweep.record());
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::None);
    }

    // A channel out of its ranges makes the readings unusable; the outputs still go off.
    void calibrationCompliance_data() {
        // Range 5 is a fixed range with nothing larger to move to; range 0 autoranges; the third
        // row flags only the photodiode.
        QTest::addColumn<int>("led_range");
        QTest::addColumn<QString>("oneshot");
        QTest::addColumn<QString>("pd_error");
        QTest::newRow("LED gives no reading on a fixed range") << 5 << "[]\n"
                                                               << "false\n";
        QTest::newRow("LED beyond the largest range") << 0 << "[]\n"
                                                      << "false\n";
        QTest::newRow("photodiode flagged") << 1 << "[0.5,0.001]\n" << kErrorFlag;
    }
    void calibrationCompliance() {
        QFETCH(int, led_range);
        QFETCH(QString, oneshot);
        QFETCH(QString, pd_error);
        Run r;
        // An autoranged LED channel's search finds a modest current first.
        if (led_range == 0) r.bench.conn->reply("smu1 oneshot 0.5", "[0.5,0.1]\n");
        r.answerOneshot("0.5", oneshot);
        r.bench.conn->standingReply("smu2 get error", pd_error);
        IVLSettings s;
        s.led_range = led_range;
        // Called directly: compliance comes back as a flag in the readings, not as an exception.
        const PhotodiodeReadings readings = r.engine.photodiodeReadings(s.record(), 1, 0.5);
        QVERIFY(readings.compliance);
        const QStringList cmds = r.bench.commands();
        // As in the sweep, the switch-off's three output commands are followed by eight board
        // commands.
        QCOMPARE(cmds.mid(cmds.size() - 11, 3),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False"}));
    }

    // A failure once an output is on switches off before it is reported; one before leaves the
    // unit alone.
    void calibrationFailureSwitchesOff_data() {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("kind");
        QTest::newRow("network error while lit") << 1 << "smu1 oneshot 0.5"
                                                 << "NetworkError";
        QTest::newRow("no reply to the dark reading") << 1 << "smu2 measurei"
                                                      << "TimeoutError";
        QTest::newRow("pixel without a switch") << 9 << ""
                                                << "IndexError";
    }
    void calibrationFailureSwitchesOff() {
        QFETCH(int, pixel);
        QFETCH(QString, failing);
        QFETCH(QString, kind);
        Run r;
        r.answerOneshot("0.5", "[0.5,0.001]\n");
        if (!failing.isEmpty())
            r.bench.conn->failWrite(failing, kind == "TimeoutError"
                                                 ? fixtures::RecordingConnection::Failure::Timeout
                                                 : fixtures::RecordingConnection::Failure::Network);
        IVLSettings s;
        QCOMPARE(failureKind([&] { r.engine.photodiodeReadings(s.record(), pixel, 0.5); }), kind);
        const QStringList cmds = r.bench.commands();
        // Pixel 9 is refused before any output is enabled, so neither the photodiode enable nor a
        // switch-off may appear.
        if (pixel == 9) {
            QVERIFY(!cmds.contains("smu2 set enabled 1"));
            QVERIFY(!cmds.contains("smu1 set voltage 0"));
            return;
        }
        QCOMPARE(cmds.mid(cmds.size() - 11, 3),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False"}));
    }

    // Against the simulated unit: a full sweep with hysteresis and autoranging on both channels.
    void hysteresisSweepOnSimulatedUnit() {
        auto clock = std::make_shared<enginetest::TestClock>();
        unitsim::SimConfig config;
        config.clock = [clock] { return clock->now(); };
        auto unit = std::make_shared<unitsim::SimUnit>(config);
        IVLMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener(fixtures::simOpener(unit));
        IVLSettings s;
        s.end = 2.0;
        s.inc = 0.02;
        s.hysteresis = 1;
        s.led_range = 0;
        s.pd_range = 0;
        IVLResult result;
        try {
            // No callbacks are given. A failure is reported with its kind, its message and the
            // last command the unit saw.
            result = engine.measurement(s.record(), {});
        } catch (const varnalis::Error& e) {
            QFAIL(qPrintable(QString("%1: %2 after %3")
                                 .arg(e.kind(), e.message(), unit->traceCommands().last())));
        }
        const PixelRecord rec = result.value(1);
        // 101 points forward and 100 back, from 1.98 to 0, make 201.
        QCOMPARE(rec.size(), 201);
        QCOMPARE(rec.led_current.size(), 201);
        QCOMPARE(rec.pd_current.size(), 201);
        // The set voltages, step after step: forward to 2.0, back from 1.98 to 0.
        QStringList steps;
        // Consecutive equal oneshots are merged, since each step sends its oneshot twice, so each
        // set voltage appears once for each step.
        for (const QString& c : unit->traceCommands())
            if (c.startsWith("smu1 oneshot") && (steps.isEmpty() || steps.last() != c.mid(13)))
                steps << c.mid(13);
        QVector<double> list = IVLMeasurement::voltageList(0.0, 2.0, 0.02);
        QStringList expected = texts(list);
        // The way back starts at the second-last point, so the turn at 2.0 is not repeated.
        for (int i = list.size() - 2; i >= 0; --i) expected << varnalis::Word(list[i]).toText();
        // The first oneshot belongs to the starting-range search at the start voltage.
        QCOMPARE(steps, expected);
        QVERIFY(!unit->enabled(1));
        QVERIFY(!unit->enabled(2));
    }
};

// Runs under a QCoreApplication, which is enough here because these tests build no widgets.
QTEST_GUILESS_MAIN(TestIVLModel)
#include "tst_ivlmodel.moc"
