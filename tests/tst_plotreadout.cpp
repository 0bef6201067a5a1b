// Reading values off both plots offscreen, through the mouse as a user does it: the hover label
// of the point under the cursor in each I-V-L mode and in both lifetime views, markers pinned
// by clicks and cleared by "Reset View" and a new run, and dragging and wheel zoom unharmed.

#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "views/plots/PlotReadout.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>

namespace {

const QString micro = QString(QChar(0x03BC));

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void hover(QWidget* w, QPointF at) {
    mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
void click(QWidget* w, QPointF at) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void drag(QWidget* w, QPointF from, QPointF to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Where a point of `curve` is on screen.
QPointF pixelOf(const QCPAbstractPlottable* curve, double key, double value) {
    return {curve->keyAxis()->coordToPixel(key), curve->valueAxis()->coordToPixel(value)};
}

// The marker items the readout keeps on its layer: filled tracers.
int shownMarkers(QCustomPlot* plot) {
    int n = 0;
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto* t = qobject_cast<QCPItemTracer*>(plot->item(i)))
            if (t->visible() && t->brush().style() != Qt::NoBrush) ++n;
    return n;
}

PixelRecord record(const QVector<double>& v, const QVector<double>& led,
                   const QVector<double>& pd) {
    PixelRecord r;
    for (int i = 0; i < v.size(); ++i) r.append(Reading{v[i], led[i], pd[i]});
    return r;
}

// Two pixels of a sweep to 4 V; pixel 2's reading 3 (3 V, 1.5 mA, 250.01 nA) is the one read.
// Pixel 2 starts at zero current and photocurrent, which log axes leave out: the curve's point
// index and the reading's index then differ. Its efficiency falls at 4 V, which keeps the CE
// and PE points of reading 3 apart on screen.
struct IVLFixture {
    IVLPlot plot;
    IVLFixture() {
        plot.resize(1000, 700);
        plot.show();
        plot.setPhotometry(0.04, Photometry::Calibration{2.0e9, 1.0e-11});
        plot.resetPlot({1, 2});
        plot.addCurve("1");
        plot.updatePlot(record({0, 1, 2, 3, 4}, {1e-7, 1e-6, 2e-5, 2e-4, 1e-3},
                               {1e-12, 1e-11, 1.01e-9, 2.001e-8, 1.0001e-7}));
        plot.addCurve("2");
        plot.updatePlot(record({0, 1, 2, 3, 4}, {0, 2e-6, 1e-4, 1.5e-3, 6e-3},
                               {0, 2e-11, 5.001e-9, 2.5001e-7, 1.50001e-6}));
        redraw();
    }
    DoubleYPlot* g() { return plot.graph_iv; }
    void redraw() { g()->replot(QCustomPlot::rpImmediateRefresh); }
    // Pixel 2's point of reading 3 on its LED (left) or photodiode (right) curve.
    QPointF target(bool pd) {
        QCPCurve* curve = pd ? plot.pd_curves[1] : plot.led_curves[1];
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
            if (it->t == 3.0) return pixelOf(curve, it->key, it->value);
        return {-1, -1};
    }
    // How near to `at` the nearest other shown point lies: the fixture's points must stand
    // apart for a hover to have one right answer.
    double clearance(QPointF at) {
        double nearest = 1e9;
        for (int p = 0; p < g()->plottableCount(); ++p) {
            auto* curve = qobject_cast<QCPCurve*>(g()->plottable(p));
            if (!curve || !curve->realVisibility()) continue;
            for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
                const QPointF q = pixelOf(curve, it->key, it->value);
                const double d = std::hypot(q.x() - at.x(), q.y() - at.y());
                if (d > 0.5) nearest = std::min(nearest, d);
            }
        }
        return nearest;
    }
};

}  // namespace

class TestPlotReadout : public QObject {
    Q_OBJECT

