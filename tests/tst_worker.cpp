#include "fixtures/RecordingConnection.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "util/AppErrors.h"
#include "util/MeasurementRecords.h"
#include "util/Worker.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QThreadPool>
#include <QtTest>

#include <unistd.h>
#include <cstdio>

namespace {
// Records every signal of one worker, as delivered on the receiving (test) thread.
struct Log : QObject {
    QStringList events;
    QVector<QVariant> results;
    QVector<QVariant> data;
    QThread* deliveredOn = nullptr;
    int finished = 0;

    void attach(Worker* w) {
        WorkerSignals* s = w->workerSignals();
        connect(s, &WorkerSignals::finished, this, [this] {
            events << "finished";
            ++finished;
            deliveredOn = QThread::currentThread();
        });
        connect(s, &WorkerSignals::error, this,
                [this](const QString& t) { events << "error:" + t; });
        connect(s, &WorkerSignals::result, this, [this](const QVariant& v) {
            events << "result";
            results << v;
        });
        connect(s, &WorkerSignals::measdata, this, [this](const QVariant& v) {
            events << "measdata";
            data << v;
        });
        connect(s, &WorkerSignals::message, this,
                [this](const QString& t) { events << "message:" + t; });
        connect(s, &WorkerSignals::switch_, this,
                [this](int p) { events << QStringLiteral("switch:%1").arg(p); });
        connect(s, &WorkerSignals::next_signal, this,
                [this](const QString& p) { events << "next:" + p; });
    }
};

// Captures what the process writes to standard error while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    QString take() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::rewind(file_);
        QByteArray bytes;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) bytes.append(buf, int(n));
        std::fclose(file_);
        return QString::fromUtf8(bytes);
    }

  private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

void runOnPool(Worker* w, Log& log) {
    log.attach(w);
    QThreadPool pool;
    pool.start(w);  // auto-deleted by the pool after run()
    QVERIFY(pool.waitForDone(60000));
    // Nothing has been delivered yet: every signal was queued to this thread.
    QCOMPARE(log.finished, 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.finished, 1, 60000);
    QCoreApplication::processEvents();
}
#define RUN_ON_POOL(w, log)                     \
    do {                                        \
        runOnPool(w, log);                      \
        if (QTest::currentTestFailed()) return; \
    } while (0)
}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
  private slots:
    void resultThenFinished() {
        Log log;
        auto* w = new Worker([](const QString& tag, auto&&, auto&&, auto&&,
                                auto&&) { return tag == "x" ? IVLResult() : IVLResult(); },
                             std::make_tuple(QString("x")));
        RUN_ON_POOL(w, log);
        QCOMPARE(log.events, (QStringList{"result", "finished"}));
        QVERIFY(log.results[0].canConvert<IVLResult>());
        QVERIFY(log.results[0].value<IVLResult>().isEmpty());
        QCOMPARE(log.deliveredOn, QThread::currentThread());
    }

    // Engines are bound as member functions with the engine as the first positional argument.
    void memberFunction() {
        struct Engine {
            bool measurement(int n, const MessageCallback& m, const DataCallback&,
                             const SwitchCallback& s, const NextCallback& nx) {
                nx(QString::number(n));
                s(n);
                m(QStringLiteral("hello"));
                return true;
            }
        } engine;
        Log log;
        RUN_ON_POOL(new Worker(&Engine::measurement, std::make_tuple(&engine, 7)), log);
        QCOMPARE(log.events,
                 (QStringList{"next:7", "switch:7", "message:hello", "result", "finished"}));
        QCOMPARE(log.results[0].toBool(), true);
    }

    // The engines bind as the presenters bind them; a record that fails validation is an
    // invalid-settings error, and an empty lifetime run still returns its truth value.
    void engineBinding() {
        IVLMeasurement ivl;
        Log log;
        RUN_ON_POOL(new Worker(&IVLMeasurement::measurement, std::make_tuple(&ivl, SettingDict())),
                    log);
        QCOMPARE(log.events, (QStringList{"error:Voltage increment cannot be zero.", "finished"}));

        LifeMeasurement life;
        auto conn = std::make_shared<fixtures::RecordingConnection>();
        life.setDeviceOpener([conn](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(conn);
            return dev;
        });
        struct InstantClock : Clock {
            double t = 0;
            double now() override { return t; }
            void sleep(double s) override { t += s; }
        };
        life.setClock(std::make_shared<InstantClock>());
        Log log2;
        RUN_ON_POOL(
            new Worker(&LifeMeasurement::measurement, std::make_tuple(&life, SettingDict())), log2);
        QCOMPARE(log2.events, (QStringList{"result", "finished"}));
        QCOMPARE(log2.results[0].toBool(), true);
    }

    void failures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("traced");
        QTest::newRow("invalid settings") << 0 << "Voltage increment cannot be zero." << false;
        QTest::newRow("network") << 1 << "Connection refused" << true;
        QTest::newRow("std exception") << 2 << "bad thing" << true;
    }
    void failures() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, traced);
        Log log;
        auto* w = new Worker(
            [kind, text](const MessageCallback&, const DataCallback&, const SwitchCallback&,
                         const NextCallback&) -> IVLResult {
                if (kind == 0) throw InvalidValueError(text);
                if (kind == 1) throw varnalis::NetworkError(text);
                throw std::runtime_error(text.toStdString());
            },
            std::tuple<>());
        StderrCapture capture;
        runOnPool(w, log);
        const QString err = capture.take();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(log.events, (QStringList{"error:" + text, "finished"}));
        QCOMPARE(err.contains(text), traced);
        if (kind == 1) QVERIFY(err.contains("NetworkError"));
    }

    // finished is last even right after a burst of data, and every payload is the snapshot of
    // the moment it was emitted although the engine goes on changing its own record.
    void finishedLastAndPayloadsCopied() {
        Log log;
        auto* w = new Worker(
            [](const MessageCallback& m, const DataCallback& d, const SwitchCallback&,
               const NextCallback&) {
                PixelRecord record;
                for (int i = 0; i < 50; ++i) {
                    Reading r;
                    r.voltage = i * 0.1;
                    record.append(r);
                    d(QVariant::fromValue(record));
                }
                m(QStringLiteral("last words"));
                return true;
            },
            std::tuple<>());
        RUN_ON_POOL(w, log);
        QCOMPARE(log.events.size(), 53);
        QCOMPARE(log.events.last(), QStringLiteral("finished"));
        QCOMPARE(log.events.at(50), QStringLiteral("message:last words"));
        QCOMPARE(log.finished, 1);
        for (int i = 0; i < 50; ++i) QCOMPARE(log.data[i].value<PixelRecord>().size(), i + 1);
    }

    void callerCallbacksReplaced() {
        bool callerCalled = false;
        WorkerCallbacks mine;
        mine.message_callback = [&](const QString&) { callerCalled = true; };
        Log log;
        auto* w = new Worker(
            [](const MessageCallback& m, const DataCallback&, const SwitchCallback&,
               const NextCallback&) {
                m(QStringLiteral("to the signal"));
                return 0;
            },
            std::tuple<>(), mine);
        RUN_ON_POOL(w, log);
        QVERIFY(!callerCalled);
        QCOMPARE(log.events.first(), QStringLiteral("message:to the signal"));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
