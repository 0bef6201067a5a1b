// The simulated unit in-process: reply forms, ranging, board routing, ageing, identity, faults.

#include "fixtures/RecordingConnection.h"
#include "unitsim/CommandSplitter.h"
#include "unitsim/SimConnection.h"
#include "unitsim/SimUnit.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <set>

using unitsim::SimConfig;
using unitsim::SimConnection;
using unitsim::SimUnit;

namespace {

// The patterns by which the application's "auto" reply format recognises numbers.
const QString N = QStringLiteral("[+-]?\\d+(\\.\\d+)?(e-?\\d+(\\.\\d+)?)?");
// kNumber accepts at most one trailing line feed; kArray and kMatrix wrap the same number pattern
// in brackets with optional semicolons between entries, and each matrix entry is a comma-joined
// pair such as "[5,0.013]".
const QRegularExpression kNumber(QStringLiteral("^%1\\n?$").arg(N));
const QRegularExpression kArray(QStringLiteral("^\\[(%1;?)+\\]\\n?$").arg(N));
const QRegularExpression kMatrix(QStringLiteral("^\\[(%1,%1;?)+\\]\\n?$").arg(N));

// Indexed by range: a reading on range r is moved to range r + 1 only while its magnitude is below
// kLimit[r + 1], so 0.22 belongs to range 1, the widest, and 0.000015 to range 5, the narrowest.
const double kLimit[] = {0.22, 0.22, 0.015, 0.0015, 0.00015, 0.000015};

// A unit on a fake clock, talked to through one connection.
struct Bench {
    // Seconds on the fake clock; tests assign it directly to move time, and the unit sees it only
    // through the lambda installed in the constructor.
    double t = 0.0;
    std::shared_ptr<SimUnit> unit;
    std::shared_ptr<SimConnection> conn;

    explicit Bench(SimConfig cfg = {}) {
        // The lambda captures this, so a Bench must stay where it was built: a copy or a move
        // would leave the unit reading the clock of the old object.
        cfg.clock = [this] { return t; };
        unit = std::make_shared<SimUnit>(cfg);
        // The connection shares the unit, so commands sent through conn and direct calls on unit
        // act on one state.
        conn = std::make_shared<SimConnection>(unit);
    }
    // Returns the reply text with its line feed, or an empty string when the command gives no
    // reply.
    QString ask(const QString& cmd) {
        conn->write(cmd);
        return conn->read(true);
    }
    // Only for commands that must answer nothing: each one is asked in turn and its reply compared
    // with an empty string.
    void send(const QStringList& cmds) {
        for (const QString& c : cmds) QCOMPARE(ask(c), QString());
    }
    // The current of a reading reply ("[v,i]" or "[i]"), NaN for "[]".
    static double current(const QString& reply) {
        // "[2,0.013]\n" trims to "[2,0.013]", mid(1).chopped(1) leaves "2,0.013", and the last
        // comma field gives 0.013; a one-field "[0.013]" gives the same 0.013.
        const QString inner = reply.trimmed().mid(1).chopped(1);
        // NaN makes every later comparison false, so a compliance reply "[]" is neither below a
        // range limit nor equal to any expected current.
        if (inner.isEmpty()) return std::nan("");
        return inner.split(',').last().toDouble();
    }
};

// With noise off, readings repeat exactly and can be compared with QCOMPARE; manual_pixel is the
// front-connector pixel, and 0 wires none, as the "nothing wired" row shows.
SimConfig quiet(int manual_pixel = 1) {
    SimConfig cfg;
    cfg.noise = false;
    cfg.manual_pixel = manual_pixel;
    return cfg;
}

// All four port directions go to 0 and all values to 0 except port 2 at 1; the first-generation
// board rows append to this, so a later "port 2 17" keeps that bit 0 and adds bit 4.
const QStringList kFirstGenReset = {
    "smartio set direction port 0 0", "smartio set direction port 1 0",
    "smartio set direction port 2 0", "smartio set direction port 3 0",
    "smartio set value port 0 0",     "smartio set value port 1 0",
    "smartio set value port 2 1",     "smartio set value port 3 0"};

}  // namespace

class TstUnitSim : public QObject {
    Q_OBJECT

  private slots:
    void replyForms_data();
    void replyForms();
    void readingsAlwaysInReplyForm();
    void commandsWithoutReplyAnswerNothing_data();
    void commandsWithoutReplyAnswerNothing();
    void malformedCommandsAreIgnored_data();
    void malformedCommandsAreIgnored();
    void autorangedSweep_data();
    void autorangedSweep();
    void errorFlagFollowsReadings();
    void boardDecidesWhichPixelsConduct_data();
    void boardDecidesWhichPixelsConduct();
    void photodiodeChannelSeesOnlyLight();
    void ageingLowersLight();
    void ageingHalfLifeAndScale();
    void oversamplingShrinksNoise();
    void serialFromFieldsAndEeprom();
    void sameSeedSameUnit();
    void faults();
    void splitCommands_data();
    void splitCommands();
    void traceFollowsInjectedClock();
    void throughVarnalisDevice();
};

