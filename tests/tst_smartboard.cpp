// The two board drivers against a recording connection: exact command texts, their order and
// the waits between them (taken on a virtual clock), and the failure rules of each generation.
#include "fixtures/RecordingConnection.h"
#include "util/Smartboardv1.h"
#include "util/Smartboardv2.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>
#include <cstdio>

using fixtures::RecordingConnection;
using fixtures::VirtualClock;

namespace {
// The handle pauses 1 ms on its clock before each write; that pause is the handle's, not the
// board's, so the times below leave it out.
constexpr double kHandlePause = 0.001;

// Bundles a virtual clock, a recording connection and a device wired to both, so each test builds
// a fresh board whose writes and waits are measured from time zero.
struct Board {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RecordingConnection> conn;
    varnalis::Device device;
    // The lambda holds its own copy of the clock's shared pointer, so the connection's time source
    // stays valid for as long as the connection lives.
    Board() : conn(std::make_shared<RecordingConnection>([c = clock] { return c->now(); })) {
        device.add_connection(conn);
        // The board's waits are taken on the handle's clock.
        device.set_clock(clock);
    }
    // "command@ms" for each write, so that texts and waits are compared in one list.
    QStringList timeline() const {
        QStringList out;
        // Each write stamp includes the handle's pause before it and every earlier one, so write i
        // has i + 1 pauses removed. For example, a second write stamped at 0.052 s gives 0.052 − 2
        // · 0.001 = 0.050, shown as "@50".
        const auto writes = conn->writes();
        for (int i = 0; i < writes.size(); ++i)
            out << QStringLiteral("%1@%2")
                       .arg(writes[i].command)
                       .arg(qRound((writes[i].time - (i + 1) * kHandlePause) * 1000));
        return out;
    }
    int elapsedMs() const {
        // Removes one handle pause per connection attempt rather than per recorded command, so
        // attempts that did not end up in commands() do not add a millisecond each to the board's
        // own waiting time.
        return qRound((clock->now() - conn->attempts() * kHandlePause) * 1000);
    }
};

// Standard output of `f`, caught at the file descriptor.
QString captureStdout(const std::function<void()>& f) {
    // If no temporary file can be opened, f is never run and the placeholder text is returned, so
    // the caller's comparison fails visibly.
    QTemporaryFile file;
    if (!file.open()) return QStringLiteral("<no temporary file>");
    // Flushing before the redirect keeps earlier buffered output out of the file, and flushing
    // before restoring makes sure everything f printed reaches the file.
    std::fflush(stdout);
    // The duplicate keeps the real standard output so it can be put back on descriptor 1
    // afterwards.
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}
}  // namespace

// Test slots cover the first generation (port values, exceptions or printed messages) and the
// second (pin values, boolean results, a 50 ms wait after each successful command).
class TestSmartboard : public QObject {
    Q_OBJECT

  private slots:
    // Directions go out with no wait between them, then each value is followed by 50 ms. The four
    // values therefore start at 0, 50, 100 and 150 ms, and the total is 200 ms.
    void v1_reset_sendsDirectionsBackToBackThenValuesWithWaits() {
        Board b;
        Smartboardv1::reset(b.device);
        QCOMPARE(b.timeline(), QStringList({
                                   "smartio set direction port 0 0@0",
                                   "smartio set direction port 1 0@0",
                                   "smartio set direction port 2 0@0",
                                   "smartio set direction port 3 0@0",
                                   "smartio set value port 0 0@0",
                                   "smartio set value port 1 0@50",
                                   "smartio set value port 2 1@100",
                                   "smartio set value port 3 0@150",
                               }));
        QCOMPARE(b.elapsedMs(), 200);  // ends with its own wait
    }

    // The serial error escapes reset, and only the five commands before the failing write are
    // recorded: four directions and the first value.
    void v1_reset_communicationFailurePassesToCaller() {
        Board b;
        b.conn->failWritesFrom(5);
        QVERIFY_EXCEPTION_THROWN(Smartboardv1::reset(b.device), varnalis::SerialError);
        QCOMPARE(b.conn->commands().size(), 5);
    }

