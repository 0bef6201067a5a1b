// unit-sim over TCP and a pseudo-terminal: reply forms, framing, fault switches, signals.
// Addresses 127.0.0.31 to 127.0.0.39; discovery stays off here (see tst_unitsim_udp).

#include "tst_unitsim_process.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Same number pattern as the in-process tests, but arrays and matrices here must end in a line
// feed.
const QString N = QStringLiteral("[+-]?\\d+(\\.\\d+)?(e-?\\d+(\\.\\d+)?)?");
const QString kArray = QStringLiteral("^\\[(%1;?)+\\]\\n$").arg(N);
const QString kMatrix = QStringLiteral("^\\[(%1,%1;?)+\\]\\n$").arg(N);

// Keeps a NUL, which the QByteArray overloads of Qt 5 would cut the text at.
QString latin1(const QByteArray& bytes) {
    // The explicit size keeps a NUL such as the one in the error flag's reply.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

// A raw serial client on the simulator's pseudo-terminal.
class PtyClient {
  public:
    ~PtyClient() {
        // Closes only when open succeeded.
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const QString& path) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) return false;
        termios tio{};
        tcgetattr(fd_, &tio);
        // Raw mode turns off echo, line editing and newline translation, so the bytes read are
        // exactly the simulator's.
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
        return true;
    }
    // Reads until 100 ms pass without a byte (first byte: up to 3 s).
    QByteArray ask(const QByteArray& cmd) {
        [[maybe_unused]] ssize_t n = ::write(fd_, cmd.constData(), cmd.size());
        QByteArray out;
        // Up to 3 s for the first byte, then 100 ms after each chunk; an empty result means no
        // byte came within 3 s.
        int wait = 3000;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0) break;
            char buf[512];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            // End of file or an error ends the collection.
            if (got <= 0) break;
            out.append(buf, int(got));
            wait = 100;
        }
        return out;
    }

  private:
    int fd_ = -1;
};

}  // namespace

class TstUnitSimExe : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void tcpReplyForms_data();
    void tcpReplyForms();
    void tcpSurvivesJunk();
    void tcpSeveralClientsShareOneUnit();
    void tcpMergedAndSplitCommands();
    void deviceOverTcp();
    void serialLine();
    void replyDelay();
    void garbage();
    void silentAfter();
    void dropAfter();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void commandLine_data();
    void commandLine();
    void traceFile();

  private:
    // One process serves the whole class, so state set by one test, such as smu2 range 4, carries
    // over to later ones.
    SimProcess shared_;  // 127.0.0.31
};

void TstUnitSimExe::initTestCase() {
    QVERIFY2(QFileInfo::exists(unitSimPath()), qPrintable(unitSimPath()));
    // Riser 66, board 215 and year 24 are checked later, in tcpReplyForms and deviceOverTcp.
    QVERIFY(shared_.start({"--address", "127.0.0.31", "--no-udp", "--riser", "66", "--board-number",
                           "215", "--year", "24"}));
    // Exactly one listener line; port 8888 is the one deviceOverTcp connects to.
    QCOMPARE(shared_.lines(), QStringList{"tcp 127.0.0.31:8888"});
}

void TstUnitSimExe::cleanupTestCase() {
    // The shared process must exit with code 0.
    QCOMPARE(shared_.stop(), 0);
}

void TstUnitSimExe::tcpReplyForms_data() {
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("pattern");
    // Range 1 is set first so a 5 V reading fits, whatever range earlier tests left on the shared
    // unit.
    const QByteArrayList on = {"smu1 set range 1", "smu1 set enabled 1", "smu2 set enabled 1"};
    QTest::newRow("product id") << QByteArrayList() << QByteArray("product id") << "^Q-310\\n$";
    // 215 | week 10 << 16 | year 24 << 22 | model 3 << 30 | product 310 << 38
    const quint64 serial = 215ull | 10ull << 16 | 24ull << 22 | 3ull << 30 | 310ull << 38;
    QTest::newRow("serial") << QByteArrayList() << QByteArray("serial")
                            << QStringLiteral("^%1\\n$").arg(serial, 0, 16);
    QTest::newRow("oneshot") << on << QByteArray("smu1 oneshot 5.0") << kMatrix;
    // A voltage written in exponent form is accepted, and the reply must still be a pair.
    QTest::newRow("oneshot dark") << on << QByteArray("smu1 oneshot 1e-05") << kMatrix;
    QTest::newRow("measurei") << on << QByteArray("smu2 measurei") << kArray;
    QTest::newRow("over range") << on + QByteArrayList{"smu1 set range 5"}
                                << QByteArray("smu1 oneshot 5.0") << "^\\[\\]\\n$";
    QTest::newRow("error set") << on + QByteArrayList{"smu1 set range 5", "smu1 oneshot 5.0"}
                               << QByteArray("smu1 get error") << QString("^true\\x00\\n$");
    QTest::newRow("error clear") << on << QByteArray("smu1 get error") << "^false\\n$";
    QTest::newRow("rbid") << QByteArrayList() << QByteArray("smartio get rbid") << "^\\[66\\]\\n$";
}

