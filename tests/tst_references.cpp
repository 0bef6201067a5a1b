// Earlier runs opened as reference curves: "File → Open Data…" in the real main window
// (offscreen, its tabs' engines on the simulated unit in process), each kind of file and each
// bad one, the references through run starts and "Clear References", and both plots drawing
// references exactly as they draw a run's own curves, in every mode.

#include "analysis/AnalysisFile.h"
#include "analysis/Calibration.h"
#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeReport.h"
#include "analysis/Photometry.h"
#include "fixtures/TempHome.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "presenters/OpenDataPresenter.h"
#include "tst_engines_fixture.h"
#include "tst_ivltab_fixture.h"
#include "unitsim/SimConnection.h"
#include "unitsim/SimUnit.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"
#include "views/FiguresTable.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/panels/LifetimeFiguresPanel.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace ivltest;

namespace {

// Upper bound, in milliseconds, for each wait on a signal or on the thread pool.
constexpr int kWaitMs = 60000;
// The serial the device search reports at kAddress; init() stores kCalibration under it before
// every test.
const QString kSerial = QStringLiteral("Q1");
// Never connected to (the units are in process); its own, so no other test holds its lock.
const QString kAddress = QStringLiteral("127.0.0.178");
// Passed whole to CalibrationStore, the plots and Photometry::figures;
// referenceUsesItsOwnAnalysisFile takes a quarter of its `k` to get a calibration that differs
// from it.
const Photometry::Calibration kCalibration{2.0e8, 1e-11};

// A sweep of the shape the engine records: up to 2 V in 0.25 V steps and, with hysteresis,
// back down; an OLED-like diode current and a photodiode current that follows it.
PixelRecord sweep(double scale, bool hysteresis, int cut = 0) {
    // 0 to 2 V in 0.25 V steps gives 9 voltages; with hysteresis, 8 more run back down to 0 V, 17
    // in all.
    QVector<double> volts;
    for (int k = 0; k <= 8; ++k) volts << k * 0.25;
    if (hysteresis)
        for (int k = 7; k >= 0; --k) volts << k * 0.25;
    PixelRecord r;
    // `cut` drops points from the end, so sweep(0.5, true, 5) keeps 12 of 17. At 1 V the current
    // is scale·1e-9·(e^4 − 1), about scale·53.6 nA, and the photodiode reads 2e-3 of that plus 10
    // pA.
    for (int k = 0; k < volts.size() - cut; ++k) {
        const double v = volts[k];
        const double i = scale * 1e-9 * (std::exp(v * 4.0) - 1.0);
        r.append(Reading{v, i, 2e-3 * i + 1e-11});
    }
    return r;
}

// Reads a QCPCurve's points in their stored order, so a sweep that doubles back keeps both passes
// in measuring order.
QVector<QPointF> curvePoints(const QCPCurve* curve) {
    QVector<QPointF> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out << QPointF(it->key, it->value);
    return out;
}

// A QCPGraph keeps its points sorted by key; used for the lifetime plots, whose times only rise.
QVector<QPointF> graphPoints(const QCPGraph* graph) {
    QVector<QPointF> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out << QPointF(it->key, it->value);
    return out;
}

// Only plottable legend items count, in legend order; any other item is skipped.
QStringList legendNames(const QCPLegend* legend) {
    QStringList out;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            out << item->plottable()->name();
    return out;
}

// A missing cell reads as an empty string, so the list has one entry per row.
QStringList column(const QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

// WriteOnly truncates, so any file already at the path is replaced by exactly these bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A lifetime pixel file as the tab writes it: a decay of `hours_per_pass` steps.
QString lifetimeFile(const QString& dir, const QString& device, int pixel, int passes,
                     double tau_h) {
    // createLifetimeDataFile picks the name: a second file for the same device and pixel gets "
    // (2)". The rows are then appended after what it wrote.
    const MeasurementFiles::SaveOutcome made =
        MeasurementFiles::createLifetimeDataFile(dir, device, pixel);
    QByteArray rows;
    // One pass every 600 s at 5 V, so 400 passes span 0 to 239400 s, 66.5 h. The photodiode
    // current decays as a stretched exponential with time constant tau_h hours, plus 1 nA per
    // pixel. Times and photodiode currents carry 17 digits so they read back exactly.
    for (int j = 0; j < passes; ++j) {
        const double t = j * 600.0;
        const double pd = 2e-6 * std::exp(-std::pow(t / 3600.0 / tau_h, 0.8)) + 1e-9 * pixel;
        rows += QByteArray::number(t, 'g', 17) + ",5.0," + QByteArray::number(0.01 + 1e-4 * pixel) +
                "," + QByteArray::number(pd, 'g', 17) + "\r\n";
    }
    QFile f(made.path);
    if (f.open(QIODevice::Append)) f.write(rows);
    return made.path;
}

// A lifetime file written directly, one pass every 60 s; ".0" is appended so the times read like
// "0.0" and "60.0".
QByteArray lifetimeText(int passes, int first = 0) {
    QByteArray out = "Time (s),V (V),I LED (A),I PD (A)\r\n";
    for (int j = first; j < first + passes; ++j)
        out += QByteArray::number(j * 60.0, 'g', 17) + ".0,5.0,0.01," +
               QByteArray::number(1e-6 * std::exp(-j / 1e3), 'g', 17) + "\r\n";
    return out;
}

// The main window with both tabs' engines on the simulated unit in process, its clock moving
// only when an engine sleeps.
struct Window {
    // The tabs get their presenters from the factories below, so the window's own views drive
    // engines on the in-process simulated unit.
    Window() {
        MainWindowOptions options;
        options.startup_update_check = false;
        // The device search finds one unit, kSerial at kAddress.
        options.find_devices = [] {
            DeviceDict d;
            d.insert(kAddress, kSerial);
            return d;
        };
        // Each open makes a new Device with a new SimConnection to the same SimUnit, which the
        // lambda holds by shared pointer.
        auto opener = [u = unit](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(std::make_shared<unitsim::SimConnection>(u));
            return dev;
        };
        // The model gets the test clock and the opener; the presenter is kept in `ivl` for the
        // tests to drive and inspect.
        options.make_ivl_presenter = [this, opener](QWidget* view, QThreadPool* pool,
                                                    QObject* parent) {
            auto* model = new IVLMeasurement(parent);
            model->setClock(clock);
            model->setDeviceOpener(opener);
            ivl = new IVLPresenter(qobject_cast<IVLView*>(view), model, pool, parent);
            return ivl;
        };
        options.make_life_presenter = [this, opener](QWidget* view, QThreadPool* pool,
                                                     QObject* parent) {
            // Same for the lifetime tab; the model is kept as well as the presenter.
            life_model = new LifeMeasurement(parent);
            life_model->setClock(clock);
            life_model->setDeviceOpener(opener);
            life = new LifePresenter(qobject_cast<LifetimeView*>(view), life_model, pool, parent);
            return life;
        };
        window = std::make_unique<MainWindow>(options);
        open = window->openDataPresenter();
        tabs = window->getMainView();
    }
    // A run still going when a check failed is stopped before the window and its pool go.
    ~Window() {
        // The destructor body runs before any member is destroyed, so both runs are stopped and
        // the pool drained while the window still exists.
        window->ivlPresenter()->stopMeasurement();
        window->lifePresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }

    // Opens the files as "Open Data…" does after its dialog, and waits until they are shown.
    void openFiles(const QStringList& paths) {
        // The spy exists before open() runs, so an opened_signal sent during the call is not
        // missed; open() returns false when it refuses.
        QSignalSpy opened(open, &OpenDataPresenter::opened_signal);
        QVERIFY(open->open(paths));
        QVERIFY(opened.wait(kWaitMs));
    }

    IVLPlot* ivlPlot() const { return tabs->ivl_view->ivl_plot; }
    LifetimePlot* lifePlot() const { return tabs->lifetime_view->life_plot; }
    QTableWidget* ivlTable() const { return tabs->ivl_view->ivl_figures->figures_table; }
    QTableWidget* lifeTable() const { return tabs->lifetime_view->life_figures->figures_table; }
    QAction* clearAction() const { return window->menuBarView()->clear_references_action; }
    QList<Message> ivlLog() const { return messages(tabs->ivl_view->ivl_message); }
    QList<Message> lifeLog() const { return messages(tabs->lifetime_view->life_message); }

    // Declared before `unit`, whose initializer reads it; the simulated unit and both models then
    // move on one clock.
    std::shared_ptr<enginetest::TestClock> clock = std::make_shared<enginetest::TestClock>();
    // Runs at member initialization, before the constructor body, so `unit` is set when the opener
    // lambda copies it.
    std::shared_ptr<unitsim::SimUnit> unit = [this] {
        unitsim::SimConfig config;
        config.clock = [c = clock] { return c->now(); };
        return std::make_shared<unitsim::SimUnit>(config);
    }();
    // Filled in by the factories and the constructor; null until then.
    IVLPresenter* ivl = nullptr;
    LifePresenter* life = nullptr;
    LifeMeasurement* life_model = nullptr;
    // Declared after `clock` and `unit`, so the window is destroyed before them.
    std::unique_ptr<MainWindow> window;
    OpenDataPresenter* open = nullptr;
    MainView* tabs = nullptr;
};

// Everything opening a file must leave alone.
struct Untouched {
    // Snapshots both tabs' settings, the tab titles and the IVL result; check() compares each with
    // its present value.
    explicit Untouched(const Window& w)
        : ivl_settings(w.tabs->ivl_view->getSettings()),
          life_settings(w.tabs->lifetime_view->getSettings()),
          titles(w.tabs->getTabTitles()),
          result(w.ivl->result()) {}
    void check(const Window& w) const {
        QVERIFY(w.tabs->ivl_view->getSettings() == ivl_settings);
        QVERIFY(w.tabs->lifetime_view->getSettings() == life_settings);
        QCOMPARE(w.tabs->getTabTitles(), titles);
        QVERIFY(w.ivl->result() == result);
    }
    SettingDict ivl_settings, life_settings;
    QStringList titles;
    IVLResult result;
};

}  // namespace

class TestReferences : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Both temporary directories must exist before anything writes settings or files.
        QVERIFY(home_.isValid() && store_.isValid());
        // Home and the settings store point into the temporary directories, so no test reads or
        // writes the user's own; the organisation and application names choose the settings file
        // within the store.
        fixtures::useTemporaryHome(home_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
        registerResources();
    }
    void init() {
        // Each test starts with empty settings and only the calibration stored for kSerial.
        QSettings().clear();
        CalibrationStore::save(kSerial, kCalibration);
    }

