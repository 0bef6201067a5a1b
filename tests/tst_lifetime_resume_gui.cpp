// "File → Resume Lifetime Run…" end to end: a run of lumivar-cli on unit-sim (127.0.0.217) is
// killed outright, and the real main window, offscreen, continues it on the Lifetime tab with
// the earlier rows in the plot. Also the reconnect window's place in the native settings store.

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeReport.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/LifePresenter.h"
#include "tst_unitsim_process.h"
#include "util/UnitLock.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/panels/LifetimeFiguresPanel.h"
#include "views/panels/ReconnectSetting.h"
#include "views/panels/SettingsView.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QString kUnitAddress = QStringLiteral("127.0.0.217");

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

QStringList messageTexts(const MessageText* box) {
    QStringList out;
    for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty()) out << b.text().mid(b.text().indexOf(QLatin1String(": ")) + 2);
    return out;
}

QString state(const QString& record) {
    QFile f(record);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().value("state").toString();
}

// A lifetime run of pixel 1 (passes back to back) started by lumivar-cli and killed
// once each file has `rows` rows; `pause` ms later the run is ready to be resumed.
bool killedRun(const QString& dir, int rows, int pause, QString* record,
               const QStringList& extra = {}) {
    const QString profile = dir + "/profile.ini";
    QFile p(profile);
    p.open(QIODevice::WriteOnly);
    p.write(QStringLiteral("[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\n"
                           "pd_i_range = 0\nosr = 0\n\n[LIFETIME]\nduration = 0.05\n"
                           "interval = 0.0\nhold_v = 5.0\n\n[DEVICE]\nswitching = 0\n"
                           "pixel_list = [1]\npixel_area = 1.0\ninverted = 0\n\n"
                           "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Device 1\n")
                .arg(kUnitAddress, dir)
                .toUtf8());
    p.close();
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    cli.setProcessEnvironment(env);
    const QString bin =
        qEnvironmentVariable("LUMIVAR_BIN_DIR", QCoreApplication::applicationDirPath());
    cli.start(bin + "/lumivar-cli", QStringList{"lifetime", "--profile", profile} + extra);
    if (!cli.waitForStarted(30000)) return false;
    QElapsedTimer t;
    t.start();
    while (fileLines(dir + "/Device 1 Pixel 1.csv").size() < rows + 1 && t.elapsed() < 120000)
        QTest::qWait(100);
    ::kill(pid_t(cli.processId()), SIGKILL);
    cli.waitForFinished(10000);
    QTest::qWait(pause);
    *record = dir + "/Settings/Device 1 Lifetime Run.json";
    return fileLines(dir + "/Device 1 Pixel 1.csv").size() >= rows + 1;
}

struct Window {
    Window() {
        MainWindowOptions options;
        options.find_devices = [] {
            DeviceDict devices;
            devices.insert(kUnitAddress, QStringLiteral("Q1"));
            return devices;
        };
        options.startup_update_check = false;
        window = std::make_unique<MainWindow>(std::move(options));
        view = window->getMainView()->lifetime_view;
        presenter = qobject_cast<LifePresenter*>(window->lifePresenter());
    }
    ~Window() {
        window->lifePresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }
    bool running() { return window->threadPool()->activeThreadCount() > 0; }
    bool waitUntilEnded() {
        QElapsedTimer t;
        t.start();
        while (running() && t.elapsed() < 60000) QTest::qWait(20);
        QTest::qWait(50);
        return !running();
    }
    int plotPoints(int pixel) const { return view->getPlotData().value(pixel).t.size(); }

    std::unique_ptr<MainWindow> window;
    LifetimeView* view = nullptr;
    LifePresenter* presenter = nullptr;
};

}  // namespace

