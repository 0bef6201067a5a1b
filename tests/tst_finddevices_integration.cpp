// The search against simulated units on pseudo-terminals and loopback addresses, and the
// `lumivar-cli search` / `riser` commands on top of it.
#include "fixtures/ChildProcess.h"
#include "fixtures/ModemLines.h"
#include "fixtures/VarnalisPeers.h"
#include "util/FindDevices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// One `unit-sim` process, stopped when the object goes.
class Sim {
  public:
    Sim(const QString& address, const QStringList& args, const QString& link = {})
        : address_(address), link_(link) {
        QStringList all{"--address", address};
        if (!link.isEmpty()) all << "--serial-link" << link;
        all << args;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(binDir() + "/unit-sim", all);
    }
    ~Sim() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Ready once its TCP port accepts and its serial link exists.
    bool waitReady() {
        if (!process_.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (process_.state() != QProcess::Running) return false;
            QTcpSocket probe;
            probe.connectToHost(address_, 8888);
            const bool tcp = probe.waitForConnected(200);
            probe.abort();
            if (tcp && (link_.isEmpty() || QFileInfo::exists(link_))) return true;
            QThread::msleep(50);
        }
        return false;
    }

  private:
    QString address_;
    QString link_;
    QProcess process_;
};

using Entries = QVector<QPair<QString, QString>>;

bool startAll(const std::vector<std::unique_ptr<Sim>>& sims) {
    for (const auto& s : sims)
        if (!s->waitReady()) return false;
    return true;
}

// Only this test's units (its PTYs, and 127.0.0.60 to 127.0.0.79): another program's simulated
// unit on the machine, such as one on 127.0.0.6 or 127.0.0.7, must not count.
bool ourAddress(const QString& address) {
    static const QRegularExpression mine(QStringLiteral("^127\\.0\\.0\\.([67]\\d)$"));
    return mine.match(address).hasMatch();
}

Entries ours(const DeviceDict& found, const QString& dir) {
    Entries out;
    for (const auto& e : found.entries())
        if (e.first.startsWith(dir) || ourAddress(e.first)) out << e;
    return out;
}

int countLines(const QString& path, const QString& needle) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return QString::fromUtf8(f.readAll()).count(needle);
}

}  // namespace

