// Two programs publishing under one station name (two runs on one computer, both named after
// it by default) against a broker on 127.0.0.196: each is told, once, since every dashboard
// would mix the two runs. A station that finds an earlier run's status retained, or hears its
// own statuses back, is told nothing.

#include "fixtures/MqttBroker.h"
#include "telemetry/BrokerConfig.h"
#include "telemetry/Publisher.h"
#include "telemetry/StationStatus.h"

#include <QtTest>

namespace {

const QString kAddress = QStringLiteral("127.0.0.196");
constexpr int kPort = 18826;

StationStatus running(const QString& device, qint64 pass) {
    StationStatus s;
    s.state = QStringLiteral("running");
    s.kind = QStringLiteral("lifetime");
    s.device = device;
    s.pass = pass;
    return s;
}

// A publisher of station "bench" and what it told its user.
struct Station {
    explicit Station(const BrokerConfig& config) : publisher(config) {
        QObject::connect(&publisher, &Publisher::notice, &publisher,
                         [this](const QString& text, bool) { said << text; });
        publisher.start();
    }
    int clashes() const {
        int n = 0;
        for (const QString& s : said) n += s.contains(QLatin1String("also publishes as station"));
        return n;
    }
    Publisher publisher;
    QStringList said;
};

}  // namespace

class TestStationName : public QObject {
    Q_OBJECT
  private slots:
    void twoProgramsOfOneName() {
        MqttBroker broker(kAddress, kPort);
        QVERIFY(broker.start());
        MqttRecorder recorder(kAddress, kPort);
        QVERIFY(recorder.waitSubscribed());
        BrokerConfig config;
        QVERIFY(BrokerConfig::parseUrl(broker.url(), &config).isEmpty());
        config.station = QStringLiteral("bench");
        {
            // An earlier run, ended: its status stays retained.
            Station earlier(config);
            earlier.publisher.setStatus(running("OLD", 9));
            QVERIFY(recorder.waitFor("lumivar/bench/status", "\"OLD\""));
            earlier.publisher.close(2000);
        }
        Station a(config);
        for (qint64 pass = 1; pass <= 5; ++pass) a.publisher.setStatus(running("A", pass));
        QVERIFY(recorder.waitFor("lumivar/bench/status", "\"pass\":5"));
        QTRY_VERIFY_WITH_TIMEOUT(a.publisher.counts().waiting == 0, 10000);

        Station b(config);
        qint64 pass = 6;
        for (int k = 0; k < 200 && (a.clashes() == 0 || b.clashes() == 0); ++k) {
            a.publisher.setStatus(running("A", pass));
            b.publisher.setStatus(running("B", pass++));
            QTest::qWait(50);
        }
        QCOMPARE(a.clashes(), 1);
        QCOMPARE(b.clashes(), 1);
        QVERIFY2(a.said.join('\n').contains(
                     "another program also publishes as station 'bench': dashboards mix the "
                     "two runs; give each a station name of its own"),
                 qPrintable(a.said.join('\n')));
        for (int k = 0; k < 5; ++k) a.publisher.setStatus(running("A", pass++));
        QTRY_VERIFY_WITH_TIMEOUT(a.publisher.counts().waiting == 0, 10000);
        QCOMPARE(a.clashes(), 1);  // once
        b.publisher.close(2000);
        a.publisher.close(2000);
    }
};

QTEST_GUILESS_MAIN(TestStationName)
#include "tst_station_name.moc"
