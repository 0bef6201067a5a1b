// The nearest-point search behind the plots' readout, against a walk over every point and every
// line between neighbours: short sweeps as point lists, and long curves through their
// level-of-detail data, on linear and log axes, with gaps (NaN, and outages in time) and points
// a log axis cannot show.

#include "views/plots/LodSeries.h"
#include "views/plots/NearestPoint.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace NearestPoint;

namespace {

// A gap in a curve: the map gives it no pixel, so the walk breaks the line on both sides of it.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// The plot in pixels: horizontal() and vertical() span it, and every random cursor is drawn inside
// it.
constexpr double plot_width = 1000.0;
constexpr double plot_height = 600.0;

// Every point and every line between two neighbours as drawn, in order; of equal distances
// the first curve's, then the earliest point's. A line reads its nearer end.
template <typename Points>
Hit walkEveryPoint(int curves, Points points, QPointF cursor, double radius) {
    // Starts as Hit's default, and only offers within the radius replace it.
    Hit best;
    // Ties: an equal distance replaces the best only on the same curve at an earlier index. Curve
    // 0's point 5 at 3 px therefore beats curve 1's point 2 at 3 px, while on one curve a line
    // offering point 4 at 3 px after point 7 at 3 px takes point 4.
    auto offer = [&](int c, qsizetype i, double key, double value, double d) {
        if (d <= radius &&
            (d < best.distance || (d == best.distance && c == best.curve && i < best.index)))
            best = Hit{c, i, key, value, d};
    };
    // Curves go in ascending order, which together with offer's tie rule gives the first curve on
    // equal distances.
    for (int c = 0; c < curves; ++c) {
        // The last point shown on this curve. An index of -1 means none, so the next shown point
        // starts a fresh line.
        struct Shown {
            qsizetype i = -1;
            double key = 0.0, value = 0.0;
            QPointF at;
        } previous;
        // points(c, visit) calls visit for each point of curve c in index order. joined says
        // whether a line runs in from the point before.
        points(c, [&](qsizetype i, double key, double value, const ScreenMap& map, bool joined) {
            const QPointF at(map.x.toPixel(key), map.y.toPixel(value));
            // A point without a pixel (NaN, infinite, or zero or below on a log axis) is not
            // drawn. Forgetting the previous point keeps the lines on both sides of it from being
            // offered.
            if (std::isnan(at.x()) || std::isnan(at.y())) {
                previous = Shown();
                return;
            }
            // A line needs the index just before to have been shown and the curve to join them.
            // After a gap only the point itself is offered.
            if (joined && previous.i >= 0 && previous.i == i - 1) {
                // The foot of the perpendicular, kept on the line.
                const QPointF d = at - previous.at;
                const double len2 = d.x() * d.x() + d.y() * d.y();
                // u places the foot along the line, from 0 at the previous point to 1 at this one.
                // When both ends share a pixel, len2 is 0 and u = 0 gives the distance to that
                // end.
                double u = len2 > 0 ? QPointF::dotProduct(cursor - previous.at, d) / len2 : 0.0;
                // Clamping keeps the foot on the drawn line. For previous (0,0), this point (10,0)
                // and cursor (7,3): u = 0.7, the foot is (7,0) and the distance is 3 px.
                u = std::clamp(u, 0.0, 1.0);
                const QPointF foot = previous.at + u * d;
                const double dist = std::hypot(foot.x() - cursor.x(), foot.y() - cursor.y());
                // The line reads its nearer end; a foot exactly midway goes to the earlier point.
                if (u <= 0.5)
                    offer(c, previous.i, previous.key, previous.value, dist);
                else
                    offer(c, i, key, value, dist);
            }
            // The point is offered on its own too. For a first point, one after a gap, or a lone
            // point, this is its only offer.
            offer(c, i, key, value, std::hypot(at.x() - cursor.x(), at.y() - cursor.y()));
            previous = Shown{i, key, value, at};
        });
    }
    return best;
}

// Point lists join every pair of neighbours, each curve on its own map.
Hit walk(const QVector<PointCurve>& curves, QPointF cursor, double radius) {
    return walkEveryPoint(
        curves.size(),
        [&](int c, auto visit) {
            for (int i = 0; i < curves[c].keys.size(); ++i)
                visit(i, curves[c].keys[i], curves[c].values[i], curves[c].map, true);
        },
        cursor, radius);
}

// The walk reads the series the way the search must: time as key, the curve's value times its
// scale, and a line cut wherever gapAfter marks the step before.
Hit walk(const QVector<SeriesCurve>& curves, QPointF cursor, double radius) {
    return walkEveryPoint(
        curves.size(),
        [&](int c, auto visit) {
            const SeriesCurve& s = curves[c];
            const LodCurve& lod = s.series->curve(s.curve);
            for (qsizetype i = 0; i < lod.size(); ++i)
                visit(i, s.series->time(i), lod.at(i) * s.scale, s.map,
                      i == 0 || !s.series->gapAfter(i - 1));
        },
        cursor, radius);
}

AxisMap horizontal(double lower, double upper, bool log) {
    // The lower value sits at the left edge, 0 px, and the upper at plot_width.
    return AxisMap{lower, upper, 0.0, plot_width, log};
}
AxisMap vertical(double lower, double upper, bool log) {
    // The lower value sits at plot_height, the bottom edge, and the upper at 0.
    return AxisMap{lower, upper, plot_height, 0.0, log};  // up the screen
}

// Where to put the mouse: half on or beside a shown point (so that hits are many and ties
// happen), half anywhere in the plot.
template <typename PointAt>
QVector<QPointF> cursors(int count, std::mt19937& rng, PointAt pointAt) {
    std::uniform_real_distribution<double> x(0.0, plot_width), y(0.0, plot_height);
    std::uniform_real_distribution<double> jitter(-12.0, 12.0);
    // One chance in four of landing on the point exactly.
    std::uniform_int_distribution<int> exact(0, 3);
    QVector<QPointF> out;
    for (int k = 0; k < count; ++k) {
        // Odd k: anywhere in the plot. Even k: on or beside a point.
        if (k % 2) {
            out << QPointF(x(rng), y(rng));
            continue;
        }
        const QPointF p = pointAt(rng);
        // A point without a pixel gives no cursor, so fewer than count cursors can come back.
        if (std::isnan(p.x()) || std::isnan(p.y())) continue;
        // Jitter reaches 12 px on each axis, past the 8 px radius of most rows, so near misses are
        // tried as well as hits.
        out << (exact(rng) == 0 ? p : p + QPointF(jitter(rng), jitter(rng)));
    }
    return out;
}

// Curve and index must agree first. Two misses pass here with nothing more to compare.
void compareHits(const Hit& got, const Hit& want, QPointF cursor) {
    const QString where = QStringLiteral("cursor %1,%2").arg(cursor.x()).arg(cursor.y());
    QVERIFY2(got.curve == want.curve && got.index == want.index,
             qPrintable(QStringLiteral("%1: curve %2 point %3 at %4 px, want curve %5 point %6 "
                                       "at %7 px")
                            .arg(where)
                            .arg(got.curve)
                            .arg(got.index)
                            .arg(got.distance)
                            .arg(want.curve)
                            .arg(want.index)
                            .arg(want.distance)));
    if (!want.found()) return;
    // Distance, key and value are checked only when the walk found a point.
    QCOMPARE(got.distance, want.distance);
    QCOMPARE(got.key, want.key);
    QCOMPARE(got.value, want.value);
}

// A sweep up and back down, as hysteresis gives: voltages repeat, and currents span decades,
// with a zero and a negative reading (below turn-on, and an inverted device's noise).
PointCurve sweep(std::mt19937& rng, int steps, bool withGaps) {
    std::uniform_real_distribution<double> noise(0.9, 1.1);
    PointCurve c;
    // 2·steps + 1 points: the voltage climbs from 0 to 6 and comes back, so every voltage but 6
    // appears twice.
    for (int k = 0; k <= 2 * steps; ++k) {
        // With steps = 5, k = 7 gives v = 6·(10 − 7)/5 = 3.6.
        const double v = 6.0 * (k <= steps ? k : 2 * steps - k) / steps;
        c.keys << v;
        // About 1e-9 A at 0 V and about 6.6e-2 A at 6 V, each off by up to 10%.
        c.values << 1e-9 * std::exp(3.0 * v) * noise(rng);
    }
    // Every sweep used here has steps ≥ 5, so this always holds there.
    if (c.values.size() > 4) {
        // On a log y axis the zero and the negative reading have no pixel; the NaN has none on any
        // axis.
        c.values[1] = 0.0;
        c.values[2] = -1e-10;
        if (withGaps) c.values[3] = not_a_number;
    }
    return c;
}

// A slow decay with noise and rare large spikes: the spikes sit at single points, which only
// the exact descent finds.
void fillSeries(LodSeries& series, qsizetype n, unsigned seed, int nanEvery, double step,
                int outageEvery = 0) {
    // Seeded per call, so each row builds the same data on every run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> spike(0, 999);
    double t = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        // The LED curve falls from 1e-3 to about 1e-3/e by the end, with noise near 2e-6.
        double led = 1e-3 * std::exp(-double(i) / double(n + 1)) + 2e-6 * noise(rng);
        // The photodiode curve falls twice as fast from 1e-6, with noise near 2e-9.
        double pd = 1e-6 * std::exp(-2.0 * double(i) / double(n + 1)) + 2e-9 * noise(rng);
        // Each spike has one chance in a thousand per point.
        if (spike(rng) == 0) led *= 1.5;
        if (spike(rng) == 0) pd *= 0.5;
        // Only the photodiode gets NaNs, at indices 7, 7 + nanEvery, and so on.
        if (nanEvery > 0 && i % nanEvery == 7) pd = not_a_number;
        series.append(t, {led, pd});
        // Equal times now and then (passes logged in the same tick).
        if (spike(rng) > 20) t += step;
        // After every outageEvery-th point, 40 extra steps. seriesMatchWalk expects the series to
        // count these as gaps.
        if (outageEvery > 0 && i % outageEvery == outageEvery - 1) t += 40 * step;
    }
}

}  // namespace

