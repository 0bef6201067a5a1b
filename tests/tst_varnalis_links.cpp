// The instrument library's connections against real peers on this machine: a pseudo-terminal
// pair for the serial port, TCP units on 127.0.0.10..19 and 127.0.0.30, and the lumivar-cli
// send/serial commands on top of them.

#include "fixtures/ModemLines.h"
#include "fixtures/VarnalisPeers.h"
#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"
#include "varnalis/Limits.h"
#include "varnalis/SerialConnection.h"
#include "varnalis/SocketConnection.h"
#include "varnalis/serial_utils.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <condition_variable>
#include <future>

using fixtures::PeerAnswer;
using fixtures::PtyPeer;
using fixtures::TcpPeer;
using varnalis::Device;
using varnalis::Reply;
using varnalis::SendOptions;

namespace {

// Restores the library's limits when a test ends, however it ends.
struct LimitGuard {
    // The defaults are read when the guard is built, before the test lowers any limit. The
    // destructor puts back all three limits, also on a QVERIFY or QFAIL return, a QSKIP, or a
    // throw out of the slot, so a lowered time-out cannot leak into later slots.
    double reply = varnalis::replyTimeout();
    double connect = varnalis::connectTimeout();
    qint64 replyBytes = varnalis::replyByteLimit();
    ~LimitGuard() {
        varnalis::setReplyTimeout(reply);
        varnalis::setConnectTimeout(connect);
        varnalis::setReplyByteLimit(replyBytes);
    }
};

// An echoing unit: "product id" answers the model, "serial" a serial number, "smu? oneshot V"
// a one-row matrix, and anything else nothing.
PeerAnswer unitAnswers(const QByteArray& cmd) {
    // Commands are compared whole, without a line ending, the way the peer reports them. A command
    // that is only a prefix of these, or has extra words, falls through to none().
    if (cmd == "product id") return PeerAnswer::text("Q-310 rev 2\n");
    if (cmd == "serial") return PeerAnswer::text("6020001\n");
    // Only the prefix is checked, so every oneshot argument gets the same row:
    // exchangeFromOtherThreads sends 1.0 and 1.5 and expects {{2.0, 0.001}} both times.
    if (cmd.startsWith("smu1 oneshot")) return PeerAnswer::text("[2.0,1e-3]\n");
    if (cmd == "smu1 measurei") return PeerAnswer::text("[1.5e-6]\n");
    // Set-style commands such as "smu1 set range 3" land here, which matches the noReply sends
    // that use them.
    return PeerAnswer::none();
}

// The path is built from the environment on every call, so the client binary is looked up in the
// directory the test run names.
QString cli() {
    return qEnvironmentVariable("LUMIVAR_BIN_DIR") + QStringLiteral("/lumivar-cli");
}

// status is the exit code of a normal exit, -1 when the client did not finish within 60 s, and -2
// when it crashed. None of these can be confused with the 0, 1 or 2 the tests expect.
struct CliResult {
    int status;
    QString out;
    QString err;
};

// A null logLevel (the default) leaves LOG out of the child's environment entirely, even when the
// test runner has it set. Any non-null value, even an odd one such as "chatty", is passed through
// as given.
CliResult runCli(const QStringList& args, const QByteArray& logLevel = QByteArray()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LOG"));
    if (!logLevel.isNull()) env.insert(QStringLiteral("LOG"), QString::fromLatin1(logLevel));
    p.setProcessEnvironment(env);
    p.start(cli(), args);
    // After a time-out the process is killed and waited for again, so it is reaped before QProcess
    // is destroyed. The err text then says why, through the callers' QVERIFY2.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("did not finish")};
    }
    // exitCode() only has meaning for a normal exit, so a crash is mapped to -2. Both streams are
    // read after the process has ended, so they hold its whole output.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestVarnalisLinks : public QObject {
    Q_OBJECT

  private slots:
    void serialExactBytesAndReply();
    void serialReplyInTwoBursts();
    void serialReadWithoutWait();
    void serialLeftoverBeforeOpenIsDropped();
    void serialNumberOverPty();
    void serialFirstByteLimit();
    void serialPeerHangsUp();
    void serialWriteTimeout();
    void serialOpenFailure();
    void serialPortListing();
    void serialLinesRaisedOnOpen();
    void serialReplyBound();

