// Figures laid out for their size, measured on the layout itself: at a journal column
// (85 x 60 mm), a page width (180 x 120 mm), the plot's size once and twice over and at 300 dpi,
// no two tick labels of an axis overlap and no text runs off the figure, in every mode of both
// plots; the fonts are in points; the hover label never and the pinned markers only when asked
// are part of a figure; the legend covers no drawn data.

#include "views/dialogs/SaveImageDialog.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "views/plots/PlotReadout.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/FigureLayout.h"
#include "widgets/PlotExport.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

PixelRecord sweep(double scale) {
    PixelRecord r;
    for (int k = 0; k <= 30; ++k) {
        const double v = 0.1 * k;
        const double i = scale * 1e-3 * v * v;
        r.append({v, i, scale * 2e-6 * v * v * v * (1.0 - 0.1 * v)});
    }
    return r;
}

void fillIVL(IVLPlot* plot) {
    plot->setPhotometry(0.04, Photometry::Calibration{2.0e9, 1.0e-11});
    plot->resetPlot({1, 2, 3, 4});
    for (int n = 1; n <= 4; ++n) {
        plot->addCurve(QString::number(n));
        plot->updatePlot(sweep(0.5 * n));
    }
}

void fillLifetime(LifetimePlot* plot, double hours) {
    plot->resetPlot({1, 2, 3});
    for (int j = 0; j <= 400; ++j) {
        LifetimeBatch batch;
        for (int n : {1, 2, 3})
            batch.insert(n, {hours * 3600.0 * j / 400, 5.0, 1e-3 * n,
                             1e-6 * n * std::exp(-2.0 * j / 400 * n)});
        plot->updatePlot(batch);
    }
}

// One of the plots shown at 900 x 600 with its data, in a mode (the lifetime plot's 1 is L/L0).
struct ShownPlot {
    ShownPlot(bool lifetime, int mode) {
        QWidget* widget = lifetime ? static_cast<QWidget*>(&life) : static_cast<QWidget*>(&ivl);
        widget->resize(900, 600);
        widget->show();
        exposed = QTest::qWaitForWindowExposed(widget);
        if (lifetime) {
            fillLifetime(&life, 150.0);
            life.setNormalised(mode >= 1);
            // 2: the L/L0 view with a fit's projection drawn for pixel 1.
            if (mode == 2) life.setProjection(1, {QPointF(150.0, 60.0), QPointF(300.0, 40.0)});
            graph = life.graph_life;
        } else {
            fillIVL(&ivl);
            ivl.mode_box->setCurrentIndex(mode);
            graph = ivl.graph_iv;
        }
        graph->replot(QCustomPlot::rpImmediateRefresh);
    }
    IVLPlot ivl;
    LifetimePlot life;
    QCustomPlot* graph = nullptr;
    bool exposed = false;
};

struct Figure {
    const char* name;
    PlotExport::Format format;
    PlotExport::Scale scale;
    QSizeF mm;
};

const Figure kFigures[] = {
    {"85x60 mm", PlotExport::Format::Pdf, PlotExport::Scale::Screen1x, {85, 60}},
    {"180x120 mm", PlotExport::Format::Pdf, PlotExport::Scale::Screen1x, {180, 120}},
    {"1x", PlotExport::Format::Png, PlotExport::Scale::Screen1x, {}},
    {"2x", PlotExport::Format::Png, PlotExport::Scale::Screen2x, {}},
    {"300 dpi", PlotExport::Format::Png, PlotExport::Scale::Dpi300, {}},
};

QStringList svgTexts(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    QStringList texts;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    return texts;
}

}  // namespace

class TestFigureLayout : public QObject {
    Q_OBJECT
  private slots:
    void textKeepsApart_data();
    void textKeepsApart();
    void fontsInPoints();
    void readoutInFigures();
    void legendCoversNoData_data();
    void legendCoversNoData();
    void dialogAsksFontAndMarkers();
    void legendKeysTheLineStyles_data();
    void legendKeysTheLineStyles();
    void columnFigures();
    void coincidentTickLabels_data();
    void coincidentTickLabels();
};