class TestNearestPoint : public QObject {
    Q_OBJECT

  private slots:
    void axisMapInverts_data();
    void axisMapInverts();
    void pointsMatchWalk_data();
    void pointsMatchWalk();
    void seriesMatchWalk_data();
    void seriesMatchWalk();
    void seriesSearchStaysNearTheCursor();
};

void TestNearestPoint::axisMapInverts_data() {
    // The same 1e-9 to 1e-3 range, mapped across or up the screen, linear or log.
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("up");
    QTest::newRow("linear") << false << false;
    QTest::newRow("linear, up the screen") << false << true;
    QTest::newRow("log") << true << false;
    QTest::newRow("log, up the screen") << true << true;
}

void TestNearestPoint::axisMapInverts() {
    QFETCH(bool, log);
    QFETCH(bool, up);
    const AxisMap map = up ? vertical(1e-9, 1e-3, log) : horizontal(1e-9, 1e-3, log);
    QVERIFY(map.isValid());
    // a is the pixel of the lower value, b the pixel of the upper.
    const double a = up ? plot_height : 0.0, b = up ? 0.0 : plot_width;
    QCOMPARE(map.toPixel(1e-9), a);
    // The upper end may be off by rounding, so it is checked to within 1e-9 px.
    QVERIFY(std::abs(map.toPixel(1e-3) - b) < 1e-9);
    // From the upper end's pixel and the lower end's, coordRange is expected to give back the
    // lower value first in both directions.
    const auto [lo, hi] = map.coordRange(b, a);
    QVERIFY(std::abs(lo - 1e-9) < 1e-20 && std::abs(hi - 1e-3) < 1e-12);
    // The middle pixel stands for the geometric mean sqrt(1e-9 · 1e-3) = 1e-6 on a log axis, and
    // for the plain mean on a linear one.
    const double mid = log ? 1e-6 : 0.5e-3 + 0.5e-9;
    QVERIFY(std::abs(map.toPixel(mid) - (a + b) / 2) < 1e-6);
    // What the axis cannot show has no place on screen.
    QVERIFY(std::isnan(map.toPixel(not_a_number)));
    QVERIFY(std::isnan(map.toPixel(std::numeric_limits<double>::infinity())));
    // Zero and negatives lose their pixel only on a log axis.
    QCOMPARE(std::isnan(map.toPixel(0.0)), log);
    QCOMPARE(std::isnan(map.toPixel(-1e-6)), log);
    // An empty range is invalid, and so is a log range that reaches zero or below.
    QVERIFY(!AxisMap({1.0, 1.0, 0.0, 100.0, false}).isValid());
    QVERIFY(!AxisMap({-1.0, 1.0, 0.0, 100.0, true}).isValid());
}