void TstUnitSimExe::tcpReplyForms() {
    QFETCH(QByteArrayList, setup);
    QFETCH(QByteArray, command);
    QFETCH(QString, pattern);
    RawClient c;
    QVERIFY(c.connect("127.0.0.31"));
    // Commands without a reply must leave nothing on the line.
    for (const QByteArray& s : setup)
        if (s.contains(" set "))
            QCOMPARE(c.ask(s, 150), QByteArray());
        else
            c.ask(s);
    const QByteArray reply = c.ask(command);
    // latin1 keeps the NUL, so the error pattern can match it.
    QVERIFY2(QRegularExpression(pattern).match(latin1(reply)).hasMatch(), reply.constData());
}

void TstUnitSimExe::tcpSurvivesJunk() {
    RawClient c;
    QVERIFY(c.connect("127.0.0.31"));
    QByteArray junk;
    // The same byte sequence on every run, covering all 256 values.
    for (int k = 0; k < 200000; ++k) junk += char((k * 7919 + 13) % 256);
    c.write(junk);
    // NUL bytes, an unknown channel and a 0xff byte, ended by a line feed that closes any command
    // still pending.
    c.write(QByteArray(3, '\0') + "smu9 oneshot\xff\n");
    QTest::qWait(300);
    // The junk's replies are drained, so the next ask reads only its own.
    c.socket().readAll();  // whatever the junk happened to ask for
    QCOMPARE(c.ask("product id"), QByteArray("Q-310\n"));
    // The process still running shows the junk did not stop it.
    QVERIFY(shared_.running());
}

void TstUnitSimExe::tcpSeveralClientsShareOneUnit() {
    RawClient a, b;
    QVERIFY(a.connect("127.0.0.31"));
    QVERIFY(b.connect("127.0.0.31"));
    a.ask("smu2 set range 4", 150);
    // Asked on a first, so that a's command has surely been handled before b asks.
    QCOMPARE(a.ask("smu2 get range"), QByteArray("[4]\n"));
    QCOMPARE(b.ask("smu2 get range"), QByteArray("[4]\n"));
}

void TstUnitSimExe::tcpMergedAndSplitCommands() {
    SimProcess sim;
    // A long gap, so that pieces written apart on a busy machine still land within it.
    QVERIFY(sim.start({"--address", "127.0.0.32", "--no-udp", "--gap", "1000"}));
    RawClient c;
    QVERIFY(c.connect("127.0.0.32"));
    // Written back to back: cut apart by their first words, each answered in order.
    QCOMPARE(c.ask("smu1 set range 3smu1 get rangeproduct idsmu1 set osr 7smu1 get osr"),
             QByteArray("[3]\nQ-310\n[7]\n"));
    // One command in two pieces within the gap is still one command.
    c.write("product");
    // 20 ms is well inside the 1000 ms gap, so the two pieces still form one command.
    QTest::qWait(20);
    QCOMPARE(c.ask(" id"), QByteArray("Q-310\n"));
    // A person typing: a line feed ends the command at once.
    QCOMPARE(c.ask("smu1 get range\n"), QByteArray("[3]\n"));
    // What follows the line feed is the start of the next command, not a command of its own.
    c.write("smu1 get range\nprod");
    // read returns the first reply, while "prod" waits as the start of the next command.
    QCOMPARE(c.read(), QByteArray("[3]\n"));
    QCOMPARE(c.ask("uct id"), QByteArray("Q-310\n"));
    QCOMPARE(sim.stop(), 0);
}

void TstUnitSimExe::deviceOverTcp() {
    // Port 8888 is the one the shared process announced.
    varnalis::Device d(QStringLiteral("127.0.0.31"), 8888);
    QCOMPARE(d["product"]["id"](), varnalis::Reply::fromText("Q-310"));
    const varnalis::SerialNumber sn = d.serial();
    QCOMPARE(sn.board_number, qint64(215));
    QCOMPARE(sn.year, qint64(24));
    d["smu1"]["set"]["enabled"]({1}, varnalis::SendOptions::noReply());
    d["smu1"]["set"]["range"]({1}, varnalis::SendOptions::noReply());
    const varnalis::Reply r = d["smu1"]["oneshot"]({5.0});
    QCOMPARE(r.kind(), varnalis::Reply::Kind::Matrix);
    // One pair: voltage and current.
    QCOMPARE(r.matrix()[0].size(), 2);
    QCOMPARE(d["smartio"]["get"]["rbid"](), varnalis::Reply::fromArray({66}));
    d.close();
}