    // Unlike the port writes in reset, this single write waits 100 ms.
    void v1_setSecurity() {
        Board b;
        Smartboardv1::setSecurity(b.device);
        QCOMPARE(b.conn->commands(), QStringList{"smartio set value port 2 1"});
        QCOMPARE(b.elapsedMs(), 100);
    }

    // Pixel n sets bit n − 1 of port 0, and the listed bits are combined. For example, 1, 3, 5
    // gives 1 + 4 + 16 = 21, a repeated pixel counts once, and an empty list sends 0.
    void v1_setAllPixels_data() {
        QTest::addColumn<QVector<int>>("pixels");
        QTest::addColumn<QString>("sent");  // empty: fails with nothing sent
        QTest::newRow("one pixel 8") << QVector<int>{8} << "smartio set value port 0 128";
        QTest::newRow("one pixel 1") << QVector<int>{1} << "smartio set value port 0 1";
        QTest::newRow("1, 3, 5") << QVector<int>{1, 3, 5} << "smartio set value port 0 21";
        QTest::newRow("none") << QVector<int>{} << "smartio set value port 0 0";
        QTest::newRow("all") << QVector<int>{8, 7, 6, 5, 4, 3, 2, 1}
                             << "smartio set value port 0 255";
        QTest::newRow("listed twice stays itself")
            << QVector<int>{2, 2} << "smartio set value port 0 2";
        QTest::newRow("pixel 9") << QVector<int>{9} << QString();
        QTest::newRow("pixel 0") << QVector<int>{0} << QString();
        // Nothing is sent even though pixel 1 is valid, so the whole list is checked before any
        // write.
        QTest::newRow("valid then 9") << QVector<int>{1, 9} << QString();
    }
    void v1_setAllPixels() {
        QFETCH(QVector<int>, pixels);
        QFETCH(QString, sent);
        Board b;
        if (sent.isEmpty()) {
            QVERIFY_EXCEPTION_THROWN(Smartboardv1::setAllPixels(b.device, pixels), varnalis::Error);
            QVERIFY(b.conn->commands().isEmpty());
        } else {
            Smartboardv1::setAllPixels(b.device, pixels);
            QCOMPARE(b.conn->commands(), QStringList{sent});
        }
        // setAllPixels never waits, whether it succeeds or throws.
        QCOMPARE(b.elapsedMs(), 0);
    }

    void v1_setPixel_data() {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<QString>("sent");
        QTest::newRow("1") << 1 << "smartio set value port 0 1";
        // Pixel 4 is bit 3, so the value is 8.
        QTest::newRow("4") << 4 << "smartio set value port 0 8";
        QTest::newRow("8") << 8 << "smartio set value port 0 128";
        QTest::newRow("9") << 9 << QString();
        QTest::newRow("-1") << -1 << QString();
    }
    void v1_setPixel() {
        QFETCH(int, pixel);
        QFETCH(QString, sent);
        Board b;
        if (sent.isEmpty()) {
            try {
                Smartboardv1::setPixel(b.device, pixel);
                QFAIL("a pixel without a switch must fail");
            } catch (const varnalis::Error& e) {
                // The error message must name the pixel that was refused.
                QVERIFY2(e.message().contains(QString::number(pixel)), e.what());
            }
            QVERIFY(b.conn->commands().isEmpty());
        } else {
            Smartboardv1::setPixel(b.device, pixel);
            QCOMPARE(b.conn->commands(), QStringList{sent});
        }
    }