    void opensIVDataWithEveryPixel();
    void opensLifetimePixelFiles();
    void referenceUsesItsOwnAnalysisFile();
    void badInput_data();
    void badInput();
    void secondOpenRefusedWhileReading();
    void referencesSurviveRunStarts();
    void clearReferences();
    void ivlReferencesInEveryMode_data();
    void ivlReferencesInEveryMode();
    void lifetimeReferencesInBothViews();

  private:
    QTemporaryDir home_;
    QTemporaryDir store_;
};

void TestReferences::opensIVDataWithEveryPixel() {
    QTemporaryDir dir;
    IVLResult result;
    // Pixels 1, 3 and 4 at different scales; pixel 4 keeps 12 points of 17.
    result.insert(1, sweep(1.0, true));
    result.insert(3, sweep(2.0, true));
    result.insert(4, sweep(0.5, true, 5));  // cut short: empty cells under it
    const MeasurementFiles::SaveOutcome data =
        MeasurementFiles::writeIVLData(dir.path(), "Run", result);
    QVERIFY(data.ok);

    Window w;
    // The panel's area, which the references' figures use here.
    w.tabs->ivl_view->ivl_device->area_spin->setValue(0.045);
    // The lifetime tab in front, so bringing the Characterisation tab forward can be seen.
    w.tabs->setCurrentIndex(1);
    const Untouched before(w);
    // Nothing to clear before a reference exists.
    QVERIFY(!w.clearAction()->isEnabled());
    w.openFiles({data.path});
    before.check(w);

    QCOMPARE(w.tabs->currentIndex(), 0);  // its tab in front
    const QList<IVLPlot::Reference>& refs = w.ivlPlot()->references();
    // One reference per pixel in the file, in the order written.
    QCOMPARE(refs.size(), 3);
    const QStringList names{"Run IV Data Pixel 1", "Run IV Data Pixel 3", "Run IV Data Pixel 4"};
    QCOMPARE(legendNames(w.ivlPlot()->iv_legend), names);
    QCPLayer* main = w.ivlPlot()->graph_iv->layer("main");
    for (int k = 0; k < refs.size(); ++k) {
        const IVLPlot::Reference& ref = refs[k];
        QCOMPARE(ref.name, names[k]);
        QCOMPARE(ref.pixel, result.entries()[k].first);
        // Every point in measuring order, the return sweep doubling back.
        const PixelRecord& record = result.entries()[k].second;
        QVector<QPointF> led, pd;
        for (int i = 0; i < record.size(); ++i) {
            led << QPointF(record.voltage[i].value(), record.led_current[i].value());
            pd << QPointF(record.voltage[i].value(), record.pd_current[i].value());
        }
        QCOMPARE(curvePoints(ref.led), led);
        QCOMPARE(curvePoints(ref.pd), pd);
        // Thin, a lighter tint of the colour the pixel had in its run, under the live curves.
        const QColor own = IVLPlot::curveColour(k, 3);
        QCOMPARE(ref.led->pen().width(), 1);
        QCOMPARE(ref.led->pen().color().hsvHue(), own.hsvHue());
        QVERIFY(ref.led->pen().color().lightness() > own.lightness());
        QCOMPARE(ref.pd->pen().style(), Qt::DashLine);
        // Its layer lies below "main", where the live curves go.
        QVERIFY(ref.led->layer()->index() < main->index());
    }

    // The figures of each pixel, marked as references, with the area shown and the test
    // system's calibration.
    QTableWidget* table = w.ivlTable();
    // Row names match the legend names.
    QCOMPARE(column(table, 0), names);
    for (int r = 0; r < 3; ++r) {
        QVERIFY(w.tabs->ivl_view->ivl_figures->isReferenceRow(r));
        QVERIFY(table->item(r, 0)->font().italic());
    }
    // Pixel 3's figures count 9 points of its 17: the return pass is left out.
    const Photometry::Figures f = Photometry::figures(
        Photometry::Sweep::fromRecord(result.entries()[1].second), 0.045, kCalibration);
    QCOMPARE(table->item(1, 1)->text(), QString::number(f.points));
    QCOMPARE(f.points, 9);  // the forward sweep only
    const QVector<std::optional<double>> values = Photometry::figureValues(f);
    QStringList expected;
    // Absent figures show an en dash; present ones use 4 significant digits.
    for (const auto& v : values) expected << (v ? QString::number(*v, 'g', 4) : QString("\u2013"));
    QStringList shown;
    // The figure values start at column 3.
    for (int c = 3; c < table->columnCount(); ++c) shown << table->item(1, c)->text();
    QCOMPARE(shown, expected);
    // A new area: the reference's figures follow.
    const QString before_area = table->item(1, table->columnCount() - 2)->text();
    w.tabs->ivl_view->ivl_device->area_spin->setValue(0.09);
    QVERIFY(table->item(1, table->columnCount() - 2)->text() != before_area);
    QCOMPARE(table->rowCount(), 3);

    QVERIFY(w.clearAction()->isEnabled());
    // The message names the file in native form and counts its pixels.
    QCOMPARE(w.ivlLog().last().text,
             "Opened " + QDir::toNativeSeparators(data.path) + " as a reference (3 pixels)");

    // Opened again: replaced, not doubled.
    w.openFiles({data.path});
    QCOMPARE(w.ivlPlot()->references().size(), 3);
    QCOMPARE(legendNames(w.ivlPlot()->iv_legend), names);
    QCOMPARE(table->rowCount(), 3);
}

