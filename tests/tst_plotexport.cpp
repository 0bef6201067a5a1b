// Figures and data out of both plots: each format opened by a reader of its own kind (PDF
// through poppler's tools, SVG as XML, PNG by its pixels), "Copy Data" of zoomed plots holding
// exactly the visible points, failures that leave the plot as it was, and the tabs' "Save
// Image…" with its default name and its question before a file is replaced.

#include "fixtures/TempHome.h"
#include "gui/Startup.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "tst_gui_modal.h"
#include "tst_ivltab_fixture.h"
#include "views/LifetimeView.h"
#include "views/dialogs/SaveImageDialog.h"
#include "views/panels/SaveDataSettings.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/PlotExport.h"
#include "widgets/PlotExportMenu.h"

#include <qcustomplot.h>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace ivltest;

namespace {

// A sweep of 0 … 3 V in 0.1 V steps: the LED current grows with V, the photodiode's with it.
PixelRecord sweep(double scale) {
    PixelRecord r;
    for (int k = 0; k <= 30; ++k) {
        const double v = 0.1 * k;
        r.append({v, scale * 1e-3 * v * v, scale * 2e-6 * v * v * v});
    }
    return r;
}

void fillIVL(IVLPlot* plot) {
    plot->resetPlot({1, 2});
    plot->addCurve(QStringLiteral("1"));
    plot->updatePlot(sweep(1.0));
    plot->addCurve(QStringLiteral("2"));
    plot->updatePlot(sweep(2.0));
}

// Pixel n's currents at pass j, at one pass every `step_s` seconds.
double ledAt(int n, int j) {
    return 1e-3 * n * (1.0 + 0.1 * std::sin(j * 0.01));
}
double pdAt(int n, int j) {
    return 1e-6 * n * std::exp(-j / 50000.0) * (1.0 + 0.01 * std::cos(j * 0.37));
}

void fillLifetime(LifetimePlot* plot, int passes, double step_s = 36.0) {
    plot->resetPlot({1, 2});
    for (int j = 0; j < passes; ++j) {
        LifetimeBatch batch;
        for (int n : {1, 2}) batch.insert(n, {j * step_s, 5.0, ledAt(n, j), pdAt(n, j)});
        plot->updatePlot(batch);
    }
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of every <text> element of an SVG file, each joined from its pieces.
QStringList svgTexts(const QString& path, QSizeF* size_mm) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("svg")) {
            const auto mm = [&](const char* name) {
                QString v = xml.attributes().value(QLatin1String(name)).toString();
                return v.endsWith(QLatin1String("mm")) ? v.chopped(2).toDouble() : -1.0;
            };
            *size_mm = QSizeF(mm("width"), mm("height"));
        } else if (xml.name() == QLatin1String("text")) {
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        }
    }
    if (xml.hasError()) return {QStringLiteral("XML error: ") + xml.errorString()};
    return texts;
}

// The rows of "Copy Data" text, split into cells.
QVector<QStringList> tableOf(const QString& text) {
    QVector<QStringList> rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('\t'));
    return rows;
}

// The numbers of column `c`, up to its first empty cell.
QVector<double> column(const QVector<QStringList>& rows, int c) {
    QVector<double> out;
    for (int r = 1; r < rows.size(); ++r) {
        if (rows[r].value(c).isEmpty()) break;
        out << rows[r][c].toDouble();
    }
    return out;
}

// The plot under test in a window of a fixed size, as a user sees it.
template <class Plot>
struct Shown {
    Shown() {
        plot.resize(900, 600);
        plot.show();
        exposed = QTest::qWaitForWindowExposed(&plot);
    }
    Plot plot;
    bool exposed = false;
};

}  // namespace