    void v1_setDevice_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        QTest::newRow("security") << "security"
                                  << "smartio set value port 2 1";
        // Every port 2 value here is 1 plus one further bit (17 = 1 + 16, 33 = 1 + 32, …), so each
        // device command also sets the value that setSecurity sends.
        QTest::newRow("ext") << "ext"
                             << "smartio set value port 2 17";
        QTest::newRow("fan") << "fan"
                             << "smartio set value port 2 33";
        QTest::newRow("shutter") << "shutter"
                                 << "smartio set value port 2 65";
        QTest::newRow("short") << "short"
                               << "smartio set value port 2 129";
        QTest::newRow("pd") << "pd"
                            << "smartio set value port 1 1";
        QTest::newRow("temp") << "temp"
                              << "smartio set value port 1 12";
        QTest::newRow("unknown") << "laser" << QString();
        // Names are matched case-sensitively, so "EXT" counts as unknown.
        QTest::newRow("case matters") << "EXT" << QString();
    }
    void v1_setDevice() {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        Board b;
        const QString out = captureStdout([&] { Smartboardv1::setDevice(b.device, name); });
        if (sent.isEmpty()) {
            // An unknown name throws nothing; it prints the message on standard output and sends
            // nothing.
            QCOMPARE(out, QStringLiteral("No such device: %1\n").arg(name));
            QVERIFY(b.conn->commands().isEmpty());
        } else {
            QCOMPARE(out, QString());
            QCOMPARE(b.conn->commands(), QStringList{sent});
        }
        QCOMPARE(b.elapsedMs(), 0);
    }

    void v1_setDevice_failureIsReportedNotThrown() {
        Board b;
        // A write that fails is reported with the same "No such device" text as an unknown name,
        // and no exception reaches the caller.
        b.conn->failWrite("smartio set value port 2 17");
        QString out;
        try {
            out = captureStdout([&] { Smartboardv1::setDevice(b.device, "ext"); });
        } catch (...) {
            QFAIL("setDevice must not pass a failure on");
        }
        QCOMPARE(out, QStringLiteral("No such device: ext\n"));
    }

    void v2_initialise_fullSequenceWithWaits() {
        Board b;
        QVERIFY(Smartboardv2::Initialise(b.device));
        QStringList expected{"smartio set direction ppins 0 0@0",
                             "smartio set direction ppins 1 0@50"};
        // The two direction commands take 0 and 50 ms, so the first pin starts at 100 ms. After
        // the loop, t = 100 + 12 · 50 = 700 ms, which is when pin 13 is written.
        int t = 100;
        for (int pin = 0; pin < 12; ++pin, t += 50)
            expected << QStringLiteral("smartio set value pin %1 False@%2").arg(pin).arg(t);
        expected << QStringLiteral("smartio set value pin 13 0@%1").arg(t);
        QCOMPARE(b.timeline(), expected);
        QCOMPARE(b.elapsedMs(), 15 * 50);  // every command is followed by its wait
    }

    void v2_initialise_failures_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("sent");
        // A failure on either direction command makes Initialise return false, and nothing after
        // it is sent.
        QTest::newRow("first direction") << "smartio set direction ppins 0 0" << false << 0;
        QTest::newRow("second direction") << "smartio set direction ppins 1 0" << false << 1;
        // A pixel failure stops the pixels but not the SMU switch, and Initialise still succeeds.
        QTest::newRow("pixel 3") << "smartio set value pin 2 False" << true << 2 + 2 + 1;
        // The SMU switch is the last command, so all 2 + 12 earlier commands are recorded and the
        // result stays true.
        QTest::newRow("smu switch") << "smartio set value pin 13 0" << true << 2 + 12;
    }
    void v2_initialise_failures() {
        QFETCH(QString, failing);
        QFETCH(bool, result);
        QFETCH(int, sent);
        Board b;
        b.conn->failWrite(failing);
        QCOMPARE(Smartboardv2::Initialise(b.device), result);
        QCOMPARE(b.conn->commands().size(), sent);
        QVERIFY(!b.conn->commands().contains(failing));
        QCOMPARE(b.elapsedMs(), sent * 50);  // no wait after a command that failed
    }

    void v2_singleLines_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QString>("sent");  // empty: refused, nothing sent
        // Pixel n drives pin n − 1 with True or False, and only pixels 1 to 12 are accepted.
        // SwitchSMU sends its integer as given on pin 13, ExternalBNC uses pin 12 and LuxSensor
        // uses pin 14.
        QTest::newRow("pixel 1 on") << "Pixel" << 1 << "smartio set value pin 0 True";
        QTest::newRow("pixel 12 off") << "Pixel" << -12 << "smartio set value pin 11 False";
        QTest::newRow("pixel 13 refused") << "Pixel" << 13 << QString();
        QTest::newRow("pixel 14 refused") << "Pixel" << 14 << QString();
        QTest::newRow("pixel 0 refused") << "Pixel" << 0 << QString();
        QTest::newRow("smu 1") << "SwitchSMU" << 1 << "smartio set value pin 13 1";
        QTest::newRow("smu 0") << "SwitchSMU" << 0 << "smartio set value pin 13 0";
        QTest::newRow("bnc on") << "ExternalBNC" << 1 << "smartio set value pin 12 True";
        QTest::newRow("lux off") << "LuxSensor" << 0 << "smartio set value pin 14 False";
    }
    void v2_singleLines() {
        QFETCH(QString, op);
        QFETCH(int, arg);
        QFETCH(QString, sent);
        Board b;
        bool ok = false;
        if (op == "Pixel")  // a negative number means the pixel switched off
            ok = Smartboardv2::Pixel(b.device, qAbs(arg), arg > 0);
        else if (op == "SwitchSMU")
            ok = Smartboardv2::SwitchSMU(b.device, arg);
        else if (op == "ExternalBNC")
            ok = Smartboardv2::ExternalBNC(b.device, arg != 0);
        else if (op == "LuxSensor")
            ok = Smartboardv2::LuxSensor(b.device, arg != 0);
        QCOMPARE(ok, !sent.isEmpty());
        QCOMPARE(b.conn->commands(), sent.isEmpty() ? QStringList() : QStringList{sent});
        // A refused call returns false without writing or waiting; an accepted call waits 50 ms.
        QCOMPARE(b.elapsedMs(), sent.isEmpty() ? 0 : 50);
    }

    void v2_pixelMultiple_listOrderAndInterruption() {
        Board b;
        // Pixels are written in list order, not sorted, each as pin n − 1 and each followed by 50
        // ms.
        QVERIFY(Smartboardv2::PixelMultiple(b.device, {5, 2, 9}, true));
        QCOMPARE(b.timeline(),
                 QStringList({"smartio set value pin 4 True@0", "smartio set value pin 1 True@50",
                              "smartio set value pin 8 True@100"}));
        QCOMPARE(b.elapsedMs(), 150);

        Board f;
        // The second write fails with a network failure, so PixelMultiple returns false and stops
        // before pixel 9.
        f.conn->failWrite("smartio set value pin 1 False", RecordingConnection::Failure::Network);
        QVERIFY(!Smartboardv2::PixelMultiple(f.device, {5, 2, 9}, false));
        QCOMPARE(f.conn->commands(), QStringList{"smartio set value pin 4 False"});
    }

    void v2_getRiserType_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("riser");
        // Only the first entry of a bracketed reply counts, and a plain number is accepted too. An
        // empty, missing or non-numeric reply gives 0.
        QTest::newRow("array 65") << "[65]\n" << false << 65;
        QTest::newRow("array 65 then more") << "[65;3]\n" << false << 65;
        QTest::newRow("array 0") << "[0]\n" << false << 0;
        QTest::newRow("empty text") << "[]\n" << false << 0;
        QTest::newRow("no reply") << "" << false << 0;
        QTest::newRow("plain number") << "7\n" << false << 7;
        QTest::newRow("not a number") << "error\n" << false << 0;
        // A timed-out query also gives 0 rather than an exception, and the failed query is not
        // listed among the recorded commands.
        QTest::newRow("communication failure") << "" << true << 0;
    }
    void v2_getRiserType() {
        QFETCH(QString, reply);
        QFETCH(bool, fails);
        QFETCH(int, riser);
        Board b;
        b.conn->reply("smartio get rbid", reply);
        if (fails) b.conn->failWrite("smartio get rbid", RecordingConnection::Failure::Timeout);
        QCOMPARE(Smartboardv2::getRiserType(b.device), riser);
        QCOMPARE(b.conn->commands(), fails ? QStringList() : QStringList{"smartio get rbid"});
    }
};

// Runs the slots without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestSmartboard)
#include "tst_smartboard.moc"
