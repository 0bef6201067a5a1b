/*
 * Tests Worker, which runs an engine callable with a bound argument tuple on a QThreadPool thread
 * and reports through WorkerSignals. Log turns each signal it receives on the test thread into a
 * text event plus its payload, so a test can compare the whole order of signals at once.
 * LogCapture temporarily replaces the Qt message handler to collect log records. runOnPool starts
 * a worker, waits for the pool to finish, then spins the event loop until the queued finished
 * signal arrives. The tests cover the result-then-finished order, member-function binding, error
 * kinds and their log traces, partial results carried by errors, a stop set before the run starts,
 * payload snapshots and replaced caller callbacks.
 */
#include "tst_engines_fixture.h"

#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "util/AppErrors.h"
#include "util/MeasurementRecords.h"
#include "util/Worker.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <QMutex>
#include <QThreadPool>
#include <QtTest>

namespace {
// Records every signal of one worker, as delivered on the receiving (test) thread.
struct Log : QObject {
    // One entry per signal in arrival order, such as "error:" plus the text, so a test compares
    // the full sequence rather than single flags.
    QStringList events;
    QVector<QVariant> results;
    QVector<QVariant> data;
    QVector<WorkerErrorKind> kinds;
    QVector<QVariant> partials;
    // Set in the finished slot; because Log lives on the test thread and the signals are emitted
    // on a pool thread, the auto connections are queued and this ends up as the test thread.
    QThread* deliveredOn = nullptr;
    int finished = 0;

    // Must run before the worker is started: a signal emitted before its connection exists reaches
    // no slot and would never be logged.
    void attach(Worker* w) {
        WorkerSignals* s = w->workerSignals();
        connect(s, &WorkerSignals::finished, this, [this] {
            events << "finished";
            ++finished;
            deliveredOn = QThread::currentThread();
        });
        connect(s, &WorkerSignals::error, this,
                [this](const QString& t, WorkerErrorKind kind, const QVariant& partial) {
                    events << "error:" + t;
                    kinds << kind;
                    partials << partial;
                });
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

// Collects what is logged while it lives, as "category: message".
class LogCapture {
  public:
    // The handler is a captureless lambda because qInstallMessageHandler takes a plain function
    // pointer, so the records live in function-local statics; clearing them here makes each
    // capture start empty.
    LogCapture() {
        records().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // The pool thread logs while the test thread may call take(), so both sides lock
                // the same mutex.
                QMutexLocker lock(&mutex());
                records() << QString::fromUtf8(context.category) + ": " + message;
            });
    }
    // Restores whichever handler was active before; the records are static, so two live captures
    // would share and clear one list.
    ~LogCapture() { qInstallMessageHandler(previous_); }
    QStringList take() {
        QMutexLocker lock(&mutex());
        return records();
    }

  private:
    static QStringList& records() {
        static QStringList list;
        return list;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    QtMessageHandler previous_ = nullptr;
};

// QVERIFY and QTRY_COMPARE only return from this function when they fail, so callers must check
// QTest::currentTestFailed() afterwards, as RUN_ON_POOL does.
void runOnPool(Worker* w, Log& log) {
    log.attach(w);
    QThreadPool pool;
    pool.start(w);  // auto-deleted by the pool after run()
    // Waits up to 60000 ms for run() to return; the pool is destroyed when this function returns.
    QVERIFY(pool.waitForDone(60000));
    // Nothing has been delivered yet: every signal was queued to this thread.
    QCOMPARE(log.finished, 0);
    // QTRY_COMPARE keeps processing events, which delivers the queued signals in emission order
    // until finished has arrived once.
    QTRY_COMPARE_WITH_TIMEOUT(log.finished, 1, 60000);
    // A last pass delivers anything queued after finished, so a test can see whether finished
    // really came last.
    QCoreApplication::processEvents();
}
// Also returns from the test function itself, since a failed check inside runOnPool only leaves
// runOnPool.
#define RUN_ON_POOL(w, log)                     \
    do {                                        \
        runOnPool(w, log);                      \
        if (QTest::currentTestFailed()) return; \
    } while (0)
}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
  private slots:
    // The tuple supplies "x" as the first argument, and the four callbacks follow as the auto&&
    // parameters; both branches return an empty IVLResult.
    void resultThenFinished() {
        Log log;
        auto* w = new Worker([](const QString& tag, auto&&, auto&&, auto&&,
                                auto&&) { return tag == "x" ? IVLResult() : IVLResult(); },
                             std::make_tuple(QString("x")));
        RUN_ON_POOL(w, log);
        // Exactly one result and then finished, with no message or data signals in between.
        QCOMPARE(log.events, (QStringList{"result", "finished"}));
        QVERIFY(log.results[0].canConvert<IVLResult>());
        QVERIFY(log.results[0].value<IVLResult>().isEmpty());
        QCOMPARE(log.deliveredOn, QThread::currentThread());
    }

