// The calibration by spectrum in the window, end to end: the real main window, offscreen, and
// the unit-sim executable on 127.0.0.237 (its own serial week). "Photodiode Calibration…" takes
// the responsivity, A_pd, d and the emission spectrum, shows the K, F and colour they give, and
// once saved a sweep's figures table carries each pixel's EQE, which is the simulator's.

#include "analysis/SpectralStore.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/IVLPresenter.h"
#include "presenters/SpectrumChoicePresenter.h"
#include "tst_gui_modal.h"
#include "tst_ivltab_fixture.h"
#include "tst_unitsim_process.h"
#include "unitsim/Optics.h"
#include "unitsim/SimUnit.h"
#include "views/FiguresTable.h"
#include "views/IVLView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/dialogs/CalibrationDialog.h"
#include "views/panels/DeviceSettings.h"
#include "views/panels/SpectralCalibrationPanel.h"
#include "views/panels/SpectrumChooser.h"
#include "views/plots/EqeOverlay.h"
#include "views/plots/IVLPlot.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace ivltest;

namespace {

const QString kAddress = QStringLiteral("127.0.0.237");

struct Window {
    Window() {
        MainWindowOptions options;
        options.find_devices = [] {
            DeviceDict found;
            found.insert(kAddress, QStringLiteral("Q1"));
            return found;
        };
        options.startup_update_check = false;
        window = std::make_unique<MainWindow>(options);
        view = window->getMainView()->ivl_view;
    }
    ~Window() {
        window->ivlPresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }
    std::unique_ptr<MainWindow> window;
    IVLView* view = nullptr;
};

// Opens "Photodiode Calibration…", runs `steps` on it, then clicks `button` unless the steps
// closed it.
void withDialog(Window& w, const std::function<void(CalibrationDialog*)>& steps,
                QDialogButtonBox::StandardButton button = QDialogButtonBox::Cancel) {
    DialogAnswerer<CalibrationDialog> answerer([&](CalibrationDialog* d) {
        steps(d);
        if (d->isVisible()) d->buttons->button(button)->click();
    });
    w.window->menuBarView()->calibration_action->trigger();
}

SpectralCalibrationPanel* panelOf(CalibrationDialog* d) {
    return d->findChild<SpectralCalibrationPanel*>();
}

void fill(SpectralCalibrationPanel* p, const QString& spectrum, const QString& responsivity,
          double pd_area, double distance) {
    p->spectrum_line->setText(spectrum);
    p->responsivity_line->setText(responsivity);
    emit p->spectrum_line->editingFinished();
    p->pd_area_spin->setValue(pd_area);
    p->distance_spin->setValue(distance);
}

// The tab at a pixel area of 0.1 cm², nothing saved by itself.
Entry atRest() {
    Entry e;
    e.area = 0.1;
    e.auto_save = false;
    return e;
}

// A short forward sweep of `pixels` up to 6 V, kept in memory.
Entry quickSweep(const QList<int>& pixels) {
    Entry e;
    e.auto_save = false;
    e.directory = QDir::tempPath();
    e.area = 0.1;
    e.end = 6.0;
    e.inc = 0.5;
    e.hysteresis = false;
    e.pixels = pixels;
    e.led_range = 0;
    e.pd_range = 0;
    e.osr = 3;
    return e;
}

int columnTitled(QTableWidget* table, const QString& title) {
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->horizontalHeaderItem(c)->text() == title) return c;
    return -1;
}

}  // namespace