  private slots:
    void ivlHoverReadsThePoint_data();
    void ivlHoverReadsThePoint();
    void ivlHiddenCurvesAndLeavingShowNothing();
    void ivlClickPinsResetClears();
    void ivlMarkersBelongToTheirMode();
    void lifetimeHoverReadsThePoint_data();
    void lifetimeHoverReadsThePoint();
    void lifetimeClickPinsDragPansResetClears();
    void valuesInPrefixedUnits_data();
    void valuesInPrefixedUnits();
    void ivlReadsBetweenPointsAtAnyZoom();
    void lifetimeReadsBetweenPassesNotAcrossGaps();
    void lifetimeTimeInTheAxisUnit_data();
    void lifetimeTimeInTheAxisUnit();
    void ivlUnitsAndTogglesOfEachMode();
};

void TestPlotReadout::ivlHoverReadsThePoint_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("logLeft");
    QTest::addColumn<bool>("logRight");
    QTest::addColumn<bool>("pd");
    QTest::addColumn<QString>("text");
    // J = 1000 · 1.5 mA / 0.04 cm² = 37.5 mA/cm²; L = 2e9 · (250.01 nA − 10 pA) = 500 cd/m²;
    // CE = 500 · 4e-6 / 1.5e-3 = 1.3333 cd/A; PE = π · CE / 3 V = 1.3963 lm/W.
    const QString jvl = "J = 37.5 mA/cm\u00b2", l = "L = 500 cd/m\u00b2", ce = "CE = 1.3333 cd/A";
    QTest::newRow("currents, LED")
        << 0 << false << false << false << "Pixel 2\nV = 3 V\nI LED = 1.5 mA";
    QTest::newRow("currents, PD") << 0 << false << false << true
                                  << "Pixel 2\nV = 3 V\nI PD = 250.01 nA";
    QTest::newRow("currents, log LED")
        << 0 << true << false << false << "Pixel 2\nV = 3 V\nI LED = 1.5 mA";
    QTest::newRow("currents, log PD")
        << 0 << false << true << true << "Pixel 2\nV = 3 V\nI PD = 250.01 nA";
    QTest::newRow("J-V-L, J") << 1 << false << false << false
                              << QStringList{"Pixel 2", "V = 3 V", jvl, l, ce}.join('\n');
    QTest::newRow("J-V-L, log L") << 1 << false << true << true
                                  << QStringList{"Pixel 2", "V = 3 V", l, jvl, ce}.join('\n');
    QTest::newRow("efficiency, CE")
        << 2 << false << false << false << QStringList{"Pixel 2", "V = 3 V", ce, jvl, l}.join('\n');
    QTest::newRow("efficiency, log J, PE")
        << 2 << true << false << true
        << QStringList{"Pixel 2", "V = 3 V", "PE = 1.3963 lm/W", jvl, l, ce}.join('\n');
}

void TestPlotReadout::ivlHoverReadsThePoint() {
    QFETCH(int, mode);
    QFETCH(bool, logLeft);
    QFETCH(bool, logRight);
    QFETCH(bool, pd);
    QFETCH(QString, text);
    IVLFixture f;
    f.plot.mode_box->setCurrentIndex(mode);
    f.plot.log_left_check->setChecked(logLeft);
    if (f.plot.log_right_check->isVisible()) f.plot.log_right_check->setChecked(logRight);
    f.redraw();
    const QPointF at = f.target(pd);
    QVERIFY(at.x() >= 0);
    QVERIFY2(f.clearance(at) > 2 * PlotReadout::radius + 4,
             qPrintable(QString::number(f.clearance(at))));
    hover(f.g(), at + QPointF(3, -2));  // near, not on
    QCOMPARE(f.plot.readout->hoverText(), text);
}

void TestPlotReadout::ivlHiddenCurvesAndLeavingShowNothing() {
    IVLFixture f;
    const QPointF led = f.target(false);
    hover(f.g(), led);
    QVERIFY(f.plot.readout->hoverText().startsWith("Pixel 2\nV = 3 V\nI LED"));
    leave(f.g());
    QCOMPARE(f.plot.readout->hoverText(), QString());

    hover(f.g(), led + QPointF(60, 0));  // beyond the reach of every point
    QCOMPARE(f.plot.readout->hoverText(), QString());

    // A hidden curve is not read, and the label of a curve that goes away goes with it.
    hover(f.g(), led);
    f.plot.toggle_led->setChecked(false);
    f.redraw();
    QCOMPARE(f.plot.readout->hoverText(), QString());
    hover(f.g(), led);
    QVERIFY(!f.plot.readout->hoverText().contains("I LED"));
}

