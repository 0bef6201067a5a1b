/*
 * Builds the main window and wires together the IV-L and Lifetime tab presenters, the menu bar,
 * lab monitoring and the opening of data files. Both tabs run their measurements on the shared
 * thread_pool. Three flags hold the window's state. `measuring` lies between a tab's start_signal
 * and finish_signal, and disables both tabs and the resume action. `stopping` is set while
 * waitForRunsToStop spins a local event loop until the pool is empty. `ending` marks a close
 * requested by a process signal. Both a user's close and endOnSignal take the same steps: save the
 * window settings, close child windows, stop both presenters, then wait for the pool before the
 * window goes.
 */
#include "gui/MainWindow.h"

#include "gui/StartupTrace.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "models/LifetimeRunKeeper.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LabMonitoringPresenter.h"
#include "presenters/LifePresenter.h"
#include "presenters/MenuBarPresenter.h"
#include "presenters/OpenDataPresenter.h"
#include "util/Defaults.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "widgets/AppIcon.h"
#include "widgets/MessageText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>

#include <QTimer>
#include <csignal>

namespace {
Q_LOGGING_CATEGORY(lcUpdate, "Lumivar.UpdateCheck")

}  // namespace

// The order matters. The presenters need main_view's tab views, lab monitoring is given to both
// presenters once they exist, and the device search runs last, when both can receive the result.
// The single-shot timer defers the interrupted-run offer until the event loop is running and the
// window is shown.
MainWindow::MainWindow(MainWindowOptions opts, QWidget* parent)
    : QMainWindow(parent), options(std::move(opts)) {
    main_view = new MainView(this);
    startupStage("tabs' views");
    menu_bar = new MenuBarView(this);
    menu_bar_presenter = new MenuBarPresenter(menu_bar, this);
    startupStage("menu bar");
    // A factory in the options replaces both the default presenter and its model; no
    // IVLMeasurement is made here then.
    if (options.make_ivl_presenter) {
        ivl_presenter = options.make_ivl_presenter(main_view->ivl_view, &thread_pool, this);
    } else {
        ivl_model = new IVLMeasurement(this);
        ivl_presenter = new IVLPresenter(main_view->ivl_view, ivl_model, &thread_pool, this);
    }
    if (options.make_life_presenter) {
        life_presenter = options.make_life_presenter(main_view->lifetime_view, &thread_pool, this);
    } else {
        life_model = new LifeMeasurement(this);
        life_presenter =
            new LifePresenter(main_view->lifetime_view, life_model, &thread_pool, this);
    }
    startupStage("tabs' presenters");
    lab_monitoring_presenter =
        new LabMonitoringPresenter(menu_bar->lab_monitoring_action, this, this);
    // One lab-monitoring presenter is shared by both tabs.
    ivl_presenter->setLabMonitoring(lab_monitoring_presenter);
    life_presenter->setLabMonitoring(lab_monitoring_presenter);
    connect(lab_monitoring_presenter, &LabMonitoringPresenter::notice_signal, this,
            [this](const QString& text) { statusBar()->showMessage(text, 30000); });
    startupStage("lab monitoring");
    buildOpenData();
    connectSignals();
    startupStage("open data, signals");
    initUI();
    startupStage("window shown");
    getDeviceAddresses();
    // After the window is up, as a mail program offers an unsent draft.
    QTimer::singleShot(0, this, &MainWindow::offerInterruptedRun);
}