class TestLifetimeResumeGui : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(settings_.isValid() && home_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
        fixtures::useTemporaryHome(home_);
        registerResources();
        QVERIFY2(sim_.start(
                     {"--address", kUnitAddress, "--no-udp", "--seed", "5", "--half-life", "0.5"}),
                 "unit-sim did not start");
    }

    // The menu entry, and the reconnect window kept in the native settings store.
    void menuAndReconnectSetting() {
        {
            Window w;
            MenuBarView* bar = w.window->menuBarView();
            QVERIFY(bar);
            QCOMPARE(bar->resume_action->text(), QString("&Resume Lifetime Run\u2026"));
            QVERIFY(bar->file_menu->actions().contains(bar->resume_action));
            QSpinBox* spin = w.view->life_reconnect->reconnect_spin;
            QCOMPARE(spin->value(), 0);
            QCOMPARE(spin->maximum(), 1440);
            spin->setValue(15);
        }
        QCOMPARE(QSettings().value("presenters.LifePresenter/reconnect_minutes").toInt(), 15);
        Window again;
        QCOMPARE(again.view->life_reconnect->reconnect_spin->value(), 15);
        again.view->life_reconnect->reconnect_spin->setValue(0);
    }

    // A killed run continues on the tab: its settings in the panels, its rows in the plot, the
    // gap said, and new rows appended to the same files on the same origin.
    void resumeOnTheTab() {
        QTemporaryDir dir;
        QString record;
        QVERIFY(killedRun(dir.path(), 30, 8000, &record));
        const QStringList before = fileLines(dir.filePath("Device 1 Pixel 1.csv"));
        const int rowsBefore = before.size() - 1;

        Window w;
        const bool shots = !qEnvironmentVariable("LUMIVAR_SCREENSHOTS").isEmpty();
        if (shots) {
            applyStyleSheet(*qApp);
            w.window->showNormal();
            w.window->resize(w.window->minimumSize());
            QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        }
        w.window->getMainView()->setCurrentIndex(1);  // as the menu entry does
        QSignalSpy started(w.presenter, &TabPresenter::start_signal);
        {
            // A resume takes the unit like a start: while another run has it, nothing starts
            // and nothing is written.
            const QByteArray recordBytes = [&] {
                QFile f(record);
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }();
            const UnitLock other(kUnitAddress, "lumivar-cli", "a lifetime run");
            QVERIFY(other.acquired());
            w.presenter->resumeRun(record);
            QCOMPARE(started.size(), 0);
            QVERIFY(!w.running());
            QVERIFY(messageTexts(w.view->life_message)
                        .contains(QStringLiteral("Unit %1 is in use by lumivar-cli (process %2, a "
                                                 "lifetime run). Start again when that run has "
                                                 "ended.")
                                      .arg(kUnitAddress)
                                      .arg(QCoreApplication::applicationPid())));
            QCOMPARE(fileLines(dir.filePath("Device 1 Pixel 1.csv")), before);
            QFile f(record);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), recordBytes);
        }
        w.presenter->resumeRun(record);
        QCOMPARE(started.size(), 1);
        QVERIFY(w.running());
        QCOMPARE(w.view->life_settings->duration_spin->value(), 0.05);
        // The earlier rows are in the plot before the first new pass.
        QVERIFY(w.plotPoints(1) >= rowsBefore);
        QVERIFY(!w.view->life_controls->start_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            messageTexts(w.view->life_message)
                    .filter(QRegularExpression("^Resumed after 0:00:\\d\\d without measurements$"))
                    .size() == 1,
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(w.plotPoints(1) >= rowsBefore + 25, 120000);
        if (shots) {
            QTest::qWait(300);  // the plot's next redraw
            QVERIFY(w.window->grab().save(qEnvironmentVariable("LUMIVAR_SCREENSHOTS") +
                                          "/i24-resumed-lifetime-run.png"));
        }
        QCOMPARE(state(record), QString("running"));
        QTest::mouseClick(w.view->life_controls->stop_btn, Qt::LeftButton);
        QVERIFY(w.waitUntilEnded());
        QCOMPARE(state(record), QString("aborted"));

        const QStringList after = fileLines(dir.filePath("Device 1 Pixel 1.csv"));
        QCOMPARE(after.mid(0, before.size()), before);
        QVERIFY(after.size() > before.size());
        QCOMPARE(after.filter("Time (s)").size(), 1);
        // On the original origin: the first new time lies past the last old one by the gap.
        const double lastOld = before.last().section(',', 0, 0).toDouble();
        const double firstNew = after[before.size()].section(',', 0, 0).toDouble();
        QVERIFY2(firstNew > lastOld + 8.0, qPrintable(after[before.size()]));

        // The tab's table, the run's summary file and the figures of the whole file (what
        // `analyse lifetime` prints) agree: every pass counted, the first pass the reference.
        const LifetimePixelFile::Contents c =
            LifetimePixelFile::read(dir.filePath("Device 1 Pixel 1.csv"));
        QVector<double> hours;
        for (double s : c.seconds) hours << s / 3600;
        const QStringList whole =
            LifetimeReport::rowTexts({QStringLiteral("1"), LifetimeFigures::figures(hours, c.pd)});
        const QTableWidget* table = w.view->life_figures->figures_table;
        QVERIFY(table->rowCount() >= 1);
        for (int col : {1, 3, 5, 6, 7, 8, 9})  // passes, P0, LT95 ... LT50
            QVERIFY2(table->item(0, col)->text() == whole[col],
                     qPrintable(QStringLiteral("column %1: %2 in the tab, %3 from the file")
                                    .arg(col)
                                    .arg(table->item(0, col)->text(), whole[col])));
        QCOMPARE(whole[1].toInt(), after.size() - 1);
        const QStringList summary =
            fileLines(dir.filePath("Settings/Device 1 Lifetime Summary.csv"));
        QCOMPARE(summary.size(), 2);
        QCOMPARE(summary[1].section(',', 1, 1).toInt(), after.size() - 1);
        QCOMPARE(summary[1].section(',', 3, 3).toDouble(), c.pd.first());

        // Aborted by the user: a second resume is refused, in red, and starts nothing.
        w.presenter->resumeRun(record);
        QVERIFY(!w.running());
        QVERIFY(messageTexts(w.view->life_message)
                    .contains("Cannot resume: the run was aborted by the user"));
    }

    // A run whose program died is offered when the window starts, without blocking it: "Not
    // now" leaves everything as it was (and the next start offers it again), "Resume" goes on.
    void offeredAtStartUp() {
        QTemporaryDir dir;
        QString record;
        QVERIFY(killedRun(dir.path(), 5, 500, &record));
        const QByteArray recordBytes = [&] {
            QFile f(record);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // As the window keeps the records of the runs it starts.
        QSettings().setValue("presenters.LifePresenter/run_records", QStringList{record});
        const auto offer = [](Window& w) -> QMessageBox* {
            QElapsedTimer t;
            t.start();
            while (!w.window->findChild<QMessageBox*>() && t.elapsed() < 5000) QTest::qWait(20);
            return w.window->findChild<QMessageBox*>();
        };
        const auto button = [](QMessageBox* box, const QString& text) -> QAbstractButton* {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text) return b;
            return nullptr;
        };
        {
            Window w;
            QSignalSpy started(w.presenter, &TabPresenter::start_signal);
            QMessageBox* box = offer(w);
            QVERIFY(box);
            QVERIFY2(box->text().contains(QString::fromUtf8("\u201cDevice 1\u201d")),
                     qPrintable(box->text()));
            QVERIFY(box->text().contains("Resume it now?"));
            // One pixel is "pixel 1", not "pixels 1".
            QVERIFY2(box->text().contains("(pixel 1, started"), qPrintable(box->text()));
            QVERIFY(button(box, "Resume") && button(box, "Not now"));
            button(box, "Not now")->click();
            QTest::qWait(100);
            QCOMPARE(started.size(), 0);
            QVERIFY(!w.running());
            QFile f(record);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), recordBytes);
        }
        Window again;
        QSignalSpy started(again.presenter, &TabPresenter::start_signal);
        QMessageBox* box = offer(again);
        QVERIFY(box);
        button(box, "Resume")->click();
        QCOMPARE(started.size(), 1);
        QVERIFY(again.running());
        QCOMPARE(again.window->getMainView()->currentIndex(), 1);
        QVERIFY(messageTexts(again.view->life_message).contains("Measurement resumed"));
        // Once the unit has been found the run's own (a stop before that leaves the record).
        QTRY_VERIFY_WITH_TIMEOUT(
            !messageTexts(again.view->life_message)
                 .filter(
                     QRegularExpression("^Resumed after \\d+:\\d\\d:\\d\\d without measurements$"))
                 .isEmpty(),
            60000);
        QTest::mouseClick(again.view->life_controls->stop_btn, Qt::LeftButton);
        QVERIFY(again.waitUntilEnded());
        QTRY_COMPARE_WITH_TIMEOUT(state(record), QString("aborted"), 10000);
        // Ended by the user: nothing is offered at the next start.
        Window third;
        QTest::qWait(200);
        QVERIFY(!third.window->findChild<QMessageBox*>());
    }

    // The run ends where it was to end, whatever the panel says today.
    void resumeKeepsTheEndLevel() {
        QTemporaryDir dir;
        QString record;
        QVERIFY(killedRun(dir.path(), 3, 1000, &record, {"--end-at", "LT70"}));
        Window w;
        w.view->setEndLevel(false, 50);
        w.presenter->resumeRun(record);
        QVERIFY(w.running());
        QVERIFY(w.view->life_figures->end_check->isChecked());
        QCOMPARE(w.view->life_figures->endLevel(), 70);
        w.presenter->stopMeasurement();
        QVERIFY(w.waitUntilEnded());
    }

  private:
    QTemporaryDir settings_;
    QTemporaryDir home_;
    SimProcess sim_;
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestLifetimeResumeGui test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifetime_resume_gui.moc"