void TestNearestPoint::pointsMatchWalk_data() {
    QTest::addColumn<bool>("logX");
    QTest::addColumn<bool>("logY");
    QTest::addColumn<bool>("gaps");
    QTest::addColumn<double>("radius");
    QTest::newRow("linear") << false << false << false << 8.0;
    QTest::newRow("linear, gaps") << false << false << true << 8.0;
    QTest::newRow("log y") << false << true << true << 8.0;
    QTest::newRow("log x") << true << false << false << 8.0;
    QTest::newRow("log x and y") << true << true << true << 8.0;
    // 2000 px is wider than the plot's diagonal, about 1166 px, so any cursor reaches any shown
    // point.
    QTest::newRow("wide reach") << false << true << false << 2000.0;
}

void TestNearestPoint::pointsMatchWalk() {
    QFETCH(bool, logX);
    QFETCH(bool, logY);
    QFETCH(bool, gaps);
    QFETCH(double, radius);
    // A seed per row, so rows differ from each other but each repeats on every run.
    std::mt19937 rng(20240611u + unsigned(logX) * 2 + unsigned(logY) * 4 + unsigned(gaps));
    for (int round = 0; round < 20; ++round) {
        QVector<PointCurve> curves;
        // Rounds cycle through one to six curves.
        const int count = 1 + round % 6;
        for (int c = 0; c < count; ++c) {
            // 5 to 204 steps, that is 11 to 409 points.
            PointCurve curve = sweep(rng, 5 + int(rng() % 200), gaps);
            // LED and photodiode currents sit on axes of their own.
            curve.map = {logX ? horizontal(0.05, 6.5, true) : horizontal(-0.2, 6.2, false),
                         logY ? vertical(1e-10, c % 2 ? 1e-2 : 1e-5, true)
                              : vertical(-1e-4, c % 2 ? 1e-1 : 1e-4, false)};
            curves << curve;
        }
        // Appended after count curves, so the cursor picker, which draws below count, never
        // divides by its empty size.
        if (round == 0) curves << PointCurve{};  // a curve without points
        const QVector<QPointF> at = cursors(300, rng, [&](std::mt19937& r) {
            const PointCurve& c = curves[int(r() % unsigned(count))];
            // The chosen point may have no pixel; cursors drops those.
            const int i = int(r() % unsigned(c.keys.size()));
            return QPointF(c.map.x.toPixel(c.keys[i]), c.map.y.toPixel(c.values[i]));
        });
        for (const QPointF& cursor : at) {
            compareHits(nearest(curves, cursor, radius), walk(curves, cursor, radius), cursor);
            // Stops at the first failure so that one fault gives one message.
            if (QTest::currentTestFailed()) return;
        }
    }
}