class TestPlotExport : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        fixtures::useTemporaryHome(home_);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(),
                 "poppler-utils (pdfinfo, pdftotext, pdffonts) is needed: scripts/bootstrap");
    }

    // Each format on each plot: the file opens in a reader of its kind at the size asked for,
    // with the axis labels as text where the format keeps text.
    void formats_data() {
        QTest::addColumn<bool>("lifetime");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSizeF>("mm");
        for (bool lifetime : {false, true}) {
            const char* p = lifetime ? "lifetime" : "ivl";
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s %s", p, what) << lifetime;
            };
            row("png 1x") << int(PlotExport::Format::Png) << int(PlotExport::Scale::Screen1x)
                          << QSizeF();
            row("png 2x") << int(PlotExport::Format::Png) << int(PlotExport::Scale::Screen2x)
                          << QSizeF();
            row("png 300 dpi") << int(PlotExport::Format::Png) << int(PlotExport::Scale::Dpi300)
                               << QSizeF(120, 80);
            row("pdf screen size") << int(PlotExport::Format::Pdf) << 0 << QSizeF();
            row("pdf 160x100 mm") << int(PlotExport::Format::Pdf) << 0 << QSizeF(160, 100);
            row("svg 160x100 mm") << int(PlotExport::Format::Svg) << 0 << QSizeF(160, 100);
        }
    }
    void formats() {
        QFETCH(bool, lifetime);
        QFETCH(int, format);
        QFETCH(int, scale);
        QFETCH(QSizeF, mm);
        Shown<IVLPlot> ivl;
        Shown<LifetimePlot> life;
        QCustomPlot* graph = lifetime ? static_cast<QCustomPlot*>(life.plot.graph_life)
                                      : static_cast<QCustomPlot*>(ivl.plot.graph_iv);
        if (lifetime)
            fillLifetime(&life.plot, 500);
        else
            fillIVL(&ivl.plot);
        graph->replot();

        PlotExport::Options options;
        options.format = PlotExport::Format(format);
        options.scale = PlotExport::Scale(scale);
        options.size_mm = mm;
        const QString path = dir_.filePath(QStringLiteral("figure %1.%2")
                                               .arg(QTest::currentDataTag())
                                               .arg(PlotExport::suffix(options.format)));
        QCOMPARE(PlotExport::save(graph, path, options), QString());

        const QStringList labels =
            lifetime
                ? QStringList{QStringLiteral("Elapsed Time (h)"), QStringLiteral("LED Current ("),
                              QStringLiteral("Photodiode Current (")}
                : QStringList{QStringLiteral("Voltage (V)"), QStringLiteral("LED Current ("),
                              QStringLiteral("Photodiode Current (")};
        const QSizeF page = mm.isEmpty() ? PlotExport::screenSizeMm(graph) : mm;
        switch (options.format) {
            case PlotExport::Format::Png: {
                QImage img(path);
                QVERIFY(!img.isNull());
                if (options.scale == PlotExport::Scale::Screen1x)
                    QCOMPARE(img.size(), graph->size());
                if (options.scale == PlotExport::Scale::Screen2x)
                    QCOMPARE(img.size(), graph->size() * 2);
                if (options.scale == PlotExport::Scale::Dpi300) {
                    QCOMPARE(img.size(), QSize(qRound(120 / 25.4 * 300), qRound(80 / 25.4 * 300)));
                    QCOMPARE(qRound(img.dotsPerMeterX() * 0.0254), 300);
                }
                // Drawn, not blank: the curves' colours are in it.
                QSet<QRgb> colours;
                for (int y = 0; y < img.height(); y += 7)
                    for (int x = 0; x < img.width(); x += 7) colours << img.pixel(x, y);
                QVERIFY2(colours.size() > 5, qPrintable(QString::number(colours.size())));
                break;
            }
            case PlotExport::Format::Pdf: {
                const QString info = run(QStringLiteral("pdfinfo"), {path});
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                        .match(info);
                QVERIFY2(m.hasMatch(), qPrintable(info));
                QVERIFY2(qAbs(m.captured(1).toDouble() - page.width() / 25.4 * 72) < 1.0,
                         qPrintable(info));
                QVERIFY2(qAbs(m.captured(2).toDouble() - page.height() / 25.4 * 72) < 1.0,
                         qPrintable(info));
                QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                         qPrintable(info));
                const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
                for (const QString& label : labels)
                    QVERIFY2(text.contains(label), qPrintable(label + " not in:\n" + text));
                // Every font the page uses is embedded.
                const QStringList fonts = run(QStringLiteral("pdffonts"), {path})
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              .mid(2);
                QVERIFY(!fonts.isEmpty());
                for (const QString& font : fonts)
                    QVERIFY2(font.contains(QRegularExpression(
                                 QStringLiteral("\\s+yes\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\d+$"))),
                             qPrintable(font));
                break;
            }
            case PlotExport::Format::Svg: {
                QSizeF svgMm;
                const QStringList texts = svgTexts(path, &svgMm);
                for (const QString& label : labels) {
                    bool found = false;
                    for (const QString& t : texts) found = found || t.startsWith(label);
                    QVERIFY2(found, qPrintable(label + " not among: " + texts.join(" | ")));
                }
                QVERIFY2(qAbs(svgMm.width() - page.width()) < 0.5,
                         qPrintable(QString::number(svgMm.width())));
                QVERIFY2(qAbs(svgMm.height() - page.height()) < 0.5,
                         qPrintable(QString::number(svgMm.height())));
                break;
            }
        }
    }

    // A figure of another size is laid out for that size alone: the plot keeps its own layout,
    // its ranges and the controls over it.
    void exportLeavesPlotAsItWas() {
        Shown<IVLPlot> shown;
        fillIVL(&shown.plot);
        DoubleYPlot* graph = shown.plot.graph_iv;
        graph->xAxis->setRange(0.5, 2.0);  // the user's zoom
        graph->replot();
        const QRect view = graph->getViewBox()->rect();
        const QPoint controls = shown.plot.reset_btn->mapTo(graph, QPoint());
        PlotExport::Options options;
        options.format = PlotExport::Format::Pdf;
        options.size_mm = QSizeF(60, 200);
        QCOMPARE(PlotExport::save(graph, dir_.filePath("narrow.pdf"), options), QString());
        QCOMPARE(graph->getViewBox()->rect(), view);
        QCOMPARE(shown.plot.reset_btn->mapTo(graph, QPoint()), controls);
        QCOMPARE(graph->xAxis->range().lower, 0.5);
        QCOMPARE(graph->xAxis->range().upper, 2.0);
        QVERIFY(!shown.plot.autoRangeX());
    }

    // A file that cannot be written: a message naming it, nothing left behind, the plot as it
    // was.
    void unwritable_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        QTest::newRow("missing folder png") << "missing/figure.png" << int(PlotExport::Format::Png);
        QTest::newRow("missing folder pdf") << "missing/figure.pdf" << int(PlotExport::Format::Pdf);
        QTest::newRow("missing folder svg") << "missing/figure.svg" << int(PlotExport::Format::Svg);
        QTest::newRow("a folder") << "folder.png" << int(PlotExport::Format::Png);
        QTest::newRow("below a file") << "plain.txt/figure.svg" << int(PlotExport::Format::Svg);
    }
    void unwritable() {
        QFETCH(QString, path);
        QFETCH(int, format);
        QDir(dir_.path()).mkpath(QStringLiteral("folder.png"));
        QFile plain(dir_.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        Shown<IVLPlot> shown;
        fillIVL(&shown.plot);
        DoubleYPlot* graph = shown.plot.graph_iv;
        graph->replot();
        const QCPRange x = graph->xAxis->range();
        const int points = shown.plot.led_curves[0]->dataCount();

        PlotExport::Options options;
        options.format = PlotExport::Format(format);
        const QString full = dir_.filePath(path);
        const QString message = PlotExport::save(graph, full, options);
        QVERIFY2(message.startsWith(QStringLiteral("Image not saved: cannot write \"%1\"")
                                        .arg(QDir::toNativeSeparators(full))),
                 qPrintable(message));
        QVERIFY(!QFileInfo(full).isFile());
        QCOMPARE(graph->xAxis->range(), x);
        QCOMPARE(shown.plot.led_curves[0]->dataCount(), points);
    }

    // "Copy Data" of a zoomed I-V-L plot: only the shown curves' points inside the visible x and
    // y ranges, exactly as measured, in the mode's quantities.
    void copyDataIVL() {
        Shown<IVLPlot> shown;
        IVLPlot& plot = shown.plot;
        plot.setPhotometry(0.04, {2e5, 0.0});
        fillIVL(&plot);
        plot.graph_iv->xAxis->setRange(0.45, 1.05);
        // The LED axis cut below pixel 2's top: its 1.0 V point (2 mA) is outside, 0.9 V is in.
        plot.graph_iv->yAxis->setRange(0.0, 1.9e-3);
        plot.graph_iv->right_axis->setRange(-1, 1);

        QVector<QStringList> rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        QCOMPARE(rows.value(0),
                 (QStringList{"Pixel 1 Voltage (V)", "Pixel 1 LED Current (A)",
                              "Pixel 1 Voltage (V)", "Pixel 1 Photodiode Current (A)",
                              "Pixel 2 Voltage (V)", "Pixel 2 LED Current (A)",
                              "Pixel 2 Voltage (V)", "Pixel 2 Photodiode Current (A)"}));
        const PixelRecord one = sweep(1.0);
        QVector<double> v, i;
        for (int k = 5; k <= 10; ++k) {
            v << one.voltage[k].value();
            i << one.led_current[k].value();
        }
        QCOMPARE(column(rows, 0), v);
        QCOMPARE(column(rows, 1), i);  // the shortest form reads back to the same double
        QCOMPARE(column(rows, 4), v.mid(0, 5));
        QCOMPARE(column(rows, 6), v);

        // Hidden curves are not copied.
        plot.toggle_pd->setChecked(false);
        rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        QCOMPARE(rows.value(0).size(), 4);
        QVERIFY(!rows.value(0).join(" ").contains("Photodiode"));

        // J–V–L: J in mA/cm² and L in cd/m², as the curves hold them.
        plot.toggle_pd->setChecked(true);
        plot.mode_box->setCurrentIndex(int(IVLPlot::Mode::JVL));
        plot.graph_iv->xAxis->setRange(1.95, 2.05);
        plot.graph_iv->yAxis->setRange(-1000, 1000);
        plot.graph_iv->right_axis->setRange(-1e6, 1e6);
        rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        QCOMPARE(rows.value(0).value(1), QStringLiteral("Pixel 1 Current Density (mA/cm\u00b2)"));
        QCOMPARE(rows.value(0).value(3), QStringLiteral("Pixel 1 Luminance (cd/m\u00b2)"));
        QCOMPARE(rows.size(), 2);
        QVERIFY(qAbs(rows[1][1].toDouble() - 1000 * 1e-3 * 4 / 0.04) < 1e-12);
        QVERIFY(qAbs(rows[1][3].toDouble() / (2e5 * 2e-6 * 8) - 1) < 1e-12);
    }

    // "Copy Data" of a zoomed lifetime plot holding more points than the plot has columns: the
    // graphs draw a level-of-detail selection, the copy holds every point in the window.
    void copyDataLifetime() {
        Shown<LifetimePlot> shown;
        LifetimePlot& plot = shown.plot;
        const int passes = 200000;
        fillLifetime(&plot, passes);
        plot.graph_life->replot();
        // Passes 50 000 … 60 000 (36 s each): hours 500 … 600.
        plot.graph_life->xAxis->setRange(500.0, 600.0);
        plot.graph_life->replot();
        QVERIFY(plot.pd_curves[1]->dataCount() < 5000);  // what is drawn is a summary

        QVector<QStringList> rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        QCOMPARE(rows.value(0),
                 (QStringList{"Pixel 1 Elapsed Time (Hours)", "Pixel 1 LED Current (A)",
                              "Pixel 1 Elapsed Time (Hours)", "Pixel 1 Photodiode Current (A)",
                              "Pixel 2 Elapsed Time (Hours)", "Pixel 2 LED Current (A)",
                              "Pixel 2 Elapsed Time (Hours)", "Pixel 2 Photodiode Current (A)"}));
        QCOMPARE(rows.size(), 1 + 10001);
        const QVector<double> t = column(rows, 2);
        const QVector<double> pd = column(rows, 3);
        QCOMPARE(t.size(), 10001);
        for (int r = 0; r < t.size(); r += 97) {
            QCOMPARE(t[r], (50000 + r) * 36.0 / 3600.0);
            QCOMPARE(pd[r], pdAt(1, 50000 + r));
        }
        QCOMPARE(column(rows, 5).last(), ledAt(2, 60000));

        // A value window too: only pixel 2's LED points (2 mA ± 10 %) above 2.15 mA.
        plot.graph_life->yAxis->setRange(2.15e-3, 3e-3);
        plot.toggle_pd->setChecked(false);
        rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        int expected = 0;
        for (int j = 50000; j <= 60000; ++j) expected += ledAt(2, j) >= 2.15e-3;
        QCOMPARE(rows.value(0).size(), 4);
        QCOMPARE(column(rows, 1).size(), 0);
        QCOMPARE(column(rows, 3).size(), expected);

        // L/L0: 100 P / P0 of each pixel.
        plot.setNormalised(true);
        plot.graph_life->xAxis->setRange(500.0, 600.0);
        plot.norm_axis->setRange(0, 200);
        rows = tableOf(PlotExport::dataText(plot.shownCurves()));
        QCOMPARE(rows.value(0), (QStringList{"Pixel 1 Elapsed Time (Hours)", "Pixel 1 L/L0 (%)",
                                             "Pixel 2 Elapsed Time (Hours)", "Pixel 2 L/L0 (%)"}));
        QCOMPARE(rows.size(), 1 + 10001);
        QVERIFY(qAbs(rows[1][1].toDouble() - 100.0 * pdAt(1, 50000) / pdAt(1, 0)) < 1e-12);
        QCOMPARE(plot.modeName(), QStringLiteral("L-L0"));
    }

    void copyImage() {
        Shown<IVLPlot> shown;
        fillIVL(&shown.plot);
        QGuiApplication::clipboard()->clear();
        PlotExport::copyImage(shown.plot.graph_iv);
        const QImage img = QGuiApplication::clipboard()->image();
        QCOMPARE(img.size(),
                 shown.plot.graph_iv->size() * shown.plot.graph_iv->devicePixelRatioF());
    }

    // The Characterisation tab's "Save Image…": the default name in the save folder, written on
    // "Save"; a second save asks before replacing the file and keeps it when the answer is No.
    void saveImageInTab() {
        IVLView view;
        IVLMeasurement model;
        QThreadPool pool;
        IVLPresenter presenter(&view, &model, &pool);
        view.resize(1300, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.ivl_save->direct_line->setText(QDir::toNativeSeparators(dir_.path()));
        view.ivl_save->device_line->setText(QStringLiteral("Dev A"));
        view.resetPlot({1, 2});
        view.addCurve(QStringLiteral("1"));
        view.plotData(sweep(1.0));

        const QString expected = dir_.filePath(QStringLiteral("Dev A Currents.png"));
        QFile::remove(expected);
        QString offered;
        // One answerer per showing: the dialog lives on the stack of each "Save Image…", so
        // every showing has the same address, which an answerer that outlives it takes for one
        // it has answered already.
        int answered = 0;
        const auto saveImage = [&] {
            DialogAnswerer<SaveImageDialog> save([&](SaveImageDialog* d) {
                offered = QDir::fromNativeSeparators(d->file_line->text());
                d->buttons->button(QDialogButtonBox::Save)->click();
            });
            view.ivl_plot->export_menu->save_image_action->trigger();
            answered += save.answered;
        };
        saveImage();
        QCOMPARE(offered, expected);
        QVERIFY(QFileInfo(expected).isFile());
        QCOMPARE(messages(view.ivl_message).last().text,
                 QStringLiteral("Image saved to %1").arg(QDir::toNativeSeparators(expected)));

        QFile mark(expected);
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write("earlier figure");
        mark.close();
        {
            ModalAnswerer no(QMessageBox::No);
            saveImage();
            QCOMPARE(no.seen.size(), 1);
            QCOMPARE(no.seen[0].title, QStringLiteral("Replace Image?"));
            QVERIFY(no.seen[0].text.contains(QDir::toNativeSeparators(expected)));
        }
        QFile kept(expected);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier figure"));
        kept.close();
        QCOMPARE(messages(view.ivl_message).last().text,
                 QStringLiteral("Image not saved: \"%1\" already exists.")
                     .arg(QDir::toNativeSeparators(expected)));
        {
            ModalAnswerer yes(QMessageBox::Yes);
            saveImage();
            QCOMPARE(yes.seen.size(), 1);
        }
        QVERIFY(!QImage(expected).isNull());

        // The mode names the file.
        view.setPhotometry(0.04, {2e5, 0.0});
        view.ivl_plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::Efficiency));
        saveImage();
        QCOMPARE(offered, dir_.filePath(QStringLiteral("Dev A Efficiency.png")));
        QCOMPARE(answered, 4);

        // An unwritable choice: red, naming the file.
        DialogAnswerer<SaveImageDialog> elsewhere([&](SaveImageDialog* d) {
            d->file_line->setText(dir_.filePath(QStringLiteral("missing/figure.png")));
            d->buttons->button(QDialogButtonBox::Save)->click();
        });
        view.ivl_plot->export_menu->save_image_action->trigger();
        const Message last = messages(view.ivl_message).last();
        QVERIFY(last.error);
        QVERIFY2(last.text.contains(dir_.filePath(QStringLiteral("missing/figure.png"))),
                 qPrintable(last.text));
    }

    // The Lifetime tab: "L-L0" in the default name, "Copy Data" and "Copy Image" through the
    // plot's menu, each said in the message box.
    void lifetimeTab() {
        LifetimeView view;
        LifeMeasurement model;
        QThreadPool pool;
        LifePresenter presenter(&view, &model, &pool);
        view.resize(1300, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.life_save->direct_line->setText(QDir::toNativeSeparators(dir_.path()));
        view.life_save->device_line->setText(QStringLiteral("Dev B"));
        view.resetPlot({1, 2});
        for (int j = 0; j < 50; ++j) {
            LifetimeBatch batch;
            for (int n : {1, 2}) batch.insert(n, {j * 60.0, 5.0, ledAt(n, j), pdAt(n, j)});
            view.plotData(batch);
        }
        view.life_plot->setNormalised(true);
        view.life_plot->graph_life->replot();

        QString offered;
        DialogAnswerer<SaveImageDialog> cancel([&](SaveImageDialog* d) {
            offered = QDir::fromNativeSeparators(d->file_line->text());
            d->format_box->setCurrentIndex(int(PlotExport::Format::Svg));
            offered += QLatin1Char('|') + QDir::fromNativeSeparators(d->file_line->text());
            d->reject();
        });
        view.life_plot->export_menu->save_image_action->trigger();
        QCOMPARE(offered, dir_.filePath(QStringLiteral("Dev B L-L0.png")) + QLatin1Char('|') +
                              dir_.filePath(QStringLiteral("Dev B L-L0.svg")));
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("Dev B L-L0.png"))));

        view.life_plot->export_menu->copy_data_action->trigger();
        QCOMPARE(messages(view.life_message).last().text,
                 QStringLiteral("Plot data copied to the clipboard: 2 curves, 100 points."));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("Pixel 1 Elapsed Time (Hours)\tPixel 1 L/L0 (%)\t")));
        view.life_plot->export_menu->copy_image_action->trigger();
        QCOMPARE(
            QGuiApplication::clipboard()->image().size(),
            view.life_plot->graph_life->size() * view.life_plot->graph_life->devicePixelRatioF());

        // Nothing shown, nothing copied, and said so.
        view.resetPlot({});
        view.life_plot->export_menu->copy_data_action->trigger();
        QCOMPARE(messages(view.life_message).last().text,
                 QStringLiteral("No curve shown: nothing copied."));
    }

    // The button beside "Reset View" opens the same menu, and the plot offers it on a right
    // click.
    void menuOnBothPlots() {
        Shown<IVLPlot> ivl;
        Shown<LifetimePlot> life;
        for (QWidget* plot :
             {static_cast<QWidget*>(&ivl.plot), static_cast<QWidget*>(&life.plot)}) {
            PlotExportMenu* menu = plot == &ivl.plot ? ivl.plot.export_menu : life.plot.export_menu;
            QCustomPlot* graph = plot == &ivl.plot ? static_cast<QCustomPlot*>(ivl.plot.graph_iv)
                                                   : life.plot.graph_life;
            QWidget* reset =
                plot == &ivl.plot ? static_cast<QWidget*>(ivl.plot.reset_btn) : life.plot.reset_btn;
            QCOMPARE(menu->export_btn->menu(), static_cast<QMenu*>(menu));
            QCOMPARE(graph->contextMenuPolicy(), Qt::CustomContextMenu);
            QStringList texts;
            for (QAction* a : menu->actions()) texts << a->text();
            QCOMPARE(texts, (QStringList{"Save Image\u2026", "Copy Image", "Copy Data"}));
            // Beside "Reset View", on its row, inside the axis rectangle.
            const QRect button(menu->export_btn->mapTo(graph, QPoint()), menu->export_btn->size());
            const QRect resetRect(reset->mapTo(graph, QPoint()), reset->size());
            QVERIFY(qAbs(button.center().y() - resetRect.center().y()) <= 1);
            QVERIFY(button.left() > resetRect.right());
            QVERIFY(graph->axisRect()->rect().contains(button));
        }
    }

    // Earlier runs opened as references are part of what the plot shows, so of what leaves it:
    // their legend names in a vector figure, their points in "Copy Data", after the run's own.
    // With LUMIVAR_SCREENSHOTS set, a PNG and a PDF of the I-V-L plot with a reference are
    // kept there to look at.
    void referencesInExport() {
        Shown<IVLPlot> ivl;
        fillIVL(&ivl.plot);
        ivl.plot.addReferenceFile(dir_.filePath(QStringLiteral("Spring IV Data.csv")),
                                  {{1, sweep(0.5)}, {2, sweep(0.7)}});
        ivl.plot.graph_iv->replot();
        const QString svg = dir_.filePath(QStringLiteral("with reference.svg"));
        PlotExport::Options options;
        options.format = PlotExport::Format::Svg;
        QCOMPARE(PlotExport::save(ivl.plot.graph_iv, svg, options), QString());
        QSizeF mm;
        const QStringList texts = svgTexts(svg, &mm);
        for (const QString& name :
             {QStringLiteral("Pixel 2"), QStringLiteral("Spring IV Data Pixel 1"),
              QStringLiteral("Spring IV Data Pixel 2")})
            QVERIFY2(texts.contains(name), qPrintable(name + " not among: " + texts.join(" | ")));

        QVector<QStringList> rows = tableOf(PlotExport::dataText(ivl.plot.shownCurves()));
        QCOMPARE(rows.value(0).size(), 16);  // 2 run pixels + 2 references, 2 curves, 2 columns
        QCOMPARE(rows.value(0).value(8), QStringLiteral("Spring IV Data Pixel 1 Voltage (V)"));
        QCOMPARE(column(rows, 9).size(), 31);
        QCOMPARE(column(rows, 9).last(), sweep(0.5).led_current.last().value());

        const QString shots = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (!shots.isEmpty()) {
            ivl.plot.setPhotometry(0.04, {2e5, 0.0});
            ivl.plot.mode_box->setCurrentIndex(int(IVLPlot::Mode::JVL));
            ivl.plot.log_left_check->setChecked(true);
            ivl.plot.graph_iv->replot();
            PlotExport::Options png;
            png.scale = PlotExport::Scale::Screen2x;
            QCOMPARE(PlotExport::save(ivl.plot.graph_iv, shots + "/i26-ivl-reference.png", png),
                     QString());
            PlotExport::Options pdf;
            pdf.format = PlotExport::Format::Pdf;
            QCOMPARE(PlotExport::save(ivl.plot.graph_iv, shots + "/i26-ivl-reference.pdf", pdf),
                     QString());
        }

        Shown<LifetimePlot> life;
        fillLifetime(&life.plot, 300);
        auto series = std::make_shared<LodSeries>();
        for (int j = 0; j < 200; ++j)
            series->append(j * 0.01, {2e-3, 0.5e-6 * std::exp(-j / 100.0)});
        life.plot.addReference(dir_.filePath(QStringLiteral("Old Pixel 3.csv")), 3, series);
        life.plot.graph_life->replot();
        // Every point of all three in view.
        life.plot.graph_life->xAxis->setRange(-1.0, 4.0);
        life.plot.graph_life->yAxis->setRange(-1.0, 1.0);
        life.plot.graph_life->right_axis->setRange(-1.0, 1.0);
        rows = tableOf(PlotExport::dataText(life.plot.shownCurves()));
        QCOMPARE(rows.value(0).size(), 12);  // 2 run pixels + 1 reference, 2 curves, 2 columns
        QCOMPARE(rows.value(0).value(8), QStringLiteral("Old Pixel 3 Elapsed Time (Hours)"));
        QCOMPARE(rows.value(0).value(11), QStringLiteral("Old Pixel 3 Photodiode Current (A)"));
        QCOMPARE(column(rows, 11).size(), 200);
    }

    // To look at (under xvfb-run, LUMIVAR_SCREENSHOTS set): the Characterisation tab with the
    // plot's export menu open, and the "Save Image" dialog.
    void screenshots() {
        const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
        registerResources();
        applyStyleSheet(*qApp);
        IVLView view;
        IVLMeasurement model;
        QThreadPool pool;
        IVLPresenter presenter(&view, &model, &pool);
        view.ivl_save->direct_line->setText(QDir::toNativeSeparators(dir_.path()));
        view.ivl_save->device_line->setText(QStringLiteral("OLED-A"));
        view.resize(1440, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resetPlot({1, 2, 3, 4});
        for (int p = 1; p <= 4; ++p) {
            view.addCurve(QString::number(p));
            view.plotData(sweep(0.6 + 0.2 * p));
        }
        QTest::qWait(300);
        PlotExportMenu* menu = view.ivl_plot->export_menu;
        menu->popup(menu->export_btn->mapToGlobal(QPoint(0, menu->export_btn->height())));
        QTest::qWait(500);
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen->grabWindow(0).save(folder + "/i26a-tab-export-menu.png"));
        menu->hide();

        SaveImageDialog dialog(&view);
        ImageRequest request;
        request.path = dir_.filePath(QStringLiteral("OLED-A Currents.png"));
        request.options.scale = PlotExport::Scale::Dpi300;
        dialog.setRequest(request, PlotExport::screenSizeMm(view.ivl_plot->graph_iv));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(300);
        QVERIFY(dialog.grab().save(folder + "/i26a-save-image-dialog.png"));
    }

  private:
    QTemporaryDir home_;
    QTemporaryDir dir_;
};

QTEST_MAIN(TestPlotExport)
#include "tst_plotexport.moc"