    void tcpExactBytesAndReply();
    void tcpSilenceEndsReply();
    void tcpLongReplyInChunks();
    void tcpReadWithoutWait();
    void tcpFirstByteLimit();
    void tcpPeerClosed();
    void tcpConnectLimit();
    void tcpInvalidUtf8();
    void tcpReplyBound();
    void openingRules();

    // Both slots run every check once over TCP and once over the pseudo-terminal, through
    // openAddress.
    void exchangeFromOtherThreads();
    void destroyWithCallbackAwaitingReply();

    // QtTest runs each *_data slot first to build a row table, then runs the matching slot once
    // per row, reading the row with QFETCH.
    void cliSend_data();
    void cliSend();
    void cliSerial();
    void cliFailures_data();
    void cliFailures();
    void logThresholdAndDestination_data();
    void logThresholdAndDestination();
};

// ---- serial ----------------------------------------------------------------------------------

void TestVarnalisLinks::serialExactBytesAndReply() {
    // The fixture owns both ends of the pseudo-terminal. The Device opens the slave path as a
    // serial port, which the toString check confirms.
    PtyPeer peer(unitAnswers);
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    QCOMPARE(dev.toString(),
             QStringLiteral("<Device connection=<Serial/USB %1 />/>").arg(peer.slavePath()));
    // With noReply nothing is read back, so the test has to wait on the peer's side before it can
    // look at the bytes received.
    dev["smu1"]["set"]["range"]({3}, SendOptions::noReply());
    QVERIFY(peer.waitReceived(1));
    // The bytes on the wire are the words joined by single spaces, with the integer argument
    // written as "3".
    QCOMPARE(peer.receivedBytes(), QByteArray("smu1 set range 3"));
    // The trailing line feed of "Q-310 rev 2\n" is not part of the text reply.
    QCOMPARE(dev["product"]["id"](), Reply::fromText("Q-310 rev 2"));
    // The double 2.0 goes out as "2.0", and the reply "[2.0,1e-3]" becomes a 1×2 matrix.
    QCOMPARE(dev["smu1"]["oneshot"]({2.0}), Reply::fromMatrix({{2.0, 0.001}}));
    QCOMPARE(peer.received(),
             (QList<QByteArray>{"smu1 set range 3", "product id", "smu1 oneshot 2.0"}));
}

void TestVarnalisLinks::serialReplyInTwoBursts() {
    // The 500 ms gap between "abc" and "def\n" must end the first reply, so the call returns "abc"
    // alone.
    PtyPeer peer([](const QByteArray&) { return PeerAnswer::text("abc").then("def\n", 500); });
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    QCOMPARE(dev["q"](), Reply::fromText("abc"));
    // The second burst is the start of the next read.
    QCOMPARE(dev.connection().read(true), QString("def\n"));
}

void TestVarnalisLinks::serialReadWithoutWait() {
    // The answer only comes 500 ms after the command, long after a noReply send has returned.
    PtyPeer peer([](const QByteArray&) { return PeerAnswer::text("late\n", 500); });
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    // noReply returns an empty text reply at once, without waiting for the late answer.
    QCOMPARE(dev["q"](SendOptions::noReply()), Reply::fromText(""));
    // A raw read(true) waits for data and hands it over unparsed, line feed included, unlike the
    // Reply text above.
    QCOMPARE(dev.connection().read(true), QString("late\n"));
}

void TestVarnalisLinks::serialLeftoverBeforeOpenIsDropped() {
    PtyPeer peer(unitAnswers);
    QVERIFY(peer.ok());
    // These bytes sit in the line before the port is opened. If opening did not discard them, they
    // would come in front of the product reply and the comparison would fail.
    peer.send("stale bytes");
    // The 50 ms pause gives the stale bytes time to reach the slave side before the Device opens
    // it.
    QTest::qWait(50);
    Device dev(peer.slavePath());
    QCOMPARE(dev["product"]["id"](), Reply::fromText("Q-310 rev 2"));
}