void TestPlotReadout::ivlClickPinsResetClears() {
    IVLFixture f;
    const QPointF led = f.target(false), pd = f.target(true);
    QVERIFY(f.clearance(led) > 2 * PlotReadout::radius + 4);
    QVERIFY(f.clearance(pd) > 2 * PlotReadout::radius + 4);
    click(f.g(), led);
    click(f.g(), pd + QPointF(1, 1));
    QCOMPARE(f.plot.readout->markerTexts(), (QStringList{"Pixel 2\nV = 3 V\nI LED = 1.5 mA",
                                                         "Pixel 2\nV = 3 V\nI PD = 250.01 nA"}));
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 2);
    // A click beside any curve pins nothing; a second click on a pinned point unpins it.
    click(f.g(), led + QPointF(60, 0));
    QCOMPARE(f.plot.readout->markerCount(), 2);
    click(f.g(), pd);
    QCOMPARE(f.plot.readout->markerTexts(), QStringList{"Pixel 2\nV = 3 V\nI LED = 1.5 mA"});
    click(f.g(), pd);

    // Dragging pans and pins nothing; the markers stay on their points.
    const QCPRange x0 = f.g()->xAxis->range();
    drag(f.g(), led, led + QPointF(120, 30));
    QCOMPARE(f.plot.readout->markerCount(), 2);
    QVERIFY(f.g()->xAxis->range().lower < x0.lower);
    QVERIFY(!f.plot.autoRangeX());
    // Wheel zoom still zooms.
    const QPointF centre = f.g()->axisRect()->rect().center();
    QWheelEvent wheel(centre, f.g()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const double width = f.g()->xAxis->range().size();
    QApplication::sendEvent(f.g(), &wheel);
    QVERIFY(f.g()->xAxis->range().size() < width);

    f.plot.reset_btn->click();
    QCOMPARE(f.plot.readout->markerCount(), 0);
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 0);
    QVERIFY(f.plot.autoRangeX());

    // A new run takes them away too.
    click(f.g(), f.target(false));
    QCOMPARE(f.plot.readout->markerCount(), 1);
    f.plot.resetPlot({1});
    QCOMPARE(f.plot.readout->markerCount(), 0);
    QCOMPARE(f.plot.readout->hoverText(), QString());
    f.redraw();
}

void TestPlotReadout::ivlMarkersBelongToTheirMode() {
    IVLFixture f;
    click(f.g(), f.target(false));
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 1);
    f.plot.mode_box->setCurrentIndex(1);
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 0);  // a current is not on the J axis
    click(f.g(), f.target(true));
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 1);
    f.plot.mode_box->setCurrentIndex(0);
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 1);
    QCOMPARE(f.plot.readout->markerCount(), 2);
    // Hidden with its curve, back with it.
    f.plot.toggle_led->setChecked(false);
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 0);
    f.plot.toggle_led->setChecked(true);
    f.redraw();
    QCOMPARE(shownMarkers(f.g()), 1);
}

void TestPlotReadout::lifetimeHoverReadsThePoint_data() {
    QTest::addColumn<bool>("normalised");
    QTest::addColumn<bool>("pd");
    QTest::addColumn<QString>("text");
    QTest::newRow("LED") << false << false << "Pixel 5\nt = 25 h\nI LED = 1.75 mA";
    QTest::newRow("PD") << false << true << QString("Pixel 5\nt = 25 h\nI PD = 1.2 " + micro + "A");
    QTest::newRow("L/L0") << true << true
                          << QString("Pixel 5\nt = 25 h\nL/L0 = 60 %\nI PD = 1.2 " + micro + "A");
}