void TestNearestPoint::seriesMatchWalk_data() {
    QTest::addColumn<qsizetype>("points");
    QTest::addColumn<int>("nanEvery");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<bool>("logY");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<int>("cursorCount");
    QTest::addColumn<int>("outageEvery");  // a step of 40 usual ones after every n-th point
    // Sizes around the bucket edges, and long enough for several summary levels.
    QTest::newRow("one point") << qsizetype(1) << 0 << false << false << false << 200 << 0;
    QTest::newRow("31 points") << qsizetype(31) << 0 << false << false << false << 200 << 0;
    QTest::newRow("32 points") << qsizetype(32) << 0 << false << false << false << 200 << 0;
    QTest::newRow("33 points") << qsizetype(33) << 0 << false << false << false << 200 << 0;
    QTest::newRow("2049 points") << qsizetype(2049) << 0 << false << false << false << 400 << 0;
    QTest::newRow("70k points, gaps")
        << qsizetype(70001) << 97 << false << false << false << 300 << 0;
    QTest::newRow("70k points, zoomed")
        << qsizetype(70001) << 0 << false << false << true << 300 << 0;
    QTest::newRow("300k points, L/L0")
        << qsizetype(300000) << 997 << true << false << false << 150 << 0;
    QTest::newRow("300k points, zoomed L/L0")
        << qsizetype(300000) << 0 << true << false << true << 150 << 0;
    QTest::newRow("2049 points, outages")
        << qsizetype(2049) << 0 << false << false << false << 400 << 300;
    QTest::newRow("70k points, zoomed, outages")
        << qsizetype(70001) << 0 << false << false << true << 300 << 100;
    QTest::newRow("70k points, log y")
        << qsizetype(70001) << 97 << false << true << false << 300 << 0;
}