// A sweep saved with its analysis file keeps that file's area and calibration as a reference,
// whatever the panel shows today.
void TestReferences::referenceUsesItsOwnAnalysisFile() {
    QTemporaryDir dir;
    IVLResult result;
    // The 9 forward points only, then two zero readings for 2.25 V and 2.5 V.
    PixelRecord cut = sweep(1.0, false);
    // The last two steps cut short by compliance: recorded as zeros, left out and counted.
    for (double v : {2.25, 2.5}) cut.append(Reading{v, 0.0, 0.0});
    result.insert(2, cut);
    const MeasurementFiles::SaveOutcome data =
        MeasurementFiles::writeIVLData(dir.path(), "Own", result);
    QVERIFY(data.ok);
    AnalysisFile::Header header;
    // An area, calibration and system name that all differ from the panel's 0.045 cm²,
    // kCalibration and kSerial.
    header.area_cm2 = 0.02;
    header.calibration = {kCalibration.k / 4, 0.0};
    header.system = QStringLiteral("Q9");
    QVERIFY(AnalysisFile::write(data.path, "Own", AnalysisFile::sweepsOf(result), header).ok);

    Window w;
    w.tabs->ivl_view->ivl_device->area_spin->setValue(0.045);
    w.openFiles({data.path});
    QTableWidget* table = w.ivlTable();
    // One pixel, one row.
    QCOMPARE(table->rowCount(), 1);
    const Photometry::Figures f = Photometry::figures(
        Photometry::Sweep::fromRecord(result.entries()[0].second), 0.02, header.calibration);
    QCOMPARE(f.cut_short, 2);
    // From column 1: the point count, the cut-short count of 2, then the figure values.
    QStringList expected{QString::number(f.points), QStringLiteral("2")};
    for (const auto& v : Photometry::figureValues(f))
        expected << (v ? QString::number(*v, 'g', 4) : QString("\u2013"));
    QStringList shown;
    for (int c = 1; c < table->columnCount(); ++c) shown << table->item(0, c)->text();
    QCOMPARE(shown, expected);
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Cut Short"));
    w.tabs->ivl_view->ivl_device->area_spin->setValue(0.09);  // not the reference's
    shown.clear();
    for (int c = 1; c < table->columnCount(); ++c) shown << table->item(0, c)->text();
    QCOMPARE(shown, expected);

    // Its curves too: J and L as its figures have them, not by the panel's area.
    w.ivlPlot()->mode_box->setCurrentIndex(1);
    // Mode 1 is J-V-L; each expected point uses the analysis file's area and calibration, and a
    // voltage whose J or L photometry leaves empty is skipped.
    const PixelRecord& record = result.entries()[0].second;
    QVector<QPointF> j, l;
    for (int i = 0; i < record.size(); ++i) {
        const Photometry::Point p =
            Photometry::point(record.voltage[i].value(), record.led_current[i].value(),
                              record.pd_current[i].value(), 0.02, header.calibration);
        if (p.j) j << QPointF(p.v, *p.j);
        if (p.l) l << QPointF(p.v, *p.l);
    }
    const IVLPlot::Reference& ref = w.ivlPlot()->references().first();
    QCOMPARE(curvePoints(ref.led), j);
    QCOMPARE(curvePoints(ref.pd), l);
}

