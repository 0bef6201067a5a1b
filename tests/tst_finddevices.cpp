// The search's logic with every outside piece replaced: the order of the map whatever order the
// candidates finish in, what is asked of each candidate, what leaves a unit out, that failures
// are skipped, and that candidates really are handled at the same time.
#include "fixtures/RecordingConnection.h"
#include "util/FindDevices.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QHash>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>

using fixtures::RecordingConnection;

namespace {

QString serialHex(qint64 board, qint64 year, qint64 week = 10) {
    return QString::number(board | (week << 16) | (year << 22), 16) + QLatin1Char('\n');
}

// One scripted unit: replies to the two serial reads and to "product id".
struct FakeUnit {
    QString first = serialHex(1, 24);
    QString second = serialHex(1, 24);
    QString product = QStringLiteral("Q-310\n");
    bool openFails = false;
    int delayMs = 0;  // how long opening takes, to shuffle the order candidates finish in
};

// Records what the search did, for the checks after it returned.
struct World {
    QStringList ports;
    QHash<QString, bool> probeAnswers;  // port -> answers "Q-310"
    QStringList broadcastAnswers;
    bool broadcastFails = false;
    bool listingThrows = false;
    QHash<QString, FakeUnit> units;  // "port" or "address:8888"

    std::mutex mutex;  // not QMutex, so that the thread sanitizer sees the locking
    QHash<QString, QStringList> commands;  // per opened address, every session's commands
    QHash<QString, int> opens;
    std::atomic<int> openNow{0};
    QHash<QString, int> maxOpenSameAddress;
    QHash<QString, int> openSameAddress;

    FindDevices::Seams seams() {
        FindDevices::Seams s;
        s.list_ports = [this] {
            if (listingThrows) throw varnalis::UnsupportedPlatformError("Unsupported platform");
            return ports;
        };
        s.probe = [this](const QString& port) { return probeAnswers.value(port, false); };
        s.broadcast = [this](const std::function<void(const QString&)>& answer) {
            if (broadcastFails) return false;
            for (const QString& a : broadcastAnswers) answer(a);
            return true;
        };
        s.open = [this](const QString& address, int port) {
            const QString key = port ? address + QStringLiteral(":%1").arg(port) : address;
            FakeUnit unit = units.value(key);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++opens[key];
                maxOpenSameAddress[key] = qMax(maxOpenSameAddress[key], ++openSameAddress[key]);
            }
            QThread::msleep(unit.delayMs);
            if (unit.openFails) {
                std::lock_guard<std::mutex> lock(mutex);
                --openSameAddress[key];
                throw varnalis::NetworkError("connection refused");
            }
            auto conn = std::make_shared<Session>(this, key);
            conn->reply("serial", unit.first);
            conn->reply("serial", unit.second);
            conn->reply("product id", unit.product);
            auto device = std::make_unique<varnalis::Device>();
            device->add_connection(conn);
            return device;
        };
        return s;
    }

    // A recording connection that reports its commands to the world when it is closed.
    struct Session : RecordingConnection {
        Session(World* w, QString k) : world(w), key(std::move(k)) {}
        void close() override {
            if (closed()) return;
            RecordingConnection::close();
            std::lock_guard<std::mutex> lock(world->mutex);
            world->commands[key] += commands();
            --world->openSameAddress[key];
        }
        World* world;
        QString key;
    };
};

using Entries = QVector<QPair<QString, QString>>;
Entries entries(const DeviceDict& d) {
    return d.entries();
}

}  // namespace

class TestFindDevices : public QObject {
    Q_OBJECT

  private slots:
    void orderIsPortsThenAnswersWhateverFinishesFirst() {
        World w;
        w.ports = QStringList{"COM3", "COM4", "COM7", "COM9"};
        w.probeAnswers = {{"COM3", true}, {"COM4", false}, {"COM7", true}, {"COM9", true}};
        // The earlier a candidate comes, the longer it takes.
        w.units["COM3"] = {serialHex(215, 24), serialHex(215, 24), {}, false, 300};
        w.units["COM7"] = {serialHex(7, 24), serialHex(7, 24), {}, false, 150};
        w.units["COM9"] = {serialHex(9, 24), serialHex(9, 24), {}, false, 0};
        w.broadcastAnswers = QStringList{"127.0.0.61", "127.0.0.62"};
        w.units["127.0.0.61:8888"] = {serialHex(61, 20), serialHex(61, 20), "Q-310\n", false, 200};
        w.units["127.0.0.62:8888"] = {serialHex(62, 20), serialHex(62, 20), "Q-310\n", false, 0};

        const DeviceDict found = FindDevices::findDevices(w.seams());
        QCOMPARE(entries(found), Entries({{"COM3", "Q215"},
                                          {"COM7", "Q7"},
                                          {"COM9", "Q9"},
                                          {"127.0.0.61", "Q61"},
                                          {"127.0.0.62", "Q62"}}));
        // Serial candidates: the serial number twice; network units also "product id".
        QCOMPARE(w.commands["COM3"], QStringList({"serial", "serial"}));
        QCOMPARE(w.commands["127.0.0.61:8888"], QStringList({"serial", "serial", "product id"}));
        QVERIFY(!w.opens.contains("COM4"));  // a port that failed the probe is never opened
    }