void TestNearestPoint::seriesMatchWalk() {
    QFETCH(qsizetype, points);
    QFETCH(int, nanEvery);
    QFETCH(bool, scaled);
    QFETCH(bool, logY);
    QFETCH(bool, zoomed);
    QFETCH(int, cursorCount);
    QFETCH(int, outageEvery);
    // A seed per row from its size, NaN spacing and scaling.
    std::mt19937 rng(unsigned(points) + unsigned(nanEvery) * 7 + unsigned(scaled));
    // Two pixels of different lengths, each with its LED and photodiode curve.
    LodSeries first(2), second(2);
    // The first series has a point each second of an hour, the second has half as many at two
    // seconds, so both cover about the same hours.
    fillSeries(first, points, 11u, nanEvery, 1.0 / 3600.0, outageEvery);
    fillSeries(second, points / 2 + 1, 12u, nanEvery, 2.0 / 3600.0, outageEvery);
    // The outage rows are only worth something if outages became gaps.
    if (outageEvery > 0) QVERIFY(first.gapCount() > 0 && second.gapCount() > 0);
    const double hours = first.timeExtent()->hi;
    // Zoomed shows 1% of the time, from 61% to 62%. Otherwise the whole span shows with a 2%
    // margin.
    const double from = zoomed ? hours * 0.61 : -0.02 * hours;
    // The added 1e-3 keeps the one-point row, where hours is 0, from an empty and so invalid
    // range.
    const double to = zoomed ? hours * 0.62 : 1.02 * hours + 1e-3;
    QVector<SeriesCurve> curves;
    for (const LodSeries* series : {&first, &second}) {
        // The first photodiode reading, which becomes 100 when scaled.
        const double p0 = series->curve(1).at(0);
        // Scaled rows show only the photodiode, as a percentage of its first reading, on a 40 to
        // 105 axis.
        if (scaled) {
            curves << SeriesCurve{
                series, 1, 100.0 / p0, {horizontal(from, to, false), vertical(40.0, 105.0, false)}};
            continue;
        }
        // Unscaled rows show both curves, each on a y axis of its own.
        curves << SeriesCurve{series,
                              0,
                              1.0,
                              {horizontal(from, to, false),
                               logY ? vertical(3e-4, 2e-3, true) : vertical(3e-4, 1.6e-3, false)}};
        curves << SeriesCurve{series,
                              1,
                              1.0,
                              {horizontal(from, to, false),
                               logY ? vertical(1e-7, 2e-6, true) : vertical(0.0, 1.6e-6, false)}};
    }
    const QVector<QPointF> at = cursors(cursorCount, rng, [&](std::mt19937& r) {
        const SeriesCurve& c = curves[int(r() % unsigned(curves.size()))];
        const LodCurve& lod = c.series->curve(c.curve);
        qsizetype i = qsizetype(r() % quint64(lod.size()));
        if (zoomed) {  // mostly inside the window
            const auto [a, b] = c.series->indexRange(from, to);
            // When the window holds points, the point is drawn from inside it, so most cursors
            // land in view.
            if (b > a) i = a + qsizetype(r() % quint64(b - a));
        }
        return QPointF(c.map.x.toPixel(c.series->time(i)), c.map.y.toPixel(lod.at(i) * c.scale));
    });
    for (const QPointF& cursor : at) {
        // The same 8 px radius for search and walk.
        compareHits(nearest(curves, cursor, 8.0), walk(curves, cursor, 8.0), cursor);
        if (QTest::currentTestFailed()) return;
    }
}