void TestReferences::opensLifetimePixelFiles() {
    QTemporaryDir dir;
    // 400 passes with a 30 h time constant.
    const QString p2 = lifetimeFile(dir.path(), "Run", 2, 400, 30.0);
    // This 10-pass file takes the plain name for pixel 5, so the next one gets " (2)".
    lifetimeFile(dir.path(), "Run", 5, 10, 30.0);
    const QString p5 = lifetimeFile(dir.path(), "Run", 5, 300, 10.0);  // "Run Pixel 5 (2).csv"
    QVERIFY(p5.endsWith("Run Pixel 5 (2).csv"));
    // A copy whose name carries no pixel number: it reads as pixel 0 and is drawn grey.
    const QString spare = dir.filePath("spare.csv");
    QVERIFY(QFile::copy(p2, spare));

    Window w;
    const Untouched before(w);
    // Three files give three lifetime references in the order given, and the lifetime tab comes to
    // the front.
    w.openFiles({p2, p5, spare});
    before.check(w);
    QCOMPARE(w.tabs->currentIndex(), 1);

    const QList<LifetimePlot::Reference>& refs = w.lifePlot()->references();
    QCOMPARE(refs.size(), 3);
    QCOMPARE(refs[0].name, QString("Run Pixel 2"));
    QCOMPARE(refs[1].name, QString("Run Pixel 5 (2)"));
    QCOMPARE(refs[2].name, QString("spare"));
    QCOMPARE(refs[0].pixel, 2);
    QCOMPARE(refs[1].pixel, 5);
    QCOMPARE(refs[2].pixel, 0);
    QCOMPARE(refs[0].led->pen().color().hsvHue(), LifetimePlot::pixelColour(2).hsvHue());
    QCOMPARE(refs[1].led->pen().color().hsvHue(), LifetimePlot::pixelColour(5).hsvHue());
    QCOMPARE(refs[2].led->pen().color().hsvSaturation(), 0);  // grey
    QCOMPARE(legendNames(w.lifePlot()->it_legend),
             (QStringList{"Run Pixel 2", "Run Pixel 5 (2)", "spare"}));

    // Every row of the file, in hours.
    const LifetimePixelFile::Contents c = LifetimePixelFile::read(p2);
    const LodSeries& series = *refs[0].series;
    // All 400 passes are kept in the series, with nothing reduced.
    QCOMPARE(series.size(), qsizetype(400));
    QVector<double> hours;
    for (double s : c.seconds) hours << s / 3600.0;
    // Compared exactly: the file holds 17 digits and both sides divide the same seconds by 3600.
    QCOMPARE(series.timesToVector(), hours);
    QCOMPARE(series.curve(0).toVector(), c.led);
    QCOMPARE(series.curve(1).toVector(), c.pd);

    // The lifetime table: after the run's rows, one per file, with the file's own figures.
    QTableWidget* table = w.lifeTable();
    QCOMPARE(column(table, 0), (QStringList{"Run Pixel 2", "Run Pixel 5 (2)", "spare"}));
    QVERIFY(table->item(0, 0)->font().italic());
    QCOMPARE(table->item(0, 1)->text(), QString("400"));
    // Figures computed straight from the file's hours and photodiode currents; the table must show
    // the same LT95 and LT90 text as LifetimeReport makes from them.
    const LifetimeFigures::Figures exact = LifetimeFigures::figures(hours, c.pd);
    QVERIFY(exact.measured[0]);  // LT95 reached
    const QStringList titles = LifetimeReport::columnTitles("Pixel");
    const QStringList texts = LifetimeReport::rowTexts({"Run Pixel 2", exact});
    for (const QString& title : {QString("LT95 (h)"), QString("LT90 (h)")}) {
        const int col = titles.indexOf(title);
        // Column 0 holds the name, so a figure column must be above 0.
        QVERIFY2(col > 0, qPrintable(titles.join('|')));
        QCOMPARE(table->item(0, col)->text(), texts[col]);
    }
    QStringList opened;
    // Only "Opened " messages count, one per file.
    for (const Message& m : w.lifeLog())
        if (m.text.startsWith("Opened ")) opened << m.text;
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.first(),
             "Opened " + QDir::toNativeSeparators(p2) + " as a reference (400 passes)");
    QVERIFY(w.clearAction()->isEnabled());
}

