#include "views/plots/ColumnGraph.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "views/plots/LodCurve.h"
#include "views/plots/LodSeries.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/PlotDefaults.h"

#include <QCheckBox>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Noise with rare large spikes, so that extremes sit at single points that a sloppy summary
// would miss; `nan_every` > 0 puts a NaN at every such index.
QVector<double> spikyValues(int n, unsigned seed, int nan_every = 0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> spike(0, 999);
    QVector<double> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = 1e-3 * std::exp(-i / 50000.0) + 1e-6 * noise(rng);
        if (spike(rng) == 0) v[i] += (spike(rng) % 2 ? 1 : -1) * 1e-3;
        if (nan_every > 0 && i % nan_every == 0) v[i] = not_a_number;
    }
    return v;
}

// A curve whose time is its index, so that a drawn point tells which value it is.
struct IndexedCurve {
    ChunkedArray<double> times;
    LodCurve curve;
    QVector<double> values;

    void append(double value) {
        times.append(double(times.size()));
        curve.append(times.last(), value);
        values.append(value);
    }
    QVector<QPointF> draw(qsizetype first, qsizetype last, int pixels) const {
        QVector<QPointF> out;
        curve.drawPoints(times, first, last, pixels, out);
        return out;
    }
};

// The index of the first smallest (largest) finite value in [first, last), -1 if none.
qsizetype firstExtreme(const QVector<double>& v, qsizetype first, qsizetype last, bool largest) {
    qsizetype at = -1;
    for (qsizetype i = first; i < last; ++i) {
        if (!std::isfinite(v[int(i)])) continue;
        if (at < 0 || (largest ? v[int(i)] > v[int(at)] : v[int(i)] < v[int(at)])) at = i;
    }
    return at;
}

// Every bucket of every level against the raw values it covers.
void verifyEnvelope(const IndexedCurve& c) {
    const LodCurve& curve = c.curve;
    const qsizetype n = curve.size();
    QCOMPARE(n, qsizetype(c.values.size()));
    QVERIFY(curve.levelCount() >= 1);
    QVERIFY(curve.bucketCount(curve.levelCount() - 1) <= LodCurve::max_top_buckets);
    for (int k = 0; k < curve.levelCount(); ++k) {
        const qsizetype width = LodCurve::bucketSize(k);
        QCOMPARE(curve.bucketCount(k), (n + width - 1) / width);
        for (qsizetype b = 0; b < curve.bucketCount(k); ++b) {
            const QString where = QString("level %1 bucket %2").arg(k).arg(b);
            const qsizetype first = b * width, last = std::min(first + width, n);
            const qsizetype lo = firstExtreme(c.values, first, last, false);
            const qsizetype hi = firstExtreme(c.values, first, last, true);
            const LodCurve::Bucket& bucket = curve.bucket(k, b);
            if (lo < 0) {
                QVERIFY2(bucket.min > bucket.max, qPrintable(where));
                continue;
            }
            QVERIFY2(bucket.min == c.values[int(lo)] && bucket.max == c.values[int(hi)],
                     qPrintable(where));
            QVERIFY2(bucket.tmin == double(lo) && bucket.tmax == double(hi), qPrintable(where));
        }
    }
}

// What drawPoints gives for [first, last): real points in time order, both ends, the extremes
// of the range, and no more points than the width allows.
void verifyDrawn(const IndexedCurve& c, qsizetype first, qsizetype last, int pixels) {
    const QString where = QString("[%1, %2) over %3 px").arg(first).arg(last).arg(pixels);
    const QVector<QPointF> drawn = c.draw(first, last, pixels);
    QVERIFY2(!drawn.isEmpty(), qPrintable(where));
    QCOMPARE(drawn.first().x(), double(first));
    QCOMPARE(drawn.last().x(), double(last - 1));
    for (int i = 0; i < drawn.size(); ++i) {
        const double x = drawn[i].x(), y = drawn[i].y();
        QVERIFY2(x == std::floor(x) && x >= first && x < last, qPrintable(where));
        const double real = c.values[int(x)];
        QVERIFY2(y == real || (std::isnan(y) && std::isnan(real)), qPrintable(where));
        if (i > 0) QVERIFY2(drawn[i - 1].x() < x, qPrintable(where));
    }

    const qsizetype lo = firstExtreme(c.values, first, last, false);
    const qsizetype hi = firstExtreme(c.values, first, last, true);
    if (lo >= 0) {
        double seen_lo = std::numeric_limits<double>::infinity(), seen_hi = -seen_lo;
        for (const QPointF& p : drawn) {
            if (!std::isfinite(p.y())) continue;
            seen_lo = std::min(seen_lo, p.y());
            seen_hi = std::max(seen_hi, p.y());
        }
        QVERIFY2(seen_lo == c.values[int(lo)] && seen_hi == c.values[int(hi)], qPrintable(where));
    }

    const qsizetype count = last - first;
    if (count <= qsizetype(LodCurve::raw_per_pixel) * pixels) {
        QCOMPARE(qsizetype(drawn.size()), count);
    } else {
        // Two points per bucket of the chosen level; the stretches at both ends that do not
        // fill a bucket add fewer than 32 raw points and 3 buckets per finer level each.
        const qsizetype buckets =
            std::max<qsizetype>(LodCurve::buckets_per_pixel * pixels, LodCurve::max_top_buckets);
        const qsizetype bound = 2 * buckets + 2 * (31 + 3 * 2 * c.curve.levelCount()) + 2;
        QVERIFY2(drawn.size() <= bound,
                 qPrintable(where + QString(": %1 points").arg(drawn.size())));
    }
}