void TestVarnalisLinks::serialNumberOverPty() {
    PtyPeer peer(unitAnswers);
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    varnalis::SerialFields f;
    f.board_number = 1;
    f.week = 2;
    f.year = 24;
    f.model = 0;
    f.product = 0;
    // serial(f) writes the fields and then reads them back. The values it returns come from the
    // "serial" reply "6020001", which cliSerial shows decoding to board 1, week 2, year 24.
    const auto s = dev.serial(f);
    QCOMPARE(s.board_number, 1);
    QCOMPARE(s.week, 2);
    QCOMPARE(s.year, 24);
    // The expected list is six eeprom writes at addresses going down from 16383, then exactly one
    // "serial" query, in this order.
    QCOMPARE(peer.received(),
             (QList<QByteArray>{"eeprom set 16383 1", "eeprom set 16382 0", "eeprom set 16381 2",
                                "eeprom set 16380 6", "eeprom set 16379 0", "eeprom set 16378 0",
                                "serial"}));
}

void TestVarnalisLinks::serialFirstByteLimit() {
    LimitGuard guard;
    // With a 0.3 s first-byte limit and a peer that never answers, the call must throw. The 250 ms
    // lower bound allows some timer slack below 300 ms.
    varnalis::setReplyTimeout(0.3);
    PtyPeer peer([](const QByteArray&) { return PeerAnswer::none(); });
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    QElapsedTimer t;
    t.start();
    QVERIFY_EXCEPTION_THROWN(dev["product"]["id"](), varnalis::TimeoutError);
    QVERIFY(t.elapsed() >= 250);
    // After the time-out no exchange may be left marked as running. Otherwise the noReply send
    // below could not be used.
    QVERIFY(!dev.in_progress());
    // The handle stays usable after a time-out.
    QCOMPARE(dev["x"](SendOptions::noReply()), Reply::fromText(""));
}

void TestVarnalisLinks::serialPeerHangsUp() {
    LimitGuard guard;
    // The reply limit is set to 30 s, so a failure within the 20 s checked below can only come
    // from seeing the hang-up, not from the time-out.
    varnalis::setReplyTimeout(30);
    // The peer is held through a pointer so hangUp() can close its side while the Device keeps the
    // slave open.
    auto peer = std::make_unique<PtyPeer>();
    QVERIFY(peer->ok());
    Device dev(peer->slavePath());
    dev["x"](SendOptions::noReply());
    peer->hangUp();
    QElapsedTimer t;
    t.start();
    try {
        dev.connection().read(true);
        QFAIL("a read on a hung-up line must fail");
    } catch (const varnalis::SerialError&) {
    } catch (const varnalis::TimeoutError&) {
        QFAIL("the hang-up should be reported as such, not as a time-out");
    }
    QVERIFY(t.elapsed() < 20000);
}

void TestVarnalisLinks::serialWriteTimeout() {
    // With nobody draining the master side, the pseudo-terminal buffer fills and the 1 MiB write
    // cannot finish.
    PtyPeer peer;  // nobody reads the other side, so the line fills up
    QVERIFY(peer.ok());
    // The two short limits bound how long the blocked write may wait before WriteTimeoutError.
    varnalis::SerialConnection conn(peer.slavePath(), 0.1, 0.2);
    QVERIFY_EXCEPTION_THROWN(conn.write(QByteArray(1 << 20, 'x')), varnalis::WriteTimeoutError);
}

void TestVarnalisLinks::serialOpenFailure() {
    // This line already proves the throw. The try block below only checks that the message names
    // the path that failed.
    QVERIFY_EXCEPTION_THROWN(Device(QStringLiteral("/dev/no-such-port-here")),
                             varnalis::SerialError);
    try {
        Device dev(QStringLiteral("/dev/no-such-port-here"));
    } catch (const varnalis::SerialError& e) {
        QVERIFY(e.message().contains("/dev/no-such-port-here"));
    }
}

void TestVarnalisLinks::serialPortListing() {
    PtyPeer a;
    PtyPeer b;
    QVERIFY(a.ok() && b.ok());
    // The list is comma-separated. The output keeps the given order (b before a) and leaves out
    // the path that does not open.
    qputenv("LUMIVAR_SERIAL_PORTS",
            (b.slavePath() + ",/dev/no-such-port-here," + a.slavePath()).toUtf8());
    QCOMPARE(varnalis::serial_ports(), (QStringList{b.slavePath(), a.slavePath()}));
    {
        // An open port can't be opened a second time, so it is not listed.
        Device dev(a.slavePath());
        // While dev holds a, trying it fails, so only b is listed.
        QCOMPARE(varnalis::serial_ports(), QStringList{b.slavePath()});
        // USB() takes the first port that opens.
        Device first = Device::USB();
        QCOMPARE(first.connection().toString(),
                 QStringLiteral("<Serial/USB %1 />").arg(b.slavePath()));
    }
    // Unsetting the variable brings back the default candidate scan checked below.
    qunsetenv("LUMIVAR_SERIAL_PORTS");
#if defined(Q_OS_LINUX)
    // Without the variable, the candidates are the /dev/tty[A-Za-z0-9]* nodes.
    for (const QString& name : varnalis::serial_port_candidates())
        QVERIFY2(QRegularExpression("\\A/dev/tty[A-Za-z0-9]").match(name).hasMatch(),
                 qPrintable(name));
#endif
}