// Each row gives setup commands sent first, the command under test, and a regular expression the
// whole reply must match.
void TstUnitSim::replyForms_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("pattern");
    const QStringList on = {"smu1 set enabled 1", "smu2 set enabled 1"};
    QTest::newRow("product id") << QStringList() << "product id"
                                << "^Q-310\\n$";
    QTest::newRow("serial") << QStringList() << "serial"
                            << "^[0-9a-f]+\\n$";
    QTest::newRow("oneshot") << on << "smu1 oneshot 5.0" << kMatrix.pattern();
    QTest::newRow("oneshot dark") << on << "smu1 oneshot 0.0" << kMatrix.pattern();
    QTest::newRow("oneshot negative") << on << "smu1 oneshot -2.0" << kMatrix.pattern();
    QTest::newRow("measurei led") << on << "smu1 measurei" << kArray.pattern();
    QTest::newRow("measurei pd") << on << "smu2 measurei" << kArray.pattern();
    // Range 5 cannot hold the pixel's current at 6 V, so the reading comes back as the empty "[]".
    QTest::newRow("oneshot over range")
        << on + QStringList{"smu1 set range 5"} << "smu1 oneshot 6.0"
        << "^\\[\\]\\n$";
    QTest::newRow("error clear") << on << "smu1 get error"
                                 << "^false\\n$";
    // The flag that the over-range reading raises on smu1 must not show on smu2.
    QTest::newRow("error set") << on + QStringList{"smu1 set range 5", "smu1 oneshot 6.0"}
                               << "smu2 get error"
                               << "^false\\n$";
    QTest::newRow("rbid") << QStringList() << "smartio get rbid"
                          << "^\\[0\\]\\n$";
    // 16383 is the highest address the unit accepts; "eeprom set 16384 1" is among the ignored
    // commands below.
    QTest::newRow("eeprom get") << QStringList() << "eeprom get 16383"
                                << "^\\[1\\]\\n$";
    QTest::newRow("get range") << QStringList{"smu2 set range 4"} << "smu2 get range"
                               << "^\\[4\\]\\n$";
}

void TstUnitSim::replyForms() {
    QFETCH(QStringList, setup);
    QFETCH(QString, command);
    QFETCH(QString, pattern);
    Bench b;
    // Setup replies are discarded, so a setup list may mix commands with and without replies.
    for (const QString& c : setup) b.ask(c);
    const QString reply = b.ask(command);
    QVERIFY2(QRegularExpression(pattern).match(reply).hasMatch(), qPrintable(reply));
    // Exactly one line feed, since any extra line would be taken as the start of the next reply.
    QCOMPARE(reply.count('\n'), 1);
}

void TstUnitSim::readingsAlwaysInReplyForm() {
    // Every reading on every range and oversampling, from reverse bias to compliance, parses
    // as a number to the application: no capital E, no "+" in an exponent.
    SimConfig cfg;
    // Pixel 8 is the low-resistance pixel, so the sweep reaches compliance as well as reverse
    // bias.
    cfg.manual_pixel = 8;
    Bench b(cfg);
    b.send({"smu1 set enabled 1", "smu2 set enabled 1"});
    int readings = 0;
    for (int range = 1; range <= 5; ++range) {
        b.ask(QStringLiteral("smu1 set range %1").arg(range));
        b.ask(QStringLiteral("smu2 set range %1").arg(range));
        // Oversampling changes with the range: 3, 5, 7 and 9 for ranges 1 to 4, and 1 + 10 % 9 = 2
        // for range 5.
        b.ask(QStringLiteral("smu1 set osr %1").arg(1 + (range * 2) % 9));
        // From -3 V to 9 V in 0.37 V steps there are 33 voltages per range, which makes 165
        // readings over five ranges, more than the 100 checked below.
        for (double v = -3.0; v <= 9.0; v += 0.37) {
            const QString r = b.ask(QStringLiteral("smu1 oneshot %1").arg(v));
            // "[]" is the compliance reply; any other reply must be a full matrix.
            QVERIFY2(r == "[]\n" || kMatrix.match(r).hasMatch(), qPrintable(r));
            const QString pd = b.ask("smu2 measurei");
            QVERIFY2(kArray.match(pd).hasMatch(), qPrintable(pd));
            QVERIFY(!r.contains('E') && !r.contains('+') && !pd.contains('+'));
            ++readings;
        }
    }
    QVERIFY(readings > 100);
    // formatNumber is also checked alone at magnitudes no sweep reaches: very small, very large,
    // negative and zero.
    for (double x : {1e-20, -3e-15, 1.5e-7, 0.0, 1e20, -2.5e8})
        QVERIFY2(kNumber.match(SimUnit::formatNumber(x)).hasMatch(),
                 SimUnit::formatNumber(x).constData());
}

void TstUnitSim::commandsWithoutReplyAnswerNothing_data() {
    QTest::addColumn<QString>("command");
    for (const char* c :
         {"smu1 set range 3", "smu2 set osr 9", "smu1 set voltage 2.0", "smu1 set voltage 1e-05",
          "smu1 set enabled 1", "smu2 set enabled False", "smartio set direction port 2 0",
          "smartio set value port 0 128", "smartio set direction ppins 1 0",
          "smartio set value pin 13 1", "smartio set value pin 0 True", "eeprom set 16383 7",
          "unknown words", "smu1 set range 0"})
        QTest::newRow(c) << QString(c);
}

void TstUnitSim::commandsWithoutReplyAnswerNothing() {
    // A stray reply would become the start of the next reply read on the connection.
    QFETCH(QString, command);
    Bench b;
    b.conn->write(command);
    QCOMPARE(b.conn->read(false), QString());
    // The next question must get its own reply first, which shows that no stray text was left
    // queued.
    QCOMPARE(b.ask("product id"), QStringLiteral("Q-310\n"));
}