LifetimeBatch batch(std::initializer_list<std::tuple<int, double, double, double>> samples) {
    LifetimeBatch b;
    for (const auto& [pixel, seconds, led, pd] : samples)
        b.insert(pixel, LifetimeSample{seconds, 2.0, led, pd});
    return b;
}

QStringList legendLabels(const LifetimePlot& plot) {
    QStringList out;
    for (int i = 0; i < plot.it_legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(plot.it_legend->item(i));
        out << (item ? item->plottable()->name() : QStringLiteral("?"));
    }
    return out;
}

// The pixels whose LED (or photodiode) curve is on screen.
QList<int> shownPixels(const QMap<int, QCPGraph*>& curves) {
    QList<int> out;
    for (auto it = curves.begin(); it != curves.end(); ++it)
        if (it.value()->visible()) out << it.key();
    return out;
}

struct ShownPlot {
    LifetimePlot plot;
    ShownPlot() {
        plot.resize(1000, 600);
        plot.show();
    }
    DoubleYPlot& g() { return *plot.graph_life; }
    QPoint centre() { return g().getViewBox()->rect().center(); }
    // The plot as the user sees it once the redraw timer has fired.
    void redraw() { g().replot(QCustomPlot::rpImmediateRefresh); }
};

// The pixels of exactly `colour` in a grab of the plot.
QVector<QPoint> pixelsOf(QCustomPlot& plot, const QColor& colour) {
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = plot.grab().toImage();
    QVector<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) out << QPoint(x, y);
    return out;
}

// How many of `a` lie farther than `reach` pixels (in x or y) from every pixel of `b`.
int farFrom(const QVector<QPoint>& a, const QVector<QPoint>& b, int reach) {
    QSet<quint64> near;
    for (const QPoint& p : b)
        for (int dx = -reach; dx <= reach; ++dx)
            for (int dy = -reach; dy <= reach; ++dy)
                near.insert(quint64(quint32(p.x() + dx)) << 32 | quint32(p.y() + dy));
    int far = 0;
    for (const QPoint& p : a)
        if (!near.contains(quint64(quint32(p.x())) << 32 | quint32(p.y()))) ++far;
    return far;
}

}  // namespace

class TestLifetimePlot : public QObject {
    Q_OBJECT

  private slots:
    // The level-of-detail store.
    void envelopeEqualsBruteForce_data();
    void envelopeEqualsBruteForce();
    void drawnPointsHoldExtremes_data();
    void drawnPointsHoldExtremes();
    void seriesTimeWindow();
    void seriesKeepsFourPointsPerColumn_data();
    void seriesKeepsFourPointsPerColumn();
    void extentsSkipNonFinite();

    // Drawing columns instead of stroking lines.
    void columnsMatchStrokedLine_data();
    void columnsMatchStrokedLine();
    void columnsDashesGapsAndClip();
    void columnsDashedStepStaysConnected();

    // The widget.
    void curveLooks_data();
    void curveLooks();
    void coloursStayApart();
    void resetShowsOnlyTheRunsPixels();
    void pointsInHoursAndEveryPointKept();
    void pixelsOutsideOneToEightIgnored();
    void hiddenCurvesKeepReceiving();
    void resetTicksBothBoxes();
    void autoRangeFollowsData();
    void wheelAndDragStopAutoRangeUntilReset();
    void drawnPointsBoundedByWidth();
    void redrawsOnTimerNotPerPass();
    void legendAndControlsPlacement();
    void axisLabelsUseSiPrefixes();
};

void TestLifetimePlot::envelopeEqualsBruteForce_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nan_every");
    QTest::addColumn<bool>("constant");
    QTest::newRow("one point") << 1 << 0 << false;
    QTest::newRow("one bucket less one") << 31 << 0 << false;
    QTest::newRow("one bucket") << 32 << 0 << false;
    QTest::newRow("one bucket and one") << 33 << 0 << false;
    QTest::newRow("second level appears") << 64 * 32 + 1 << 0 << false;
    QTest::newRow("several levels, ragged end") << 300007 << 0 << false;
    QTest::newRow("with NaNs") << 20011 << 7 << false;
    QTest::newRow("all NaN buckets") << 5000 << 1 << false;
    QTest::newRow("constant, ties keep the first") << 10000 << 0 << true;
}

