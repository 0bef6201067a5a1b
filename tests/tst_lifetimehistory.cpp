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

    // A curve that is not a number (no light at all) stays valid JSON: the pass is counted,
    // no point is drawn.
    void notANumber() {
        LifetimeHistory h;
        h.add({1.0, std::nan(""), 4.0});
        const QJsonDocument d = QJsonDocument::fromJson(h.toJson(1, 0.0));
        QVERIFY(d.isObject());
        QCOMPARE(d.object().value("passes").toInt(), 1);
        QVERIFY(d.object().value("ratio").toArray().isEmpty());
    }

    // Passes without a ratio (readings the unit could not express) among real ones, before and
    // after the budget is spent: each is counted as a pass, none is a point, and none hides the
    // real lowest and highest of its bucket.
    void passesWithoutRatio_data() {
        QTest::addColumn<qint64>("passes");
        QTest::addColumn<qint64>("every");  // one pass in `every` has no ratio
        QTest::addColumn<qint64>("offset");
        QTest::newRow("first pass, short run") << qint64(50) << qint64(1000) << qint64(1);
        QTest::newRow("every third, past the budget") << qint64(9000) << qint64(3) << qint64(0);
        QTest::newRow("first of every bucket") << qint64(20000) << qint64(16) << qint64(1);
        QTest::newRow("most passes") << qint64(20000) << qint64(2) << qint64(0);
    }
    void passesWithoutRatio() {
        QFETCH(qint64, passes);
        QFETCH(qint64, every);
        QFETCH(qint64, offset);
        const qint64 spike = passes - 7 - (passes - 7 - offset) % every + 1;  // has a ratio
        const qint64 dip = passes / 3 - (passes / 3 - offset) % every + 1;
        LifetimeHistory h;
        qint64 real = 0;
        for (qint64 k = 1; k <= passes; ++k) {
            double r = ratioAt(k, spike, 0);
            if (k == dip) r -= 0.4;
            if (k % every == offset % every) r = std::nan("");
            real += std::isfinite(r);
            h.add({double(k) * 60, r, 4.0});
        }
        QCOMPARE(h.passes(), passes);
        const QVector<LifetimeHistory::Point> points = h.points();
        if (real <= LifetimeHistory::kMaxPoints) QCOMPARE(qint64(points.size()), real);
        QVERIFY(points.size() <= LifetimeHistory::kMaxPoints);
        bool spike_kept = false, dip_kept = false;
        for (const auto& p : points) {
            QVERIFY2(std::isfinite(p.ratio), qPrintable(QString::number(p.t_s)));
            spike_kept |= p.t_s == double(spike) * 60;
            dip_kept |= p.t_s == double(dip) * 60;
        }
        QVERIFY(spike_kept);
        QVERIFY(dip_kept);
        const QJsonObject o = QJsonDocument::fromJson(h.toJson(1, 1e-5)).object();
        QCOMPARE(o.value("passes").toInt(), int(passes));
        for (const QJsonValue v : o.value("ratio").toArray()) QVERIFY(v.isDouble());
    }
};

QTEST_GUILESS_MAIN(TestLifetimeHistory)
#include "tst_lifetimehistory.moc"