class TestSpectralGui : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QTemporaryDir optics_;
    SimProcess sim_;

    QString spectrum() const { return optics_.filePath("unit-sim emission spectrum.csv"); }
    QString responsivity() const { return optics_.filePath("unit-sim responsivity.csv"); }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        fixtures::useTemporaryHome(home_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path() + "/config");
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
        registerResources();
        QCOMPARE(runChild("unit-sim", {"--write-optics", optics_.path()}).code, 0);
        QVERIFY(sim_.start({"--address", kAddress, "--no-udp", "--seed", "3", "--week", "37",
                            "--time-scale", "0"}));
    }
    void init() { QSettings().clear(); }

    // The panel shows what the files and the geometry give for the tab's pixel area; chosen
    // and saved, the route's K is the system's, and a sweep's figures carry EQE.
    void routeChosenSavedAndShown() {
        Window w;
        enter(w.view, quickSweep({1}));
        QString result, k;
        withDialog(
            w,
            [&](CalibrationDialog* d) {
                SpectralCalibrationPanel* p = panelOf(d);
                QVERIFY(p);
                fill(p, spectrum(), responsivity(), 100.0, 3.35);
                p->use_check->setChecked(true);
                result = p->result_label->text();
                k = d->k_line->text();
            },
            QDialogButtonBox::Save);
        QVERIFY2(result.contains(QStringLiteral("K = 6.0008e+07 cd/m\u00b2/A")),
                 qPrintable(result));
        QVERIFY2(result.contains(QStringLiteral("peak 530 nm, FWHM 60 nm")), qPrintable(result));
        QVERIFY2(std::fabs(k.toDouble() / 6.0008e7 - 1.0) < 1e-4, qPrintable(k));
        const SpectralStore::SystemOptics stored = SpectralStore::loadSystem("Q1");
        QVERIFY(stored.in_use);
        QCOMPARE(stored.pd_area_mm2, 100.0);
        QCOMPARE(SpectralStore::spectrumPath(), spectrum());

        QTableWidget* table = w.view->ivl_figures->figures_table;
        const int column = columnTitled(table, "Max EQE\n(%)");
        QVERIFY2(column > 0, "no EQE column in the figures table");

        QTest::mouseClick(w.view->ivl_controls->start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.window->threadPool()->activeThreadCount() > 0, 10000);
        QVERIFY(w.window->threadPool()->waitForDone(120000));
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 1 && table->item(0, column), 10000);
        unitsim::SimConfig fresh;
        fresh.seed = 3;
        const double own = 100.0 * unitsim::pixelEqe(fresh, unitsim::SimUnit(fresh).pixel(1));
        const double shown = table->item(0, column)->text().toDouble();
        qInfo("figures table: largest EQE %s %%, the simulator's %.5f %%",
              qPrintable(table->item(0, column)->text()), own);
        QVERIFY2(std::fabs(shown / own - 1.0) < 2e-3, qPrintable(table->item(0, column)->text()));

        // The Efficiency mode draws the pixel's EQE against J on an axis of its own; the other
        // modes do not.
        IVLPlot* plot = w.view->ivl_plot;
        QVERIFY(!plot->eqe->shown());
        plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::Efficiency));
        QVERIFY(plot->eqe->shown() && plot->eqe->axis()->visible());
        QCOMPARE(plot->eqe->axis()->plottables().size(), 1);
        bool found = false;
        const QCPRange eqe = plot->eqe->axis()->plottables().first()->getValueRange(found);
        QVERIFY(found);
        QVERIFY2(std::fabs(eqe.upper / own - 1.0) < 2e-3, qPrintable(QString::number(eqe.upper)));
        QVERIFY2(eqe.lower > 0.5 * own, qPrintable(QString::number(eqe.lower)));
        QVERIFY(plot->eqe->axis()->label().startsWith("EQE"));

        // The roll-off: CE, PE and EQE against L, on a log L axis, over the same lit points.
        plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::EfficiencyL));
        QVERIFY2(plot->graph_iv->xAxis->label().startsWith("Luminance"),
                 qPrintable(plot->graph_iv->xAxis->label()));
        QCOMPARE(plot->graph_iv->xAxis->scaleType(), QCPAxis::stLogarithmic);
        QVERIFY(plot->eqe->shown() && plot->eqe->axis()->visible());
        QCPAbstractPlottable* eqeCurve = plot->eqe->axis()->plottables().first();
        const QCPRange eqeL = eqeCurve->getKeyRange(found);
        const QCPRange ceL = plot->led_curves[0]->getKeyRange(found);
        QVERIFY2(eqeL.lower >= 1.0 && eqeL.upper > 1000.0, qPrintable(QString::number(eqeL.upper)));
        QCOMPARE(eqeL.upper, ceL.upper);
        QCOMPARE(eqeL.lower, ceL.lower);
        QVERIFY(std::fabs(eqeCurve->getValueRange(found).upper / own - 1.0) < 2e-3);
        QCOMPARE(plot->led_curves[0]->dataCount(), plot->pd_curves[0]->dataCount());
        plot->log_left_check->setChecked(false);
        QCOMPARE(plot->graph_iv->xAxis->scaleType(), QCPAxis::stLinear);
        plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::JVL));
        QVERIFY(!plot->eqe->axis()->visible());
    }

    // The tab takes the spectrum itself: it shows the colour at once, keeps the file in the
    // native store, the dialog shows the tab's choice, and a system whose K comes from the
    // spectrum gets its K and EQE from it without opening the dialog.
    void spectrumChosenInTab() {
        SpectralStore::saveSystem(QStringLiteral("Q1"), {true, responsivity(), 100.0, 3.35});
        Window w;
        enter(w.view, atRest());
        QTableWidget* table = w.view->ivl_figures->figures_table;
        QCOMPARE(columnTitled(table, "Max EQE\n(%)"), -1);
        auto* choice = w.window->ivlPresenter()->findChild<SpectrumChoicePresenter*>();
        QVERIFY(choice);
        choice->setPath(spectrum());
        const QString info = w.view->ivl_spectrum->info_label->text();
        QVERIFY2(info.contains("peak 530 nm") && info.contains("CIE 1931 (x, y) = (0."),
                 qPrintable(info));
        QCOMPARE(SpectralStore::spectrumPath(), spectrum());
        QVERIFY(columnTitled(table, "Max EQE\n(%)") > 0);
        QVERIFY(w.view->ivl_plot->mode_box->model()->index(2, 0).flags() & Qt::ItemIsEnabled);
        QString shown;
        withDialog(w, [&](CalibrationDialog* d) { shown = panelOf(d)->spectrum_line->text(); });
        QCOMPARE(shown, spectrum());
        // A file that cannot be read is said beside the button, and takes K away.
        choice->setPath(home_.filePath("no such spectrum.csv"));
        QVERIFY2(w.view->ivl_spectrum->info_label->text().contains("no such spectrum.csv"),
                 qPrintable(w.view->ivl_spectrum->info_label->text()));
        QCOMPARE(columnTitled(table, "Max EQE\n(%)"), -1);
    }

    // A K taken at one pixel area holds, scaled by A_cal / A_px, for another; the dialog says
    // so; saved unchanged it keeps its area, a new K takes the tab's.
    void meterKScaledWithArea() {
        Window w;
        enter(w.view, atRest());
        withDialog(
            w,
            [&](CalibrationDialog* d) {
                d->k_line->setText("2e6");
                d->dark_line->setText("0");
            },
            QDialogButtonBox::Save);
        QCOMPARE(SpectralStore::meterArea("Q1"), std::optional<double>(0.1));
        QCOMPARE(SpectralStore::effective("Q1", 0.1).calibration.k, 2e6);
        const SpectralStore::Effective larger = SpectralStore::effective("Q1", 0.4);
        QVERIFY(std::fabs(larger.calibration.k / 5e5 - 1.0) < 1e-12);
        QCOMPARE(larger.scaled_from_cm2, std::optional<double>(0.1));
        QVERIFY(!SpectralStore::effective("Q1", 0.1).scaled_from_cm2);

        w.view->ivl_device->area_spin->setValue(0.4);
        QString note;
        withDialog(
            w,
            [&](CalibrationDialog* d) {
                for (QLabel* l : d->findChildren<QLabel*>())
                    if (l->text().contains("the area it was taken with")) note = l->text();
            },
            QDialogButtonBox::Save);
        QVERIFY2(note.contains("0.1 cm\u00b2") && note.contains("K = 5e+05"), qPrintable(note));
        QCOMPARE(SpectralStore::meterArea("Q1"), std::optional<double>(0.1));
        withDialog(
            w, [&](CalibrationDialog* d) { d->k_line->setText("3e6"); }, QDialogButtonBox::Save);
        QCOMPARE(SpectralStore::meterArea("Q1"), std::optional<double>(0.4));
        QCOMPARE(SpectralStore::effective("Q1", 0.4).calibration.k, 3e6);
    }

    // Under the pixels' rows the device's: each figure's mean ± sample SD over the pixels.
    void deviceSpreadRow() {
        SpectralStore::saveSystem(QStringLiteral("Q1"), {true, responsivity(), 100.0, 3.35});
        SpectralStore::setSpectrumPath(spectrum());
        Window w;
        enter(w.view, quickSweep({1, 2, 3}));
        QTableWidget* table = w.view->ivl_figures->figures_table;
        QTest::mouseClick(w.view->ivl_controls->start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.window->threadPool()->activeThreadCount() > 0, 10000);
        QVERIFY(w.window->threadPool()->waitForDone(120000));
        QTRY_VERIFY_WITH_TIMEOUT(w.view->ivl_figures->spreadRow() == 3, 10000);
        QCOMPARE(table->item(3, 0)->text(), QStringLiteral("Mean \u00b1 SD"));
        const int column = columnTitled(table, "Max EQE\n(%)");
        QVERIFY(column > 0);
        QVector<double> eqe;
        for (int row = 0; row < 3; ++row) eqe << table->item(row, column)->text().toDouble();
        const double mean = (eqe[0] + eqe[1] + eqe[2]) / 3.0;
        double squares = 0.0;
        for (double v : eqe) squares += (v - mean) * (v - mean);
        const QStringList parts = table->item(3, column)->text().split(QStringLiteral(" \u00b1 "));
        QCOMPARE(parts.size(), 2);
        qInfo("EQE over the pixels: %s", qPrintable(table->item(3, column)->text()));
        QVERIFY(std::fabs(parts[0].toDouble() / mean - 1.0) < 1e-3);
        QVERIFY(std::fabs(parts[1].toDouble() / std::sqrt(squares / 2.0) - 1.0) < 0.05);
        // A new run starts without it.
        w.view->clearFigures();
        QCOMPARE(w.view->ivl_figures->spreadRow(), -1);
    }

    // The route in use whose spectrum file has gone: the tab says why it has no K, once, and
    // shows no EQE; the file back, K and EQE return.
    void spectrumGoneSaid() {
        const QString copy = home_.filePath("moved spectrum.csv");
        QFile::remove(copy);
        QVERIFY(QFile::copy(spectrum(), copy));
        Window w;
        enter(w.view, atRest());
        withDialog(
            w,
            [&](CalibrationDialog* d) {
                fill(panelOf(d), copy, responsivity(), 100.0, 3.35);
                panelOf(d)->use_check->setChecked(true);
            },
            QDialogButtonBox::Save);
        QVERIFY(w.view->ivl_plot->mode_box->model()->index(2, 0).flags() & Qt::ItemIsEnabled);
        QVERIFY(QFile::remove(copy));
        w.view->ivl_device->area_spin->setValue(0.2);
        w.view->ivl_device->area_spin->setValue(0.3);
        const QStringList said = texts(messages(w.view->ivl_message));
        QCOMPARE(said.filter("moved spectrum.csv").size(), 1);
        QVERIFY2(said.filter("moved spectrum.csv").first().contains("No such file"),
                 qPrintable(said.join('\n')));
        QVERIFY(!(w.view->ivl_plot->mode_box->model()->index(2, 0).flags() & Qt::ItemIsEnabled));
        QVERIFY(QFile::copy(spectrum(), copy));
        w.view->ivl_device->area_spin->setValue(0.1);
        QVERIFY(w.view->ivl_plot->mode_box->model()->index(2, 0).flags() & Qt::ItemIsEnabled);
    }

    // What a user gets wrong is said in the panel, with no K taken from it.
    void problemsShown_data() {
        QTest::addColumn<QByteArray>("spectrumText");  // empty: the simulator's file
        QTest::addColumn<double>("distance");
        QTest::addColumn<QString>("message");
        QTest::newRow("distance 0") << QByteArray() << 0.0 << "distance";
        QTest::newRow("micrometres")
            << QByteArray("um,power\n0.50,0.1\n0.53,1\n0.56,0.1\n") << 3.35 << "micrometres";
        QTest::newRow("infrared only")
            << QByteArray("nm,power\n900,0.1\n950,1\n1000,0.1\n") << 3.35 << "360-830";
    }
    void problemsShown() {
        QFETCH(QByteArray, spectrumText);
        QFETCH(double, distance);
        QFETCH(QString, message);
        QString path = spectrum();
        if (!spectrumText.isEmpty()) {
            path = home_.filePath("bad spectrum.csv");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(spectrumText);
        }
        Window w;
        enter(w.view, atRest());
        QString result, k;
        withDialog(w, [&](CalibrationDialog* d) {
            SpectralCalibrationPanel* p = panelOf(d);
            QVERIFY(p);
            fill(p, path, responsivity(), 100.0, distance);
            p->use_check->setChecked(true);
            result = p->result_label->text();
            k = d->k_line->text();
        });
        QVERIFY2(result.contains(message), qPrintable(result));
        QVERIFY2(k.isEmpty(), qPrintable(k));
    }

    // With LUMIVAR_SCREENSHOTS naming a folder (and a display, e.g. under xvfb-run), saves the
    // dialog with the route filled in.
    void screenshot() {
        const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
        applyStyleSheet(*qApp);
        Window w;
        Entry e;
        e.area = 0.1;
        enter(w.view, e);
        w.window->showNormal();
        bool saved = false;
        withDialog(w, [&](CalibrationDialog* d) {
            if (!QTest::qWaitForWindowExposed(d)) return;
            fill(panelOf(d), spectrum(), responsivity(), 100.0, 3.35);
            panelOf(d)->use_check->setChecked(true);
            QTest::qWait(300);
            saved = d->grab().save(QDir(folder).filePath("spectral-calibration.png"));
        });
        QVERIFY(saved);

        // A four-pixel sweep with the route saved, in the Efficiency mode.
        e.pixels = {1, 2, 3, 4};
        e.end = 6.0;
        e.inc = 0.25;
        e.hysteresis = false;
        e.auto_save = false;
        e.led_range = 0;
        e.pd_range = 0;
        e.osr = 3;
        enter(w.view, e);
        withDialog(
            w,
            [&](CalibrationDialog* d) {
                fill(panelOf(d), spectrum(), responsivity(), 100.0, 3.35);
                panelOf(d)->use_check->setChecked(true);
            },
            QDialogButtonBox::Save);
        QTest::mouseClick(w.view->ivl_controls->start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.window->threadPool()->activeThreadCount() > 0, 10000);
        QVERIFY(w.window->threadPool()->waitForDone(300000));
        w.view->ivl_plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::Efficiency));
        w.window->resize(1400, 900);
        QTest::qWait(500);
        QVERIFY(w.window->grab().save(QDir(folder).filePath("efficiency-eqe.png")));
        // The roll-off against L, the figures scrolled to the device's row.
        w.view->ivl_plot->mode_box->setCurrentIndex(int(IVLPlot::Mode::EfficiencyL));
        w.view->ivl_figures->figures_table->scrollToBottom();
        QTest::qWait(300);
        QVERIFY(w.window->grab().save(QDir(folder).filePath("rolloff-eqe.png")));
    }

    void cleanupTestCase() { sim_.stop(); }
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestSpectralGui test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_spectral_gui.moc"