// Checked at several lengths while growing, so the incremental update (not only the final
// state) is exact, including the growing last bucket of every level.
void TestLifetimePlot::envelopeEqualsBruteForce() {
    QFETCH(int, count);
    QFETCH(int, nan_every);
    QFETCH(bool, constant);
    QVector<double> v = spikyValues(count, 7, nan_every);
    if (constant) v.fill(2.5e-4);
    IndexedCurve c;
    const QSet<int> checkpoints{1, 32, 33, 2048, 2049, count / 3, count};
    for (int i = 0; i < count; ++i) {
        c.append(v[i]);
        if (checkpoints.contains(i + 1)) {
            verifyEnvelope(c);
            if (QTest::currentTestFailed()) return;
        }
    }
    const QVector<double> kept = c.curve.toVector();
    QCOMPARE(kept.size(), v.size());
    for (int i = 0; i < v.size(); ++i)
        QVERIFY(kept[i] == v[i] || (std::isnan(kept[i]) && std::isnan(v[i])));
}

void TestLifetimePlot::drawnPointsHoldExtremes_data() {
    QTest::addColumn<int>("pixels");
    QTest::newRow("1 px") << 1;
    QTest::newRow("97 px") << 97;
    QTest::newRow("1000 px") << 1000;
}

// Random windows over a long spiky curve: every window, at every zoom, must draw its true
// minimum and maximum.
void TestLifetimePlot::drawnPointsHoldExtremes() {
    QFETCH(int, pixels);
    const int n = 400000;
    IndexedCurve c;
    for (double x : spikyValues(n, 11, 997)) c.append(x);

    std::mt19937 rng(pixels);
    std::uniform_int_distribution<qsizetype> pos(0, n - 1);
    std::uniform_int_distribution<int> shortLength(1, 5000);
    for (int trial = 0; trial < 150; ++trial) {
        qsizetype a = pos(rng), b = pos(rng);
        if (trial % 3 == 0) b = std::min<qsizetype>(a + shortLength(rng), n);  // deep zoom
        if (trial % 5 == 0) b = n;                                             // live end
        if (a > b) std::swap(a, b);
        if (a == b) ++b;
        verifyDrawn(c, a, b, pixels);
        if (QTest::currentTestFailed()) return;
    }
    verifyDrawn(c, 0, n, pixels);
    // A range reaching past the data is cut to it; an empty one draws nothing.
    QCOMPARE(c.draw(n - 3, n + 50, pixels), (QVector<QPointF>{{n - 3.0, c.values[n - 3]},
                                                              {n - 2.0, c.values[n - 2]},
                                                              {n - 1.0, c.values[n - 1]}}));
    QVERIFY(c.draw(10, 10, pixels).isEmpty());
}

void TestLifetimePlot::seriesTimeWindow() {
    LodSeries series(2);
    QCOMPARE(series.indexRange(0, 1), (QPair<qsizetype, qsizetype>(0, 0)));
    // Times 0, 1, 2, 2, 3, ... 9: one point each except a repeated 2.
    const QVector<double> times{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < times.size(); ++i) series.append(times[i], {double(i), -double(i)});
    QCOMPARE(series.size(), qsizetype(times.size()));
    QCOMPARE(series.timesToVector(), times);

    using Range = QPair<qsizetype, qsizetype>;
    // Inside points plus one neighbour outside on each side.
    QCOMPARE(series.indexRange(2, 4), Range(1, 7));
    QCOMPARE(series.indexRange(2.5, 3.5), Range(3, 6));
    QCOMPARE(series.indexRange(-5, 100), Range(0, 11));
    // A window past either end still draws the nearest point, so the line meets the frame.
    QCOMPARE(series.indexRange(20, 30), Range(10, 11));
    QCOMPARE(series.indexRange(-3, -1), Range(0, 1));

    QCOMPARE(series.drawPoints(1, 2, 4, 1000),
             (QVector<QPointF>{{1, -1}, {2, -2}, {2, -3}, {3, -4}, {4, -5}, {5, -6}}));
    QCOMPARE(series.curve(1).at(4), -4.0);
    QCOMPARE(series.timeExtent()->lo, 0.0);
    QCOMPARE(series.timeExtent()->hi, 9.0);
    series.clear();
    QVERIFY(series.isEmpty() && !series.timeExtent() && series.curve(0).size() == 0);
}

void TestLifetimePlot::seriesKeepsFourPointsPerColumn_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pixels");
    QTest::newRow("raw, 12 per column") << 1200 << 100;
    QTest::newRow("summarised, 500 per column") << 50000 << 100;
    QTest::newRow("sparser than the columns") << 40 << 100;
}