void MainWindow::buildOpenData() {
    // Either cast gives null when a factory made a presenter of another type.
    open_data_presenter =
        new OpenDataPresenter(main_view, menu_bar, qobject_cast<IVLPresenter*>(ivl_presenter),
                              qobject_cast<LifePresenter*>(life_presenter), this);
    // Beside the tabs' titles, shown only while files are read: the window has no status bar.
    auto* corner = new QWidget;
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 6, 0);
    open_label = new QLabel;
    open_progress = new QProgressBar;
    // busy_signal's fraction from 0 to 1 is scaled by 1000 and truncated, e.g. 0.4567 becomes 456.
    open_progress->setRange(0, 1000);
    open_progress->setFixedWidth(160);
    open_progress->setTextVisible(false);
    row->addWidget(open_label);
    row->addWidget(open_progress);
    main_view->setCornerWidget(corner, Qt::TopRightCorner);
    // Kept hidden until busy_signal reports a read in progress; the lambda hides it again when
    // busy turns false.
    corner->hide();
    connect(open_data_presenter, &OpenDataPresenter::busy_signal, this,
            [this, corner](bool busy, double fraction, const QString& text) {
                open_label->setText(text);
                open_progress->setValue(int(fraction * 1000));
                corner->setVisible(busy);
            });
}

MainWindow::~MainWindow() = default;

void MainWindow::initUI() {
    title = QStringLiteral("Kestrine Lumivar %1").arg(Defaults::version());
    setWindowTitle(title);
    setWindowIcon(appIcon());
    setCentralWidget(main_view);
    setMenuBar(menu_bar);
    setMinimumSize(1440, 960);
    // readWindowConfig shows the window, so it comes after the central widget and the menu bar are
    // set.
    readWindowConfig();
}