void TestFigureLayout::textKeepsApart_data() {
    QTest::addColumn<bool>("lifetime");
    QTest::addColumn<int>("mode");  // I-V-L mode, or 1 for the lifetime plot's L/L0 view
    QTest::addColumn<int>("figure");
    const char* ivlModes[] = {"Currents", "J-V-L", "Efficiency"};
    for (int f = 0; f < int(std::size(kFigures)); ++f) {
        for (int m = 0; m < 3; ++m)
            QTest::addRow("I-V-L %s %s", ivlModes[m], kFigures[f].name) << false << m << f;
        for (int m = 0; m < 2; ++m)
            QTest::addRow("lifetime %s %s", m ? "L/L0" : "currents", kFigures[f].name)
                << true << m << f;
    }
}

// The table of sizes: in each, along every axis, the tick labels keep apart, and every tick
// label and axis label lies inside the figure.
void TestFigureLayout::textKeepsApart() {
    QFETCH(bool, lifetime);
    QFETCH(int, mode);
    QFETCH(int, figure);
    ShownPlot shown(lifetime, mode);
    QVERIFY(shown.exposed);
    QCustomPlot* graph = shown.graph;
    PlotExport::Options options;
    options.format = kFigures[figure].format;
    options.scale = kFigures[figure].scale;
    options.size_mm = kFigures[figure].mm;
    const FigureLayout layout(graph, options, PlotExport::layoutSize(graph, options));
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(layout.size())).adjusted(-0.5, -0.5, 0.5, 0.5);
    QStringList row;
    for (const FigureLayout::AxisText& text : layout.axisTexts()) {
        const bool across = text.axis->orientation() == Qt::Horizontal;
        QVector<QRectF> ticks = text.ticks;
        std::sort(ticks.begin(), ticks.end(), [across](const QRectF& a, const QRectF& b) {
            return across ? a.left() < b.left() : a.top() < b.top();
        });
        const QStringList labels = text.axis->tickVectorLabels().toList();
        for (int k = 0; k + 1 < ticks.size(); ++k) {
            const double room = across ? ticks[k + 1].left() - ticks[k].right()
                                       : ticks[k + 1].top() - ticks[k].bottom();
            QVERIFY2(room >= 0.0, qPrintable(QStringLiteral("%1: ticks %2 overlap by %3 px (%4)")
                                                 .arg(text.axis->label(), labels.join(' '))
                                                 .arg(-room)
                                                 .arg(k)));
        }
        for (const QRectF& r : ticks)
            QVERIFY2(
                page.contains(r),
                qPrintable(
                    QStringLiteral("%1: a tick label off the figure").arg(text.axis->label())));
        if (!text.label.isEmpty())
            QVERIFY2(page.contains(text.label),
                     qPrintable(QStringLiteral("\"%1\" clipped: %2,%3 %4x%5 in %6x%7")
                                    .arg(text.axis->label())
                                    .arg(text.label.x())
                                    .arg(text.label.y())
                                    .arg(text.label.width())
                                    .arg(text.label.height())
                                    .arg(layout.size().width())
                                    .arg(layout.size().height())));
        row << QStringLiteral("%1 [%2 pt]: %3")
                   .arg(text.axis->label())
                   .arg(text.axis->tickLabelFont().pointSizeF())
                   .arg(labels.join(' '));
    }
    qInfo().noquote() << QStringLiteral("%1 at %2x%3 px: %4")
                             .arg(QTest::currentDataTag())
                             .arg(layout.size().width())
                             .arg(layout.size().height())
                             .arg(row.join(QStringLiteral(" | ")));
}