// Per pixel column of the window the series hands over the column's first, smallest, largest
// and last point of what it would otherwise draw: the line through them covers the same
// pixels. Points without a value stay, as gaps.
void TestLifetimePlot::seriesKeepsFourPointsPerColumn() {
    QFETCH(int, count);
    QFETCH(int, pixels);
    const QVector<double> values = spikyValues(count, 17, 101);
    LodSeries series(1);
    for (int i = 0; i < count; ++i) series.append(i, {values[i]});
    const double lo = 0.1 * count, hi = 0.9 * count;
    const auto [first, last] = series.indexRange(lo, hi);
    QVector<QPointF> all;
    series.curve(0).drawPoints(ChunkedArray<double>(), 0, 0, pixels, all);  // nothing to draw
    QVERIFY(all.isEmpty());

    const QVector<QPointF> drawn = series.drawPoints(0, lo, hi, pixels);
    auto column = [&](double t) {
        return std::clamp(std::floor((t - lo) * pixels / (hi - lo)), -1.0, double(pixels));
    };
    // What the unreduced summary gives, column by column, against what came out.
    QMap<double, QVector<QPointF>> expected, got;
    QMap<double, int> gaps_in;  // a gap closes a column's group of four
    IndexedCurve reference;
    for (double v : values) reference.append(v);
    for (const QPointF& p : reference.draw(first, last, pixels))
        if (std::isfinite(p.y())) expected[column(p.x())] << p;
    int gaps = 0;
    for (const QPointF& p : drawn) {
        if (!std::isfinite(p.y())) {
            ++gaps;
            ++gaps_in[column(p.x())];
            continue;
        }
        got[column(p.x())] << p;
    }
    QCOMPARE(got.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QVector<QPointF>& want = it.value();
        const QVector<QPointF>& have = got[it.key()];
        QVERIFY(have.size() <= 4 * (1 + gaps_in.value(it.key())));
        QCOMPARE(have.first(), want.first());
        QCOMPARE(have.last(), want.last());
        auto byValue = [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); };
        QCOMPARE(std::min_element(have.begin(), have.end(), byValue)->y(),
                 std::min_element(want.begin(), want.end(), byValue)->y());
        QCOMPARE(std::max_element(have.begin(), have.end(), byValue)->y(),
                 std::max_element(want.begin(), want.end(), byValue)->y());
    }
    for (int i = 1; i < drawn.size(); ++i) QVERIFY(drawn[i - 1].x() < drawn[i].x());
    int nans = 0;
    for (qsizetype i = first; i < last; ++i) nans += std::isnan(values[int(i)]) ? 1 : 0;
    if (count <= LodCurve::raw_per_pixel * pixels) QCOMPARE(gaps, nans);
}

void TestLifetimePlot::extentsSkipNonFinite() {
    LodCurve curve;
    QVERIFY(!curve.extent());
    curve.append(0, not_a_number);
    QVERIFY(!curve.extent());
    for (double x : {3.0, not_a_number, -2.0, std::numeric_limits<double>::infinity(), 5.0})
        curve.append(1, x);
    QCOMPARE(curve.extent()->lo, -2.0);
    QCOMPARE(curve.extent()->hi, 5.0);
    QCOMPARE(curve.size(), qsizetype(6));
    QVERIFY(std::isnan(curve.at(0)));  // kept as measured
}

void TestLifetimePlot::columnsMatchStrokedLine_data() {
    QTest::addColumn<QVector<QPointF>>("points");
    QVector<QPointF> sine, steps, noise, sparse;
    for (int i = 0; i <= 400; ++i) sine << QPointF(i / 400.0, std::sin(i / 40.0));
    for (int i = 0; i <= 40; ++i) steps << QPointF(i / 40.0, (i / 5) % 2 ? 0.8 : -0.8);
    std::mt19937 rng(5);
    std::normal_distribution<double> n01(0.0, 0.2);
    for (int i = 0; i <= 6000; ++i)
        noise << QPointF(i / 6000.0, std::exp(-i / 2000.0) - 0.5 + n01(rng));
    for (int i = 0; i <= 12; ++i) sparse << QPointF(i / 12.0, std::cos(i * 1.3) * 0.9);
    QTest::newRow("smooth") << sine;
    QTest::newRow("vertical steps") << steps;
    QTest::newRow("dense noise") << noise;
    QTest::newRow("few long segments") << sparse;
}

// The columns cover what the painter's own (aliased) 2 px line covers, give or take the pen
// width: no part of the line is lost and nothing is added beyond it.
void TestLifetimePlot::columnsMatchStrokedLine() {
    QFETCH(QVector<QPointF>, points);
    QCustomPlot plot;
    plot.resize(500, 350);
    plot.show();
    plot.xAxis->setRange(-0.05, 1.05);
    plot.yAxis->setRange(-1.2, 1.2);
    QVector<QCPGraphData> data;
    for (const QPointF& p : points) data << QCPGraphData(p.x(), p.y());
    const QColor red(255, 0, 0), blue(0, 0, 255);

    auto* columns = new ColumnGraph(plot.xAxis, plot.yAxis);
    columns->setPen(QPen(red, 2));
    columns->data()->set(data, true);
    const QVector<QPoint> drawn = pixelsOf(plot, red);
    plot.removeGraph(columns);

    QCPGraph* stroked = plot.addGraph();
    stroked->setPen(QPen(blue, 2));
    stroked->setAntialiased(false);
    stroked->setAdaptiveSampling(false);
    stroked->data()->set(data, true);
    const QVector<QPoint> reference = pixelsOf(plot, blue);

    QVERIFY(drawn.size() > 100 && reference.size() > 100);
    QCOMPARE(farFrom(drawn, reference, 2), 0);
    QCOMPARE(farFrom(reference, drawn, 2), 0);
}

