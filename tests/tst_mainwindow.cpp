/*
 * Qt Test suite that drives MainWindow through start-up, stored window state, centring arithmetic,
 * the close questions, closing during a run, process end signals, the run and unsaved marks shared
 * by both tabs, device search and plot defaults. Tests that need a run build the window with
 * RecordingPresenter factories that write into one StopLog, and put a PretendMeasurement or
 * WindDownAfterGui on the window's own thread pool; these spin until the log's stop flag is
 * raised, so a test can tell whether close() waited. Settings go to a temporary directory set up
 * once in initTestCase and are cleared before every test, so each window starts as on a first
 * start.
 */
#include "fixtures/TempHome.h"
#include "gui/EndSignals.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "tst_gui_modal.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "widgets/PlotDefaults.h"

#include <QProgressDialog>
#include <QRunnable>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

// A presenter that writes down when the main window asks it to stop, and lets the pretend
// measurement know.
struct StopLog {
    // Presenter names in the order stopMeasurement reached them; the tests expect {"ivl",
    // "lifetime"} when both tabs were told to stop.
    QStringList calls;
    // Atomic because the GUI thread raises it while pool threads poll it.
    std::atomic<bool> stop{false};
};

// Stands in for both tab presenters; stopMeasurement only records the call and raises the shared
// flag, without calling the base class.
class RecordingPresenter : public TabPresenter {
  public:
    RecordingPresenter(const QString& name, StopLog* log, QWidget* view, QThreadPool* pool,
                       QObject* parent)
        : TabPresenter(view, pool, parent), name_(name), log_(log) {}
    void stopMeasurement() override {
        log_->calls << name_;
        log_->stop = true;
    }

  private:
    QString name_;
    // Not owned: every test declares the StopLog before the window, so the log outlives the
    // presenters.
    StopLog* log_;
};

// Runs until asked to stop, then takes a while longer to wind down.
class PretendMeasurement : public QRunnable {
  public:
    PretendMeasurement(StopLog* log, std::atomic<bool>* started, std::atomic<bool>* done)
        : log_(log), started_(started), done_(done) {}
    // started lets the test wait until the loop really runs on a pool thread. The 300 ms after
    // stop is seen means a close() that returned without waiting would leave done false.
    void run() override {
        *started_ = true;
        while (!log_->stop) QThread::msleep(5);
        QThread::msleep(300);
        *done_ = true;
    }

  private:
    StopLog* log_;
    std::atomic<bool>* started_;
    std::atomic<bool>* done_;
};

// Once asked to stop, winds down only when the GUI thread has shown that its event loop runs
// (or after a generous bound, so that a window that blocks is reported, not hung).
class WindDownAfterGui : public QRunnable {
  public:
    WindDownAfterGui(StopLog* log, std::atomic<bool>* started, std::atomic<bool>* guiRan)
        : log_(log), started_(started), guiRan_(guiRan) {}
    void run() override {
        *started_ = true;
        while (!log_->stop) QThread::msleep(5);
        // Bounded at 2000 polls of 5 ms, about 10 s. guiRan is raised by the test's timer once the
        // progress label shows, or by the scope guard on the way out.
        for (int waited = 0; !*guiRan_ && waited < 10000; waited += 5) QThread::msleep(5);
    }

  private:
    StopLog* log_;
    std::atomic<bool>* started_;
    std::atomic<bool>* guiRan_;
};

// Both factories capture the same log, so the order of calls shows which tab was stopped first.
MainWindowOptions recordingOptions(StopLog* log) {
    MainWindowOptions options;
    options.make_ivl_presenter = [log](QWidget* view, QThreadPool* pool, QObject* parent) {
        return new RecordingPresenter("ivl", log, view, pool, parent);
    };
    options.make_life_presenter = [log](QWidget* view, QThreadPool* pool, QObject* parent) {
        return new RecordingPresenter("lifetime", log, view, pool, parent);
    };
    return options;
}