// A figure of a size in millimetres has 9 pt labels and 8 pt ticks unless another size is
// asked for; the plot gets its own fonts back afterwards.
void TestFigureLayout::fontsInPoints() {
    IVLPlot ivl;
    ivl.resize(900, 600);
    fillIVL(&ivl);
    DoubleYPlot* g = ivl.graph_iv;
    g->replot();
    const QFont screenLabel = g->xAxis->labelFont(), screenTicks = g->xAxis->tickLabelFont();
    PlotExport::Options options;
    options.format = PlotExport::Format::Pdf;
    options.size_mm = QSizeF(85, 60);
    {
        const FigureLayout layout(g, options, PlotExport::layoutSize(g, options));
        QCOMPARE(g->xAxis->labelFont().pointSizeF(), 9.0);
        QCOMPARE(g->xAxis->tickLabelFont().pointSizeF(), 8.0);
        QCOMPARE(g->legend->font().pointSizeF(), 8.0);
    }
    QCOMPARE(g->xAxis->labelFont(), screenLabel);
    QCOMPARE(g->xAxis->tickLabelFont(), screenTicks);
    options.font_pt = 11.0;
    {
        const FigureLayout layout(g, options, PlotExport::layoutSize(g, options));
        QCOMPARE(g->xAxis->labelFont().pointSizeF(), 11.0);
        QCOMPARE(g->yAxis->tickLabelFont().pointSizeF(), 10.0);
        // A label longer than its axis is made smaller rather than clipped.
        QVERIFY(g->yAxis->labelFont().pointSizeF() <= 11.0);
    }
    // In the SVG, measured on the page: every text is 8 or 9 pt of the 85 mm figure.
    QTemporaryDir dir;
    options.format = PlotExport::Format::Svg;
    options.font_pt = 0.0;
    const QString path = dir.filePath("column.svg");
    QCOMPARE(PlotExport::save(g, path, options), QString());
    QFile svg(path);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    double mm_per_unit = 0.0;
    QSet<int> tenths;  // of a point, rounded, of the font each text is drawn in
    double size = 0.0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("svg")) {
            const double width_mm = a.value("width").toString().chopped(2).toDouble();
            const double units = a.value("viewBox").toString().split(' ').value(2).toDouble();
            mm_per_unit = width_mm / units;
        }
        if (a.hasAttribute("font-size")) size = a.value("font-size").toDouble();
        if (xml.name() == QLatin1String("text"))
            tenths << qRound(size * mm_per_unit / (25.4 / 72) * 10);
    }
    QVERIFY(mm_per_unit > 0.0);
    QVERIFY(!tenths.isEmpty());
    // Ticks and legend at 8 pt, labels at 9 pt or, where an axis is too short, smaller.
    QVERIFY(std::any_of(tenths.begin(), tenths.end(), [](int t) { return std::abs(t - 80) <= 2; }));
    for (int t : tenths) QVERIFY2(t >= 50 && t <= 92, qPrintable(QString::number(t)));
}

// The hover label never reaches a figure; pinned markers do when asked.
void TestFigureLayout::readoutInFigures() {
    IVLPlot ivl;
    ivl.resize(900, 600);
    ivl.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ivl));
    fillIVL(&ivl);
    DoubleYPlot* g = ivl.graph_iv;
    g->replot(QCustomPlot::rpImmediateRefresh);
    auto at = [&](double v, double i) {
        return QPointF(g->xAxis->coordToPixel(v), g->yAxis->coordToPixel(i)).toPoint();
    };
    // Pin pixel 4's point at 3 V, hover pixel 1's at 2 V.
    const QPoint pin = at(3.0, 2.0 * 1e-3 * 9), hover = at(2.0, 0.5 * 1e-3 * 4);
    QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, pin);
    QCOMPARE(ivl.readout->markerCount(), 1);
    QMouseEvent move(QEvent::MouseMove, hover, g->mapToGlobal(hover), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(g, &move);
    QVERIFY(!ivl.readout->hoverText().isEmpty());
    const QString hoverLine = ivl.readout->hoverText().section('\n', 2, 2);
    const QString markerLine = ivl.readout->markerTexts().first().section('\n', 2, 2);
    QVERIFY(hoverLine != markerLine);
    QTemporaryDir dir;
    PlotExport::Options options;
    options.format = PlotExport::Format::Svg;
    for (bool markers : {false, true}) {
        options.include_markers = markers;
        const QString path = dir.filePath(markers ? "with.svg" : "without.svg");
        QCOMPARE(PlotExport::save(g, path, options), QString());
        const QString texts = svgTexts(path).join('\n');
        QVERIFY2(!texts.contains(hoverLine), qPrintable(hoverLine));
        QCOMPARE(texts.contains(markerLine), markers);
    }
    // Both still show on screen.
    QVERIFY(!ivl.readout->hoverText().isEmpty());
    QCOMPARE(ivl.readout->markerCount(), 1);
}