// A dashed pen leaves regular gaps along x, a NaN leaves the line open, and the painter is
// handed back as it came: the markers drawn after the line are still clipped to the area.
void TestLifetimePlot::columnsDashesGapsAndClip() {
    QCustomPlot plot;
    plot.resize(500, 350);
    plot.show();
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(-1, 1);
    const QColor green(0, 160, 0), orange(255, 128, 0), violet(128, 0, 255);
    auto* dashed = new ColumnGraph(plot.xAxis, plot.yAxis);
    dashed->setPen(QPen(green, 2, Qt::DashLine));
    auto* gapped = new ColumnGraph(plot.xAxis, plot.yAxis);
    gapped->setPen(QPen(violet, 2));
    for (int x = 0; x <= 100; ++x) {
        dashed->addData(x, 0.5);
        gapped->addData(x, x == 50 ? not_a_number : -0.5);
    }
    // Markers at the edges of the area, which the graph draws after its line; only the clip
    // keeps them from reaching beyond it.
    auto* wild = new ColumnGraph(plot.xAxis, plot.yAxis);
    wild->setPen(QPen(orange, 2));
    wild->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 16));
    for (int x = 5; x <= 95; x += 10) wild->addData(x, x % 20 == 5 ? 0.99 : -0.99);
    const QRect area = plot.axisRect()->rect();
    QSet<int> dash_columns;
    for (const QPoint& p : pixelsOf(plot, green)) dash_columns.insert(p.x());
    const double covered = double(dash_columns.size()) / area.width();
    QVERIFY2(covered > 0.6 && covered < 0.85, qPrintable(QString::number(covered)));
    int gaps = 0;
    for (int x = area.left() + 1; x < area.right(); ++x)
        if (!dash_columns.contains(x) && dash_columns.contains(x - 1)) ++gaps;
    QVERIFY2(gaps >= area.width() / 14 && gaps <= area.width() / 10,
             qPrintable(QString::number(gaps)));

    QSet<int> line_columns;
    for (const QPoint& p : pixelsOf(plot, violet)) line_columns.insert(p.x());
    const int before = int(plot.xAxis->coordToPixel(49)), after = int(plot.xAxis->coordToPixel(51));
    for (int x = before + 2; x < after; ++x)
        QVERIFY2(!line_columns.contains(x), qPrintable(QString::number(x)));
    QVERIFY(line_columns.contains(before) && line_columns.contains(after));

    const QVector<QPoint> crossing = pixelsOf(plot, orange);
    QVERIFY(crossing.size() > 100);
    for (const QPoint& p : crossing)
        QVERIFY2(area.adjusted(-1, -1, 1, 1).contains(p),
                 qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
}

// A dashed curve that drops steeply between two columns: wherever the drop falls in the dash
// pattern, the segment joining the two levels is drawn, so the curve never shows two loose ends.
void TestLifetimePlot::columnsDashedStepStaysConnected() {
    QCustomPlot plot;
    plot.resize(500, 350);
    plot.show();
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(-1, 1);
    const QColor green(0, 160, 0);
    auto* dashed = new ColumnGraph(plot.xAxis, plot.yAxis);
    dashed->setPen(QPen(green, 2, Qt::DashLine));
    plot.replot(QCustomPlot::rpImmediateRefresh);  // the axis rectangle as it is drawn
    const int high = int(plot.yAxis->coordToPixel(0.5)), low = int(plot.yAxis->coordToPixel(-0.5));
    int open = 0;
    // Steps a quarter of a key apart (about a pixel) over more than one dash period.
    for (int k = 0; k < 16; ++k) {
        const double step = 50.0 + 0.25 * k;
        QVector<QCPGraphData> data;
        for (double x = 0.0; x <= 100.0; x += 0.1) data << QCPGraphData(x, x <= step ? 0.5 : -0.5);
        dashed->data()->set(data, true);
        const QVector<QPoint> drawn = pixelsOf(plot, green);
        const int at = int(plot.xAxis->coordToPixel(step));
        QSet<int> rows;
        for (const QPoint& p : drawn)
            if (std::abs(p.x() - at) <= 8) rows.insert(p.y());
        for (int y = high + 3; y <= low - 3; ++y)
            if (!rows.contains(y)) {
                ++open;
                qWarning("step at %g: row %d not drawn", step, y);
                break;
            }
    }
    QCOMPARE(open, 0);
}

void TestLifetimePlot::curveLooks_data() {
    QTest::addColumn<int>("pixel");
    for (int n = 1; n <= 8; ++n) QTest::newRow(qPrintable(QString("pixel %1").arg(n))) << n;
}