void TstUnitSim::malformedCommandsAreIgnored_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("range 6") << QByteArray("smu1 set range 6");
    QTest::newRow("range text") << QByteArray("smu1 set range x");
    QTest::newRow("range real") << QByteArray("smu1 set range 2.5");
    QTest::newRow("osr 0") << QByteArray("smu1 set osr 0");
    QTest::newRow("voltage nan") << QByteArray("smu1 set voltage nan");
    QTest::newRow("voltage inf") << QByteArray("smu1 set voltage inf");
    QTest::newRow("voltage empty") << QByteArray("smu1 set voltage");
    QTest::newRow("smu3") << QByteArray("smu3 set range 1");
    QTest::newRow("eeprom address") << QByteArray("eeprom set 16384 1");
    QTest::newRow("eeprom byte") << QByteArray("eeprom set 16383 256");
    QTest::newRow("pin 15") << QByteArray("smartio set value pin 15 True");
    QTest::newRow("port 4") << QByteArray("smartio set value port 4 1");
    // The explicit size of 9 keeps the non-text prefix and the word after it whole.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x01\x02smu1", 9);
    // 100000 bytes of one letter, with no command word in them.
    QTest::newRow("long") << QByteArray(100000, 'x');
    QTest::newRow("only spaces") << QByteArray("     ");
}

void TstUnitSim::malformedCommandsAreIgnored() {
    QFETCH(QByteArray, bytes);
    Bench b;
    // A known range is set first, so any malformed command that got through and changed it would
    // show below.
    b.ask("smu1 set range 2");
    // The serial is taken before the write as well, because an accepted eeprom write would change
    // it.
    const std::uint64_t serial = b.unit->serialNumber();
    b.conn->write(bytes);
    QCOMPARE(b.conn->read(true), QString());
    QCOMPARE(b.unit->range(1), 2);
    QCOMPARE(b.unit->serialNumber(), serial);
    QCOMPARE(b.ask("smu1 get range"), QStringLiteral("[2]\n"));
}

void TstUnitSim::autorangedSweep_data() {
    QTest::addColumn<int>("pixel");
    QTest::addColumn<bool>("complies");
    QTest::newRow("ordinary pixel") << 1 << false;
    QTest::newRow("low-resistance pixel") << 8 << true;
}

void TstUnitSim::autorangedSweep() {
    // The application's ranging: up on "[]" (compliance past range 1), down while the reading
    // is below the next range's limit.
    QFETCH(int, pixel);
    QFETCH(bool, complies);
    SimConfig cfg;
    cfg.manual_pixel = pixel;
    Bench b(cfg);
    b.send({"smu1 set range 1", "smu1 set enabled 1", "smu2 set enabled 1"});
    // The test's own view of the unit's range: it counts down towards range 1, the widest, on "[]"
    // and up while a reading fits the next range's limit.
    int range = 1;
    std::set<int> used;
    double first_compliance = 0.0;
    // 0 V to 8 V in 0.25 V steps; the 1e-9 keeps 8.0 in the loop despite rounding in the repeated
    // addition.
    for (double v = 0.0; v <= 8.0 + 1e-9; v += 0.25) {
        // Two fixed decimals, so that exactly the same command text is resent after each range
        // change.
        const QString cmd = QStringLiteral("smu1 oneshot %1").arg(v, 0, 'f', 2);
        QString r = b.ask(cmd);
        bool compliance = false;
        while (r == "[]\n") {
            // Every "[]" must raise the flag; its reply has a NUL before the line feed, so the
            // expected text is built with an explicit length of 6.
            QCOMPARE(b.ask("smu1 get error"), QString::fromLatin1("true\0\n", 6));
            // On range 1 no wider range is left, so the voltage counts as compliance and the
            // reading is skipped.
            if (range == 1) {
                compliance = true;
                break;
            }
            b.ask(QStringLiteral("smu1 set range %1").arg(--range));
            r = b.ask(cmd);
        }
        if (compliance) {
            // Only the first compliant voltage is kept; 0.0 stands for none, which works because 0
            // V never reaches compliance.
            if (first_compliance == 0.0) first_compliance = v;
            continue;
        }
        QCOMPARE(b.ask("smu1 get error"), QStringLiteral("false\n"));
        used.insert(range);
        // Example: 13 mA on range 2 is below kLimit[3] = 0.015, so the loop moves to range 3, then
        // stops because 0.013 is not below kLimit[4] = 0.0015.
        while (range < 5 && std::abs(Bench::current(r)) < kLimit[range + 1]) {
            b.ask(QStringLiteral("smu1 set range %1").arg(++range));
            r = b.ask(cmd);
            // A reading that fit below the next range's limit must not overflow once it is taken
            // on that range.
            QVERIFY2(r != "[]\n", qPrintable(cmd));
            used.insert(range);
        }
        const double i = Bench::current(r);
        // The settled reading may exceed the range's full scale by at most 10 %.
        QVERIFY2(std::abs(i) <= 1.1 * SimUnit::fullScale(range), qPrintable(r));
    }
    // Starting from the dark current at 0 V, the sweep has to pass through every range.
    QCOMPARE(used, (std::set<int>{1, 2, 3, 4, 5}));
    if (complies) {
        // Beyond 0.22 A only: the pixel gives 0.15 A at 6 V and 0.28 A at 8 V.
        QVERIFY2(first_compliance > 6.0 && first_compliance < 8.0,
                 qPrintable(QString::number(first_compliance)));
    } else {
        QCOMPARE(first_compliance, 0.0);
    }
}