// ---- TCP -------------------------------------------------------------------------------------

void TestVarnalisLinks::tcpExactBytesAndReply() {
    TcpPeer peer("127.0.0.10", 8888, unitAnswers);
    QVERIFY(peer.ok());
    // Network() without a port uses 8888, as the toString check shows.
    Device dev = Device::Network("127.0.0.10");
    QCOMPARE(dev.toString(), QString("<Device connection=<Socket 127.0.0.10:8888 />/>"));
    dev["smu1"]["set"]["range"]({3}, SendOptions::noReply());
    QCOMPARE(dev["smu1"]["oneshot"]({2.0}), Reply::fromMatrix({{2.0, 0.001}}));
    // The reply "[1.5e-6]" is a one-element array. Element 0 is read as a real number.
    QCOMPARE(dev["smu1"]["measurei"]()[0].real(), 1.5e-6);
    QCOMPARE(peer.received(),
             (QList<QByteArray>{"smu1 set range 3", "smu1 oneshot 2.0", "smu1 measurei"}));
}

void TestVarnalisLinks::tcpSilenceEndsReply() {
    // The gap between the two parts is 10 ms for "joined" and 400 ms for anything else. Only the
    // 400 ms gap is longer than the 0.07 s silence that ends a TCP reply.
    TcpPeer peer("127.0.0.11", 8888, [](const QByteArray& cmd) {
        if (cmd == "joined") return PeerAnswer::text("part1").then("part2", 10);
        return PeerAnswer::text("x").then("y", 400);
    });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.11");
    // The parts come 10 ms apart, below 0.07 s, so they join into one reply.
    QCOMPARE(dev["joined"](), Reply::fromText("part1part2"));
    // The 400 ms gap ends the reply after "x", and "y" is left for the raw read that follows.
    QCOMPARE(dev["split"](), Reply::fromText("x"));
    QCOMPARE(dev.connection().read(true), QString("y"));
}

void TestVarnalisLinks::tcpLongReplyInChunks() {
    // Longer than several 576-byte chunks, with two-byte characters across chunk boundaries.
    QString text;
    // i = 0, 3, …, 999 gives 334 two-byte 'μ' and 666 'a', so the reply is 1334 bytes of UTF-8,
    // more than two 576-byte chunks.
    for (int i = 0; i < 1000; ++i) text += (i % 3 == 0) ? QStringLiteral("μ") : QStringLiteral("a");
    TcpPeer peer("127.0.0.12", 8888,
                 [text](const QByteArray&) { return PeerAnswer::text(text.toUtf8()); });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.12");
    QCOMPARE(dev["long"](), Reply::fromText(text));
}

void TestVarnalisLinks::tcpReadWithoutWait() {
    TcpPeer peer("127.0.0.13", 8888, [](const QByteArray&) { return PeerAnswer::none(); });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.13");
    QElapsedTimer t;
    t.start();
    QCOMPARE(dev["quiet"](SendOptions::noReply()), Reply::fromText(""));
    QVERIFY(t.elapsed() >= 60);  // the read lasts the 0.07 s of silence
}

void TestVarnalisLinks::tcpFirstByteLimit() {
    LimitGuard guard;
    // This is the TCP version of serialFirstByteLimit: 0.4 s limit, at least 350 ms elapsed.
    varnalis::setReplyTimeout(0.4);
    TcpPeer peer("127.0.0.14", 8888, [](const QByteArray&) { return PeerAnswer::none(); });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.14");
    QElapsedTimer t;
    t.start();
    QVERIFY_EXCEPTION_THROWN(dev["product"]["id"](), varnalis::TimeoutError);
    QVERIFY(t.elapsed() >= 350);
}

