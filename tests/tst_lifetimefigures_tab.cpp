// The Lifetime tab's figures: a run of the real presenter, view and engine against the
// simulated unit in process (its clock moving only when the engine sleeps, so hours pass in
// moments), ending at the chosen level with the table, the summary file and the normalised
// view with its projection.

#include "tst_engines_fixture.h"

#include "analysis/Calibration.h"
#include "fixtures/TempHome.h"
#include "gui/Startup.h"
#include "models/LifeMeasurement.h"
#include "presenters/LifePresenter.h"
#include "unitsim/SimConnection.h"
#include "unitsim/SimUnit.h"
#include "util/FileFunctions.h"
#include "views/LifetimeView.h"
#include "views/panels/DriveSetting.h"
#include "views/panels/LifetimeFiguresPanel.h"
#include "views/plots/LifetimePlot.h"
#include "views/plots/LodSeries.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/MessageText.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {

QString profile(const QString& dir) {
    return QStringLiteral(
               "[SYSTEM]\naddress = 127.0.0.1\nled_smu_no = 0\nled_i_range = 0\npd_i_range = "
               "0\nosr = 0\n\n"
               "[LIFETIME]\nduration = 24.0\ninterval = 1.0\nhold_v = 5.0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [2]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %1\ndevice = Aged\n")
        .arg(dir);
}

QList<QByteArray> rows(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed().split('\n');
}

}  // namespace

