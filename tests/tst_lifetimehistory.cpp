// A lifetime curve kept for pages that open in the middle of a run: bounded whatever the run's
// length, in time order, and still showing the steps and one-pass spikes a reader must see.
#include "telemetry/LifetimeHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {
// A slow decay with a one-pass spike and a step down, as a failing pixel shows them.
double ratioAt(qint64 pass, qint64 spike, qint64 step) {
    double r = std::exp(-double(pass) / 1e6);
    if (pass == spike) r += 0.5;
    if (step > 0 && pass >= step) r -= 0.3;
    return r;
}
}  // namespace

class TestLifetimeHistory : public QObject {
    Q_OBJECT
  private slots:
    void boundedAndVisible_data() {
        QTest::addColumn<qint64>("passes");
        QTest::addColumn<qint64>("spike");
        QTest::addColumn<qint64>("step");
        QTest::newRow("short run, every pass") << qint64(2000) << qint64(1234) << qint64(1500);
        QTest::newRow("one pass past the budget") << qint64(2001) << qint64(7) << qint64(0);
        QTest::newRow("weeks of passes") << qint64(200000) << qint64(123457) << qint64(150001);
        QTest::newRow("spike in the newest bucket") << qint64(50000) << qint64(49999) << qint64(0);
    }
    void boundedAndVisible() {
        QFETCH(qint64, passes);
        QFETCH(qint64, spike);
        QFETCH(qint64, step);
        LifetimeHistory h;
        for (qint64 k = 1; k <= passes; ++k) h.add({double(k) * 60, ratioAt(k, spike, step), 4.0});
        const QVector<LifetimeHistory::Point> points = h.points();
        QCOMPARE(h.passes(), passes);
        QVERIFY(points.size() <= LifetimeHistory::kMaxPoints);
        if (passes <= LifetimeHistory::kMaxPoints) QCOMPARE(qint64(points.size()), passes);
        // A big run still keeps half its budget at least.
        QVERIFY(points.size() >= LifetimeHistory::kMaxPoints / 2);
        for (int k = 1; k < points.size(); ++k) QVERIFY(points[k].t_s > points[k - 1].t_s);
        // The spike is kept as it was measured.
        bool spike_kept = false;
        for (const auto& p : points) spike_kept |= p.t_s == double(spike) * 60;
        QVERIFY(spike_kept);
        // The step is as deep as measured: the last point before it and the first after it.
        if (step > 0) {
            double before = 0, after = 2;
            for (const auto& p : points) {
                if (p.t_s < double(step) * 60 && p.t_s != double(spike) * 60) before = p.ratio;
                if (p.t_s >= double(step) * 60 && after == 2) after = p.ratio;
            }
            QVERIFY2(before - after > 0.29,
                     qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        }
        // The first pass, L/L0's reference, is never thinned away.
        QCOMPARE(points.first().t_s, 60.0);
    }

    // The message a page reads: columns of one length, small enough for the page's 256 KiB.
    void message() {
        LifetimeHistory h;
        for (int k = 1; k <= 100000; ++k)
            h.add({k * 61.123456, 0.98765432101234 * std::exp(-k / 5e4), 4.000012345});
        const QByteArray json = h.toJson(3, 5.733656e-05);
        QVERIFY2(json.size() < 100 * 1024, qPrintable(QString::number(json.size())));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("pixel").toInt(), 3);
        QCOMPARE(o.value("passes").toInt(), 100000);
        QCOMPARE(o.value("pd0").toDouble(), 5.733656e-05);
        const int n = o.value("t_s").toArray().size();
        QCOMPARE(o.value("ratio").toArray().size(), n);
        QCOMPARE(o.value("v").toArray().size(), n);
        QCOMPARE(n, h.points().size());
    }

    // A curve that is not a number (no light at all) stays valid JSON.
    void notANumber() {
        LifetimeHistory h;
        h.add({1.0, std::nan(""), 4.0});
        const QJsonDocument d = QJsonDocument::fromJson(h.toJson(1, 0.0));
        QVERIFY(d.isObject());
        QVERIFY(d.object().value("ratio").toArray().at(0).isNull());
    }
};

QTEST_GUILESS_MAIN(TestLifetimeHistory)
#include "tst_lifetimehistory.moc"