// The curve colours: eight different ones, and neighbours that differ in lightness, so that they
// stay apart printed in grey and for the colour-vision deficiencies that confuse hues.
void TestLifetimePlot::coloursStayApart() {
    auto luminance = [](const QColor& c) {
        auto lin = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    QSet<QRgb> seen;
    for (int n = 1; n <= LifetimePlot::max_pixel; ++n) {
        seen.insert(LifetimePlot::pixelColour(n).rgb());
        if (n > 1) {
            const double apart = std::abs(luminance(LifetimePlot::pixelColour(n)) -
                                          luminance(LifetimePlot::pixelColour(n - 1)));
            QVERIFY2(apart > 0.15,
                     qPrintable(QString("pixels %1 and %2: %3").arg(n - 1).arg(n).arg(apart)));
        }
    }
    QCOMPARE(seen.size(), LifetimePlot::max_pixel);
    // The Characterisation tab colours its k-th pixel the same way.
    for (int k = 0; k < LifetimePlot::max_pixel; ++k)
        QCOMPARE(IVLPlot::curveColour(k, 3), LifetimePlot::pixelColour(k + 1));
}

void TestLifetimePlot::curveLooks() {
    QFETCH(int, pixel);
    LifetimePlot plot;
    QCPGraph* led = plot.led_curves.value(pixel);
    QCPGraph* pd = plot.pd_curves.value(pixel);
    QVERIFY(led && pd);
    for (QCPGraph* g : {led, pd}) {
        QCOMPARE(g->name(), QString("Pixel %1").arg(pixel));
        QCOMPARE(g->pen().color(), PlotDefaults::seriesColour(pixel - 1));
        QCOMPARE(g->pen().color().alpha(), 255);
        QCOMPARE(g->pen().widthF(), 2.0);
        QCOMPARE(g->keyAxis(), plot.graph_life->xAxis);
    }
    QCOMPARE(led->pen().style(), Qt::SolidLine);
    QCOMPARE(pd->pen().style(), Qt::DashLine);
    QCOMPARE(led->valueAxis(), plot.graph_life->yAxis);
    QCOMPARE(pd->valueAxis(), plot.graph_life->right_axis);
    QCOMPARE(plot.led_curves.size(), 8);
    QCOMPARE(plot.graph_life->graphCount(), 16);
}

void TestLifetimePlot::resetShowsOnlyTheRunsPixels() {
    LifetimePlot plot;
    QVERIFY(!plot.it_legend->visible() && plot.pixel_list.isEmpty());
    QVERIFY(shownPixels(plot.led_curves).isEmpty());

    plot.resetPlot({6, 3});
    QCOMPARE(legendLabels(plot), (QStringList{"Pixel 6", "Pixel 3"}));
    QVERIFY(plot.it_legend->visible());
    QCOMPARE(shownPixels(plot.led_curves), (QList<int>{3, 6}));
    QCOMPARE(shownPixels(plot.pd_curves), (QList<int>{3, 6}));
    QCOMPARE(plot.pixel_list, (QList<int>{6, 3}));
    for (int s = 0; s < 10; ++s) plot.updatePlot(batch({{6, s, 1e-3, 1e-6}, {3, s, 2e-3, 2e-6}}));

    // A later run with fewer pixels leaves no trace of the dropped ones; pixel 3 keeps its colour.
    plot.resetPlot({3});
    QCOMPARE(legendLabels(plot), QStringList{"Pixel 3"});
    QCOMPARE(shownPixels(plot.led_curves), QList<int>{3});
    QCOMPARE(shownPixels(plot.pd_curves), QList<int>{3});
    QCOMPARE(plot.led_curves[3]->pen().color(), PlotDefaults::seriesColour(2));
    const QMap<int, PixelData> data = plot.getPlotData();
    for (int n = 1; n <= 8; ++n) QVERIFY(data[n].t.isEmpty() && data[n].i_pd.isEmpty());
    QVERIFY(plot.led_curves[6]->data()->isEmpty() && plot.pd_curves[6]->data()->isEmpty());

    plot.resetPlot({});
    QVERIFY(!plot.it_legend->visible());
    QVERIFY(shownPixels(plot.led_curves).isEmpty());
}

void TestLifetimePlot::pointsInHoursAndEveryPointKept() {
    LifetimePlot plot;
    plot.resetPlot({2, 5});
    const int passes = 5401;  // one a second for 90 minutes
    for (int s = 0; s < passes; ++s)
        plot.updatePlot(
            batch({{2, s, 1e-3 + s * 1e-9, 1e-6 - s * 1e-12}, {5, s + 0.25, 3e-3, not_a_number}}));
    const QMap<int, PixelData> data = plot.getPlotData();
    QCOMPARE(data.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(data[2].t.size(), passes);
    QCOMPARE(data[2].t.last(), 1.5);
    for (int s = 0; s < passes; s += 97) {
        QCOMPARE(data[2].t[s], s / 3600.0);
        QCOMPARE(data[2].i_led[s], 1e-3 + s * 1e-9);
        QCOMPARE(data[2].i_pd[s], 1e-6 - s * 1e-12);
        QCOMPARE(data[5].t[s], (s + 0.25) / 3600.0);
    }
    QVERIFY(std::isnan(data[5].i_pd.last()));
    QVERIFY(data[1].t.isEmpty() && data[1].i_led.isEmpty() && data[1].i_pd.isEmpty());
}

void TestLifetimePlot::pixelsOutsideOneToEightIgnored() {
    LifetimePlot plot;
    plot.resetPlot({1, 9});
    QCOMPARE(legendLabels(plot), QStringList{"Pixel 1"});
    plot.updatePlot(batch({{0, 1, 1, 1}, {9, 1, 1, 1}, {1, 1, 1e-3, 1e-6}}));
    const QMap<int, PixelData> data = plot.getPlotData();
    QCOMPARE(data.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(data[1].t.size(), 1);
}

void TestLifetimePlot::hiddenCurvesKeepReceiving() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1, 4});
    for (int t = 0; t < 100; ++t) plot.updatePlot(batch({{1, t, 1e-3, 1e-6}, {4, t, 2e-3, 2e-6}}));
    plot.toggle_pd->setChecked(false);
    QVERIFY(shownPixels(plot.pd_curves).isEmpty());
    QCOMPARE(shownPixels(plot.led_curves), (QList<int>{1, 4}));
    for (int t = 100; t < 200; ++t)
        plot.updatePlot(batch({{1, t, 1e-3, 1e-6}, {4, t, 2e-3, 5e-6}}));
    s.redraw();
    QCOMPARE(legendLabels(plot), (QStringList{"Pixel 1", "Pixel 4"}));  // legend untouched
    QCOMPARE(plot.getPlotData()[4].i_pd.size(), 200);

    plot.toggle_pd->setChecked(true);
    QCOMPARE(shownPixels(plot.pd_curves), (QList<int>{1, 4}));
    s.redraw();
    // Shown again with the points that arrived while hidden.
    const auto pd4 = plot.pd_curves[4]->data();
    QVERIFY(!pd4->isEmpty());
    QCOMPARE((pd4->constEnd() - 1)->key, 199 / 3600.0);
    QCOMPARE((pd4->constEnd() - 1)->value, 5e-6);
    QCOMPARE(pd4->constBegin()->key, 0.0);

    plot.toggle_led->setChecked(false);
    QVERIFY(shownPixels(plot.led_curves).isEmpty());
    QCOMPARE(shownPixels(plot.pd_curves), (QList<int>{1, 4}));
}