// 100,000 passes of two pixels, so that the point is found through the summary; the one read
// is a single spike that drawing alone could have thinned away.
void TestPlotReadout::lifetimeHoverReadsThePoint() {
    QFETCH(bool, normalised);
    QFETCH(bool, pd);
    QFETCH(QString, text);
    LifetimePlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.resetPlot({2, 5});
    constexpr int passes = 100000, spike = 50000;  // one pass every 1.8 s: spike at 25 h
    for (int k = 0; k < passes; ++k) {
        LifetimeBatch batch;
        const double s = k * 1.8;
        batch.insert(2, LifetimeSample{s, 3.0, 1e-3, 1e-6});
        const bool at = k == spike;
        batch.insert(5, LifetimeSample{s, 3.0, at ? 1.75e-3 : 1.5e-3 - k * 1e-9,
                                       at ? 1.2e-6 : 2e-6 - k * 1e-12});
        plot.updatePlot(batch);
    }
    plot.setNormalised(normalised);
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    QCPGraph* curve = pd && !normalised ? plot.pd_curves[5] : plot.led_curves[5];
    const QPointF at = pixelOf(curve, 25.0, normalised ? 60.0 : (pd ? 1.2e-6 : 1.75e-3));
    hover(plot.graph_life, at + QPointF(0, -2));
    QCOMPARE(plot.readout->hoverText(), text);
}

void TestPlotReadout::lifetimeClickPinsDragPansResetClears() {
    LifetimePlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.resetPlot({1});
    for (int k = 0; k <= 100; ++k) {
        LifetimeBatch batch;
        batch.insert(1, LifetimeSample{k * 36.0, 3.0, 1e-3 + k * 1e-6, 1e-6 - k * 1e-9});
        plot.updatePlot(batch);
    }
    DoubleYPlot* g = plot.graph_life;
    g->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF first = pixelOf(plot.led_curves[1], 0.5, 1.05e-3);
    const QPointF second = pixelOf(plot.pd_curves[1], 0.8, 1e-6 - 80e-9);
    click(g, first);
    click(g, second);
    // A run of an hour reads in minutes, as its axis does.
    QCOMPARE(plot.readout->markerTexts(), (QStringList{"Pixel 1\nt = 30 min\nI LED = 1.05 mA",
                                                       "Pixel 1\nt = 48 min\nI PD = 920 nA"}));
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(shownMarkers(g), 2);

    const QCPRange x0 = g->xAxis->range();
    drag(g, first, first + QPointF(150, 0));
    QCOMPARE(plot.readout->markerCount(), 2);
    QVERIFY(g->xAxis->range().lower < x0.lower);

    // The currents' markers wait while the normalised view shows.
    plot.setNormalised(true);
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(shownMarkers(g), 0);
    plot.setNormalised(false);
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(shownMarkers(g), 2);

    plot.reset_btn->click();
    QCOMPARE(plot.readout->markerCount(), 0);
    g->replot(QCustomPlot::rpImmediateRefresh);
    // A curve hidden by its box is not read.
    const QPointF led = pixelOf(plot.led_curves[1], 0.5, 1.05e-3);
    hover(g, led);
    QVERIFY(plot.readout->hoverText().contains("I LED"));
    plot.toggle_led->setChecked(false);
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(plot.readout->hoverText(), QString());
    hover(g, led);
    QVERIFY(!plot.readout->hoverText().contains("I LED"));
    plot.toggle_led->setChecked(true);
    g->replot(QCustomPlot::rpImmediateRefresh);
    click(g, pixelOf(plot.led_curves[1], 0.5, 1.05e-3));
    QCOMPARE(plot.readout->markerCount(), 1);
    plot.resetPlot({1});
    QCOMPARE(plot.readout->markerCount(), 0);
}

void TestPlotReadout::valuesInPrefixedUnits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    QTest::newRow("milli") << 1.23456e-3 << "A"
                           << "x = 1.2346 mA";
    QTest::newRow("nano, negative") << -4.5e-9 << "A"
                                    << "x = -4.5 nA";
    QTest::newRow("micro") << 7.5e-6 << "A" << QString("x = 7.5 " + micro + "A");
    QTest::newRow("none") << 3.2 << "V"
                          << "x = 3.2 V";
    QTest::newRow("kilo") << 1500.0 << "cd/m\u00b2"
                          << "x = 1.5 kcd/m\u00b2";
    QTest::newRow("zero") << 0.0 << "A"
                          << "x = 0 A";
}