void TestFigureLayout::legendCoversNoData_data() {
    QTest::addColumn<bool>("lifetime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSizeF>("mm");
    for (const QSizeF& mm : {QSizeF(85, 60), QSizeF(180, 120)}) {
        const QString size = QStringLiteral("%1x%2 mm").arg(mm.width()).arg(mm.height());
        for (int m = 0; m < 3; ++m)
            QTest::addRow("I-V-L mode %d, %s", m, qPrintable(size)) << false << m << mm;
        QTest::addRow("lifetime, %s", qPrintable(size)) << true << 0 << mm;
    }
}

// Wherever the legend goes, no drawn point or line of a shown curve lies under it.
void TestFigureLayout::legendCoversNoData() {
    QFETCH(bool, lifetime);
    QFETCH(int, mode);
    QFETCH(QSizeF, mm);
    ShownPlot shown(lifetime, mode);
    QVERIFY(shown.exposed);
    QCustomPlot* graph = shown.graph;
    PlotExport::Options options;
    options.format = PlotExport::Format::Pdf;
    options.size_mm = mm;
    const FigureLayout layout(graph, options, PlotExport::layoutSize(graph, options));
    QVERIFY(layout.legendPlace() >= 0);
    const QRectF legend = graph->legend->outerRect();
    for (int p = 0; p < graph->plottableCount(); ++p) {
        QCPAbstractPlottable* plottable = graph->plottable(p);
        if (!plottable->realVisibility()) continue;
        QVector<QPointF> points;
        if (auto* curve = qobject_cast<QCPCurve*>(plottable))
            for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
                points << curve->coordsToPixels(it->key, it->value);
        if (auto* g = qobject_cast<QCPGraph*>(plottable))
            for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
                points << g->coordsToPixels(it->key, it->value);
        const QRectF view = graph->axisRect()->rect();
        for (int k = 0; k < points.size(); ++k) {
            if (!view.contains(points[k])) continue;
            QVERIFY2(!legend.contains(points[k]),
                     qPrintable(QStringLiteral("%1 point %2 under the legend (place %3)")
                                    .arg(plottable->name())
                                    .arg(k)
                                    .arg(layout.legendPlace())));
            if (k + 1 < points.size()) {
                // The line to the next point, sampled.
                for (double u = 0.1; u < 1.0; u += 0.1) {
                    const QPointF q = points[k] + u * (points[k + 1] - points[k]);
                    QVERIFY2(!(view.contains(q) && legend.contains(q)),
                             qPrintable(QStringLiteral("%1 line %2 under the legend")
                                            .arg(plottable->name())
                                            .arg(k)));
                }
            }
        }
    }
}

// "Save Image…" asks the font size of a figure of a chosen size (9 pt at first) and whether the
// pinned markers go with it; a PNG as on screen keeps the screen's fonts.
void TestFigureLayout::dialogAsksFontAndMarkers() {
    SaveImageDialog dialog;
    ImageRequest asked;
    asked.path = QStringLiteral("/tmp/figure.pdf");
    asked.options.format = PlotExport::Format::Pdf;
    asked.options.size_mm = QSizeF(85, 60);
    dialog.setRequest(asked, QSizeF(200, 150));
    QCOMPARE(dialog.font_spin->value(), 9.0);
    QVERIFY(dialog.font_spin->isEnabled());
    QVERIFY(!dialog.markers_check->isChecked());
    dialog.font_spin->setValue(10.5);
    dialog.markers_check->setChecked(true);
    ImageRequest r = dialog.request();
    QCOMPARE(r.options.font_pt, 10.5);
    QVERIFY(r.options.include_markers);
    // Offered again as chosen.
    SaveImageDialog again;
    again.setRequest(r, QSizeF(200, 150));
    QCOMPARE(again.font_spin->value(), 10.5);
    QVERIFY(again.markers_check->isChecked());
    again.format_box->setCurrentIndex(int(PlotExport::Format::Png));
    again.scale_box->setCurrentIndex(int(PlotExport::Scale::Screen2x));
    QVERIFY(!again.font_spin->isEnabled());
    QCOMPARE(again.request().options.font_pt, 0.0);
}

void TestFigureLayout::legendKeysTheLineStyles_data() {
    QTest::addColumn<bool>("lifetime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("key");
    QTest::addColumn<QStringList>("absent");  // keys of lines the figure does not draw
    QTest::newRow("currents") << false << 0 << QStringList{"LED Current", "PD Current"}
                              << QStringList{};
    QTest::newRow("J-V-L") << false << 1 << QStringList{"J", "L"} << QStringList{};
    QTest::newRow("efficiency") << false << 2 << QStringList{"CE", "PE"} << QStringList{};
    QTest::newRow("lifetime") << true << 0 << QStringList{"LED Current", "PD Current"}
                              << QStringList{};
    QTest::newRow("L/L0, no projection drawn")
        << true << 1 << QStringList{"L/L0"} << QStringList{"projection"};
    QTest::newRow("L/L0 with a projection")
        << true << 2 << QStringList{"L/L0", "projection"} << QStringList{};
}

// A figure's legend ends with what solid and dashed (or dotted) lines stand for; the window's
// legend is left as it was. A style of a line the figure does not draw gets no key.
void TestFigureLayout::legendKeysTheLineStyles() {
    QFETCH(bool, lifetime);
    QFETCH(int, mode);
    QFETCH(QStringList, key);
    QFETCH(QStringList, absent);
    ShownPlot shown(lifetime, mode);
    QVERIFY(shown.exposed);
    QCustomPlot* graph = shown.graph;
    const int items = graph->legend->itemCount();
    QTemporaryDir dir;
    PlotExport::Options options;
    options.format = PlotExport::Format::Svg;
    options.size_mm = QSizeF(85, 60);
    const QString path = dir.filePath("key.svg");
    QCOMPARE(PlotExport::save(graph, path, options), QString());
    const QStringList texts = svgTexts(path);
    for (const QString& k : key) QVERIFY2(texts.contains(k), qPrintable(texts.join(" | ")));
    for (const QString& k : absent) QVERIFY2(!texts.contains(k), qPrintable(texts.join(" | ")));
    QCOMPARE(graph->legend->itemCount(), items);
}

// With LUMIVAR_SCREENSHOTS naming a folder, writes a PDF at a journal column (85 x 60 mm) of
// both plots in each mode, to be looked at.
void TestFigureLayout::columnFigures() {
    const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
    PlotExport::Options options;
    options.format = PlotExport::Format::Pdf;
    options.size_mm = QSizeF(85, 60);
    const char* ivlNames[] = {"currents", "jvl", "efficiency"};
    for (int m = 0; m < 3; ++m) {
        IVLPlot ivl;
        ivl.resize(900, 600);
        ivl.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ivl));
        fillIVL(&ivl);
        ivl.mode_box->setCurrentIndex(m);
        ivl.graph_iv->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(PlotExport::save(
                     ivl.graph_iv,
                     QDir(folder).filePath(QStringLiteral("column-ivl-%1.pdf").arg(ivlNames[m])),
                     options),
                 QString());
    }
    for (bool norm : {false, true}) {
        LifetimePlot life;
        life.resize(900, 600);
        life.show();
        QVERIFY(QTest::qWaitForWindowExposed(&life));
        fillLifetime(&life, 150.0);
        life.setNormalised(norm);
        life.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(PlotExport::save(
                     life.graph_life,
                     QDir(folder).filePath(
                         QStringLiteral("column-lifetime-%1.pdf").arg(norm ? "l-l0" : "currents")),
                     options),
                 QString());
    }
}

