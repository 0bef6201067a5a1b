// Discovery of network units: "varn" to UDP 8889 at 127.255.255.255, answered by responders on
// this machine (127.0.0.20..29), each with a TCP unit behind it.

#include "fixtures/VarnalisPeers.h"
#include "varnalis/Device.h"
#include "varnalis/Discovery.h"
#include "varnalis/Errors.h"

#include <QElapsedTimer>
#include <QtTest>

using fixtures::PeerAnswer;
using fixtures::TcpPeer;
using fixtures::UdpResponder;
using varnalis::Device;

namespace {
PeerAnswer product(const QByteArray&) {
    return PeerAnswer::text("Q-310\n");
}

// Units of other test programs on this machine may answer the same broadcast; only the answers
// from this test's own addresses (127.0.0.20..29) are compared.
QStringList addressesOf(const std::vector<Device>& devices) {
    static const QRegularExpression ours(QStringLiteral("\\A<Socket 127\\.0\\.0\\.2[0-9]:"));
    QStringList out;
    for (const Device& d : devices) {
        const QString text = d.connection().toString();
        if (ours.match(text).hasMatch()) out << text;
    }
    return out;
}
}  // namespace

class TestVarnalisDiscovery : public QObject {
    Q_OBJECT

  private slots:
    void noUnit();
    void oneUnit();
    void twoUnitsInAnswerOrder();
    void unitAnsweringTwice();
    void windowRestartsWithEachAnswer();
    void unreachableAnswerFails();
    void answersWithoutEndStopAtTheLimit();
};

void TestVarnalisDiscovery::noUnit() {
    QCOMPARE(qEnvironmentVariable("LUMIVAR_BROADCAST_ADDRESS"), QString("127.255.255.255"));
    QElapsedTimer t;
    t.start();
    const std::vector<Device> found = Device::discover();
    QVERIFY(addressesOf(found).isEmpty());
    QVERIFY(t.elapsed() >= 90);
    QVERIFY(t.elapsed() < 5000);
}

void TestVarnalisDiscovery::oneUnit() {
    TcpPeer unit("127.0.0.20", 8888, product);
    UdpResponder responder("127.0.0.20", 20);
    QVERIFY(unit.ok() && responder.ok());
    std::vector<Device> found = Device::discover();
    QCOMPARE(addressesOf(found), QStringList{"<Socket 127.0.0.20:8888 />"});
    QCOMPARE(responder.lastRequest(), QByteArray("varn"));
    QCOMPARE(found.front()["product"]["id"](), varnalis::Reply::fromText("Q-310"));
    QCOMPARE(unit.accepted(), 1);
}

void TestVarnalisDiscovery::twoUnitsInAnswerOrder() {
    TcpPeer a("127.0.0.21", 8888, product);
    TcpPeer b("127.0.0.22", 8888, product);
    UdpResponder late("127.0.0.22", 150);
    UdpResponder early("127.0.0.21", 5);
    QVERIFY(a.ok() && b.ok() && late.ok() && early.ok());
    const std::vector<Device> found = Device::discover(QStringLiteral("127.255.255.255"), 0.3);
    QCOMPARE(addressesOf(found),
             (QStringList{"<Socket 127.0.0.21:8888 />", "<Socket 127.0.0.22:8888 />"}));
}

void TestVarnalisDiscovery::unitAnsweringTwice() {
    TcpPeer unit("127.0.0.23", 8888, product);
    UdpResponder responder("127.0.0.23", 0, 2);
    QVERIFY(unit.ok() && responder.ok());
    const std::vector<Device> found = Device::discover();
    QCOMPARE(addressesOf(found),
             (QStringList{"<Socket 127.0.0.23:8888 />", "<Socket 127.0.0.23:8888 />"}));
}

// Each answer restarts the listening window: an answer 0.25 s after the first one (0.45 s after
// the datagram, beyond the first 0.4 s window) is still heard.
void TestVarnalisDiscovery::windowRestartsWithEachAnswer() {
    TcpPeer a("127.0.0.24", 8888, product);
    TcpPeer b("127.0.0.25", 8888, product);
    UdpResponder first("127.0.0.24", 200);
    UdpResponder second("127.0.0.25", 450);
    QVERIFY(a.ok() && b.ok() && first.ok() && second.ok());
    const std::vector<Device> found = Device::discover({}, 0.4);
    QCOMPARE(addressesOf(found),
             (QStringList{"<Socket 127.0.0.24:8888 />", "<Socket 127.0.0.25:8888 />"}));
}

// An answer from an address with no TCP unit behind it fails the discovery with the network
// error, and the UDP socket is still released (a second discovery works).
void TestVarnalisDiscovery::unreachableAnswerFails() {
    {
        UdpResponder ghost("127.0.0.26", 0);
        QVERIFY(ghost.ok());
        QVERIFY_EXCEPTION_THROWN(Device::discover(), varnalis::NetworkError);
    }
    QVERIFY(addressesOf(Device::discover()).isEmpty());
}

// A unit that keeps answering restarts the window for ever; listening still ends at the limit
// (3 s), keeping every answer heard, and says why.
void TestVarnalisDiscovery::answersWithoutEndStopAtTheLimit() {
    UdpResponder flood("127.0.0.27", 0, 1000000, 1);
    QVERIFY(flood.ok());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^Discovery stopped listening after 3 s: answers kept coming")));
    int heard = 0;
    QElapsedTimer t;
    t.start();
    // The window is wide enough that a responder thread starved by a busy machine still answers
    // inside it; the flood then keeps restarting it until the limit.
    varnalis::discoverAddresses({}, 0.5, [&heard](const QString& address) {
        if (address == QLatin1String("127.0.0.27")) ++heard;
    });
    // Listening went on for the whole limit, far past one window: it restarted with the answers.
    QVERIFY2(t.elapsed() >= 2900, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(heard > 100, qPrintable(QString::number(heard)));
}

QTEST_GUILESS_MAIN(TestVarnalisDiscovery)
#include "tst_varnalis_discovery.moc"