void TstUnitSim::errorFlagFollowsReadings() {
    Bench b(quiet());
    b.send({"smu1 set enabled 1", "smu2 set enabled 1", "smu1 set voltage 5.0"});
    QCOMPARE(b.ask("smu1 get error"), QStringLiteral("false\n"));
    // Putting a 13 mA pixel on the 20 uA range trips the flag at once ...
    b.ask("smu1 set range 5");
    QCOMPARE(b.ask("smu1 get error"), QString::fromLatin1("true\0\n", 6));
    // While the flag is raised on range 5, a oneshot at 5 V again gives "[]".
    QCOMPARE(b.ask("smu1 oneshot 5.0"), QStringLiteral("[]\n"));
    // ... a measurei gives the saturated reading ...
    QCOMPARE(b.ask("smu1 measurei"), QStringLiteral("[2.2e-05]\n"));
    QCOMPARE(b.ask("smu1 get error"), QString::fromLatin1("true\0\n", 6));
    // ... the other channel is not affected, and a reading that fits clears it.
    QCOMPARE(b.ask("smu2 get error"), QStringLiteral("false\n"));
    // At 2 V the pixel draws little enough to fit range 5, so the reply is a full pair beginning
    // with the voltage, and the flag clears.
    QVERIFY(b.ask("smu1 oneshot 2.0").startsWith("[2,"));
    QCOMPARE(b.ask("smu1 get error"), QStringLiteral("false\n"));
    // A disabled output carries no current and raises no flag.
    b.send({"smu1 set voltage 8.0", "smu1 set enabled False"});
    QCOMPARE(b.ask("smu1 get error"), QStringLiteral("false\n"));
    // With the output disabled the current is exactly 0, not merely small.
    QCOMPARE(Bench::current(b.ask("smu1 measurei")), 0.0);
}

void TstUnitSim::boardDecidesWhichPixelsConduct_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("manual");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("drive");  // command that applies 5 V
    // The last column lists the pixels expected to conduct, in ascending order, as connectedPixels
    // returns them.
    QTest::addColumn<QList<int>>("conducting");
    const QStringList on = {"smu1 set enabled 1", "smu2 set enabled 1"};
    const QString s1 = "smu1 oneshot 5.0", s2 = "smu2 oneshot 5.0";
    QTest::newRow("nothing wired") << 8 << 0 << on << s1 << QList<int>{};
    // The front-connector pixel conducts whichever channel drives it.
    QTest::newRow("front connector") << 8 << 4 << on << s1 << QList<int>{4};
    QTest::newRow("front connector on smu2") << 8 << 4 << on << s2 << QList<int>{4};
    QTest::newRow("v1 reset") << 8 << 0 << on + kFirstGenReset << s1 << QList<int>{};
    // Port 0 value 4 is bit 2 and selects pixel 3; port 2 value 17 keeps the reset's bit 0 and
    // adds bit 4, which the row names ext.
    QTest::newRow("v1 pixel 3 with ext")
        << 8 << 0
        << on + kFirstGenReset +
               QStringList{"smartio set value port 0 4", "smartio set value port 2 17"}
        << s1 << QList<int>{3};
    // 21 has bits 0, 2 and 4 set, which gives pixels 1, 3 and 5 together; the test expects the sum
    // of their currents.
    QTest::newRow("v1 pixels 1 3 5 add")
        << 8 << 0
        << on + kFirstGenReset +
               QStringList{"smartio set value port 0 21", "smartio set value port 2 17"}
        << s1 << QList<int>{1, 3, 5};
    // 255 sets all eight bits of port 0, one per pixel.
    QTest::newRow("v1 all eight") << 8 << 0
                                  << on + kFirstGenReset +
                                         QStringList{"smartio set value port 0 255",
                                                     "smartio set value port 2 17"}
                                  << s1 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    // Without bit 4 on port 2, no pixel conducts even though port 0 selects one.
    QTest::newRow("v1 pixel without ext")
        << 8 << 0 << on + kFirstGenReset + QStringList{"smartio set value port 0 4"} << s1
        << QList<int>{};
    // 33 clears bit 4 and sets bit 5, and the route is cut again.
    QTest::newRow("v1 fan replaces ext")
        << 8 << 0
        << on + kFirstGenReset +
               QStringList{"smartio set value port 0 4", "smartio set value port 2 17",
                           "smartio set value port 2 33"}
        << s1 << QList<int>{};
    // 64 is bit 6, pixel 7; the front-connector pixel 2 stops conducting once the board routes a
    // pixel.
    QTest::newRow("v1 ext overrides the front connector")
        << 8 << 2
        << on + kFirstGenReset +
               QStringList{"smartio set value port 0 64", "smartio set value port 2 17"}
        << s1 << QList<int>{7};
    QTest::newRow("v1 ext routes smu2 when it is the LED channel")
        << 8 << 0
        << on + kFirstGenReset +
               QStringList{"smartio set value port 0 4", "smartio set value port 2 17"}
        << s2 << QList<int>{3};
    // Without kFirstGenReset the direction commands are never sent, and the same port values route
    // nothing.
    QTest::newRow("v1 ports still inputs")
        << 8 << 0 << on + QStringList{"smartio set value port 0 4", "smartio set value port 2 17"}
        << s1 << QList<int>{};
    // Second-generation rows set the direction of both pin groups, then pin k selects pixel k + 1.
    const QStringList v2 =
        on + QStringList{"smartio set direction ppins 0 0", "smartio set direction ppins 1 0"};
    // Pins 0 and 11 select pixels 1 and 12, so this row configures 12 pixels.
    QTest::newRow("v2 pins 0 and 11")
        << 12 << 0
        << v2 + QStringList{"smartio set value pin 0 True", "smartio set value pin 11 True"} << s1
        << QList<int>{1, 12};
    QTest::newRow("v2 pin switched off again")
        << 12 << 0
        << v2 + QStringList{"smartio set value pin 0 True", "smartio set value pin 11 True",
                            "smartio set value pin 0 False"}
        << s1 << QList<int>{12};
    // With pin 13 set the routed pixel answers on smu2; pin 5 selects pixel 6.
    QTest::newRow("v2 smu switch to smu2")
        << 8 << 0 << v2 + QStringList{"smartio set value pin 13 1", "smartio set value pin 5 True"}
        << s2 << QList<int>{6};
}