    // Engines are bound as member functions with the engine as the first positional argument.
    void memberFunction() {
        // With the tuple (&engine, 7), n is 7. Each callback maps to its own signal, in call
        // order, and the returned bool becomes the result.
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
        // With an empty SettingDict, the error text comes from the IVL engine's own validation,
        // and no result is emitted.
        QCOMPARE(log.events, (QStringList{"error:Voltage increment cannot be zero.", "finished"}));

        LifeMeasurement life;
        enginetest::Bench bench;
        life.setDeviceOpener(bench.opener());
        life.setClock(bench.clock);
        Log log2;
        RUN_ON_POOL(
            new Worker(&LifeMeasurement::measurement, std::make_tuple(&life, SettingDict())), log2);
        // An empty lifetime run still emits a result, and its value is true.
        QCOMPARE(log2.events, (QStringList{"result", "finished"}));
        QCOMPARE(log2.results[0].toBool(), true);
    }

    // Callers decide on the kind, never on the text; only failures that are not the user's
    // leave a trace, and it goes to the application's log.
    void failures_data() {
        // The thrown code picks the exception the lambda throws (0 to 4 map to the five case
        // labels, anything else to std::runtime_error), and an empty logged text means no log
        // record is expected.
        QTest::addColumn<int>("thrown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<WorkerErrorKind>("kind");
        QTest::addColumn<QString>("logged");
        QTest::newRow("invalid settings")
            << 0 << "Voltage increment cannot be zero." << WorkerErrorKind::InvalidSettings << "";
        QTest::newRow("network") << 1 << "Connection refused" << WorkerErrorKind::Link
                                 << "NetworkError: Connection refused";
        QTest::newRow("serial port")
            << 2 << "Port gone" << WorkerErrorKind::Link << "SerialError: Port gone";
        QTest::newRow("no reply in time")
            << 3 << "No reply" << WorkerErrorKind::Link << "TimeoutError: No reply";
        QTest::newRow("unexpected reply")
            << 4 << "Bad reply" << WorkerErrorKind::Other << "ReplyFormatError: Bad reply";
        QTest::newRow("std exception") << 5 << "bad thing" << WorkerErrorKind::Other << "bad thing";
    }
    void failures() {
        QFETCH(int, thrown);
        QFETCH(QString, text);
        QFETCH(WorkerErrorKind, kind);
        QFETCH(QString, logged);
        Log log;
        auto* w = new Worker(
            [thrown, text](const MessageCallback&, const DataCallback&, const SwitchCallback&,
                           const NextCallback&) -> IVLResult {
                switch (thrown) {
                    case 0:
                        throw InvalidValueError(text);
                    case 1:
                        throw varnalis::NetworkError(text);
                    case 2:
                        throw varnalis::SerialError(text);
                    case 3:
                        throw varnalis::TimeoutError(text);
                    case 4:
                        throw varnalis::ReplyFormatError(text);
                    default:
                        throw std::runtime_error(text.toStdString());
                }
            },
            std::tuple<>());
        // Installed after the Worker is built and before it runs, so only records from the run
        // itself are collected; its destructor restores the handler on every return path.
        LogCapture capture;
        runOnPool(w, log);
        // Taken before the failure check so the records are read while the capture still holds
        // them.
        const QStringList records = capture.take();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(log.events, (QStringList{"error:" + text, "finished"}));
        QCOMPARE(log.kinds, QVector<WorkerErrorKind>{kind});
        // When the engine hands over nothing, the partial payload is an invalid QVariant.
        QVERIFY(!log.partials.first().isValid());
        if (logged.isEmpty()) {
            // Invalid settings are the user's error and leave no log record; if any record
            // appears, the records are printed as the failure message.
            QVERIFY2(records.isEmpty(), qPrintable(records.join('\n')));
        } else {
            QCOMPARE(records.size(), 1);
            // Every other case leaves exactly one record in the "ThreadWorker" category that
            // contains the exception's class name and text, for example "NetworkError: Connection
            // refused", or only "bad thing" for the std exception.
            QVERIFY2(
                records.first().startsWith("ThreadWorker: ") && records.first().contains(logged),
                qPrintable(records.first()));
        }
    }

    // A run that fails after measuring something hands it over with the failure: the error
    // carries the nested failure's kind and text and the value, and no result follows.
    void partialResultComesWithTheError() {
        Log log;
        auto* w = new Worker(
            [](const MessageCallback&, const DataCallback&, const SwitchCallback&,
               const NextCallback&) -> IVLResult {
                // The measured result holds pixel 1 with one reading, so its presence in the
                // error's payload can be checked exactly.
                IVLResult measured;
                PixelRecord record;
                record.append(Reading{0.5, 0.001, 1e-6});
                measured.insert(1, record);
                try {
                    throw varnalis::NetworkError(QStringLiteral("link lost"));
                } catch (...) {
                    // PartialResult wraps the value and nests the NetworkError being handled; the
                    // expected events show that the error takes the nested exception's text and
                    // kind (Link) while carrying the value as the partial.
                    std::throw_with_nested(Worker::PartialResult(QVariant::fromValue(measured)));
                }
            },
            std::tuple<>());
        RUN_ON_POOL(w, log);
        QCOMPARE(log.events, (QStringList{"error:link lost", "finished"}));
        QCOMPARE(log.kinds, QVector<WorkerErrorKind>{WorkerErrorKind::Link});
        QVERIFY(log.partials.first().canConvert<IVLResult>());
        const IVLResult partial = log.partials.first().value<IVLResult>();
        QCOMPARE(partial.pixels(), QVector<int>{1});
        QCOMPARE(partial.value(1).size(), 1);
    }

    // A stop requested after the run was queued and before the pool thread took it up ends the
    // run at once: the engines no longer clear the flag as they begin.
    void stopBeforeTheRunStarts() {
        // A sweep to 1.0 V in 0.5 V steps over pixels 1 and 2 would send readings if the stop were
        // ignored, so the absence of any "oneshot" command below proves the run was not carried
        // out.
        enginetest::Bench bench;
        SettingDict settings;
        settings["IVL"].insert("end_v", 1.0);
        settings["IVL"].insert("inc_v", 0.5);
        settings["LIFETIME"].insert("duration", 1.0);
        settings["DEVICE"].insert("pixel_list", QList<int>{1, 2});

        IVLMeasurement ivl;
        ivl.setDeviceOpener(bench.opener());
        ivl.setClock(bench.clock);
        Worker* w = ivl.createWorker(settings);
        // The stop is set after createWorker and before the pool picks the worker up.
        ivl.setStop();
        Log log;
        RUN_ON_POOL(w, log);
        QCOMPARE(log.events, (QStringList{"result", "finished"}));
        QVERIFY(log.results[0].value<IVLResult>().isEmpty());
        // Nothing but the switch-off that ends every stopped sweep.
        QCOMPARE(bench.commands().mid(0, 3),
                 (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                              "smu2 set enabled False"}));
        QCOMPARE(bench.commands().filter("oneshot").size(), 0);
        QCOMPARE(ivl.lastRunEnd(), MeasurementEngine::RunEnd::Stopped);

        // The count taken here lets the lifetime check see only the commands of its own run on the
        // shared bench.
        const int before = bench.commands().size();
        LifeMeasurement life;
        life.setDeviceOpener(bench.opener());
        life.setClock(bench.clock);
        Worker* lw = life.createWorker(settings);
        life.setStop();
        Log log2;
        RUN_ON_POOL(lw, log2);
        QCOMPARE(log2.events, (QStringList{"result", "finished"}));
        // A stopped lifetime run returns false, unlike the empty-settings run in engineBinding,
        // which returned true.
        QCOMPARE(log2.results[0].toBool(), false);
        QCOMPARE(bench.commands().size(), before);  // nothing was switched on
        QCOMPARE(life.lastRunEnd(), MeasurementEngine::RunEnd::Stopped);
    }

    // finished is last even right after a burst of data, and every payload is the snapshot of
    // the moment it was emitted although the engine goes on changing its own record.
    void finishedLastAndPayloadsCopied() {
        // The engine emits the same record 50 times while adding one reading each time; a payload
        // that shared the engine's record would read 50 readings everywhere once the run is over.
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
        // The total is 53 events: 50 measdata, then the message at index 50, then result and
        // finished.
        QCOMPARE(log.events.size(), 53);
        QCOMPARE(log.events.last(), QStringLiteral("finished"));
        QCOMPARE(log.events.at(50), QStringLiteral("message:last words"));
        QCOMPARE(log.finished, 1);
        for (int i = 0; i < 50; ++i) QCOMPARE(log.data[i].value<PixelRecord>().size(), i + 1);
    }

    // The WorkerCallbacks passed as the third constructor argument carries its own message
    // callback; the worker sends messages to its signal instead, and the caller's callback is
    // never called.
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

// Supplies a main with a QCoreApplication, whose event loop the queued signals and QTRY_COMPARE
// depend on.
QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
