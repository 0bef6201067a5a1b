// The lifetime engine's run options on a scripted unit and a clock that moves only when slept
// on: a resumed run's schedule on its original origin, the unit check, and the reconnect window
// through a unit that is away for a while (or for good).

#include "tst_engines_fixture.h"

#include "models/LifeMeasurement.h"
#include "varnalis/Errors.h"

#include <QtTest>

using enginetest::Bench;

namespace {

SettingDict lifeRecord(double hours, double minutes) {
    SettingDict d;
    d["SYSTEM"].insert("address", QStringLiteral("127.0.0.216"));
    d["SYSTEM"].insert("led_smu_no", 0);
    d["SYSTEM"].insert("led_i_range", 1);
    d["SYSTEM"].insert("pd_i_range", 1);
    d["SYSTEM"].insert("osr", 5);
    d["LIFETIME"].insert("duration", hours);
    d["LIFETIME"].insert("interval", minutes);
    d["LIFETIME"].insert("hold_v", 2.0);
    d["DEVICE"].insert("switching", 0);
    d["DEVICE"].insert("pixel_list", QList<int>{1});
    d["DEVICE"].insert("pixel_area", 1.0);
    d["DEVICE"].insert("inverted", 0);
    return d;
}

struct Run {
    Bench bench;
    LifeMeasurement engine;
    QStringList messages;
    QVector<double> times;
    QVector<LifetimeBatch> batches;
    // Messages, batches ("batch 1,2") and refused opens ("away"), in the order they came.
    QStringList events;
    double start = 0.0;
    // The unit does not answer while this says so (elapsed seconds of the run's clock).
    std::function<bool(double)> away = [](double) { return false; };

    Run() {
        engine.setDeviceOpener([this, inner = bench.opener()](const QString& address) {
            if (away(bench.clock->now() - start)) {
                events << QStringLiteral("away");
                throw varnalis::NetworkError(QStringLiteral("Could not connect: refused"));
            }
            return inner(address);
        });
        engine.setClock(bench.clock);
        bench.conn->standingReply("smu1 get error", "false\n");
        bench.conn->standingReply("smu2 get error", "false\n");
        bench.conn->standingReply("smu1 oneshot 2.0", "[2.0,0.01]\n");
        bench.conn->standingReply("smu2 measurei", "[1e-06]\n");
        bench.conn->standingReply("serial", "4d8a0a0001\n");
    }
    std::function<void(const QString&)> on_message;

    bool run(const SettingDict& settings, LifeRunOptions options = {}) {
        start = bench.clock->now();
        engine.setRunOptions(std::move(options));
        return engine.measurement(
            settings,
            [this](const QString& t) {
                messages << t;
                events << t;
                if (on_message) on_message(t);
            },
            [this](const QVariant& v) {
                const LifetimeBatch batch = v.value<LifetimeBatch>();
                batches << batch;
                QStringList pixels;
                for (int pixel : batch.pixels()) pixels << QString::number(pixel);
                events << QStringLiteral("batch ") + pixels.join(',');
                times << batch.entries().first().second.time.value();
            });
    }
};

}  // namespace

class TestLifetimeReconnect : public QObject {
    Q_OBJECT
  private slots:
    // Elapsed times go on from the original origin; passes due while nothing ran are absent
    // and the next one is the first due at or after the resume.
    void resumedSchedule_data() {
        QTest::addColumn<double>("behind");
        QTest::addColumn<QVector<double>>("due");
        QTest::newRow("between two passes") << 1000.0 << QVector<double>{1200, 1800};
        QTest::newRow("on a pass") << 1200.0 << QVector<double>{1200, 1800};
        QTest::newRow("past the end") << 1900.0 << QVector<double>{};
    }
    void resumedSchedule() {
        QFETCH(double, behind);
        QFETCH(QVector<double>, due);
        Run r;
        LifeRunOptions o;
        o.resumed_elapsed = [behind] { return behind; };
        QVERIFY(r.run(lifeRecord(0.5, 10), o));
        QCOMPARE(r.times.size(), due.size());
        for (int k = 0; k < due.size(); ++k) {
            // Taken at the first poll at or after its time; the first one after the set-up.
            QVERIFY2(r.times[k] >= due[k] && r.times[k] < due[k] + 10,
                     qPrintable(QString::number(r.times[k])));
        }
        // The next run goes without: the options were for one run.
        Run plain;
        QVERIFY(plain.run(lifeRecord(0.5, 10)));
        QCOMPARE(plain.times.size(), 4);
        QVERIFY(plain.times.first() < 10);
    }