void TstUnitSim::boardDecidesWhichPixelsConduct() {
    QFETCH(int, pixels);
    QFETCH(int, manual);
    QFETCH(QStringList, commands);
    QFETCH(QString, drive);
    QFETCH(QList<int>, conducting);
    SimConfig cfg = quiet(manual);
    cfg.pixels = pixels;
    Bench b(cfg);
    for (const QString& c : commands) b.ask(c);
    const QString reply = b.ask(drive);
    // Read after the drive command, so it shows the board state that the reading used.
    const std::vector<int> got = b.unit->connectedPixels();
    QCOMPARE(QList<int>(got.begin(), got.end()), conducting);
    double expected = 0.0;
    // The expected current sums each conducting pixel's own model at 5 V; with noise off a
    // relative tolerance of 1e-6 is enough.
    for (int p : conducting) expected += b.unit->pixel(p).current(5.0);
    const double i = Bench::current(reply);
    // With nothing conducting the reading must be exactly 0.
    if (conducting.isEmpty())
        QCOMPARE(i, 0.0);
    else
        QVERIFY2(std::abs(i - expected) <= 1e-6 * expected, qPrintable(reply));
}

void TstUnitSim::photodiodeChannelSeesOnlyLight() {
    // With the LED on smu2 (the application's "SMU 2" choice), smu1 reads the photodiode.
    Bench b(quiet(1));
    b.send({"smu1 set enabled 1", "smu2 set enabled 1"});
    // Driving smu2 first makes it the LED channel, which ledChannel() confirms.
    const double led = Bench::current(b.ask("smu2 oneshot 5.0"));
    QCOMPARE(b.unit->ledChannel(), 2);
    const double pd = Bench::current(b.ask("smu1 measurei"));
    QVERIFY(led > 0.005 && led < 0.05);
    // The photodiode current must lie between 0.5 % and 2 % of the LED current.
    QVERIFY2(pd > 0.005 * led && pd < 0.02 * led, qPrintable(QString::number(pd)));
    // The photodiode's bias of 0 V does not make it the pixel's channel.
    b.ask("smu1 set voltage 0");
    QCOMPARE(b.unit->ledChannel(), 2);
    // Equal to the reading before, exactly, because noise is off.
    QCOMPARE(Bench::current(b.ask("smu1 measurei")), pd);
    // Light goes out with the LED channel's output; the dark current stays.
    b.ask("smu2 set enabled False");
    // 50 pA is the dark current the photodiode keeps without light.
    QCOMPARE(Bench::current(b.ask("smu1 measurei")), 50e-12);
    // With the LED channel fixed to smu1, smu2 never drives the pixel.
    SimConfig fixed = quiet(1);
    fixed.led_channel = 1;
    Bench f(fixed);
    f.send({"smu1 set enabled 1", "smu2 set enabled 1"});
    // Even at 5 V, smu2 reads only the 50 pA dark current when the LED channel is fixed to smu1.
    QCOMPARE(Bench::current(f.ask("smu2 oneshot 5.0")), 50e-12);
}

void TstUnitSim::ageingLowersLight() {
    SimConfig cfg = quiet(1);
    // A time scale of 360 makes each fake second count as 360 seconds of ageing, so the 20 fake
    // minutes age the pixel for 1200 × 360 s = 120 hours.
    cfg.time_scale = 360.0;
    Bench b(cfg);
    // Ranges are fixed for the whole run, so every reading is taken on the same range.
    b.send({"smu1 set range 2", "smu2 set range 3", "smu1 set voltage 5.0", "smu2 set voltage 0",
            "smu1 set enabled 1", "smu2 set enabled 1"});
    QVector<double> pd, led;
    for (int minute = 0; minute <= 20; ++minute) {
        // The clock jumps to each whole minute, 0 to 20, which gives 21 reading pairs.
        b.t = 60.0 * minute;
        led << Bench::current(b.ask("smu1 oneshot 5.0"));
        pd << Bench::current(b.ask("smu2 measurei"));
    }
    for (int k = 1; k < pd.size(); ++k) {
        // Light must fall strictly every minute, while the LED current may stay level.
        QVERIFY2(pd[k] < pd[k - 1], qPrintable(QString("minute %1").arg(k)));
        QVERIFY(led[k] <= led[k - 1]);
    }
    // About three half-lives at 13 mA: well under half the light, while the rising turn-on
    // voltage costs the current much less.
    QVERIFY2(pd.last() < 0.4 * pd.first(), qPrintable(QString::number(pd.last() / pd.first())));
    QVERIFY2(led.last() > 0.6 * led.first() && led.last() < led.first(),
             qPrintable(QString::number(led.last() / led.first())));
    // A pixel that carried no current has not aged.
    QCOMPARE(b.unit->pixel(2).efficiency(), 1.0);
    QVERIFY(b.unit->pixel(1).charge() > 0.0);
}