    void leftOut_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("label");  // empty: not listed
        QTest::newRow("serial, year 24") << false << serialHex(215, 24) << serialHex(215, 24) << ""
                                         << "Q215";
        QTest::newRow("serial, year 67") << false << serialHex(215, 67) << serialHex(215, 67) << ""
                                         << "";
        // The label comes from the first read, the year from the second.
        QTest::newRow("serial, 67 only in the second read")
            << false << serialHex(5, 24) << serialHex(5, 67) << ""
            << "";
        QTest::newRow("serial, 67 only in the first read")
            << false << serialHex(5, 67) << serialHex(6, 24) << ""
            << "Q5";
        QTest::newRow("serial, not hexadecimal") << false << "what?\n"
                                                 << serialHex(1, 24) << ""
                                                 << "";
        QTest::newRow("serial, no reply") << false << ""
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("network, Q-310") << true << serialHex(8, 24) << serialHex(8, 24) << "Q-310\n"
                                        << "Q8";
        QTest::newRow("network, year 67")
            << true << serialHex(8, 67) << serialHex(8, 67) << "Q-310\n"
            << "";
        QTest::newRow("network, other product")
            << true << serialHex(8, 24) << serialHex(8, 24) << "Q-311\n"
            << "";
        QTest::newRow("network, product with more")
            << true << serialHex(8, 24) << serialHex(8, 24) << "Q-310 rev B\n"
            << "";
        QTest::newRow("network, product as a list")
            << true << serialHex(8, 24) << serialHex(8, 24) << "Q-310\nQ-310\n"
            << "";
        QTest::newRow("network, not hexadecimal") << true << "zz\n"
                                                  << serialHex(8, 24) << "Q-310\n"
                                                  << "";
        QTest::newRow("board number 0") << true << serialHex(0, 24) << serialHex(0, 24) << "Q-310\n"
                                        << "Q0";
    }
    void leftOut() {
        QFETCH(bool, network);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, product);
        QFETCH(QString, label);
        World w;
        const QString address = network ? "127.0.0.63" : "COM3";
        if (network) {
            w.broadcastAnswers = QStringList{address};
            w.units[address + ":8888"] = {first, second, product, false, 0};
        } else {
            w.ports = QStringList{address};
            w.probeAnswers[address] = true;
            w.units[address] = {first, second, product, false, 0};
        }
        const DeviceDict found = FindDevices::findDevices(w.seams());
        QCOMPARE(entries(found), label.isEmpty() ? Entries() : Entries({{address, label}}));
    }

    // A unit that answers again is queried again, one query after the other. However many
    // answers it sends while it is being queried, at most one more query of it waits behind the
    // one under way: a flood of answers cannot queue queries without end.
    void repeatedAnswersAreQueriedOneAfterTheOther_data() {
        QTest::addColumn<int>("answers");  // of the first unit; the other answers once
        QTest::addColumn<int>("queries");
        QTest::newRow("twice") << 2 << 2;
        QTest::newRow("without end") << 1000 << 2;
    }
    void repeatedAnswersAreQueriedOneAfterTheOther() {
        QFETCH(int, answers);
        QFETCH(int, queries);
        World w;
        w.broadcastAnswers = QStringList{"127.0.0.64", "127.0.0.65"};
        for (int i = 1; i < answers; ++i) w.broadcastAnswers << "127.0.0.64";
        w.units["127.0.0.64:8888"] = {serialHex(64, 24), serialHex(64, 24), "Q-310\n", false, 100};
        w.units["127.0.0.65:8888"] = {serialHex(65, 24), serialHex(65, 24), "Q-310\n", false, 0};
        const DeviceDict found = FindDevices::findDevices(w.seams());
        QCOMPARE(entries(found), Entries({{"127.0.0.64", "Q64"}, {"127.0.0.65", "Q65"}}));
        QCOMPARE(w.opens["127.0.0.64:8888"], queries);
        QCOMPARE(w.maxOpenSameAddress["127.0.0.64:8888"], 1);
        QCOMPARE(w.commands["127.0.0.64:8888"].size(), 3 * queries);
    }

    void sameUnitOnPortAndNetworkIsListedTwice() {
        World w;
        w.ports = QStringList{"COM3"};
        w.probeAnswers["COM3"] = true;
        w.units["COM3"] = {serialHex(215, 24), serialHex(215, 24), {}, false, 0};
        w.broadcastAnswers = QStringList{"127.0.0.66"};
        w.units["127.0.0.66:8888"] = w.units["COM3"];
        w.units["127.0.0.66:8888"].product = "Q-310\n";
        QCOMPARE(entries(FindDevices::findDevices(w.seams())),
                 Entries({{"COM3", "Q215"}, {"127.0.0.66", "Q215"}}));
    }

    void failuresAreSkippedAndTheRestKept() {
        World w;
        w.ports = QStringList{"COM1", "COM2", "COM3"};
        w.probeAnswers = {{"COM1", true}, {"COM2", true}, {"COM3", true}};
        w.units["COM1"] = {serialHex(1, 24), serialHex(1, 24), {}, true, 0};  // cannot open
        w.units["COM2"] = {serialHex(2, 24), serialHex(2, 24), {}, false, 0};
        w.units["COM3"] = {"", "", {}, false, 0};  // silent after the probe
        w.broadcastAnswers = QStringList{"127.0.0.67", "127.0.0.68"};
        w.units["127.0.0.67:8888"] = {serialHex(67, 24), serialHex(67, 24), "Q-310\n", true, 0};
        w.units["127.0.0.68:8888"] = {serialHex(68, 24), serialHex(68, 24), "Q-310\n", false, 0};
        QCOMPARE(entries(FindDevices::findDevices(w.seams())),
                 Entries({{"COM2", "Q2"}, {"127.0.0.68", "Q68"}}));
    }

    void aFailedHalfKeepsTheOther() {
        World w;
        w.ports = QStringList{"COM3"};
        w.probeAnswers["COM3"] = true;
        w.units["COM3"] = {serialHex(3, 24), serialHex(3, 24), {}, false, 0};
        w.broadcastAnswers = QStringList{"127.0.0.69"};
        w.units["127.0.0.69:8888"] = {serialHex(69, 24), serialHex(69, 24), "Q-310\n", false, 0};

        w.broadcastFails = true;
        QCOMPARE(entries(FindDevices::findDevices(w.seams())), Entries({{"COM3", "Q3"}}));
        w.broadcastFails = false;
        w.listingThrows = true;
        QCOMPARE(entries(FindDevices::findDevices(w.seams())), Entries({{"127.0.0.69", "Q69"}}));
    }

    void nothingFoundGivesAnEmptyMap() {
        World w;
        QVERIFY(FindDevices::findDevices(w.seams()).isEmpty());
    }

    // Each probe waits until every probe has started: probing one port after the other would
    // never get there, so this fails (rather than merely slows down) without concurrency.
    void probesRunAtTheSameTime() {
        World w;
        const int n = 24;
        for (int i = 0; i < n; ++i) w.ports << QStringLiteral("/dev/ttyFAKE%1").arg(i);
        QSemaphore started;
        std::atomic<int> missed{0};
        FindDevices::Seams s = w.seams();
        s.probe = [&](const QString&) {
            started.release();
            // After one miss the others need not wait: the test has failed already.
            if (missed.load() > 0 || !started.tryAcquire(n, 10000)) {
                ++missed;
                return false;
            }
            started.release(n);
            return false;
        };
        QVERIFY(FindDevices::findDevices(s).isEmpty());
        QCOMPARE(missed.load(), 0);
    }
    // Serial candidates' reads and network queries all overlap, the two halves included.
    void queriesRunAtTheSameTime() {
        World w;
        const int n = 8;
        for (int i = 0; i < n / 2; ++i) {
            const QString port = QStringLiteral("/dev/ttyFAKE%1").arg(i);
            w.ports << port;
            w.probeAnswers[port] = true;
            w.units[port] = {serialHex(i, 24), serialHex(i, 24), {}, false, 0};
            const QString address = QStringLiteral("127.0.0.%1").arg(70 + i);
            w.broadcastAnswers << address;
            w.units[address + ":8888"] = {serialHex(70 + i, 24), serialHex(70 + i, 24), "Q-310\n",
                                          false, 0};
        }
        QSemaphore started;
        std::atomic<int> missed{0};
        FindDevices::Seams s = w.seams();
        const auto open = s.open;
        s.open = [&](const QString& address, int port) {
            started.release();
            if (missed.load() == 0 && started.tryAcquire(n, 10000))
                started.release(n);
            else
                ++missed;
            return open(address, port);
        };
        QCOMPARE(FindDevices::findDevices(s).size(), n);
        QCOMPARE(missed.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFindDevices)
#include "tst_finddevices.moc"