void TestLifetimePlot::resetTicksBothBoxes() {
    LifetimePlot plot;
    plot.resetPlot({2});
    plot.toggle_pd->setChecked(false);
    plot.toggle_led->setChecked(false);
    plot.resetPlot({2, 7});
    QVERIFY(plot.toggle_led->isChecked() && plot.toggle_pd->isChecked());
    QCOMPARE(shownPixels(plot.pd_curves), (QList<int>{2, 7}));
    QCOMPARE(shownPixels(plot.led_curves), (QList<int>{2, 7}));
}

void TestLifetimePlot::autoRangeFollowsData() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1, 2});
    for (int t = 0; t <= 3600; t += 10)
        plot.updatePlot(batch({{1, t, 1e-3 + t * 1e-7, 2e-6}, {2, t + 5, 4e-4, 1e-6 - t * 1e-10}}));
    s.redraw();
    const QCPRange x = s.g().xAxis->range(), y = s.g().yAxis->range(),
                   y2 = s.g().right_axis->range();
    QVERIFY2(x.lower <= 0.0 && x.upper >= 3605 / 3600.0 && x.upper < 1.1,
             qPrintable(QString::number(x.upper)));
    QVERIFY(y.lower <= 4e-4 && y.upper >= 1e-3 + 3600e-7 && y.upper < 1.5e-3);
    QVERIFY(y2.lower <= 1e-6 - 3600e-10 && y2.upper >= 2e-6 && y2.upper < 2.5e-6);

    // With every photodiode curve hidden the right axis keeps its range; x still follows the
    // LED curves.
    plot.toggle_pd->setChecked(false);
    plot.updatePlot(batch({{1, 4000, 1e-3, 9e-6}}));
    s.redraw();
    QCOMPARE(s.g().right_axis->range(), y2);
    QVERIFY(s.g().xAxis->range().upper >= 4000 / 3600.0);

    // One point alone still gets a usable window around it.
    plot.resetPlot({3});
    plot.updatePlot(batch({{3, 0, 2e-3, 0}}));
    s.redraw();
    QVERIFY(s.g().xAxis->range().size() > 0 && s.g().xAxis->range().contains(0));
    QVERIFY(s.g().yAxis->range().contains(2e-3) && s.g().yAxis->range().size() < 1e-3);
    QVERIFY(s.g().right_axis->range().contains(0));
}

void TestLifetimePlot::wheelAndDragStopAutoRangeUntilReset() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1});
    for (int t = 0; t <= 100; ++t) plot.updatePlot(batch({{1, t * 36.0, 1e-3 + t * 1e-6, 1e-6}}));
    s.redraw();
    const QCPRange x0 = s.g().xAxis->range(), y0 = s.g().yAxis->range(),
                   y20 = s.g().right_axis->range();

    const QPointF at = s.centre();
    QWheelEvent wheel(at, s.g().mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s.g(), &wheel);
    const QCPRange x1 = s.g().xAxis->range(), y1 = s.g().yAxis->range();
    QVERIFY(x1.size() < x0.size() && y1.size() < y0.size());
    QVERIFY(s.g().right_axis->range().size() < y20.size());

    // Points far outside the zoomed window no longer move it.
    plot.updatePlot(batch({{1, 7200, 5e-3, 1e-5}}));
    s.redraw();
    QCOMPARE(s.g().xAxis->range(), x1);
    QCOMPARE(s.g().yAxis->range(), y1);

    // Dragging moves the window.
    auto mouse = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, s.g().mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&s.g(), &e);
    };
    const QPoint from = s.centre();
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(100, 40), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(100, 40), Qt::NoButton);
    QVERIFY(s.g().xAxis->range().lower < x1.lower);
    QVERIFY(s.g().yAxis->range().lower > y1.lower);

    // "Reset View" brings back automatic ranging of all three axes.
    plot.reset_btn->click();
    s.redraw();
    QVERIFY(s.g().xAxis->range().contains(0) && s.g().xAxis->range().contains(2.0));
    QVERIFY(s.g().yAxis->range().contains(1e-3) && s.g().yAxis->range().contains(5e-3));
    QVERIFY(s.g().right_axis->range().contains(1e-5));
}