void TstUnitSim::ageingHalfLifeAndScale() {
    // The efficiency halves after the charge that the reference current carries in the
    // half-life, whatever the current and the time scale; a time scale of 0 stops ageing.
    for (double scale : {0.0, 100.0, 1000.0}) {
        SimConfig cfg = quiet(1);
        cfg.time_scale = scale;
        cfg.half_life_hours = 10.0;
        cfg.reference_current = 0.005;
        Bench b(cfg);
        b.send({"smu1 set voltage 5.0", "smu1 set enabled 1"});
        // 0.005 A × 10 h × 3600 s = 180 C of charge.
        const double qhalf = 0.005 * 10.0 * 3600.0;
        if (scale == 0.0) {
            // With scale 0, even 1e6 seconds leave the efficiency at 1.
            b.t = 1e6;
            // Charge and efficiency are read only after a trueCurrent call at the new clock time.
            b.unit->trueCurrent(1);
            QCOMPARE(b.unit->pixel(1).efficiency(), 1.0);
            continue;
        }
        // Step the clock until the charge reaches the half-life charge.
        double step = 1.0;
        // The 1e5 bound ends the loop should the charge never reach qhalf.
        while (b.unit->pixel(1).charge() < qhalf && b.t < 1e5) {
            b.t += step;
            b.unit->trueCurrent(1);
            // Past 90 % of qhalf the step shrinks to 0.01 s, which keeps the overshoot past qhalf
            // small.
            if (b.unit->pixel(1).charge() > 0.9 * qhalf) step = 0.01;
        }
        QVERIFY(std::abs(b.unit->pixel(1).efficiency() - 0.5) < 0.01);
        // Real seconds needed shrink with the scale.
        const double expected = qhalf / (0.0129 * scale);
        QVERIFY2(b.t > 0.8 * expected && b.t < 1.6 * expected, qPrintable(QString::number(b.t)));
    }
}

void TstUnitSim::oversamplingShrinksNoise() {
    // Mean and standard deviation of 400 dark readings on smu2, range 5, with no pixel wired and
    // noise on.
    auto spread = [](int osr) {
        SimConfig cfg;
        cfg.manual_pixel = 0;
        Bench b(cfg);
        b.send(
            {"smu2 set enabled 1", "smu2 set range 5", QStringLiteral("smu2 set osr %1").arg(osr)});
        double sum = 0, sum2 = 0;
        const int n = 400;
        for (int k = 0; k < n; ++k) {
            const double i = Bench::current(b.ask("smu2 measurei"));
            sum += i;
            sum2 += i * i;
        }
        const double mean = sum / n;
        // Population variance computed as E[i²] − mean².
        return std::make_pair(mean, std::sqrt(sum2 / n - mean * mean));
    };
    const auto [mean1, sd1] = spread(1);
    const auto [mean9, sd9] = spread(9);
    // 128 against 32768 samples per reading: a sixteenth of the noise.
    QVERIFY2(sd9 < sd1 / 10 && sd9 > sd1 / 25, qPrintable(QString("%1 %2").arg(sd1).arg(sd9)));
    // Both means must sit at the 50 pA dark current; the 1e-13 keeps the bound open when sd9 is
    // tiny.
    QVERIFY(std::abs(mean9 - 50e-12) < 5 * sd9 + 1e-13);
    // sd1 / 20 is the standard error of a 400-reading mean (sd / √400), so this allows five
    // standard errors.
    QVERIFY(std::abs(mean1 - 50e-12) < 5 * sd1 / 20);
}

void TstUnitSim::serialFromFieldsAndEeprom() {
    SimConfig cfg;
    cfg.board_number = 215;
    cfg.week = 2;
    cfg.year = 24;
    cfg.model = 0;
    cfg.product = 0;
    Bench b(cfg);
    // 215 = 0xd7 in bits 0 to 15, week 2 << 16 = 0x20000 and year 24 << 22 = 0x6000000, which sum
    // to 0x60200d7.
    QCOMPARE(b.ask("serial"), QStringLiteral("60200d7\n"));
    // Programming as the application does: byte i at 16383 - i, least significant first.
    const int bytes[] = {1, 0, 2, 6, 0x40, 0x02};
    for (int i = 0; i < 6; ++i)
        b.send({QStringLiteral("eeprom set %1 %2").arg(16383 - i).arg(bytes[i])});
    QCOMPARE(b.ask("serial"), QStringLiteral("24006020001\n"));
    // Read as fields, the low 16 bits give board 1, bits 16 to 21 give week 2 and bits 22 to 29
    // give year 24.
    QCOMPARE(b.unit->serialNumber(), 0x24006020001ull);
    // Fields wider than their bits are masked, not spilled into the next field.
    SimConfig wide;
    wide.board_number = 0x1ffff;
    wide.week = 64;
    wide.year = 0;
    wide.model = 0;
    wide.product = 0x7ff;
    // Board 0x1ffff keeps 0xffff, week 64 overflows its six bits to 0, and product 0x7ff keeps ten
    // bits, 0x3ff << 38 = 0xffc0 << 32.
    QCOMPARE(SimUnit(wide).serialNumber(), 0xffc00000ffffull);
}