void TstUnitSimExe::serialLine() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyQ310");
    SimProcess sim;
    // --no-tcp leaves the serial line as the only listener and the only announce line.
    QVERIFY(sim.start({"--address", "127.0.0.33", "--no-udp", "--no-tcp", "--serial-link", link,
                       "--board-number", "77"}));
    const QStringList lines = sim.lines();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression("^serial (/dev/pts/\\d+) -> (.*)$").match(lines[0]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[0]));
    QCOMPARE(m.captured(2), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), m.captured(1));
    {
        PtyClient pty;
        QVERIFY(pty.open(link));
        QCOMPARE(pty.ask("product id"), QByteArray("Q-310\n"));
        QCOMPARE(pty.ask("smu1 set enabled 1"), QByteArray());
        QVERIFY(QRegularExpression(kMatrix).match(latin1(pty.ask("smu1 oneshot 4.0"))).hasMatch());
        QVERIFY(QRegularExpression(kArray).match(latin1(pty.ask("smu2 measurei"))).hasMatch());
        // Glued: range 5, then a 5 V reading that overflows it and gives "[]".
        QCOMPARE(pty.ask("smu1 set range 5smu1 oneshot 5.0"), QByteArray("[]\n"));
        QCOMPARE(pty.ask("smu1 get error"), QByteArray("true\0\n", 6));
    }
    {
        // The application's serial connection, opened and closed twice on the same line.
        for (int round = 0; round < 2; ++round) {
            varnalis::Device d(link, 0);
            QCOMPARE(d.serial().board_number, qint64(77));
            // Without --riser, rbid is [0].
            QCOMPARE(d["smartio"]["get"]["rbid"](), varnalis::Reply::fromArray({0}));
            d.close();
        }
    }
    QCOMPARE(sim.stop(), 0);
    // Stopping the process removes the link.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TstUnitSimExe::replyDelay() {
    SimProcess sim;
    QVERIFY(sim.start({"--address", "127.0.0.34", "--no-udp", "--reply-delay", "400"}));
    RawClient c;
    QVERIFY(c.connect("127.0.0.34"));
    QElapsedTimer t;
    t.start();
    c.write("product id");
    QCOMPARE(c.read(5000), QByteArray("Q-310\n"));
    // 390 rather than 400 leaves a margin for timer rounding.
    QVERIFY(t.elapsed() >= 390);
    // Commands without a reply stay silent, and replies keep their order.
    // The two replies may come apart on a busy machine; collect until both are in.
    QByteArray replies = c.ask("smu1 set range 2serialsmu1 get range", 5000);
    QElapsedTimer more;
    more.start();
    while (replies.count('\n') < 2 && more.elapsed() < 10000) replies += c.read(1000);
    QCOMPARE(replies.count('\n'), 2);
    // "[2]" arriving last, after the serial reply, shows that replies keep their order.
    QCOMPARE(replies.right(4), QByteArray("[2]\n"));
    QCOMPARE(sim.stop(), 0);
}

void TstUnitSimExe::garbage() {
    SimProcess sim;
    QVERIFY(sim.start({"--address", "127.0.0.35", "--no-udp", "--garbage"}));
    RawClient c;
    QVERIFY(c.connect("127.0.0.35"));
    for (const char* cmd : {"product id", "serial", "smu1 measurei", "smartio get rbid"}) {
        const QByteArray r = c.ask(cmd);
        QVERIFY(!r.isEmpty());
        // No digit at all, and none of the known reply texts.
        QVERIFY2(
            !QRegularExpression(QStringLiteral("[0-9]|Q-310|true")).match(latin1(r)).hasMatch(),
            r.constData());
    }
    // Commands without a reply stay silent in garbage mode too.
    QCOMPARE(c.ask("smu1 set range 2", 150), QByteArray());
    QCOMPARE(sim.stop(), 0);
}

void TstUnitSimExe::silentAfter() {
    SimProcess sim;
    // The count is unit-wide: two replies, then silence on every connection.
    QVERIFY(sim.start({"--address", "127.0.0.36", "--no-udp", "--silent-after", "2"}));
    RawClient c;
    QVERIFY(c.connect("127.0.0.36"));
    QCOMPARE(c.ask("product id"), QByteArray("Q-310\n"));
    QCOMPARE(c.ask("product id"), QByteArray("Q-310\n"));
    // 500 ms with no reply shows the unit has gone mute.
    QCOMPARE(c.ask("product id", 500), QByteArray());
    RawClient again;  // the unit is mute, not the connection
    QVERIFY(again.connect("127.0.0.36"));
    QCOMPARE(again.ask("serial", 500), QByteArray());
    QCOMPARE(sim.stop(), 0);
}

