// What publishing costs a lifetime run: the time the run's thread spends handing one pass to
// the publisher (one message per pixel and the status), with a mosquitto on loopback taking
// it, and how fast the publisher's thread then delivers. Compared with the pass it rides on,
// which takes hundreds of milliseconds at the unit.
//
//     build/bin/bench_telemetry [passes=2000] [pixels=8]

#include "telemetry/BrokerConfig.h"
#include "telemetry/Publisher.h"
#include "telemetry/RunTelemetry.h"
#include "util/Worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Both counts are held at 1 or more (a non-numeric argument reads as 0, then becomes 1), so
    // costs is never empty when its median and percentiles are indexed below.
    const int passes = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int pixels = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    const QString host = QStringLiteral("127.0.0.209");
    const int port = 18909;

    QTemporaryDir dir;
    QFile conf(dir.filePath("mosquitto.conf"));
    conf.open(QIODevice::WriteOnly);
    // The listener line binds the broker to the one loopback address and port the publisher is
    // given below; with persistence off, nothing is kept between runs.
    conf.write(
        QStringLiteral("user root\npersistence false\nlistener %1 %2\nallow_anonymous true\n")
            .arg(port)
            .arg(host)
            .toUtf8());
    conf.close();
    QProcess broker;
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", conf.fileName()});
    if (!broker.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_telemetry: cannot start mosquitto\n");
        return 1;
    }
    // Waits for the broker's listener: up to 100 tries, each a 200 ms connect plus a 50 ms sleep,
    // about 25 s in all, stopping at the first connection.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(host, quint16(port));
        if (probe.waitForConnected(200)) break;
        QThread::msleep(50);
    }

    BrokerConfig config;
    BrokerConfig::parseUrl(QStringLiteral("mqtt://%1:%2").arg(host).arg(port), &config);
    config.station = QStringLiteral("bench");
    Publisher publisher(config);
    publisher.start();
    SettingDict record;
    SettingSection device;
    QList<int> list;
    for (int p = 1; p <= pixels; ++p) list << p;
    device.insert(QStringLiteral("pixel_list"), SettingValue(list));
    record.insert(QStringLiteral("DEVICE"), device);
    WorkerSignals signals_;
    RunTelemetry run(&publisher, RunTelemetry::Kind::Lifetime, record);
    run.attach(&signals_);
    // Spins the event loop until the publisher reports a connection, with no time limit, so
    // connecting is not counted in any pass's hand-over.
    while (!publisher.counts().connected)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> costs;
    costs.reserve(size_t(passes));
    QElapsedTimer total;
    total.start();
    for (int k = 0; k < passes; ++k) {
        LifetimeBatch batch;
        for (int p = 1; p <= pixels; ++p) {
            LifetimeSample s;
            // Passes sit 0.6 s apart and pixels 10 ms apart within a pass; the currents drift
            // slightly with k, so no two passes carry the same values.
            s.time = 0.6 * k + 0.01 * p;
            s.voltage = 4.00001;
            s.led_current = 0.005706566 + 1e-9 * k;
            s.pd_current = 5.733656e-05 * (1.0 - 1e-5 * k);
            batch.insert(p, s);
        }
        const QVariant data = QVariant::fromValue(batch);
        QElapsedTimer t;
        t.start();
        emit signals_.measdata(data);  // direct: same thread, as the run's data arrive
        costs.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    const double handed = double(total.nsecsElapsed()) / 1e6;
    run.finish(RunTelemetry::Outcome::Finished);
    QElapsedTimer flush;
    flush.start();
    // Waits up to 60 s for the publisher to deliver what it holds; the counts say how many
    // messages went out, were dropped or still wait.
    const Publisher::Counts c = publisher.close(60000);
    // Delivery runs on the publisher's thread from the first pass on, so its time is the hand-over
    // plus the flush. Example: 400 ms + 1100 ms = 1500 ms, and 18000 messages (2000 passes of 8
    // pixels plus the status) give 12000 messages/s.
    const double delivered_ms = double(flush.nsecsElapsed()) / 1e6 + handed;
    std::sort(costs.begin(), costs.end());
    std::printf(
        "passes %d, pixels %d: hand-over per pass median %.1f us, 99th %.1f us, max %.1f "
        "us\n",
        passes, pixels, costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back());
    std::printf(
        "delivered %lld messages (dropped %lld, waiting %lld) in %.0f ms: %.0f messages/s\n",
        static_cast<long long>(c.delivered), static_cast<long long>(c.dropped),
        static_cast<long long>(c.waiting), delivered_ms,
        double(c.delivered) / (delivered_ms / 1000.0));
    broker.terminate();
    broker.waitForFinished(5000);
    return 0;
}