void TstUnitSim::sameSeedSameUnit() {
    // Noise is on, so the replies depend on the seed through the noise as well as through the
    // pixels.
    auto readings = [](std::uint64_t seed) {
        SimConfig cfg;
        cfg.seed = seed;
        Bench b(cfg);
        b.send({"smu1 set enabled 1", "smu2 set enabled 1"});
        QStringList out;
        for (double v : {2.0, 3.0, 5.0}) out << b.ask(QStringLiteral("smu1 oneshot %1").arg(v));
        out << b.ask("smu2 measurei");
        return out;
    };
    QCOMPARE(readings(7), readings(7));
    // A different seed must change at least one of the four replies.
    QVERIFY(readings(7) != readings(8));
    // Pixels differ a little from one another, and not at all between equal seeds.
    SimUnit u;
    // On a default unit, pixels 1 and 2 differ at 5 V, but by less than 30 %.
    const double i1 = u.pixel(1).current(5.0), i2 = u.pixel(2).current(5.0);
    QVERIFY(i1 != i2 && std::abs(i1 - i2) < 0.3 * i1);
}

void TstUnitSim::faults() {
    {
        SimConfig cfg;
        // Every command counts towards silent_after, with or without a reply: three are answered,
        // and from the fourth on nothing is.
        cfg.silent_after = 3;
        Bench b(cfg);
        QCOMPARE(b.ask("product id"), QStringLiteral("Q-310\n"));
        b.ask("smu1 set range 2");
        QCOMPARE(b.ask("smu1 get range"), QStringLiteral("[2]\n"));
        QCOMPARE(b.ask("product id"), QString());
        b.ask("smu1 set range 4");  // still obeyed, only not answered
        QCOMPARE(b.unit->range(1), 4);
    }
    {
        SimConfig cfg;
        // In garbage mode replies are replaced by text that none of the patterns accepts.
        cfg.garbage = true;
        Bench b(cfg);
        b.send({"smu1 set enabled 1"});  // commands without reply stay silent
        for (const char* c : {"product id", "serial", "smu1 oneshot 5.0", "smu1 measurei",
                              "smu1 get error", "smartio get rbid"}) {
            const QString r = b.ask(c);
            QVERIFY(!r.isEmpty());
            QVERIFY(!kNumber.match(r).hasMatch() && !kArray.match(r).hasMatch() &&
                    !kMatrix.match(r).hasMatch());
            QVERIFY(!r.startsWith("Q-310") && !r.startsWith("true"));
            // Nor may the text pass for a hex serial number.
            QVERIFY(!QRegularExpression("^[0-9a-fA-F]+\\s*$").match(r).hasMatch());
        }
    }
    {
        SimConfig cfg;
        // The count is per connection: two commands pass, and the third write throws NetworkError.
        cfg.drop_after = 2;
        Bench b(cfg);
        b.ask("smu1 set range 3");
        b.conn->write(QStringLiteral("product id"));
        QCOMPARE(b.conn->read(true), QStringLiteral("Q-310\n"));
        QVERIFY_EXCEPTION_THROWN(b.conn->write(QStringLiteral("serial")), varnalis::NetworkError);
        // After the drop, a read on that connection gives nothing.
        QCOMPARE(b.conn->read(true), QString());
        // Only that connection is gone; a new one to the same unit works.
        SimConnection again(b.unit);
        again.write(QStringLiteral("smu1 get range"));
        QCOMPARE(again.read(), QStringLiteral("[3]\n"));
    }
}

void TstUnitSim::splitCommands_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("commands");
    using L = QList<QByteArray>;
    // Each row gives glued bytes and the commands they split into, cut where a known command word
    // begins.
    QTest::newRow("one") << QByteArray("smu1 set range 3") << L{"smu1 set range 3"};
    QTest::newRow("glued") << QByteArray(
                                  "smartio set direction port 0 0smartio set direction port 1 0")
                           << L{"smartio set direction port 0 0", "smartio set direction port 1 0"};
    QTest::newRow("glued three")
        << QByteArray("smu1 set voltage 0smu1 set enabled Falsesmu2 set enabled False")
        << L{"smu1 set voltage 0", "smu1 set enabled False", "smu2 set enabled False"};
    QTest::newRow("questions") << QByteArray("serialserialproduct id")
                               << L{"serial", "serial", "product id"};
    // CR LF and LF both end a command, and the empty line after them yields nothing.
    QTest::newRow("typed lines") << QByteArray("serial\r\nsmu1 measurei\n\n")
                                 << L{"serial", "smu1 measurei"};
    QTest::newRow("eeprom") << QByteArray("eeprom set 16383 1eeprom set 16382 0")
                            << L{"eeprom set 16383 1", "eeprom set 16382 0"};
    // Unrecognised text before a known word becomes a command of its own.
    QTest::newRow("junk before") << QByteArray("xyzsmu2 measurei") << L{"xyz", "smu2 measurei"};
    QTest::newRow("empty") << QByteArray() << L{};
    // The length of 27 keeps the NUL, which separates commands as a line end does.
    QTest::newRow("nul") << QByteArray("smu1 measurei\0smu2 measurei", 27)
                         << L{"smu1 measurei", "smu2 measurei"};
}