void TestVarnalisLinks::tcpPeerClosed() {
    LimitGuard guard;
    varnalis::setReplyTimeout(30);
    // closeAfter is set on every answer. "bye" gets text and then the close, and any other command
    // gets only the close.
    TcpPeer peer("127.0.0.15", 8888, [](const QByteArray& cmd) {
        PeerAnswer a = cmd == "bye" ? PeerAnswer::text("last words\n") : PeerAnswer::none();
        a.closeAfter = true;
        return a;
    });
    QVERIFY(peer.ok());
    {
        // The unit closes without a word: the read fails at once instead of spinning.
        Device dev = Device::Network("127.0.0.15");
        QElapsedTimer t;
        t.start();
        // The reply limit is 30 s, so failing in under 20 s shows the close was seen, not waited
        // out.
        QVERIFY_EXCEPTION_THROWN(dev["silent"](), varnalis::NetworkError);
        QVERIFY(t.elapsed() < 20000);
    }
    {
        // A reply followed by the close is kept; the next exchange fails.
        Device dev = Device::Network("127.0.0.15");
        // The text that came before the close is still returned as a normal reply.
        QCOMPARE(dev["bye"](), Reply::fromText("last words"));
        QVERIFY_EXCEPTION_THROWN(dev["again"](), varnalis::NetworkError);
    }
}

