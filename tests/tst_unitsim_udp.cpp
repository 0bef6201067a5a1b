// unit-sim's answer to the discovery datagram. Addresses 127.0.0.40 to 127.0.0.49; runs under
// the udp8889 lock since every unit on the machine shares the port.

#include "tst_unitsim_process.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <map>

namespace {

// Broadcasts `payload` to 127.255.255.255:8889 and counts the answers per sender address
// until `quiet_ms` pass without one.
std::map<QString, int> broadcast(const QByteArray& payload, int quiet_ms = 500) {
    QUdpSocket s;
    s.setProxy(QNetworkProxy::NoProxy);
    std::map<QString, int> seen;
    if (!s.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) return seen;
    s.writeDatagram(payload, QHostAddress(QStringLiteral("127.255.255.255")), 8889);
    while (s.waitForReadyRead(quiet_ms)) {
        while (s.hasPendingDatagrams()) {
            const QNetworkDatagram d = s.receiveDatagram();
            ++seen[d.senderAddress().toString()];
        }
    }
    return seen;
}

}  // namespace

class TstUnitSimUdp : public QObject {
    Q_OBJECT

  private slots:
    void eachUnitAnswersFromItsOwnAddress();
    void discoveredThroughDevice();
};

void TstUnitSimUdp::eachUnitAnswersFromItsOwnAddress() {
    SimProcess plain, twice, mute;
    // The plain one is started exactly as ./run starts its unit, apart from the address.
    QVERIFY(plain.start({"--address", "127.0.0.40"}, 2));
    QCOMPARE(plain.lines(), (QStringList{"tcp 127.0.0.40:8888", "udp 0.0.0.0:8889"}));
    QVERIFY(twice.start({"--address", "127.0.0.41", "--answer-twice"}, 2));
    QVERIFY(mute.start({"--address", "127.0.0.42", "--no-udp"}));

    // A generous window: a unit on a busy machine may be slow to answer.
    auto seen = broadcast("varn", 1500);
    QCOMPARE(seen["127.0.0.40"], 1);
    QCOMPARE(seen["127.0.0.41"], 2);
    QCOMPARE(seen.count("127.0.0.42"), size_t(0));

    // Only the 4-byte "varn" is a discovery request.
    seen = broadcast("varnx", 300);
    QCOMPARE(seen.count("127.0.0.40") + seen.count("127.0.0.41"), size_t(0));
    seen = broadcast("VARN", 300);
    QCOMPARE(seen.count("127.0.0.40") + seen.count("127.0.0.41"), size_t(0));

    QCOMPARE(plain.stop(SIGINT), 0);
    QCOMPARE(twice.stop(), 0);
    QCOMPARE(mute.stop(), 0);
}

void TstUnitSimUdp::discoveredThroughDevice() {
    SimProcess a, b;
    QVERIFY(a.start({"--address", "127.0.0.43", "--board-number", "43"}, 2));
    QVERIFY(b.start({"--address", "127.0.0.44", "--board-number", "44"}, 2));
    // A unit of another test run that answers and then goes away fails the whole discovery;
    // that is not ours to judge, so such a round is tried again.
    std::vector<varnalis::Device> found;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            found = varnalis::Device::discover(QStringLiteral("127.255.255.255"), 1.5);
            break;
        } catch (const varnalis::Error& e) {
            qWarning("discovery round failed: %s", e.what());
        }
    }
    std::map<qint64, int> boards;
    for (varnalis::Device& d : found) {
        // Units of other test runs on this machine may answer too; only ours are asked.
        const QString name = d.toString();
        if (name.contains("127.0.0.43:") || name.contains("127.0.0.44:"))
            ++boards[d.serial().board_number];
        d.close();
    }
    QCOMPARE(boards[43], 1);
    QCOMPARE(boards[44], 1);
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);
}

QTEST_GUILESS_MAIN(TstUnitSimUdp)
#include "tst_unitsim_udp.moc"