void TstUnitSim::splitCommands() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, commands);
    QCOMPARE(unitsim::splitCommands(bytes), commands);
}

void TstUnitSim::traceFollowsInjectedClock() {
    QTemporaryDir dir;
    Bench b;
    // The trace file is set before any command, so every command is appended to it.
    QVERIFY(b.unit->setTraceFile(dir.filePath("trace.txt")));
    b.t = 1.5;
    b.ask("product id");
    b.t = 2.25;
    // The two glued commands are traced as separate entries, both at 2.25.
    b.conn->write(QByteArray("smu1 set range 2smu1 get range"));
    b.ask("bogus");
    const auto trace = b.conn->trace();
    // Four entries: product id, the two split commands, and the unknown "bogus", which is traced
    // too.
    QCOMPARE(int(trace.size()), 4);
    QCOMPARE(trace[0].time, 1.5);
    QCOMPARE(trace[1].time, 2.25);
    QCOMPARE(b.conn->traceCommands(),
             (QStringList{"product id", "smu1 set range 2", "smu1 get range", "bogus"}));
    QFile f(dir.filePath("trace.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Each line is the time with six decimals, a tab, the command and a line feed.
    QCOMPARE(f.readAll(), QByteArray("1.500000\tproduct id\n2.250000\tsmu1 set range 2\n"
                                     "2.250000\tsmu1 get range\n2.250000\tbogus\n"));
    b.unit->clearTrace();
    QVERIFY(b.unit->trace().empty());
    // A server keeps no trace in memory: it would grow for as long as the unit runs.
    SimConfig lean;
    lean.keep_trace = false;
    SimUnit server(lean);
    server.handle("product id");
    QVERIFY(server.trace().empty());
    // commandCount keeps counting while the trace is off.
    QCOMPARE(server.commandCount(), 1L);
}

void TstUnitSim::throughVarnalisDevice() {
    // The replies as the application's own command library parses them.
    SimConfig cfg;
    // The riser value is what "smartio get rbid" returns, as [65] below.
    cfg.riser = 65;
    cfg.manual_pixel = 8;
    // The connection is built from the config, not from a unit made by the test.
    auto conn = std::make_shared<SimConnection>(cfg);
    varnalis::Device d;
    d.set_clock(std::make_shared<fixtures::VirtualClock>());
    d.add_connection(conn);
    using varnalis::Reply;
    using varnalis::SendOptions;
    QCOMPARE(d["product"]["id"](), Reply::fromText("Q-310"));
    d["smu1"]["set"]["enabled"]({1}, SendOptions::noReply());
    d["smu2"]["set"]["enabled"]({1}, SendOptions::noReply());
    const Reply reading = d["smu1"]["oneshot"]({5.0});
    QCOMPARE(reading.kind(), Reply::Kind::Matrix);
    QCOMPARE(reading.matrix().size(), 1);
    // The first matrix entry echoes the applied 5 V.
    QVERIFY(std::abs(reading.matrix()[0][0] - 5.0) < 1e-3);
    // Pixel 8 draws more than 50 mA at 5 V.
    QVERIFY(reading.matrix()[0][1] > 0.05);
    QCOMPARE(d["smu2"]["measurei"]().kind(), Reply::Kind::Array);
    QCOMPARE(d["smartio"]["get"]["rbid"](), Reply::fromArray({65}));
    QCOMPARE(d["smu1"]["get"]["error"](), Reply::fromText("false"));
    d["smu1"]["set"]["range"]({5}, SendOptions::noReply());
    // The over-range "[]" arrives at the library as empty text.
    QCOMPARE(d["smu1"]["oneshot"]({5.0}), Reply::fromText(""));
    // The flag keeps its NUL, length 5 without the line feed.
    QCOMPARE(d["smu1"]["get"]["error"](), Reply::fromText(QString::fromLatin1("true\0", 5)));
    d["smu1"]["set"]["range"]({1}, SendOptions::noReply());
    QCOMPARE(d["smu1"]["oneshot"]({8.0}), Reply::fromText(""));  // 0.28 A: compliance

    const varnalis::SerialNumber sn = d.serial();
    QCOMPARE(sn.board_number, qint64(1));
    QCOMPARE(sn.year, qint64(24));
    QCOMPARE(sn.product, qint64(310));
    varnalis::SerialFields f;
    f.board_number = 215;
    f.week = 2;
    f.year = 67;
    f.model = 5;
    f.product = 1;
    // serial(f) programs the fields and reads them back; the six "eeprom set" commands in the
    // trace show how it wrote them.
    const varnalis::SerialNumber back = d.serial(f);
    QCOMPARE(back.board_number, qint64(215));
    QCOMPARE(back.week, qint64(2));
    QCOMPARE(back.year, qint64(67));
    QCOMPARE(back.model, qint64(5));
    QCOMPARE(back.product, qint64(1));
    QCOMPARE(conn->traceCommands().filter("eeprom set").size(), 6);
}

QTEST_GUILESS_MAIN(TstUnitSim)
#include "tst_unitsim.moc"