class TestFindDevicesIntegration : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QFileInfo::exists(binDir() + "/unit-sim")) QSKIP("unit-sim is not built");
        // A unit that stops answering must not hold the search for the default 10 s.
        qputenv("LUMIVAR_REPLY_TIMEOUT", "2");
    }

    void searchFindsWhatIsThereAndSkipsWhatFails() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath("ttyA"), b = dir.filePath("ttyB"), e = dir.filePath("ttyE"),
                      s = dir.filePath("ttyS");
        const QString trace = dir.filePath("twice.trace");
        std::vector<std::unique_ptr<Sim>> sims;
        // Serial only: listed under its port.
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.60", QStringList{"--no-udp", "--board-number", "215", "--year", "24"}, a));
        // Serial, year 67: never listed.
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.61", QStringList{"--no-udp", "--board-number", "61", "--year", "67"}, b));
        // Answers the probe, then falls silent: skipped.
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.62", QStringList{"--no-udp", "--board-number", "62", "--silent-after", "1"},
            s));
        // Network only.
        sims.push_back(std::make_unique<Sim>("127.0.0.63", QStringList{"--board-number", "63"}));
        // Network, another product: not listed.
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.64", QStringList{"--board-number", "64", "--product-id", "Q-311"}));
        // Network, year 67: not listed.
        sims.push_back(std::make_unique<Sim>("127.0.0.65",
                                             QStringList{"--board-number", "65", "--year", "67"}));
        // Both on a PTY and on the network: listed twice with one label.
        sims.push_back(std::make_unique<Sim>("127.0.0.66", QStringList{"--board-number", "66"}, e));
        // Answers the broadcast twice: queried twice, listed once.
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.67", QStringList{"--board-number", "67", "--answer-twice", "--trace", trace}));
        // Replies no format accepts: skipped.
        sims.push_back(
            std::make_unique<Sim>("127.0.0.68", QStringList{"--board-number", "68", "--garbage"}));
        QVERIFY2(startAll(sims), "a simulated unit did not start");

        // A port that does not exist is silently not a candidate.
        const QString missing = dir.filePath("ttyMissing");
        qputenv("LUMIVAR_SERIAL_PORTS", QStringList{a, missing, b, s, e}.join(',').toUtf8());
        // The units have 0.1 s to answer the broadcast; on a heavily loaded machine one of them
        // may miss that window, which is no fault of the search, so a short result is retried.
        DeviceDict found;
        Entries got;
        int productQueries = 0;
        for (int attempt = 0; attempt < 3 && got.size() != 5; ++attempt) {
            const int before = countLines(trace, "product id");
            found = FindDevices::findDevices();
            got = ours(found, dir.path());
            productQueries = countLines(trace, "product id") - qMax(before, 0);
        }

        // Serial units first, in port order; then the network units in answer order, which
        // between different units is up to them.
        QVERIFY2(got.size() == 5,
                 qPrintable(QStringLiteral("found %1").arg(found.keys().join(' '))));
        QCOMPARE(got.mid(0, 2), Entries({{a, "Q215"}, {e, "Q66"}}));
        Entries network = got.mid(2);
        std::sort(network.begin(), network.end());
        QCOMPARE(network,
                 Entries({{"127.0.0.63", "Q63"}, {"127.0.0.66", "Q66"}, {"127.0.0.67", "Q67"}}));
        // Queried twice: the serial number four times and the product twice over TCP.
        QCOMPARE(productQueries, 2);
    }

    void nothingFoundAfterListening() {
        QTemporaryDir dir;
        qputenv("LUMIVAR_SERIAL_PORTS", dir.filePath("ttyNone").toUtf8());
        QElapsedTimer t;
        t.start();
        const DeviceDict found = FindDevices::findDevices();
        const qint64 ms = t.elapsed();
        QCOMPARE(ours(found, dir.path()), Entries());
        QVERIFY2(ms >= 100, qPrintable(QString::number(ms)));  // listened for the full window
    }

    // The probe opens a port as every link to a unit does: DTR and RTS raised.
    void probeRaisesDtrAndRts() {
        fixtures::PtyPeer unit([](const QByteArray& cmd) {
            return cmd == "product id" ? fixtures::PeerAnswer::text("Q-310")
                                       : fixtures::PeerAnswer::none();
        });
        QVERIFY(unit.ok());
        QVERIFY(FindDevices::probeSerialPort(unit.slavePath()));
        QCOMPARE(fixtures::raisedLines(unit.slavePath()) & (TIOCM_DTR | TIOCM_RTS),
                 TIOCM_DTR | TIOCM_RTS);
    }

    // Units that never stop sending, on a serial port (its replies) and on the network (its
    // replies and its answers to the broadcast), are skipped with their errors; the search ends
    // and lists the others.
    void unitsThatKeepSendingAreSkipped() {
        const auto endless = [](const QByteArray&) {
            return fixtures::PeerAnswer::flood(QByteArray(4096, 'x'));
        };
        fixtures::PtyPeer serialFlood([endless](const QByteArray& cmd) {
            return cmd == "product id" ? fixtures::PeerAnswer::text("Q-310") : endless(cmd);
        });
        fixtures::TcpPeer networkFlood("127.0.0.71", 8888, endless);
        fixtures::UdpResponder answers("127.0.0.71", 0, 1000000, 1);
        QVERIFY(serialFlood.ok() && networkFlood.ok() && answers.ok());
        std::vector<std::unique_ptr<Sim>> sims;
        sims.push_back(std::make_unique<Sim>("127.0.0.72", QStringList{"--board-number", "72"}));
        QVERIFY2(startAll(sims), "a simulated unit did not start");

        qputenv("LUMIVAR_SERIAL_PORTS", serialFlood.slavePath().toUtf8());
        const DeviceDict found = FindDevices::findDevices();
        QCOMPARE(ours(found, serialFlood.slavePath()), Entries({{"127.0.0.72", "Q72"}}));
        QVERIFY(networkFlood.accepted() >= 1);  // it was queried, not merely left out
    }

    // Every probe talks through Qt's sockets and ports; on a thread Qt does not know, each of
    // them warned on standard error and in the log. A search says nothing but its results.
    void searchIsQuiet() {
        QTemporaryDir dir;
        const QString a = dir.filePath("ttyQuiet");
        std::vector<std::unique_ptr<Sim>> sims;
        sims.push_back(std::make_unique<Sim>("127.0.0.170",
                                             QStringList{"--no-udp", "--board-number", "170"}, a));
        sims.push_back(std::make_unique<Sim>("127.0.0.171", QStringList{"--board-number", "171"}));
        QVERIFY2(startAll(sims), "a simulated unit did not start");
        qputenv("LUMIVAR_SERIAL_PORTS", a.toUtf8());

        // The handler runs on the probes' threads.
        static std::mutex mutex;
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                std::lock_guard<std::mutex> lock(mutex);
                if (type != QtDebugMsg && type != QtInfoMsg) warnings << m;
            });
        const DeviceDict found = FindDevices::findDevices();
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.mid(0, 3).join('\n')));
        QCOMPARE(found.value(a), QStringLiteral("Q170"));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMIVAR_SERIAL_PORTS", a);
        p.setProcessEnvironment(env);
        p.start(binDir() + "/lumivar-cli", {"search"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.isEmpty(), qPrintable(err.left(400)));
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), a + " Q170");
        QVERIFY2(lines.contains("127.0.0.171 Q171"), qPrintable(lines.join('|')));
        // Units of other programs on this machine may answer too; every line is a result.
        static const QRegularExpression result(QStringLiteral("^\\S+ Q\\d+$"));
        for (const QString& line : lines) QVERIFY2(result.match(line).hasMatch(), qPrintable(line));
    }

    void cliSearchAndRiser() {
        QTemporaryDir dir;
        const QString a = dir.filePath("ttyA");
        std::vector<std::unique_ptr<Sim>> sims;
        sims.push_back(std::make_unique<Sim>(
            "127.0.0.69", QStringList{"--no-udp", "--board-number", "9", "--riser", "65"}, a));
        sims.push_back(std::make_unique<Sim>("127.0.0.70", QStringList{"--board-number", "70"}));
        QVERIFY(startAll(sims));

        const auto cli = [&](const QStringList& args, int* status) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LUMIVAR_SERIAL_PORTS", a);
            p.setProcessEnvironment(env);
            p.start(binDir() + "/lumivar-cli", args);
            if (!p.waitForFinished(60000)) return QString("<timed out>");
            *status = p.exitCode();
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        int status = -1;
        const QStringList lines = cli({"search"}, &status).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(status, 0);
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
        QCOMPARE(lines.first(), a + " Q9");
        QVERIFY(lines.contains("127.0.0.70 Q70"));

        const QString json = cli({"search", "--json"}, &status);
        QCOMPARE(status, 0);
        QVERIFY2(json.startsWith(QStringLiteral("{\"%1\": \"Q9\"").arg(a)), qPrintable(json));
        QVERIFY(json.contains("\"127.0.0.70\": \"Q70\""));

        QCOMPARE(cli({"riser", "127.0.0.69"}, &status), QStringLiteral("65\n"));
        QCOMPARE(status, 0);
        QCOMPARE(cli({"riser", "127.0.0.70"}, &status), QStringLiteral("0\n"));
        QCOMPARE(status, 0);
        // Nothing answers there: a clear failure, not a hang.
        QCOMPARE(cli({"riser", "127.0.0.79"}, &status), QString());
        QCOMPARE(status, 1);
        cli({"search", "--bogus"}, &status);
        QCOMPARE(status, 2);
    }
};

QTEST_GUILESS_MAIN(TestFindDevicesIntegration)
#include "tst_finddevices_integration.moc"