void MainWindow::connectSignals() {
    // Start and finish from either tab reach the same slots, which lock and unlock both tabs
    // together.
    connect(ivl_presenter, &TabPresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(ivl_presenter, &TabPresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(ivl_presenter, &TabPresenter::unsaved_signal, main_view, &MainView::setIVLUnsaved);
    connect(ivl_presenter, &TabPresenter::saved_signal, main_view, &MainView::setIVLSaved);
    connect(ivl_presenter, &TabPresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(life_presenter, &TabPresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(life_presenter, &TabPresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(life_presenter, &TabPresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(menu_bar_presenter, &MenuBarPresenter::search_signal, this,
            &MainWindow::getDeviceAddresses);
    connect(menu_bar_presenter, &MenuBarPresenter::resume_signal, this,
            &MainWindow::resumeLifetimeRun);
    connect(menu_bar_presenter, &MenuBarPresenter::exit_signal, this, &QWidget::close);
    connect(menu_bar_presenter, &MenuBarPresenter::update_signal, this,
            &MainWindow::checkForUpdates);
    // The calibration menu item and the run query are wired only when the presenters are of these
    // concrete types.
    if (auto* ivl = qobject_cast<IVLPresenter*>(ivl_presenter)) {
        connect(menu_bar_presenter, &MenuBarPresenter::calibration_signal, ivl,
                &IVLPresenter::showCalibration);
        // The dialog is modal: the Lifetime tab hears of the calibration once it has closed.
        if (auto* life = qobject_cast<LifePresenter*>(life_presenter))
            connect(menu_bar_presenter, &MenuBarPresenter::calibration_signal, life,
                    &LifePresenter::calibrationsChanged);
        // The calibration drives a unit too: not while either tab measures.
        ivl->setRunQuery([this] { return measuring; });
    }
}

QPoint MainWindow::centredPosition(const QSize& window, const QSize& available) {
    const double x = available.width() / 2.0 - window.width() / 2.0;
    const double y = available.height() / 2.0 - window.height() / 2.0;
    return QPoint(static_cast<int>(x), static_cast<int>(y));  // truncates toward zero
}

QPoint MainWindow::centreWindow() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, QSize() has a width and height of −1, which gives a position above
    // and left of the origin.
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    return centredPosition(sizeHint(), available);
}

void MainWindow::readWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // With nothing stored, the first tab is shown and the window is maximised.
    main_view->setCurrentIndex(settings.value(QStringLiteral("active_tab"), 0).toInt());
    if (settings.value(QStringLiteral("maximised"), true).toBool()) {
        showMaximized();
    } else {
        const QVariant pos = settings.value(QStringLiteral("pos"));
        // The centre is used only when no position was stored; a stored geometry then overrides
        // the move.
        move(pos.isValid() ? pos.toPoint() : centreWindow());
        const QVariant geometry = settings.value(QStringLiteral("geometry"));
        if (geometry.isValid()) setGeometry(geometry.toRect());
        showNormal();
    }
    settings.endGroup();

    // Both readMenuConfig's result and options.startup_update_check must be true for the check to
    // run at startup.
    if (menu_bar_presenter->readMenuConfig() && options.startup_update_check) checkForUpdates();
}

void MainWindow::writeWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // Position and geometry are stored even when maximised, so a later unmaximised start reuses
    // them.
    settings.setValue(QStringLiteral("maximised"), isMaximized());
    settings.setValue(QStringLiteral("pos"), pos());
    settings.setValue(QStringLiteral("geometry"), geometry());
    settings.setValue(QStringLiteral("active_tab"), main_view->currentIndex());
    settings.endGroup();
    menu_bar_presenter->writeMenuConfig();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close arriving during waitForRunsToStop is refused; the window closes once the wait has
    // ended.
    if (stopping) {
        // Already closing: the window goes once the runs have ended.
        event->ignore();
        return;
    }
    // endOnSignal has already stopped the runs and saved the settings, so nothing is asked.
    if (ending) {
        event->accept();
        return;
    }
    bool unsaved = false;
    // A tab with unsaved data has '*' in its title.
    for (const QString& text : main_view->getTabTitles())
        unsaved = unsaved || text.contains(QLatin1Char('*'));

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // A running measurement takes precedence over unsaved data; only one question is asked.
    if (thread_pool.activeThreadCount() > 0) {
        answer = QMessageBox::question(this, QStringLiteral("Close?"),
                                       QStringLiteral("Measurement is still running, close "
                                                      "anyway?"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    } else if (unsaved) {
        answer = QMessageBox::question(this, QStringLiteral("Unsaved Data"),
                                       QStringLiteral("There is unsaved data, close anyway?"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }

    // NoButton means no question was asked: nothing is running and nothing is unsaved.
    if (answer == QMessageBox::NoButton) {
        writeWindowConfig();
        menu_bar_presenter->closeChildWindows();
        event->accept();
    } else if (answer == QMessageBox::Yes) {
        writeWindowConfig();
        menu_bar_presenter->closeChildWindows();
        ivl_presenter->stopMeasurement();
        life_presenter->stopMeasurement();
        // Blocks in a local event loop until every pool thread has finished, so the window never
        // goes with a run still active.
        waitForRunsToStop();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::endOnSignal(int signal) {
    // Further signals that arrive while the first is handled, including during the wait, are
    // dropped.
    if (ending || stopping) return;  // the first request is being answered
    ending = true;
    // Only SIGTERM and SIGHUP are passed to LifetimeRunKeeper; SIGINT and SIGQUIT are not.
    if (signal == SIGTERM || signal == SIGHUP) LifetimeRunKeeper::noteSystemEnd();
    // A question left open would wait for an answer nobody gives.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    writeWindowConfig();
    menu_bar_presenter->closeChildWindows();
    ivl_presenter->stopMeasurement();
    life_presenter->stopMeasurement();
    waitForRunsToStop();
    // close() goes through closeEvent, where `ending` makes it accept at once; quit() then ends
    // the main loop.
    close();
    QCoreApplication::quit();
}

void MainWindow::offerInterruptedRun() {
    auto* life = qobject_cast<LifePresenter*>(life_presenter);
    // The offer is skipped while the window is closing or a run is active, and when the Lifetime
    // presenter is not a LifePresenter.
    if (!life || stopping || measuring) return;
    life->offerInterruptedRun([this] { main_view->setCurrentIndex(1); });
}

void MainWindow::resumeLifetimeRun() {
    auto* life = qobject_cast<LifePresenter*>(life_presenter);
    // Refused while any pool thread is still active, not only while `measuring` is set.
    if (!life || stopping || thread_pool.activeThreadCount() > 0) return;
    main_view->setCurrentIndex(1);
    life->resumeFromDialog();
}

void MainWindow::waitForRunsToStop() {
    // waitForDone(0) returns at once: true when no run is active, and then no dialog is shown.
    if (thread_pool.waitForDone(0)) return;
    // Makes closeEvent ignore close requests during the wait, and makes offerInterruptedRun and
    // resumeLifetimeRun return early.
    stopping = true;
    const QString stoppingText =
        QStringLiteral("Stopping the measurement and switching the outputs off\u2026");
    // A range of 0 to 0 shows a busy indicator, and a minimum duration of 0 shows it without
    // delay.
    QProgressDialog progress(stoppingText, QString(), 0, 0, this);
    progress.setWindowTitle(QStringLiteral("Closing"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    // No way to dismiss it: the window must not be left while an output may still be on.
    connect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::show);
    // The view may be destroyed during the wait; latestLine then gives an empty line.
    const QPointer<QWidget> view(running_view);
    auto latestLine = [view]() -> QString {
        if (!view) return {};
        // The last block of the first MessageText in the running tab's view is the latest line
        // that tab has reported.
        const auto* box = view->findChild<MessageText*>();
        return box ? box->document()->lastBlock().text() : QString();
    };
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    // Every 50 ms: the loop ends once the pool is empty; otherwise the label shows the tab's
    // latest line.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (thread_pool.waitForDone(0)) {
            loop.quit();
            return;
        }
        const QString line = latestLine();
        progress.setLabelText(line.isEmpty() ? stoppingText
                                             : stoppingText + QLatin1Char('\n') + line);
    });
    poll.start();
    // The label is set before the first show, so it does not wait 50 ms for the first timer tick.
    const QString line = latestLine();
    if (!line.isEmpty()) progress.setLabelText(stoppingText + QLatin1Char('\n') + line);
    progress.show();
    loop.exec();
    // The local loop keeps delivering events, so the tabs' finish signals still arrive during the
    // wait.
    stopping = false;
}

void MainWindow::measurementStarted() {
    // running_view keeps its previous value when the sender is not a TabPresenter.
    if (auto* presenter = qobject_cast<TabPresenter*>(sender())) running_view = presenter->view();
    measuring = true;
    ivl_presenter->setEnabled(false);
    life_presenter->setEnabled(false);
    menu_bar->resume_action->setEnabled(false);
}

void MainWindow::measurementFinished() {
    measuring = false;
    ivl_presenter->setEnabled(true);
    life_presenter->setEnabled(true);
    menu_bar->resume_action->setEnabled(true);
}

void MainWindow::getDeviceAddresses() {
    // Without a find_devices function in the options, both tabs get an empty DeviceDict.
    const DeviceDict devices = options.find_devices ? options.find_devices() : DeviceDict();
    ivl_presenter->setDeviceAddresses(devices);
    life_presenter->setDeviceAddresses(devices);
}

void MainWindow::checkForUpdates() {
    if (options.check_for_updates) options.check_for_updates(main_view);
}

// Returns the function that options.check_for_updates can hold; an empty url falls back to
// Defaults::REMOTE_UPDATE_URL.
std::function<void(MainView*)> MainWindow::updateCheck(const QUrl& url, int timeoutMs) {
    return [url, timeoutMs](MainView* view) {
        // The fetch runs a local event loop: the tabs may have gone meanwhile.
        const QPointer<MainView> guard(view);
        // Relies on Defaults::version() always parsing as a Version.
        const Version current = *Version::parse(Defaults::version());
        const UpdateCheck::Result result = UpdateCheck::run(
            url.isEmpty() ? QUrl(Defaults::REMOTE_UPDATE_URL) : url, current, timeoutMs);
        // The result is dropped when the view was destroyed during the fetch.
        if (!guard) return;
        switch (result.outcome) {
            case UpdateCheck::Outcome::UpdateAvailable:
                view->updateAvailable(result.version);
                break;
            case UpdateCheck::Outcome::UpToDate:
                view->noUpdateAvailable();
                break;
            case UpdateCheck::Outcome::Failed:
                // A failure is logged at INFO level under Lumivar.UpdateCheck, with its reason,
                // before the view is told.
                qCInfo(lcUpdate).noquote() << "update check failed:" << result.reason;
                view->updateError();
                break;
        }
    };
}