// Whether a tab's controls take clicks: its "Save Settings" button when it has one (a tab
// presenter disables the controls, not the tab), else the tab itself.
bool controlsEnabled(QWidget* view) {
    // Every descendant push button is checked by exact text; the first one labelled "Save
    // Settings" decides.
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Save Settings")) return button->isEnabled();
    return view->isEnabled();
}

// Reads from the redirected settings file under the MainWindow group; a key never written gives an
// invalid QVariant, which closeGuard uses to tell whether any state was stored.
QVariant stored(const QString& key) {
    QSettings settings;
    return settings.value(QStringLiteral("MainWindow/") + key);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void firstStartOpensMaximisedOnFirstTab();
    void windowStateRoundTrip();
    void centredWhenNoPositionStored();
    void centredPosition_data();
    void centredPosition();
    void closeGuard_data();
    void closeGuard();
    void closeDuringRunShowsProgress();
    void endSignalStopsRunsAndQuits_data();
    void endSignalStopsRunsAndQuits();
    void startAndFinishToggleBothTabs_data();
    void startAndFinishToggleBothTabs();
    void unsavedMarks();
    void deviceSearchFeedsBothTabs();
    void plotDefaultsSetBeforeViews();

  private:
    // Holds the native settings files; as members both directories last for the whole test case.
    QTemporaryDir dir_;
    QTemporaryDir home_;  // the tabs' settings profiles
};

// Must run before any QSettings object exists, because the path, organisation and application
// names pick the settings file every test reads.
void TestMainWindow::initTestCase() {
    QVERIFY(dir_.isValid() && home_.isValid());
    fixtures::useTemporaryHome(home_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();
}

void TestMainWindow::init() {
    // Clearing before each test makes every window see a first start unless the test stores values
    // itself.
    QSettings().clear();
}

void TestMainWindow::firstStartOpensMaximisedOnFirstTab() {
    MainWindow window;
    QVERIFY(window.isVisible());
    QVERIFY(window.isMaximized());
    QCOMPARE(window.getMainView()->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrine Lumivar 2.2.2"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.centralWidget(), window.getMainView());
    QVERIFY(!window.findChild<QStatusBar*>());
    QCOMPARE(window.getMainView()->getTabTitles(), (QStringList{"&Characterisation", "&Lifetime"}));

    // The window is expected to keep a normal size of 1440x960: the resize to 800x600 must not
    // change it.
    window.showNormal();
    window.resize(800, 600);
    QCOMPARE(window.size(), QSize(1440, 960));
}

void TestMainWindow::windowStateRoundTrip() {
    // The geometry differs from the 1440x960 default, so a match after reopening proves it was
    // restored.
    const QRect geometry(30, 40, 1500, 1000);
    {
        MainWindow window;
        window.showNormal();
        window.setGeometry(geometry);
        window.getMainView()->setCurrentIndex(1);
        // Each window sits in its own block, so it is closed and destroyed before the stored
        // values are read.
        QVERIFY(window.close());
    }
    QCOMPARE(stored("maximised").toBool(), false);
    QCOMPARE(stored("geometry").toRect(), geometry);
    QCOMPARE(stored("active_tab").toInt(), 1);
    {
        MainWindow window;
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.geometry(), geometry);
        QCOMPARE(window.getMainView()->currentIndex(), 1);
        window.showMaximized();
        QVERIFY(window.close());
    }
    QCOMPARE(stored("maximised").toBool(), true);
    // The second close stored the tab again, so the third window is maximised and still opens on
    // tab 1.
    MainWindow window;
    QVERIFY(window.isMaximized());
    QCOMPARE(window.getMainView()->currentIndex(), 1);
}

void TestMainWindow::centredWhenNoPositionStored() {
    // A stored flag with no geometry forces the window to place itself through centreWindow.
    QSettings().setValue("MainWindow/maximised", false);
    MainWindow window;
    QVERIFY(!window.isMaximized());
    QCOMPARE(window.pos(), window.centreWindow());
}

void TestMainWindow::centredPosition_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QPoint>("expected");
    // Each coordinate is (available - window) / 2: (1920-1440)/2 = 240 and (1040-960)/2 = 40. In
    // the next row 479/2 = 239.5 truncates to 239, and in the larger row (1366-1440)/2 = -37 and
    // (728-960)/2 = -116.
    QTest::newRow("fits") << QSize(1440, 960) << QSize(1920, 1040) << QPoint(240, 40);
    QTest::newRow("halves truncated") << QSize(1441, 961) << QSize(1920, 1040) << QPoint(239, 39);
    QTest::newRow("larger than screen")
        << QSize(1440, 960) << QSize(1366, 728) << QPoint(-37, -116);
    // Truncation toward zero, not rounding down: -37.5 gives -37.
    QTest::newRow("negative halves") << QSize(1441, 961) << QSize(1366, 728) << QPoint(-37, -116);
}