void TestReferences::badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tab");          // whose message area tells: 0 Characterisation
    QTest::addColumn<QString>("message");  // after the file's path
    QTest::addColumn<bool>("error");       // red; false: opened, with a warning

    const QByteArray life = "Time (s),V (V),I LED (A),I PD (A)\r\n";
    const QByteArray iv = "Pixel 1,,\r\nV (V),I LED (A),I PD (A)\r\n";
    // Files in neither format report on the Characterisation tab.
    QTest::newRow("not ours") << "notes.csv" << QByteArray("hello,world\r\n1,2\r\n") << 0
                              << ", line 1: not a Lumivar data file" << true;
    QTest::newRow("binary") << "image.csv" << QByteArray("\x89PNG\x0d\x0a\x1a\x00\x01", 9) << 0
                            << ", line 1: not a Lumivar data file" << true;
    QTest::newRow("empty") << "empty.csv" << QByteArray() << 0
                           << ", line 1: the file is empty, not a Lumivar data file" << true;
    QTest::newRow("lifetime row cut short inside")
        << "Run Pixel 1.csv"
        << life + "0.0,5.0,0.01,1e-06\r\n60.0,5.0,0.01\r\n120.0,5.0,0.01,1e-06\r\n"
        << 1 << ", line 3: 3 cells where a pass has 4" << true;
    // A reading written as "nan" or "inf" reads back (and is skipped by the figures); a time
    // must be a number.
    QTest::newRow("lifetime time NaN")
        << "Run Pixel 1.csv" << life + "0.0,5.0,0.01,1e-06\r\nnan,5.0,0.01,1e-06\r\n"
        << 1 << ", line 3: cell 1 is not a number: \"nan\"" << true;
    QTest::newRow("lifetime time infinity")
        << "Run Pixel 1.csv" << life + "0.0,5.0,0.01,1e-06\r\ninf,5.0,0.01,1e-06\r\n"
        << 1 << ", line 3: cell 1 is not a number: \"inf\"" << true;
    QTest::newRow("lifetime out of order")
        << "Run Pixel 1.csv" << life + "60.0,5.0,0.01,1e-06\r\n0.0,5.0,0.01,1e-06\r\n"
        << 1 << ", line 3: rows out of time order" << true;
    QTest::newRow("lifetime header only")
        << "Run Pixel 1.csv" << life << 1 << ", line 2: no passes in the file" << true;
    // The one row that opens with a warning: the partial last row is dropped and the two complete
    // passes are shown.
    QTest::newRow("lifetime last row cut short (a crash)")
        << "Run Pixel 1.csv" << life + "0.0,5.0,0.01,1e-06\r\n60.0,5.0,0.01,9e-07\r\n120.0,5.0,0.0"
        << 1 << ", line 4: last row cut short, skipped" << false;
    QTest::newRow("IV Data row cut short")
        << "Run IV Data.csv" << iv + "0.0,1e-09,1e-12\r\n0.5,2e-09\r\n"
        << 0 << ", line 4: 2 cells where 3 were expected" << true;
    QTest::newRow("IV Data NaN") << "Run IV Data.csv" << iv + "0.0,1e-09,1e-12\r\n0.5,nan,2e-12\r\n"
                                 << 0 << ", line 4: \"nan\" in column 2 is not a number" << true;
    QTest::newRow("IV Data infinity")
        << "Run IV Data.csv" << iv + "0.0,inf,1e-12\r\n"
        << 0 << ", line 3: \"inf\" in column 2 is not a number" << true;
    QTest::newRow("IV Data without points")
        << "Run IV Data.csv" << iv << 0 << ", line 3: Pixel 1 has no points" << true;
    // Larger than a reference may be: refused before it is read (the rest of each file is a hole
    // on disk, so the test writes almost nothing).
    QTest::newRow("lifetime file too large")
        << "Huge Pixel 1.csv" << QByteArray("<huge>" + life) << 1
        << ": 256 MB, more than the 256 MB a reference file may have; not opened" << true;
    QTest::newRow("IV Data too large")
        << "Huge IV Data.csv" << QByteArray("<huge>" + iv) << 0
        << ": 64 MB, more than the 64 MB a reference file may have; not opened" << true;
    // Never written, so opening fails with the system's message.
    QTest::newRow("missing") << "gone.csv" << QByteArray("<none>") << 0
                             << ": cannot be opened: No such file or directory" << true;
    // A directory that carries a lifetime-like name.
    QTest::newRow("a folder") << "Run Pixel 9.csv" << QByteArray("<folder>") << 0
                              << ": cannot be opened" << true;
}