QTEST_MAIN(TestFigureLayout)
#include "tst_figurelayout.moc"

void TestFigureLayout::coincidentTickLabels_data() {
    QTest::addColumn<QSizeF>("mm");
    QTest::newRow("screen") << QSizeF();
    QTest::newRow("85x60 mm") << QSizeF(85, 60);
}

// An axis whose range is narrower than its labels' precision (a flat curve) has several ticks
// that print the same number on the same spot: one label to the eye, no overlap, and the
// figure is saved.
void TestFigureLayout::coincidentTickLabels() {
    QFETCH(QSizeF, mm);
    QCustomPlot graph;
    graph.resize(900, 600);
    graph.addGraph();
    graph.graph(0)->setData({0.0, 1.0, 2.0}, {0.008, 0.008, 0.008});
    graph.xAxis->setRange(0.0, 2.0);
    // A few doubles apart, as a constant curve's range ends up.
    graph.yAxis->setRange(0.008, std::nextafter(std::nextafter(0.008, 1.0), 1.0));
    graph.xAxis->setLabel(QStringLiteral("Voltage (V)"));
    graph.yAxis->setLabel(QStringLiteral("Power Efficiency (lm/W)"));
    graph.replot();
    PlotExport::Options options;
    options.format = PlotExport::Format::Pdf;
    options.size_mm = mm;
    const FigureLayout layout(&graph, options, PlotExport::layoutSize(&graph, options));
    int coincident = 0;
    for (const FigureLayout::AxisText& text : layout.axisTexts())
        for (int k = 1; k < text.ticks.size(); ++k)
            coincident += text.ticks[k] == text.ticks[k - 1];
    QCOMPARE(coincident, 0);
    QCOMPARE(layout.textProblem(), QString());
}