class TestLifetimeFiguresTab : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    }

    void runEndsAtLevelWithTableAndProjection() {
        QTemporaryDir home, data;
        fixtures::useTemporaryHome(home);
        auto clock = std::make_shared<enginetest::TestClock>();
        unitsim::SimConfig config;
        config.clock = [clock] { return clock->now(); };
        config.noise = false;
        config.half_life_hours = 20.0;
        auto unit = std::make_shared<unitsim::SimUnit>(config);
        LifeMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener([unit](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(std::make_shared<unitsim::SimConnection>(unit));
            return dev;
        });
        QThreadPool pool;
        LifetimeView view;
        LifePresenter presenter(&view, &engine, &pool);
        // A run still going when a check failed is stopped before the presenter goes.
        const auto stopRun = qScopeGuard([&] {
            presenter.stopMeasurement();
            pool.waitForDone();
        });
        DeviceDict units;
        units.insert("127.0.0.1", "Q1");
        presenter.setDeviceAddresses(units);
        view.setSettings(FileFunctions::parseProfileText(profile(data.path())));

        // The option, kept in the settings store rather than the profile.
        LifetimeFiguresPanel* panel = view.life_figures;
        QVERIFY(!panel->end_check->isChecked());
        panel->end_box->setCurrentIndex(panel->end_box->findText("LT80"));
        panel->end_check->setChecked(true);
        QSettings store;
        store.beginGroup(LifePresenter::settings_group);
        QCOMPARE(store.value("end_at_enabled").toBool(), true);
        QCOMPARE(store.value("end_at_level").toInt(), 80);

        // As the main window does: the tab locked while the run goes on.
        connect(&presenter, &LifePresenter::start_signal, &presenter,
                [&presenter] { presenter.setEnabled(false); });
        QSignalSpy finished(&presenter, &LifePresenter::finish_signal);
        emit view.start_signal();
        QVERIFY(!panel->end_check->isEnabled());  // fixed during the run
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        pool.waitForDone();
        QCOMPARE(engine.lastRunEnd(), MeasurementEngine::RunEnd::Completed);
        QVERIFY(view.life_message->toPlainText().contains("Every pixel reached LT80"));

        // Ended after the pass that crossed 80 %: every pass before it above, all on disk.
        const QList<QByteArray> file = rows(data.filePath("Aged Pixel 2.csv"));
        QVERIFY2(file.size() > 10, qPrintable(QString::number(file.size())));
        auto ratio = [&](int i) {
            return file[i].split(',').value(3).toDouble() / file[1].split(',').value(3).toDouble();
        };
        QVERIFY(ratio(file.size() - 1) <= 0.8);
        QVERIFY(ratio(file.size() - 2) > 0.8);
        const double hours = file.last().split(',').value(0).toDouble() / 3600;
        QVERIFY2(hours < 24.0, qPrintable(QString::number(hours)));  // before the duration

        // The table: one row, its pass count and the measured LT80; a fit by now.
        QTableWidget* table = panel->figures_table;
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->horizontalHeaderItem(7)->text(), QString("LT80 (h)"));
        QCOMPARE(table->item(0, 0)->text(), QString("2"));
        QCOMPARE(table->item(0, 1)->text().toInt(), file.size() - 1);
        QVERIFY(table->item(0, 7)->text() != "–");
        QVERIFY(table->item(0, 10)->text() != "–");  // tau
        QCOMPARE(presenter.runFigures().figures(2)->passes, file.size() - 1);
        // The summary file holds the same table.
        const QList<QByteArray> summary = rows(data.filePath("Settings/Aged Lifetime Summary.csv"));
        QCOMPARE(summary.size(), 2);
        QVERIFY(summary[1].startsWith("2," + QByteArray::number(file.size() - 1) + ","));
        QVERIFY(panel->progress_label->text().startsWith(
            QStringLiteral("pass %1 · ").arg(file.size() - 1)));

        // The normalised view: L/L0 on its own axis from the photodiode data, guides, and
        // the projection to the chosen level once it lies ahead.
        LifetimePlot* plot = view.life_plot;
        plot->resize(900, 600);
        plot->toggle_norm->setChecked(true);
        QVERIFY(plot->normalised());
        QVERIFY(!plot->graph_life->right_axis->visible() && !plot->graph_life->yAxis->visible());
        QVERIFY(plot->norm_axis->visible());
        for (auto* line : plot->guide_lines) QVERIFY(line->visible());
        QCOMPARE(plot->graph_life->graphCount(), 16);
        plot->graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QCPGraph* curve = plot->led_curves[2];
        QVERIFY(curve->visible() && curve->valueAxis() == plot->norm_axis);
        QVERIFY(!plot->pd_curves[2]->visible());
        QCOMPARE(curve->data()->begin()->value, 100.0);
        QVERIFY(std::abs((curve->data()->end() - 1)->value - 100 * ratio(file.size() - 1)) < 1e-9);
        QCOMPARE(plot->projection_curves[2]->data()->size(), 0);  // LT80 already reached

        panel->end_box->setCurrentIndex(panel->end_box->findText("LT50"));
        QCOMPARE(store.value("end_at_level").toInt(), 50);
        auto* projection = plot->projection_curves[2]->data().data();
        QVERIFY(projection->size() > 10);
        QCOMPARE(projection->begin()->key, hours);
        QVERIFY(std::abs((projection->end() - 1)->value - 50.0) < 1e-6);
        QVERIFY(plot->projection_curves[2]->visible());

        // Back to the currents: the curves return to their axes.
        plot->toggle_norm->setChecked(false);
        QVERIFY(curve->valueAxis() == plot->graph_life->yAxis);
        QVERIFY(plot->pd_curves[2]->visible() && !plot->projection_curves[2]->visible());
    }

    // With the unit's calibration, a reference luminance and an exponent, the table gains L0
    // and each measured LTx scaled by (L0 / L_ref)^n, its header saying to what; without an
    // exponent, no scaled column.
    void scaledLifetimeColumns() {
        QTemporaryDir home, data;
        fixtures::useTemporaryHome(home);
        LifeMeasurement engine;
        QThreadPool pool;
        LifetimeView view;
        LifePresenter presenter(&view, &engine, &pool);
        DeviceDict units;
        units.insert("127.0.0.1", "Q7");
        CalibrationStore::save("Q7", {1e8, 1e-7});
        const auto forget = qScopeGuard([] { CalibrationStore::remove("Q7"); });
        presenter.setDeviceAddresses(units);
        view.setSettings(FileFunctions::parseProfileText(profile(data.path())));
        LifetimeFigures::Figures f;
        f.passes = 10;
        f.pd0 = 1.01e-5;  // L0 = 1e8 × (1.01e-5 − 1e-7) = 1000 cd/m²
        f.measured[4] = 100.0;
        presenter.addReference("/data/Old Pixel 1.csv", 1, std::make_shared<LodSeries>(2), f);
        QTableWidget* table = view.life_figures->figures_table;
        const auto titles = [&] {
            QStringList out;
            for (int c = 0; c < table->columnCount(); ++c)
                out << table->horizontalHeaderItem(c)->text().replace('\n', ' ');
            return out;
        };
        const int plain = titles().size();
        DriveSetting* drive = view.life_drive;
        drive->scale_to_spin->setValue(500.0);
        QCOMPARE(titles().size(), plain);  // no exponent, no scaled figures
        drive->acceleration_spin->setValue(2.0);
        const QStringList shown = titles();
        QCOMPARE(shown.size(), plain + 6);
        QCOMPARE(shown[plain], QStringLiteral("L0 (cd/m\u00b2)"));
        const int lt50 = shown.indexOf(QStringLiteral("Scaled LT50 at 500 cd/m\u00b2, n=2 (h)"));
        QVERIFY2(lt50 > 0, qPrintable(shown.join('|')));
        QCOMPARE(table->item(0, plain)->text(), QStringLiteral("1000"));
        QCOMPARE(table->item(0, lt50)->text(), QStringLiteral("400"));
        QCOMPARE(table->item(0, lt50 - 1)->text(), QStringLiteral("\u2013"));  // no LT70
        // Kept for the next start, outside the profiles.
        QSettings store;
        QCOMPARE(store.value("presenters.LifePresenter/scale_to").toDouble(), 500.0);
        QCOMPARE(store.value("presenters.LifePresenter/acceleration").toDouble(), 2.0);
        drive->acceleration_spin->setValue(0.0);
        QCOMPARE(titles().size(), plain);
    }

    // A run held in progress at 8 hours (the engine's clock waits) in the normalised view.
    // A summary file that can no longer be written is said once, not at every pass: a run of
    // days would fill the message box with the same line.
    void summaryFailureSaidOnce() {
        QTemporaryDir home, data;
        fixtures::useTemporaryHome(home);
        auto clock = std::make_shared<enginetest::TestClock>();
        unitsim::SimConfig config;
        config.clock = [clock] { return clock->now(); };
        auto unit = std::make_shared<unitsim::SimUnit>(config);
        LifeMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener([unit](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(std::make_shared<unitsim::SimConnection>(unit));
            return dev;
        });
        QThreadPool pool;
        LifetimeView view;
        LifePresenter presenter(&view, &engine, &pool);
        const auto stopRun = qScopeGuard([&] {
            presenter.stopMeasurement();
            pool.waitForDone();
        });
        DeviceDict units;
        units.insert("127.0.0.1", "Q1");
        presenter.setDeviceAddresses(units);
        view.setSettings(FileFunctions::parseProfileText(profile(data.path())));
        view.life_figures->setEndLevel(false, 50);
        emit view.start_signal();
        QTRY_VERIFY_WITH_TIMEOUT(presenter.runFigures().figures(2)->passes >= 1, 60000);
        // Something takes the summary's place that no file can replace.
        const QString summary = data.filePath("Settings/Aged Lifetime Summary.csv");
        QVERIFY(QFile::remove(summary));
        QVERIFY(QDir().mkpath(summary + "/in the way"));
        const int before = presenter.runFigures().figures(2)->passes;
        QTRY_VERIFY_WITH_TIMEOUT(presenter.runFigures().figures(2)->passes >= before + 8, 60000);
        const QStringList lines =
            view.life_message->toPlainText().split(QLatin1Char('\n')).filter("Error saving");
        QVERIFY2(lines.size() == 1, qPrintable(view.life_message->toPlainText()));
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
        QTemporaryDir home, data;
        fixtures::useTemporaryHome(home);
        auto clock = std::make_shared<enginetest::TestClock>();
        std::atomic<bool> hold{true};
        clock->onSleep = [&hold, origin = clock->t](double t) {
            while (hold.load() && t > origin + 8 * 3600) QThread::msleep(5);
        };
        unitsim::SimConfig config;
        config.clock = [clock] { return clock->now(); };
        config.half_life_hours = 20.0;
        auto unit = std::make_shared<unitsim::SimUnit>(config);
        LifeMeasurement engine;
        engine.setClock(clock);
        engine.setDeviceOpener([unit](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(std::make_shared<unitsim::SimConnection>(unit));
            return dev;
        });
        QThreadPool pool;
        registerResources();
        applyStyleSheet(*qApp);
        LifetimeView view;
        LifePresenter presenter(&view, &engine, &pool);
        // A run still going when a check failed is stopped, and its held clock let go, before
        // the presenter goes.
        const auto stopRun = qScopeGuard([&] {
            presenter.stopMeasurement();
            hold.store(false);
            pool.waitForDone();
        });
        DeviceDict units;
        units.insert("127.0.0.1", "Q1");
        presenter.setDeviceAddresses(units);
        QString text = profile(data.path());
        text.replace("pixel_list = [2]", "pixel_list = [1, 2, 3]");
        text.replace("interval = 1.0", "interval = 5.0");
        view.setSettings(FileFunctions::parseProfileText(text));
        view.life_figures->setEndLevel(false, 50);
        view.life_plot->toggle_norm->setChecked(true);
        view.resize(1500, 950);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        emit view.start_signal();
        QTRY_VERIFY_WITH_TIMEOUT(presenter.runFigures().figures(1)->passes >= 90, 60000);
        QTest::qWait(300);  // the plot's next redraw
        QVERIFY(view.grab().save(folder + "/i23-lifetime-normalised-run.png"));
    }

  private:
    QTemporaryDir settings_;
};

QTEST_MAIN(TestLifetimeFiguresTab)
#include "tst_lifetimefigures_tab.moc"