void TestPlotReadout::valuesInPrefixedUnits() {
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(PlotReadout::quantity("x", value, unit), text);
}

// A 0.2 V sweep: the mouse on the line between two points reads the nearer of them, at the
// plot's own ranges and zoomed in until both lie outside the view.
void TestPlotReadout::ivlReadsBetweenPointsAtAnyZoom() {
    IVLPlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.resetPlot({1});
    plot.addCurve("1");
    QVector<double> v, led, pd;
    for (int k = 0; k <= 20; ++k) {
        v << 0.2 * k;
        led << 1e-4 * k;
        pd << 1e-9 * k * k;
    }
    plot.updatePlot(record(v, led, pd));
    DoubleYPlot* g = plot.graph_iv;
    plot.toggle_pd->setChecked(false);  // one line to read
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCPCurve* curve = plot.led_curves[0];
    // A third of the way from 2.0 V to 2.2 V, a pixel off the line.
    const QPointF a = pixelOf(curve, 2.0, 1e-3), b = pixelOf(curve, 2.2, 1.1e-3);
    QVERIFY2(QLineF(a, b).length() > 3 * PlotReadout::radius,
             qPrintable(QString::number(QLineF(a, b).length())));
    hover(g, a + (b - a) / 3 + QPointF(0, 1));
    QCOMPARE(plot.readout->hoverText(), QStringLiteral("Pixel 1\nV = 2 V\nI LED = 1 mA"));
    hover(g, a + (b - a) * 2 / 3 + QPointF(0, -1));
    QCOMPARE(plot.readout->hoverText(), QStringLiteral("Pixel 1\nV = 2.2 V\nI LED = 1.1 mA"));
    // Zoomed in between the two points: neither is in view, the line is.
    g->xAxis->setRange(2.08, 2.12);
    g->yAxis->setRange(1.03e-3, 1.07e-3);
    g->replot(QCustomPlot::rpImmediateRefresh);
    hover(g, pixelOf(curve, 2.09, 1.045e-3));
    QCOMPARE(plot.readout->hoverText(), QStringLiteral("Pixel 1\nV = 2 V\nI LED = 1 mA"));
    // Away from every line: nothing.
    hover(g, pixelOf(curve, 2.09, 1.068e-3));
    QCOMPARE(plot.readout->hoverText(), QString());
}

// The lifetime plot reads the line between two passes the same way, but a step of more than
// three intervals is an outage: no line crosses it, and nothing is read there.
void TestPlotReadout::lifetimeReadsBetweenPassesNotAcrossGaps() {
    LifetimePlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.resetPlot({1});
    plot.setInterval(360.0);
    // Passes every 0.1 h up to 1 h, none for 1.5 h (the link lost), then on to 4 h.
    QVector<double> hours;
    for (int k = 0; k <= 10; ++k) hours << 0.1 * k;
    for (int k = 25; k <= 40; ++k) hours << 0.1 * k;
    for (double h : hours) {
        LifetimeBatch batch;
        batch.insert(1, LifetimeSample{h * 3600.0, 3.0, 1e-3 + h * 1e-4, 1e-6});
        plot.updatePlot(batch);
    }
    plot.toggle_pd->setChecked(false);
    DoubleYPlot* g = plot.graph_life;
    g->replot(QCustomPlot::rpImmediateRefresh);
    QCPGraph* led = plot.led_curves[1];
    // Zoomed in on two passes, the mouse well away from both, on the line.
    g->xAxis->setRange(0.45, 0.65);
    g->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF a = pixelOf(led, 0.5, 1.05e-3), b = pixelOf(led, 0.6, 1.06e-3);
    QVERIFY(QLineF(a, b).length() > 10 * PlotReadout::radius);
    hover(g, a + (b - a) * 0.6);
    QCOMPARE(plot.readout->hoverText(), QStringLiteral("Pixel 1\nt = 36 min\nI LED = 1.06 mA"));
    plot.resetView();
    g->replot(QCustomPlot::rpImmediateRefresh);
    // Half-way across the outage, where a bridging line would run.
    hover(g, pixelOf(led, 1.75, 1.175e-3));
    QCOMPARE(plot.readout->hoverText(), QString());
    // The drawn curve breaks there: a point without a value between 1 h and 2.5 h.
    bool broken = false;
    for (auto it = led->data()->constBegin(); it != led->data()->constEnd(); ++it)
        broken = broken || (it->key > 1.0 && it->key < 2.5 && std::isnan(it->value));
    QVERIFY(broken);
    // Without the run's interval the usual step tells the outage apart as well.
    LifetimePlot other;
    other.resize(1000, 700);
    other.resetPlot({1});
    for (double h : hours) {
        LifetimeBatch batch;
        batch.insert(1, LifetimeSample{h * 3600.0, 3.0, 1e-3, 1e-6});
        other.updatePlot(batch);
    }
    other.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    broken = false;
    for (auto it = other.led_curves[1]->data()->constBegin();
         it != other.led_curves[1]->data()->constEnd(); ++it)
        broken = broken || std::isnan(it->value);
    QVERIFY(broken);
}