    // The unit check sees the serial number before anything is switched on; a refusal sends
    // nothing more.
    void unitCheck() {
        Run r;
        QString seen;
        LifeRunOptions o;
        o.check_unit = [&seen](const QString& serial) {
            seen = serial;
            return QStringLiteral("Cannot resume: another unit");
        };
        QVERIFY(!r.run(lifeRecord(0.5, 10), o));
        QCOMPARE(seen, QString("4d8a0a0001"));
        QCOMPARE(r.bench.commands(), QStringList{"serial"});
        QCOMPARE(r.messages, QStringList{"Cannot resume: another unit"});
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Refused);
        QVERIFY(r.times.isEmpty());

        Run accepted;
        o.check_unit = [](const QString&) { return QString(); };
        QVERIFY(accepted.run(lifeRecord(0.5, 10), o));
        QCOMPARE(accepted.bench.commands().first(), QString("serial"));
        QCOMPARE(accepted.times.size(), 4);
    }

    // A unit away from 100 s to `back` (never, when negative) with a window of `window` s, on a
    // one-minute schedule of six minutes. Lost at the pass due at 120 s, retried at 120, 122,
    // 126, 134, 149, 164 s...; back at 150 s, it answers the attempt at 164 s: the pass at 180 s
    // is the next.
    void lostLink_data() {
        QTest::addColumn<double>("back");
        QTest::addColumn<double>("window");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QVector<double>>("due");
        QTest::newRow("back within the window")
            << 150.0 << 120.0 << "" << QVector<double>{0, 60, 180, 240, 300, 360};
        QTest::newRow("no window") << 170.0 << 0.0 << "NetworkError" << QVector<double>{0, 60};
        QTest::newRow("never back") << -1.0 << 60.0 << "NetworkError" << QVector<double>{0, 60};
    }
    void lostLink() {
        QFETCH(double, back);
        QFETCH(double, window);
        QFETCH(QString, failure);
        QFETCH(QVector<double>, due);
        Run r;
        r.away = [back](double t) { return t >= 100 && (back < 0 || t < back); };
        LifeRunOptions o;
        o.reconnect_window = window;
        bool result = false;
        QCOMPARE(enginetest::failureKind([&] { result = r.run(lifeRecord(0.1, 1), o); }), failure);
        QString seen;
        for (double t : r.times) seen += QString::number(t) + ' ';
        QVERIFY2(r.times.size() == due.size(), qPrintable(seen + r.messages.join('|')));
        for (int k = 0; k < due.size(); ++k)
            QVERIFY2(r.times[k] >= due[k] && r.times[k] < due[k] + 10, qPrintable(seen));
        const QStringList retries = r.messages.filter(
            QRegularExpression("^Link lost at \\d\\d:\\d\\d, retrying \\(\\d+\\)\u2026$"));
        if (window == 0) {
            QVERIFY(retries.isEmpty());
            return;
        }
        QVERIFY(retries.size() >= 3);
        QVERIFY(retries.first().endsWith("retrying (1)\u2026"));
        if (failure.isEmpty()) {
            QVERIFY(result);
            QVERIFY(r.messages.filter("Link restored after").size() == 1);
            // Set up as at a start before the run went on.
            const QStringList cmds = r.bench.commands();
            QCOMPARE(cmds.filter("smu1 set enabled 1").size(), 2);
        } else {
            QCOMPARE(r.messages.last(), QString("Link not restored within 1 min, ending the run"));
            QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
            // The link was lost at the pass due at 120 s; the run gave up as the window closed.
            QVERIFY(r.bench.clock->now() - r.start < 120 + 60 + 5);
        }
    }

    // A pass of three pixels loses the link at pixel 3 (its switch, or its reading): the
    // readings of pixels 1 and 2 reach the files before the first retry, whether the unit comes
    // back or the window closes. After the window has closed, the outputs the run had enabled
    // (at the start and again at a reconnect) are still switched off where the link allows.
    void failedPassReachesTheFilesBeforeTheRetry_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("unitReturns");
        QTest::addColumn<QString>("failure");
        using F = fixtures::RecordingConnection::Failure;
        QTest::newRow("switching pixel 3, back")
            << "smartio set value port 0 4" << int(F::Serial) << true << "";
        QTest::newRow("reading pixel 3, back") << "smu2 measurei" << int(F::Network) << true << "";
        QTest::newRow("switching pixel 3, never back")
            << "smartio set value port 0 4" << int(F::Serial) << false << "";
        QTest::newRow("reading pixel 3, never back")
            << "smu2 measurei" << int(F::Network) << false << "NetworkError";
    }
    void failedPassReachesTheFilesBeforeTheRetry() {
        QFETCH(QString, failing);
        QFETCH(int, kind);
        QFETCH(bool, unitReturns);
        QFETCH(QString, failure);
        using F = fixtures::RecordingConnection::Failure;
        Run r;
        SettingDict settings = lifeRecord(0.1, 1);
        settings["DEVICE"].insert("pixel_list", QList<int>{1, 2, 3});
        // Pixel 3 fails in the second pass only.
        int readings = 0;
        if (failing == "smu2 measurei") {
            r.on_message = [&](const QString& t) {
                if (t == "Measuring pixel 3" && ++readings == 2)
                    r.bench.conn->failWrite(failing, F(kind));
            };
        } else {
            r.on_message = [&](const QString& t) {
                if (t == "Measuring pixel 2" && ++readings == 2)
                    r.bench.conn->failWrite(failing, F(kind));
            };
        }
        const auto previous = r.on_message;
        r.on_message = [&, previous](const QString& t) {
            previous(t);
            if (!t.startsWith("Link lost at")) return;
            r.bench.conn->failWrite(failing, F::None);
            if (!unitReturns) r.away = [](double) { return true; };
        };
        LifeRunOptions o;
        o.reconnect_window = 60;
        bool result = false;
        QCOMPARE(enginetest::failureKind([&] { result = r.run(settings, o); }), failure);
        const QString seen = r.events.join('|');
        QVERIFY2(r.batches.size() >= 2, qPrintable(seen));
        QCOMPARE(r.batches[0].pixels(), (QVector<int>{1, 2, 3}));
        QCOMPARE(r.batches[1].pixels(), (QVector<int>{1, 2}));
        const int partial = r.events.indexOf("batch 1,2");
        const int lost = r.events.indexOf(QRegularExpression("^Link lost at .*\\(1\\)…$"));
        QVERIFY2(partial >= 0 && lost > partial, qPrintable(seen));
        if (unitReturns) {
            QVERIFY(result);
            // The passes after the restore are whole again, on the schedule.
            QCOMPARE(r.batches.size(), 2 + 5);
            for (int k = 2; k < r.batches.size(); ++k)
                QCOMPARE(r.batches[k].pixels(), (QVector<int>{1, 2, 3}));
            const QStringList tl = r.bench.timeline();
            QCOMPARE(tl.filter("smu1 set enabled 1").size(), 2);
            QCOMPARE(tl.last(), QString("smu2 set enabled False"));
        } else {
            QVERIFY(!result);
            QCOMPARE(r.batches.size(), 2);
            const int gaveUp = r.events.indexOf("Link not restored within 1 min, ending the run");
            QVERIFY2(gaveUp > lost, qPrintable(seen));
            // The switch-off was tried after the window closed (and found the unit away).
            QVERIFY2(r.events.lastIndexOf("away") > gaveUp, qPrintable(seen));
        }
    }

    // Another unit answers at the address after the loss: its serial number is read before
    // anything else and nothing is set or switched on it; the run ends as failed and says why.
    void otherUnitAfterReconnect() {
        Run r;
        r.away = [&r](double t) {
            if (t >= 100) r.bench.conn->standingReply("serial", "ffff\n");
            return t >= 100 && t < 150;
        };
        LifeRunOptions o;
        o.reconnect_window = 120;
        QVERIFY(!r.run(lifeRecord(0.1, 1), o));
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
        QVERIFY2(r.messages.contains("The unit now answering at 127.0.0.216 has serial number "
                                     "ffff, not the run's 4d8a0a0001: nothing was switched on "
                                     "it; ending the run"),
                 qPrintable(r.messages.join('|')));
        QVERIFY(r.messages.filter("Link restored").isEmpty());
        const QStringList cmds = r.bench.commands();
        QCOMPARE(cmds.filter("smu1 set enabled 1").size(), 1);
        QCOMPARE(cmds.filter("smu1 set voltage").size(), 1);
        QCOMPARE(cmds.last(), QString("serial"));
        QCOMPARE(r.times.size(), 2);  // the passes before the loss
    }

    // A unit that takes connections but does not answer (all of it, or all but its serial
    // number) is not "restored" for good: the window runs from the first loss until a pass has
    // been measured again, and the run ends when it closes.
    void silentUnit_data() {
        QTest::addColumn<QStringList>("silent");
        QTest::addColumn<bool>("restores");
        const QStringList measuring{"smu1 oneshot 2.0", "smu2 measurei", "smu1 get error",
                                    "smu2 get error"};
        QTest::newRow("silent") << (measuring + QStringList{"serial"}) << false;
        QTest::newRow("answers its serial number only") << measuring << true;
    }
    void silentUnit() {
        QFETCH(QStringList, silent);
        QFETCH(bool, restores);
        using F = fixtures::RecordingConnection::Failure;
        Run r;
        r.bench.clock->onSleep = [&](double now) {
            if (now - r.start < 100) return;
            for (const QString& command : silent) r.bench.conn->failWrite(command, F::Timeout);
        };
        LifeRunOptions o;
        o.reconnect_window = 60;
        QCOMPARE(enginetest::failureKind([&] { r.run(lifeRecord(0.5, 1), o); }),
                 QString("TimeoutError"));
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
        QCOMPARE(r.messages.last(), QString("Link not restored within 1 min, ending the run"));
        QCOMPARE(!r.messages.filter("Link restored").isEmpty(), restores);
        // Lost at the pass due near 120 s; a pass due within the window may still be tried;
        // the run of 30 minutes ends soon after.
        QVERIFY2(r.bench.clock->now() - r.start < 120 + 60 + 60 + 10,
                 qPrintable(QString::number(r.bench.clock->now() - r.start) + r.events.join('|')));
        QCOMPARE(r.times.size(), 2);
    }

    // Abort during the retries ends the run within a poll: the switch-off is attempted (and
    // fails, the unit being away) and the run returns as stopped.
    void abortWhileRetrying() {
        Run r;
        r.away = [](double t) { return t >= 100; };
        double stoppedAt = -1;
        r.bench.clock->onSleep = [&](double now) {
            if (stoppedAt < 0 && r.messages.filter("retrying (2)").size() == 1) {
                stoppedAt = now;
                r.engine.setStop();
            }
        };
        LifeRunOptions o;
        o.reconnect_window = 600;
        QVERIFY(!r.run(lifeRecord(0.1, 1), o));
        QCOMPARE(r.engine.lastRunEnd(), MeasurementEngine::RunEnd::Stopped);
        QVERIFY(r.bench.clock->now() - stoppedAt <= 0.0101);
        QCOMPARE(r.messages.filter("retrying").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestLifetimeReconnect)
#include "tst_lifetime_reconnect.moc"