void TestReferences::badInput() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, tab);
    QFETCH(QString, message);
    QFETCH(bool, error);

    QTemporaryDir dir;
    IVLResult result;
    // A good IV data file and a good lifetime file give each plot one reference and each table
    // rows to keep.
    result.insert(2, sweep(1.0, false));
    const QString good_iv = MeasurementFiles::writeIVLData(dir.path(), "Good", result).path;
    const QString good_life = lifetimeFile(dir.path(), "Good", 2, 50, 10.0);
    const QString path = dir.filePath(name);
    if (bytes == "<folder>")
        QVERIFY(QDir(dir.path()).mkdir(name));
    else if (bytes.startsWith("<huge>")) {
        // The size is the limit in MB shifted by 20 plus one: for IV data (64 << 20) + 1 =
        // 67108865 bytes.
        writeFile(path, bytes.mid(6));
        QFile f(path);
        QVERIFY(f.resize((qint64(tab == 0 ? 64 : 256) << 20) + 1));
    } else if (bytes != "<none>")
        writeFile(path, bytes);

    Window w;
    w.openFiles({good_iv, good_life});
    // The Characterisation tab in front; a refused file must leave it there.
    w.tabs->setCurrentIndex(0);
    const QVector<QPointF> iv_points = curvePoints(w.ivlPlot()->references().first().led);
    const int iv_rows = w.ivlTable()->rowCount();
    const int life_rows = w.lifeTable()->rowCount();
    const Untouched before(w);

    w.openFiles({path});
    // The tab column picks whose message area to read.
    const QList<Message> log = tab == 0 ? w.ivlLog() : w.lifeLog();
    QVERIFY(!log.isEmpty());
    const QString expected = QDir::toNativeSeparators(path) + message;
    // The message starts with the native path and the row's text; anything after it is allowed.
    QVERIFY2(log.last().text.startsWith(expected), qPrintable(log.last().text));
    QCOMPARE(log.last().error, error);
    before.check(w);
    if (error) {
        // Nothing of it drawn or tabled; what was shown before stays as it was.
        QCOMPARE(w.ivlPlot()->references().size(), 1);
        QCOMPARE(w.lifePlot()->references().size(), 1);
        QCOMPARE(curvePoints(w.ivlPlot()->references().first().led), iv_points);
        QCOMPARE(w.ivlTable()->rowCount(), iv_rows);
        QCOMPARE(w.lifeTable()->rowCount(), life_rows);
        QCOMPARE(w.tabs->currentIndex(), 0);
    } else {
        // What a crash leaves: the complete rows are shown.
        QCOMPARE(w.lifePlot()->references().size(), 2);
        QCOMPARE(w.lifePlot()->references().last().series->size(), qsizetype(2));
        // An opened lifetime file brings its tab forward.
        QCOMPARE(w.tabs->currentIndex(), 1);
    }
}