void TstUnitSimExe::dropAfter() {
    SimProcess sim;
    QVERIFY(sim.start({"--address", "127.0.0.37", "--no-udp", "--drop-after", "2"}));
    for (int round = 0; round < 2; ++round) {  // every connection gets its two commands
        RawClient c;
        QVERIFY(c.connect("127.0.0.37"));
        QCOMPARE(c.ask("smu1 set range 3", 150), QByteArray());
        QCOMPARE(c.ask("smu1 get range"), QByteArray("[3]\n"));
        // The simulator closes the connection after the second command; if it is not closed yet,
        // the test waits up to 5 s for that.
        if (c.socket().state() == QAbstractSocket::ConnectedState)
            QVERIFY(c.socket().waitForDisconnected(5000));
    }
    QCOMPARE(sim.stop(), 0);
}

void TstUnitSimExe::stopsOnSignal_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstUnitSimExe::stopsOnSignal() {
    QFETCH(int, sig);
    QTemporaryDir dir;
    const QString link = dir.filePath("tty");
    SimProcess sim;
    QVERIFY(sim.start({"--address", "127.0.0.38", "--no-udp", "--serial-link", link}, 2));
    RawClient c;  // an open client must not keep it from stopping
    QVERIFY(c.connect("127.0.0.38"));
    QCOMPARE(c.ask("product id"), QByteArray("Q-310\n"));
    // stop(sig) sends that signal and expects exit code 0.
    QCOMPARE(sim.stop(sig), 0);
    // The link is removed on a signal as well.
    QVERIFY(!QFileInfo(link).isSymLink());
    // The address is free again at once.
    SimProcess next;
    // The same address can be bound again straight away.
    QVERIFY(next.start({"--address", "127.0.0.38", "--no-udp"}));
    QCOMPARE(next.stop(), 0);
}

void TstUnitSimExe::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Exit code 0 for help, 2 for a rejected argument value, 1 for a configuration the simulator
    // refuses.
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--serial-link";
    QTest::newRow("pixels") << QStringList{"--pixels", "13", "--no-udp", "--no-tcp"} << 2
                            << "--pixels";
    QTest::newRow("address") << QStringList{"--address", "nowhere"} << 2 << "--address";
    // A non-loopback address is refused both with TCP alone and with discovery alone.
    QTest::newRow("not loopback") << QStringList{"--address", "10.1.2.3", "--no-udp"} << 1
                                  << "loopback";
    QTest::newRow("not loopback, discovery only")
        << QStringList{"--address", "10.1.2.3", "--no-tcp"} << 1 << "loopback";
    // FILE becomes the path of an existing regular file that must not be replaced.
    QTest::newRow("existing file") << QStringList{"--no-udp", "--no-tcp", "--serial-link", "FILE"}
                                   << 1 << "not a symbolic link";
}

void TstUnitSimExe::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath("precious");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    args.replaceInStrings("FILE", file);
    QProcess p;
    p.start(unitSimPath(), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), code);
    // Both stdout and stderr are searched for the expected text.
    const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(all.contains(says), qPrintable(all));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file must be unchanged after every row.
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

void TstUnitSimExe::traceFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    SimProcess sim;
    QVERIFY(sim.start({"--address", "127.0.0.39", "--no-udp", "--trace", path}));
    RawClient c;
    QVERIFY(c.connect("127.0.0.39"));
    // The glued commands are traced as separate lines.
    c.ask("smu1 set range 2smu1 get range");
    // The control byte appears in the trace as the text "\x01".
    c.ask("nonsense\x01");
    QCOMPARE(sim.stop(), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The final line feed leaves an empty fourth element.
    QCOMPARE(lines.size(), 4);  // three and the empty rest
    // The time is written with six decimals, then a tab and the command.
    QVERIFY(QRegularExpression("^\\d+\\.\\d{6}\tsmu1 set range 2$")
                .match(QString(lines[0]))
                .hasMatch());
    QVERIFY(lines[1].endsWith("\tsmu1 get range"));
    QVERIFY(lines[2].endsWith("\tnonsense\\x01"));
    // Times in the trace never decrease.
    QVERIFY(lines[0].split('\t')[0].toDouble() <= lines[2].split('\t')[0].toDouble());
}

QTEST_GUILESS_MAIN(TstUnitSimExe)
#include "tst_unitsim_exe.moc"