void TestVarnalisLinks::tcpConnectLimit() {
    LimitGuard guard;
    varnalis::setConnectTimeout(0.5);
    // A unit that never accepts: once its queue is full, connects hang until the limit.
    TcpPeer peer("127.0.0.16", 8888, {}, /*backlogOnly=*/true);
    QVERIFY(peer.ok());
    std::vector<int> fillers;
    // Four non-blocking connects are meant to fill that queue. Being non-blocking, they cannot
    // stall the test themselves.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8888);
        ::inet_pton(AF_INET, "127.0.0.16", &a.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // The 100 ms wait lets the filler handshakes settle before the timed connect starts.
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    try {
        varnalis::SocketConnection conn(QStringLiteral("127.0.0.16"), 8888);
        // QSKIP returns from the slot, so the fillers have to be closed here; the close after the
        // try block would not run.
        for (int fd : fillers) ::close(fd);
        QSKIP("the kernel accepted the connection despite the full queue");
    } catch (const varnalis::NetworkError& e) {
        // The error must come well before 10 s, and no earlier than 400 ms, close to the 0.5 s
        // connect limit.
        QVERIFY2(t.elapsed() < 10000, qPrintable(e.message()));
        QVERIFY(t.elapsed() >= 400);
    }
    for (int fd : fillers) ::close(fd);
    // Nothing listening at all: refused at once, as a network error.
    QVERIFY_EXCEPTION_THROWN(Device(QStringLiteral("127.0.0.17"), 8888), varnalis::NetworkError);
}

void TestVarnalisLinks::tcpInvalidUtf8() {
    // The bytes 0xFF and 0xFE can never occur in UTF-8, so decoding the reply must fail with
    // ReplyFormatError rather than return damaged text.
    TcpPeer peer("127.0.0.18", 8888,
                 [](const QByteArray&) { return PeerAnswer::text("ok\xff\xfe"); });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.18");
    QVERIFY_EXCEPTION_THROWN(dev["bad"](), varnalis::ReplyFormatError);
}

// Many USB serial devices stay silent until the host raises DTR; RTS goes up with it.
void TestVarnalisLinks::serialLinesRaisedOnOpen() {
    PtyPeer peer(unitAnswers);
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    // The mask keeps only DTR and RTS, and both must be raised.
    QCOMPARE(fixtures::raisedLines(peer.slavePath()) & (TIOCM_DTR | TIOCM_RTS),
             TIOCM_DTR | TIOCM_RTS);
    // A pseudo-terminal has no such lines: the port is used all the same.
    QCOMPARE(dev["product"]["id"](), Reply::fromText("Q-310 rev 2"));
}

// A reply that goes past the byte limit fails the read with a clear error. On a pseudo-terminal
// a stream that never ends still shows gaps (the kernel hands bytes over in batches), so the
// serial side is shown with a lowered limit and one burst that arrives whole.
void TestVarnalisLinks::serialReplyBound() {
    LimitGuard guard;
    // The limit is 1000 bytes, and the peer sends 1000 bytes for "fits" and 1001 for "long". So
    // exactly 1000 is allowed, and one byte more fails.
    varnalis::setReplyByteLimit(1000);
    PtyPeer peer([](const QByteArray& cmd) {
        return PeerAnswer::text(QByteArray(cmd == "long" ? 1001 : 1000, 'x'));
    });
    QVERIFY(peer.ok());
    Device dev(peer.slavePath());
    // An empty format returns the reply as plain text, so its size is the 1000 bytes that were
    // sent.
    QCOMPARE(dev["fits"](SendOptions::withFormat(QString())).text().size(), 1000);
    try {
        dev["long"](SendOptions::withFormat(QString()));
        QFAIL("a reply past the limit was returned");
    } catch (const varnalis::SerialError& e) {
        // The whole message is compared, including the connection name and the limit in bytes.
        QCOMPARE(e.message(), QStringLiteral("The reply from <Serial/USB %1 /> is longer than 1000 "
                                             "bytes: the unit keeps sending")
                                  .arg(peer.slavePath()));
    }
}

// Over TCP a reply ends only at 0.07 s of silence: a peer that keeps sending reaches the
// default limit of 1 MiB.
void TestVarnalisLinks::tcpReplyBound() {
    // The peer sends 4096-byte blocks without end. No guard is needed, since the default limit is
    // never changed.
    TcpPeer peer("127.0.0.30", 8888,
                 [](const QByteArray&) { return PeerAnswer::flood(QByteArray(4096, 'x')); });
    QVERIFY(peer.ok());
    Device dev = Device::Network("127.0.0.30");
    try {
        dev["product"]["id"]();
        QFAIL("a reply that never ends was returned");
    } catch (const varnalis::NetworkError& e) {
        QCOMPARE(e.message(), QStringLiteral("The reply from <Socket 127.0.0.30:8888 /> is longer "
                                             "than 1 MiB: the unit keeps sending"));
    }
}

void TestVarnalisLinks::openingRules() {
    TcpPeer tcp("127.0.0.19", 8888, unitAnswers);
    PtyPeer pty(unitAnswers);
    QVERIFY(tcp.ok() && pty.ok());
    // openAddress turns an IP address into a socket connection on 8888 and a device path into a
    // serial port.
    QCOMPARE(varnalis::openAddress("127.0.0.19")->toString(),
             QString("<Device connection=<Socket 127.0.0.19:8888 />/>"));
    QCOMPARE(varnalis::openAddress(pty.slavePath())->toString(),
             QStringLiteral("<Device connection=<Serial/USB %1 />/>").arg(pty.slavePath()));
    // Port 0 means the serial port named by the address.
    QCOMPARE(Device(pty.slavePath(), 0).connection().toString(),
             QStringLiteral("<Serial/USB %1 />").arg(pty.slavePath()));
    QCOMPARE(Device(QStringLiteral("127.0.0.19"), 8888)["product"]["id"](),
             Reply::fromText("Q-310 rev 2"));
    // No fourth COM port exists on this machine, so opening it fails as a serial error.
    QVERIFY_EXCEPTION_THROWN(Device::COM(4), varnalis::SerialError);
}

// A handle opened on one thread is used from another thread and from the background thread of a
// send with a callback; the Qt port never leaves its own thread.
void TestVarnalisLinks::exchangeFromOtherThreads() {
    TcpPeer tcp("127.0.0.10", 8888, unitAnswers);
    PtyPeer pty(unitAnswers);
    QVERIFY(tcp.ok() && pty.ok());
    // The same checks run over TCP and over the pseudo-terminal.
    for (const QString& address : {QStringLiteral("127.0.0.10"), pty.slavePath()}) {
        // The Device lives in this iteration's scope. The async lambda uses it by reference, and
        // get() below waits for that thread before the scope ends.
        std::unique_ptr<Device> dev = varnalis::openAddress(address);
        std::future<Reply> elsewhere =
            std::async(std::launch::async, [&] { return (*dev)["product"]["id"](); });
        QCOMPARE(elsewhere.get(), Reply::fromText("Q-310 rev 2"));

        std::mutex m;
        std::condition_variable cv;
        QList<Reply> got;
        SendOptions o;
        // Callbacks run on a background thread. They append under the mutex and notify, so the
        // wait below sees each reply as it arrives.
        o.callback = [&](const Reply& r) {
            std::lock_guard<std::mutex> lock(m);
            got << r;
            cv.notify_all();
        };
        (*dev)["smu1"]["oneshot"]({1.0}, o);
        (*dev)["smu1"]["oneshot"]({1.5}, o);
        // This foreground exchange runs while the two callback sends may still be going on, on the
        // same handle.
        const Reply foreground = (*dev)["product"]["id"]();
        QCOMPARE(foreground, Reply::fromText("Q-310 rev 2"));
        std::unique_lock<std::mutex> lock(m);
        // The predicate guards against spurious wakeups. Thirty seconds bounds the wait if a
        // callback never comes.
        QVERIFY(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() == 2; }));
        // Both expected rows are the same because unitAnswers answers any oneshot argument alike,
        // so these checks do not depend on callback order.
        QCOMPARE(got.at(0), Reply::fromMatrix({{2.0, 0.001}}));
        QCOMPARE(got.at(1), Reply::fromMatrix({{2.0, 0.001}}));
    }
}