void TestPlotReadout::lifetimeTimeInTheAxisUnit_data() {
    QTest::addColumn<double>("hours");  // length of the run; the point read is at its middle
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("time");
    QTest::newRow("seconds") << 0.01 << "Elapsed Time (s)"
                             << "t = 18 s";
    QTest::newRow("minutes") << 0.08 << "Elapsed Time (min)"
                             << "t = 2.4 min";
    QTest::newRow("hours") << 10.0 << "Elapsed Time (h)"
                           << "t = 5 h";
    QTest::newRow("days") << 240.0 << "Elapsed Time (days)"
                          << "t = 5 days";
}

// The time axis reads in seconds, minutes, hours or days by its range, and the readout gives
// the time in the axis' unit.
void TestPlotReadout::lifetimeTimeInTheAxisUnit() {
    QFETCH(double, hours);
    QFETCH(QString, label);
    QFETCH(QString, time);
    LifetimePlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.resetPlot({1});
    for (int k = 0; k <= 20; ++k) {
        LifetimeBatch batch;
        batch.insert(1, LifetimeSample{hours * 3600.0 * k / 20, 3.0, 1e-3, 1e-6});
        plot.updatePlot(batch);
    }
    plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(plot.graph_life->xAxis->label(), label);
    for (const QString& tick : plot.graph_life->xAxis->tickVectorLabels())
        QVERIFY2(!tick.contains('e') && tick.size() <= 5, qPrintable(tick));
    hover(plot.graph_life, pixelOf(plot.led_curves[1], hours / 2, 1e-3));
    QCOMPARE(plot.readout->hoverText().section('\n', 1, 1), time);
}

// J is in mA/cm² on the axes and in the readout whatever its size (as in the figures table);
// each mode offers the show boxes of its own curves.
void TestPlotReadout::ivlUnitsAndTogglesOfEachMode() {
    IVLFixture f;
    const QStringList solid{"Show LED Current", "Show J", "Show CE"};
    const QStringList dashed{"Show PD Current", "Show L", "Show PE"};
    for (int mode = 0; mode < 3; ++mode) {
        f.plot.mode_box->setCurrentIndex(mode);
        f.redraw();
        QCOMPARE(f.plot.toggle_led->text(), solid[mode]);
        QCOMPARE(f.plot.toggle_pd->text(), dashed[mode]);
    }
    f.plot.mode_box->setCurrentIndex(1);
    for (double top : {1e-3, 37.5, 5e4}) {  // µA/cm² to A/cm² sizes: the unit stays
        f.g()->yAxis->setRange(0, top);
        f.redraw();
        QCOMPARE(f.g()->yAxis->label(), QStringLiteral("Current Density (mA/cm\u00b2)"));
    }
    f.plot.mode_box->setCurrentIndex(2);
    f.redraw();
    QCOMPARE(f.g()->xAxis->label(), QStringLiteral("Current Density (mA/cm\u00b2)"));
    QCOMPARE(f.plot.quantityTitles().value(0), QStringLiteral("Current Density (mA/cm\u00b2)"));
}

QTEST_MAIN(TestPlotReadout)
#include "tst_plotreadout.moc"