// A curve far longer than the plot is wide reaches the graph as about two points per column,
// with the spikes that a plain thinning would lose.
void TestLifetimePlot::drawnPointsBoundedByWidth() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({5});
    const int n = 200000;
    const QVector<double> led = spikyValues(n, 3);
    for (int i = 0; i < n; ++i) plot.updatePlot(batch({{5, i * 0.5, led[i], 1e-6}}));
    s.redraw();
    const int width = s.g().getViewBox()->width();
    const auto drawn = plot.led_curves[5]->data();
    QVERIFY2(drawn->size() <= 4 * width + 300, qPrintable(QString::number(drawn->size())));
    QVERIFY(drawn->size() >= width);
    bool found;
    const QCPRange values = drawn->valueRange(found);
    QCOMPARE(values.lower, *std::min_element(led.begin(), led.end()));
    QCOMPARE(values.upper, *std::max_element(led.begin(), led.end()));

    // Zoomed to a handful of points, every one of them is drawn.
    s.g().xAxis->setRange(100.0 / 3600, 110.0 / 3600);
    s.redraw();
    QCOMPARE(plot.led_curves[5]->data()->size(), 23);  // 21 inside and a neighbour each side
}

void TestLifetimePlot::redrawsOnTimerNotPerPass() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1});
    QSignalSpy replots(&s.g(), &QCustomPlot::afterReplot);
    QTest::qWait(3 * LifetimePlot::redraw_interval_ms);
    replots.clear();
    for (int t = 0; t < 500; ++t) plot.updatePlot(batch({{1, t, 1e-3, 1e-6}}));
    QCOMPARE(replots.count(), 0);
    QTRY_COMPARE(replots.count(), 1);
    QCOMPARE(plot.led_curves[1]->data()->size(), 500);
}

void TestLifetimePlot::legendAndControlsPlacement() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1, 2});
    s.redraw();
    const QRect view = s.g().getViewBox()->rect();
    QCOMPARE(plot.it_legend->outerRect().topLeft(), view.topLeft() + QPoint(5, 5));
    QCOMPARE(plot.it_legend->borderPen().color(), QColor(83, 86, 90));
    QCOMPARE(plot.it_legend->brush().color(), QColor(235, 237, 245));

    // The controls sit in the view's top-right corner, in the order button, LED box, PD box.
    QCOMPARE(plot.reset_btn->text(), QString("Reset View"));
    QCOMPARE(plot.toggle_led->text(), QString("Show LED Current"));
    QCOMPARE(plot.toggle_pd->text(), QString("Show PD Current"));
    const QRect area = plot.graph_life->axisRect()->rect();
    for (QWidget* w :
         {static_cast<QWidget*>(plot.reset_btn), static_cast<QWidget*>(plot.toggle_led),
          static_cast<QWidget*>(plot.toggle_pd)}) {
        const QRect at(w->mapTo(plot.graph_life, QPoint(0, 0)), w->size());
        QVERIFY(area.contains(at));
        QVERIFY(at.left() > area.center().x());
    }
    QVERIFY(plot.reset_btn->y() < plot.toggle_led->y() &&
            plot.toggle_led->y() < plot.toggle_pd->y());
    QVERIFY(plot.toggle_pd->mapTo(plot.graph_life, QPoint(0, plot.toggle_pd->height())).y() <
            area.center().y());
}

void TestLifetimePlot::axisLabelsUseSiPrefixes() {
    ShownPlot s;
    LifetimePlot& plot = s.plot;
    plot.resetPlot({1});
    for (int t = 0; t <= 5400; t += 60) plot.updatePlot(batch({{1, t, 1.2e-3, 3.4e-6}}));
    s.redraw();
    // Time in the unit that reads best for the range, never a prefixed hour.
    QCOMPARE(s.g().xAxis->label(), QString("Elapsed Time (min)"));
    QCOMPARE(s.g().yAxis->label(), QString("LED Current (mA)"));
    QCOMPARE(s.g().right_axis->label(), QString::fromUtf8("Photodiode Current (\u03bcA)"));
    // The first minute of a run is shown in seconds.
    plot.resetPlot({1});
    for (int t = 0; t <= 60; t += 5) plot.updatePlot(batch({{1, t, 1e-3, 1e-6}}));
    s.redraw();
    QCOMPARE(s.g().xAxis->label(), QString("Elapsed Time (s)"));
}

QTEST_MAIN(TestLifetimePlot)
#include "tst_lifetimeplot.moc"