void TestReferences::secondOpenRefusedWhileReading() {
    QTemporaryDir dir;
    const QString big = dir.filePath("Long Pixel 1.csv");
    // One million passes, so the read is checked while it is still going.
    writeFile(big, lifetimeText(1000000));
    const QString small = lifetimeFile(dir.path(), "Short", 3, 20, 10.0);

    Window w;
    w.tabs->setCurrentIndex(1);
    QSignalSpy opened(w.open, &OpenDataPresenter::opened_signal);
    QSignalSpy busy(w.open, &OpenDataPresenter::busy_signal);
    // open() returns at once; the file is read on another thread.
    QVERIFY(w.open->open({big}));
    // Read on another thread: the window goes on handling events, and says it is busy.
    QVERIFY(w.open->loading());
    QVERIFY(!w.window->menuBarView()->open_data_action->isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // In busy_signal, argument 0 is the busy state and argument 2 the text.
    QVERIFY(!busy.isEmpty() && busy.last().at(0).toBool());
    QVERIFY(busy.last().at(2).toString().startsWith("Opening Long Pixel 1.csv"));
    // The progress bar sits in the tab widget's top-right corner.
    auto* bar = w.tabs->cornerWidget(Qt::TopRightCorner)->findChild<QProgressBar*>();
    QVERIFY(bar && bar->isVisibleTo(w.tabs));

    // A second open is refused, not queued.
    QVERIFY(!w.open->open({small}));
    // The refusal is logged, as an error, on the lifetime tab in front.
    QCOMPARE(w.lifeLog().last().text,
             QString("Still opening data files: open more once they are shown."));
    QVERIFY(w.lifeLog().last().error);

    // Once opened_signal arrives, every busy sign is undone.
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(!w.open->loading());
    QVERIFY(w.window->menuBarView()->open_data_action->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!busy.last().at(0).toBool());
    QVERIFY(!bar->isVisibleTo(w.tabs));
    QCOMPARE(w.lifePlot()->references().size(), 1);  // the refused one was never read
    QCOMPARE(w.lifePlot()->references().first().series->size(), qsizetype(1000000));
}

void TestReferences::referencesSurviveRunStarts() {
    QTemporaryDir dir, data;
    IVLResult result;
    result.insert(1, sweep(1.0, true));
    const QString iv = MeasurementFiles::writeIVLData(dir.path(), "Old", result).path;
    const QString life = lifetimeFile(dir.path(), "Old", 4, 30, 10.0);

    Window w;
    w.openFiles({iv, life});

    // A sweep on the Characterisation tab.
    Entry e;
    // Read by enter(): one pixel, up to 1 V, no hysteresis, nothing saved.
    e.directory = data.path();
    e.auto_save = false;
    e.hysteresis = false;
    e.end = 1.0;
    e.pixels = {2};
    enter(w.tabs->ivl_view, e);
    QSignalSpy ivl_done(w.ivl, &TabPresenter::finish_signal);
    // Started through the tab's button; after the finish signal the pool is drained and queued
    // events are processed so the plot holds the run's curves.
    QTest::mouseClick(w.tabs->ivl_view->ivl_controls->start_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ivl_done.count() > 0, kWaitMs);
    QVERIFY(w.window->threadPool()->waitForDone(kWaitMs));
    QCoreApplication::processEvents();
    QVERIFY(!w.ivl->result().isEmpty());  // the run happened
    QCOMPARE(w.ivlPlot()->led_curves.size(), 1);
    QCOMPARE(w.ivlPlot()->references().size(), 1);
    // The reference's LED curve is still on the IV graph after the run's reset.
    QVERIFY(w.ivlPlot()->graph_iv->hasPlottable(w.ivlPlot()->references().first().led));
    // The run's entry first, the reference's after it.
    QCOMPARE(legendNames(w.ivlPlot()->iv_legend), (QStringList{"Pixel 2", "Old IV Data Pixel 1"}));
    QCOMPARE(column(w.ivlTable(), 0), (QStringList{"2", "Old IV Data Pixel 1"}));
    QCOMPARE(curvePoints(w.ivlPlot()->references().first().led).size(),
             result.entries().first().second.size());

    // A lifetime run: started and stopped at once.
    w.tabs->lifetime_view->setSettings(FileFunctions::parseProfileText(
        QStringLiteral("[SYSTEM]\naddress = %2\nled_smu_no = 0\nled_i_range = 0\n"
                       "pd_i_range = 0\nosr = 0\n\n[LIFETIME]\nduration = 1.0\ninterval = 1.0\n"
                       "hold_v = 5.0\n\n[DEVICE]\nswitching = 0\npixel_list = [1]\n"
                       "pixel_area = 1.0\ninverted = 0\n\n[SAVE]\nauto_save = 0\ndirectory = "
                       "%1\ndevice = New\n")
            .arg(data.path(), kAddress)));
    // The settings above fill %1 with the data directory and %2 with kAddress: pixel 1, no
    // switching, nothing saved.
    QSignalSpy life_done(w.life, &TabPresenter::finish_signal);
    // Started through the view's signal; the check right after it sees the state left by the
    // start's reset.
    emit w.tabs->lifetime_view->start_signal();
    QCOMPARE(w.lifePlot()->references().size(), 1);  // the start's reset kept it
    w.life->stopMeasurement();
    QTRY_VERIFY_WITH_TIMEOUT(life_done.count() > 0, kWaitMs);
    QVERIFY(w.window->threadPool()->waitForDone(kWaitMs));
    QCoreApplication::processEvents();
    QCOMPARE(w.lifePlot()->references().size(), 1);
    QVERIFY(w.lifePlot()->graph_life->hasPlottable(w.lifePlot()->references().first().led));
    QCOMPARE(legendNames(w.lifePlot()->it_legend), (QStringList{"Pixel 1", "Old Pixel 4"}));
    QCOMPARE(column(w.lifeTable(), 0).last(), QString("Old Pixel 4"));
    // The run's pixel row comes first and the reference row last.
    QCOMPARE(column(w.lifeTable(), 0).first(), QString("1"));  // the run's pixel
}

void TestReferences::clearReferences() {
    QTemporaryDir dir;
    IVLResult result;
    result.insert(1, sweep(1.0, false));
    result.insert(2, sweep(2.0, false));
    const QString iv = MeasurementFiles::writeIVLData(dir.path(), "Old", result).path;
    const QString life = lifetimeFile(dir.path(), "Old", 4, 30, 10.0);

    Window w;
    // The lifetime file first, so its tab ends in front.
    w.openFiles({life, iv});
    QCOMPARE(w.tabs->currentIndex(), 1);  // the first file's tab
    QCOMPARE(w.ivlPlot()->references().size(), 2);
    const int ivl_plottables = w.ivlPlot()->graph_iv->plottableCount();
    const int life_plottables = w.lifePlot()->graph_life->plottableCount();
    QVERIFY(w.clearAction()->isEnabled());

    w.clearAction()->trigger();
    QVERIFY(w.ivlPlot()->references().isEmpty());
    QVERIFY(w.lifePlot()->references().isEmpty());
    // Each IV reference has an LED and a photodiode curve: 2 references remove 4 plottables; the
    // one lifetime reference removes 2.
    QCOMPARE(w.ivlPlot()->graph_iv->plottableCount(), ivl_plottables - 4);
    QCOMPARE(w.lifePlot()->graph_life->plottableCount(), life_plottables - 2);
    QVERIFY(legendNames(w.ivlPlot()->iv_legend).isEmpty());
    // An emptied IV legend is hidden.
    QVERIFY(!w.ivlPlot()->iv_legend->visible());
    QVERIFY(legendNames(w.lifePlot()->it_legend).isEmpty());
    // No run has happened, so no rows remain in either table.
    QCOMPARE(w.ivlTable()->rowCount(), 0);
    QCOMPARE(w.lifeTable()->rowCount(), 0);
    QVERIFY(!w.clearAction()->isEnabled());
}

// Mode 0 shows currents, 1 J-V-L and 2 efficiency; efficiency is tested with a log scale on the
// left only.
void TestReferences::ivlReferencesInEveryMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("logLeft");
    QTest::addColumn<bool>("logRight");
    QTest::newRow("currents") << 0 << false << false;
    QTest::newRow("currents, log") << 0 << true << true;
    QTest::newRow("J-V-L") << 1 << false << false;
    QTest::newRow("J-V-L, log") << 1 << true << true;
    QTest::newRow("efficiency") << 2 << false << false;
    QTest::newRow("efficiency, log J") << 2 << true << false;
}