void TestMainWindow::centredPosition() {
    QFETCH(QSize, window);
    QFETCH(QSize, available);
    QFETCH(QPoint, expected);
    QCOMPARE(MainWindow::centredPosition(window, available), expected);
}

void TestMainWindow::closeGuard_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("unsavedTab");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("closes");

    // none marks rows where no question may appear. The answerer is still given No, so an
    // unexpected box would keep the window open and fail the row.
    const int yes = QMessageBox::Yes, no = QMessageBox::No, none = QMessageBox::NoButton;
    QTest::newRow("idle and saved: no question") << false << "" << none << "" << true;
    QTest::newRow("unsaved, No keeps the window")
        << false << "ivl" << no << "Unsaved Data" << false;
    QTest::newRow("unsaved, Yes closes") << false << "ivl" << yes << "Unsaved Data" << true;
    QTest::newRow("unsaved lifetime, No") << false << "lifetime" << no << "Unsaved Data" << false;
    // A running measurement is asked about first: with both states only one box, "Close?",
    // appears.
    QTest::newRow("running and unsaved: running is asked")
        << true << "ivl" << no << "Close?" << false;
    QTest::newRow("running, Yes stops and waits") << true << "" << yes << "Close?" << true;
}

void TestMainWindow::closeGuard() {
    QFETCH(bool, running);
    QFETCH(QString, unsavedTab);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(bool, closes);

    StopLog log;
    std::atomic<bool> started{false}, done{false};
    MainWindow window(recordingOptions(&log));
    // A pretend run still going when a check failed ends before the window's pool waits for it.
    const auto endRun = qScopeGuard([&] {
        log.stop = true;
        window.threadPool()->waitForDone();
    });
    if (unsavedTab == "ivl") emit window.ivlPresenter()->unsaved_signal();
    if (unsavedTab == "lifetime") window.getMainView()->setLifetimeUnsaved();
    if (running) {
        window.threadPool()->start(new PretendMeasurement(&log, &started, &done));
        // QTRY keeps processing events while it polls, for up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    }

    ModalAnswerer answerer(answer == QMessageBox::NoButton ? QMessageBox::No
                                                           : QMessageBox::StandardButton(answer));
    // close() returns only after the guard has finished; any message box it opens is answered by
    // the answerer.
    const bool closed = window.close();
    QCOMPARE(closed, closes);
    QCOMPARE(window.isVisible(), !closes);

    if (question.isEmpty()) {
        QVERIFY(answerer.seen.isEmpty());
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        const SeenMessageBox box = answerer.seen.first();
        QCOMPARE(box.title, question);
        QCOMPARE(box.text, question == "Close?"
                               ? QStringLiteral("Measurement is still running, close anyway?")
                               : QStringLiteral("There is unsaved data, close anyway?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.defaultButton, QMessageBox::No);
    }

    // The state is stored only by a close that goes ahead.
    QCOMPARE(stored("maximised").isValid(), closes);
    const bool confirmed = answer == QMessageBox::Yes;
    // Any confirmed close tells both presenters to stop, even when nothing runs; a close with no
    // question calls neither.
    QCOMPARE(log.calls, confirmed ? (QStringList{"ivl", "lifetime"}) : QStringList());
    if (running && confirmed) {
        // close() came back only after the pool had finished.
        QVERIFY(done);
        QCOMPARE(window.threadPool()->activeThreadCount(), 0);
    }
    // A refused close must leave the run alone, with one thread still active; the test then stops
    // it itself and waits up to 60 s.
    if (running && !closes) {
        QVERIFY(!done);
        QCOMPARE(window.threadPool()->activeThreadCount(), 1);
        log.stop = true;
        QVERIFY(window.threadPool()->waitForDone(60000));
    }
    // Refusing to close keeps the asterisk on the unsaved tab.
    if (!closes && unsavedTab == "ivl")
        QCOMPARE(window.getMainView()->getTabTitles().first(),
                 QStringLiteral("&Characterisation*"));
}

// A close during a run that takes long to finish its pass: a modal progress says what is
// happening, with the pixel being finished, while the event loop keeps running; the window
// closes once the run has ended.
void TestMainWindow::closeDuringRunShowsProgress() {
    StopLog log;
    std::atomic<bool> started{false}, guiRan{false};
    MainWindow window(recordingOptions(&log));
    const auto endRun = qScopeGuard([&] {
        log.stop = true;
        guiRan = true;
        window.threadPool()->waitForDone();
    });
    // Puts the window in its running state, so close() asks "Close?".
    emit window.ivlPresenter()->start_signal();
    // This message is expected after ": " at the end of the progress label.
    window.getMainView()->ivl_view->printMessage("Measuring pixel 37");
    window.threadPool()->start(new WindDownAfterGui(&log, &started, &guiRan));
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);

    QString label, title;
    QTimer watch;
    watch.setInterval(20);
    // The timer fires only while close() keeps an event loop running. Seeing the label releases
    // WindDownAfterGui; if the window blocked instead, the runnable gives up after about 10 s and
    // guiRan stays false.
    connect(&watch, &QTimer::timeout, this, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        // The label is read only after "Close?" has been answered Yes and the stop request is out.
        if (!progress || !progress->isVisible() || !log.stop) return;
        label = progress->labelText();
        title = progress->windowTitle();
        if (label.contains("Measuring pixel 37")) guiRan = true;
    });
    watch.start();
    ModalAnswerer answerer(QMessageBox::Yes);
    QVERIFY(window.close());
    QVERIFY2(guiRan, qPrintable(label));
    QCOMPARE(title, QString("Closing"));
    QVERIFY2(label.startsWith("Stopping the measurement and switching the outputs off"),
             qPrintable(label));
    QVERIFY(label.endsWith(": Measuring pixel 37"));
    QCOMPARE(window.threadPool()->activeThreadCount(), 0);
    QVERIFY(!window.isVisible());
    // The progress dialog must be gone once close() has returned.
    QVERIFY(!qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
}

// The system or the terminal asks the process to end during a run: without a question, both
// tabs are told to stop, the window waits for the run to wind down (switch-off, last rows) and
// then closes and quits.
void TestMainWindow::endSignalStopsRunsAndQuits_data() {
    // One row per signal, each raised inside this process.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

void TestMainWindow::endSignalStopsRunsAndQuits() {
    QFETCH(int, signal);
    StopLog log;
    std::atomic<bool> started{false}, done{false};
    MainWindow window(recordingOptions(&log));
    window.show();
    EndSignals ends;
    // The signal reaches the window only through this connection made here; nothing asks a
    // question on that path.
    connect(&ends, &EndSignals::requested, &window, &MainWindow::endOnSignal);
    emit window.lifePresenter()->start_signal();
    window.threadPool()->start(new PretendMeasurement(&log, &started, &done));
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    // A question would be answered "No" and keep the window: the test would see it.
    ModalAnswerer answerer(QMessageBox::No);
    QVERIFY(window.isVisible());
    ::raise(signal);
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    // Both tabs are stopped, though only the lifetime tab had started.
    QCOMPARE(log.calls, (QStringList{"ivl", "lifetime"}));
    QCOMPARE(window.threadPool()->activeThreadCount(), 0);
}

void TestMainWindow::startAndFinishToggleBothTabs_data() {
    QTest::addColumn<bool>("fromLifetime");
    QTest::newRow("Characterisation tab") << false;
    QTest::newRow("Lifetime tab") << true;
}

void TestMainWindow::startAndFinishToggleBothTabs() {
    QFETCH(bool, fromLifetime);
    MainWindow window;
    // Either presenter's start or finish must change both tabs alike.
    TabPresenter* presenter = fromLifetime ? window.lifePresenter() : window.ivlPresenter();
    MainView* view = window.getMainView();
    QVERIFY(controlsEnabled(view->ivl_view) && controlsEnabled(view->lifetime_view));
    emit presenter->start_signal();
    QVERIFY(!controlsEnabled(view->ivl_view));
    QVERIFY(!controlsEnabled(view->lifetime_view));
    QVERIFY(view->tabBar()->isEnabled());  // the tabs can still be looked at
    emit presenter->finish_signal();
    QVERIFY(controlsEnabled(view->ivl_view));
    QVERIFY(controlsEnabled(view->lifetime_view));
}

void TestMainWindow::unsavedMarks() {
    MainWindow window;
    MainView* view = window.getMainView();
    // Emitting the unsaved signal a second time checks that the mark is not doubled.
    emit window.ivlPresenter()->unsaved_signal();
    QCOMPARE(view->getTabTitles(), (QStringList{"&Characterisation*", "&Lifetime"}));
    emit window.ivlPresenter()->unsaved_signal();
    QCOMPARE(view->tabText(0), QStringLiteral("&Characterisation*"));
    view->setLifetimeUnsaved();
    QCOMPARE(view->getTabTitles(), (QStringList{"&Characterisation*", "&Lifetime*"}));
    emit window.ivlPresenter()->saved_signal();
    view->setLifetimeSaved();
    QCOMPARE(view->getTabTitles(), (QStringList{"&Characterisation", "&Lifetime"}));
}

void TestMainWindow::deviceSearchFeedsBothTabs() {
    int searches = 0;
    bool visibleAtFirstSearch = false;
    MainWindow* self = nullptr;
    MainWindowOptions options;
    // Called while the window is being built; the first call records whether the window was
    // already showing.
    options.find_devices = [&] {
        ++searches;
        if (searches == 1)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<MainWindow*>(w)) visibleAtFirstSearch = w->isVisible();
        DeviceDict found;
        found.insert("127.0.0.2", "Q215");
        // Searches after the first add a second device, so a refresh proves the new result reaches
        // both presenters.
        if (searches > 1) found.insert("127.0.0.3", "Q216");
        return found;
    };
    MainWindow window(options);
    self = &window;
    QCOMPARE(searches, 1);
    QVERIFY(visibleAtFirstSearch);
    QCOMPARE(window.ivlPresenter()->deviceAddresses().keys(), QStringList{"127.0.0.2"});
    // Both presenters are given the same dictionary.
    QCOMPARE(window.lifePresenter()->deviceAddresses(), window.ivlPresenter()->deviceAddresses());

    // A refresh from either tab starts a new search: the count goes 2, then 3.
    emit self->lifePresenter()->refresh_signal();
    QCOMPARE(searches, 2);
    QCOMPARE(window.ivlPresenter()->deviceAddresses().keys(),
             (QStringList{"127.0.0.2", "127.0.0.3"}));
    QCOMPARE(window.lifePresenter()->deviceAddresses(), window.ivlPresenter()->deviceAddresses());
    emit self->ivlPresenter()->refresh_signal();
    QCOMPARE(searches, 3);
}

void TestMainWindow::plotDefaultsSetBeforeViews() {
    // Non-default colours are set first; building a MainView is expected to reset them to white on
    // black for the plots made afterwards.
    PlotDefaults::setBackground(Qt::darkGray);
    PlotDefaults::setForeground(Qt::yellow);
    MainView view;
    QCOMPARE(PlotDefaults::background(), QColor(Qt::white));
    QCOMPARE(PlotDefaults::foreground(), QColor(Qt::black));
}

int main(int argc, char** argv) {
    // The application object must exist before any widget; qExec then runs each private slot, with
    // init before every test function.
    LumivarApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