// At a million points the search opens the summary near the cursor only: a few thousand
// points at most, wherever the mouse is, on the curve or beside it.
void TestNearestPoint::seriesSearchStaysNearTheCursor() {
    // Two curves of a million points each.
    constexpr qsizetype n = 1000000;
    LodSeries series(2);
    fillSeries(series, n, 5u, 0, 1.0 / 3600.0);
    const double hours = series.timeExtent()->hi;
    const QVector<SeriesCurve> curves{
        {&series, 0, 1.0, {horizontal(0.0, hours, false), vertical(3e-4, 1.6e-3, false)}},
        {&series, 1, 1.0, {horizontal(0.0, hours, false), vertical(0.0, 1.6e-6, false)}}};
    std::mt19937 rng(3u);
    const QVector<QPointF> at = cursors(200, rng, [&](std::mt19937& r) {
        const SeriesCurve& c = curves[int(r() % 2u)];
        const qsizetype i = qsizetype(r() % quint64(n));
        return QPointF(c.map.x.toPixel(series.time(i)),
                       c.map.y.toPixel(series.curve(c.curve).at(i)));
    });
    qint64 most = 0;
    for (const QPointF& cursor : at) {
        // nearest fills this with the points and buckets it looked at.
        Stats stats;
        const Hit hit = nearest(curves, cursor, 8.0, &stats);
        most = std::max(most, stats.points);
        // No cursor may cost more than 1% of one curve's points.
        QVERIFY2(stats.points <= n / 100,
                 qPrintable(QStringLiteral("%1 points looked at for the cursor %2,%3")
                                .arg(stats.points)
                                .arg(cursor.x())
                                .arg(cursor.y())));
        QVERIFY(stats.buckets <= 20000);
        // Any hit must lie within the radius.
        if (hit.found()) QVERIFY(hit.distance <= 8.0);
    }
    // The worst count seen, against the 2n points of both curves.
    qInfo("at most %lld of %lld points looked at", most, qint64(2 * n));
    // And the result is still the walk's.
    for (int k = 0; k < 10; ++k)
        compareHits(nearest(curves, at[k], 8.0), walk(curves, at[k], 8.0), at[k]);
}

// No application object is made; the test needs none.
QTEST_APPLESS_MAIN(TestNearestPoint)
#include "tst_nearestpoint.moc"