// A reference of the same sweep as a live pixel is drawn exactly as that pixel.
void TestReferences::ivlReferencesInEveryMode() {
    QFETCH(int, mode);
    QFETCH(bool, logLeft);
    QFETCH(bool, logRight);
    // A plot on its own, without the window.
    IVLPlot plot;
    plot.resize(900, 600);
    // The area and calibration the live curve and the reference share.
    plot.setPhotometry(0.045, kCalibration);
    const PixelRecord record = sweep(100.0, true);
    // Live pixel 1, drawn from the same record the reference gets.
    plot.resetPlot({1});
    plot.addCurve("1");
    plot.updatePlot(record);
    plot.addReferenceFile("/data/Old IV Data.csv", {{1, record}});
    // Mode and log scales change after the reference exists, so it must follow the change as the
    // live curve does.
    plot.mode_box->setCurrentIndex(mode);
    plot.log_left_check->setChecked(logLeft);
    // The right log box is only touched when the row asks for it.
    if (logRight) plot.log_right_check->setChecked(true);

    const IVLPlot::Reference& ref = plot.references().first();
    QVERIFY(!curvePoints(plot.led_curves.first()).isEmpty());
    QCOMPARE(curvePoints(ref.led), curvePoints(plot.led_curves.first()));
    QCOMPARE(curvePoints(ref.pd), curvePoints(plot.pd_curves.first()));

    // Ranged with the data: a reference brighter than the run widens the axes.
    plot.addReferenceFile("/data/Bright IV Data.csv", {{1, sweep(1000.0, true)}});
    const IVLPlot::Reference& bright = plot.references().last();
    bool found = false;
    const QCPRange y = bright.led->getValueRange(found);
    QVERIFY(found);
    QVERIFY(plot.graph_iv->yAxis->range().upper >= y.upper);
    const QCPRange x = bright.led->getKeyRange(found);
    QVERIFY(plot.graph_iv->xAxis->range().upper >= x.upper);

    // The show boxes act on them as on the run's curves.
    plot.toggle_led->setChecked(false);
    // Hiding LED curves hides the reference's and leaves its photodiode curve.
    QVERIFY(!ref.led->visible() && ref.pd->visible());
    plot.toggle_pd->setChecked(false);
    QVERIFY(!ref.pd->visible());
    plot.toggle_led->setChecked(true);
    QVERIFY(ref.led->visible());
}

void TestReferences::lifetimeReferencesInBothViews() {
    LifetimePlot plot;
    plot.resize(1000, 600);
    // Shown and exposed so the plot has a real width for the level-of-detail reduction.
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.resetPlot({3});
    // Two values per time: LED current and photodiode current.
    auto series = std::make_shared<LodSeries>(2);
    // 20000 passes 60 s apart, fed one batch at a time to live pixel 3; the same values go into
    // the reference's series in hours.
    for (int j = 0; j < 20000; ++j) {
        const double pd = 1e-6 * std::exp(-j / 8000.0) * (1.0 + 0.01 * std::sin(j * 0.37));
        const double led = 0.01 + 1e-4 * std::cos(j * 0.11);
        LifetimeBatch batch;
        LifetimeSample s;
        s.time = j * 60.0;
        s.voltage = 5.0;
        s.led_current = led;
        s.pd_current = pd;
        batch.insert(3, s);
        plot.updatePlot(batch);
        series->append(j * 60.0 / 3600.0, {led, pd});
    }
    // Named from the file's base name.
    plot.addReference("/data/Old Pixel 3.csv", 3, series);
    const LifetimePlot::Reference& ref = plot.references().first();
    QCOMPARE(legendNames(plot.it_legend), (QStringList{"Pixel 3", "Old Pixel 3"}));

    // The same level-of-detail path as the run's pixel: the same points drawn.
    plot.graph_life->replot();
    // Both curves are read after the replot at this size.
    QVERIFY(!graphPoints(plot.led_curves[3]).isEmpty());
    QVERIFY(graphPoints(plot.led_curves[3]).size() < 20000);  // reduced to the plot's width
    QCOMPARE(graphPoints(ref.led), graphPoints(plot.led_curves[3]));
    QCOMPARE(graphPoints(ref.pd), graphPoints(plot.pd_curves[3]));

    // L/L0 (%): on the normalised axis, scaled by its own first current.
    plot.setNormalised(true);
    plot.graph_life->replot();
    QCOMPARE(ref.led->valueAxis(), plot.norm_axis);
    QVERIFY(!ref.pd->visible());
    QCOMPARE(graphPoints(ref.led), graphPoints(plot.led_curves[3]));
    // The first point is 100 %.
    QVERIFY(std::abs(graphPoints(ref.led).first().y() - 100.0) < 1e-9);
    plot.setNormalised(false);
    QCOMPARE(ref.led->valueAxis(), plot.graph_life->yAxis);

    // A longer reference than the run: the time axis follows it; a run start keeps it.
    auto longer = std::make_shared<LodSeries>(2);
    // 100 points from 0 to 990 h, longer than the run's 20000 passes at 60 s, about 333 h.
    for (int j = 0; j < 100; ++j) longer->append(j * 10.0, {0.02, 3e-6});
    plot.addReference("/data/Old Pixel 6.csv", 6, longer);
    plot.graph_life->replot();
    QVERIFY(plot.graph_life->xAxis->range().upper >= 990.0);
    // The photodiode current is on the right axis.
    QVERIFY(plot.graph_life->right_axis->range().upper >= 3e-6);
    // A new run on pixel 1 resets the live curves and keeps both references.
    plot.resetPlot({1});
    plot.graph_life->replot();
    QCOMPARE(plot.references().size(), 2);
    // The run's entry first, then the references in the order added.
    QCOMPARE(legendNames(plot.it_legend), (QStringList{"Pixel 1", "Old Pixel 3", "Old Pixel 6"}));
    QVERIFY(plot.graph_life->xAxis->range().upper >= 990.0);
    QVERIFY(!graphPoints(plot.references().last().pd).isEmpty());

    // The show boxes act on them too.
    plot.toggle_pd->setChecked(false);
    QVERIFY(!plot.references().first().pd->visible());
    // clearReferences removes both references' legend entries and leaves the run's.
    plot.clearReferences();
    QCOMPARE(legendNames(plot.it_legend), QStringList{"Pixel 1"});
}

// A test main with a full application, which the window and plots need.
QTEST_MAIN(TestReferences)
#include "tst_references.moc"