// A handle dropped while a background send still waits for a reply that never comes: leaving
// the scope ends that exchange by the first-byte limit at the latest, then closes.
void TestVarnalisLinks::destroyWithCallbackAwaitingReply() {
    LimitGuard guard;
    varnalis::setReplyTimeout(0.5);
    TcpPeer tcp("127.0.0.13", 8888, [](const QByteArray&) { return PeerAnswer::none(); });
    PtyPeer pty([](const QByteArray&) { return PeerAnswer::none(); });
    QVERIFY(tcp.ok() && pty.ok());
    for (const QString& address : {QStringLiteral("127.0.0.13"), pty.slavePath()}) {
        std::atomic<bool> called{false};
        QElapsedTimer t;
        {
            std::unique_ptr<Device> dev = varnalis::openAddress(address);
            SendOptions o;
            // The callback only sets the flag. With a peer that never answers, it must never run.
            o.callback = [&](const Reply&) { called = true; };
            (*dev)["product"]["id"](o);
            // The timer starts after the send and before the Device goes out of scope, so the
            // elapsed time measures the destructor.
            t.start();
        }
        // With a 0.5 s first-byte limit, destruction has to finish long before 20 s, over both
        // connections.
        QVERIFY2(t.elapsed() < 20000, qPrintable(address));
        QVERIFY(!called);  // the time-out is logged, not handed to the callback
    }
}

// ---- lumivar-cli -----------------------------------------------------------------------------

void TestVarnalisLinks::cliSend_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QByteArray>("sent");
    // The reply's 2e-3 is printed back as 0.002 in the JSON.
    QTest::newRow("matrix") << QStringList{"smu1", "oneshot", "2.0"} << "[[2.0,0.002]]\n"
                            << QByteArray("smu1 oneshot 2.0");
    QTest::newRow("array") << QStringList{"smu1", "measurei"} << "[1.5e-06]\n"
                           << QByteArray("smu1 measurei");
    QTest::newRow("text") << QStringList{"product", "id"} << "\"Q-310 rev 2\"\n"
                          << QByteArray("product id");
    // --format none keeps the raw reply, line feed included, and JSON escapes it as \n.
    QTest::newRow("raw format") << QStringList{"--format", "none", "product", "id"}
                                << "\"Q-310 rev 2\\n\"\n"
                                << QByteArray("product id");
    // --no-reply comes after "-1.5", and "-1.5" still goes out as a word, not as an option.
    QTest::newRow("no reply, negative word")
        << QStringList{"smu1", "set", "voltage", "-1.5", "--no-reply"} << "\"\"\n"
        << QByteArray("smu1 set voltage -1.5");
    // "--" ends the options. The reply " 42 \n" parsed as a number prints as 42.0.
    QTest::newRow("number") << QStringList{"--format=number", "--", "value"} << "42.0\n"
                            << QByteArray("value");
}

void TestVarnalisLinks::cliSend() {
    QFETCH(QStringList, words);
    QFETCH(QString, json);
    QFETCH(QByteArray, sent);
    // The overridden oneshot answer (2e-3) lets the JSON check tell this reply apart from the
    // default row.
    TcpPeer peer("127.0.0.11", 8888, [](const QByteArray& cmd) {
        if (cmd == "smu1 oneshot 2.0") return PeerAnswer::text("[2.0,2e-3]\n");
        if (cmd == "value") return PeerAnswer::text(" 42 \n");
        return unitAnswers(cmd);
    });
    QVERIFY(peer.ok());
    const CliResult r = runCli(QStringList{"send", "127.0.0.11"} + words);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, json);
    // Only the words reach the peer: options and "--" are never sent.
    QCOMPARE(peer.receivedBytes(), sent);
}

void TestVarnalisLinks::cliSerial() {
    PtyPeer peer(unitAnswers);
    QVERIFY(peer.ok());
    // Unlike dev.serial(f), the serial command only queries and sends no eeprom writes.
    const CliResult r = runCli({"serial", peer.slavePath()});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, QString("{\"board_number\": 1, \"week\": 2, \"year\": 24, \"model\": 0, "
                            "\"product\": 0}\n"));
    QCOMPARE(peer.received(), QList<QByteArray>{"serial"});

    // A reply that is no serial number is a failure, told on one line even when the reply
    // quoted in it has line feeds.
    PtyPeer wrong([](const QByteArray&) { return PeerAnswer::text("ERROR\r\nbusy\n"); });
    QVERIFY(wrong.ok());
    const CliResult bad = runCli({"serial", wrong.slavePath()});
    // A reply that cannot be parsed exits with 1 and writes nothing to standard output.
    QCOMPARE(bad.status, 1);
    QVERIFY(bad.out.isEmpty());
    QVERIFY2(bad.err.contains("ReplyFormatError"), qPrintable(bad.err));
    // The line feeds inside the quoted reply must not split the error message over several lines.
    QCOMPARE(bad.err.count('\n'), 1);
}

void TestVarnalisLinks::cliFailures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorPart");
    // Usage errors exit with 2, before anything is sent.
    QTest::newRow("no words") << QStringList{"send", "127.0.0.17"} << 2 << "missing WORD";
    QTest::newRow("no address") << QStringList{"send"} << 2 << "missing ADDRESS";
    QTest::newRow("unknown format")
        << QStringList{"send", "127.0.0.17", "x", "--format", "csv"} << 2 << "unknown format 'csv'";
    QTest::newRow("unknown option")
        << QStringList{"serial", "--fast", "x"} << 2 << "unknown option";
    QTest::newRow("refused") << QStringList{"send", "127.0.0.17", "product", "id"} << 1
                             << "NetworkError";
    QTest::newRow("missing port") << QStringList{"serial", "/dev/no-such-port-here"} << 1
                                  << "SerialError";
}

void TestVarnalisLinks::cliFailures() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, errorPart);
    const CliResult r = runCli(args);
    QCOMPARE(r.status, status);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(errorPart), qPrintable(r.err));
    // Every failure leaves exactly one line on standard error.
    QCOMPARE(r.err.count('\n'), 1);
}

// The library's own destination (standard error) and the LOG threshold, seen from a program
// that installs no log handler of its own.
void TestVarnalisLinks::logThresholdAndDestination_data() {
    QTest::addColumn<QByteArray>("level");
    QTest::addColumn<bool>("debugShown");
    QTest::newRow("unset") << QByteArray() << false;
    // The level is matched without regard to case, so "DeBuG" turns debug output on.
    QTest::newRow("debug") << QByteArray("DeBuG") << true;
    QTest::newRow("info") << QByteArray("info") << false;
    // An unknown level shows no debug output, just like "info" and an unset LOG.
    QTest::newRow("unknown") << QByteArray("chatty") << false;
}

void TestVarnalisLinks::logThresholdAndDestination() {
    QFETCH(QByteArray, level);
    QFETCH(bool, debugShown);
    TcpPeer peer("127.0.0.12", 8888, unitAnswers);
    QVERIFY(peer.ok());
    const CliResult r = runCli({"send", "127.0.0.12", "product", "id"}, level);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err.contains("DEBUG:Varnalis:write <Socket 127.0.0.12:8888 /> product id"),
             debugShown);
    // Whenever debug is hidden, a successful send writes nothing at all to standard error.
    if (!debugShown) QCOMPARE(r.err, QString());
}

QTEST_GUILESS_MAIN(TestVarnalisLinks)
#include "tst_varnalis_links.moc"
