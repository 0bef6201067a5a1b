#pragma once

#include "presenters/TabPresenter.h"
#include "util/DeviceDict.h"
#include "util/UpdateCheck.h"

#include <QMainWindow>
#include <QPoint>
#include <QThreadPool>

#include <functional>

class IVLMeasurement;
class LabMonitoringPresenter;
class LifeMeasurement;
class MainView;
class MenuBarPresenter;
class MenuBarView;
class OpenDataPresenter;
class QLabel;
class QProgressBar;

// Makes a tab's presenter from the tab's view and the shared pool; the window becomes its parent.
using TabPresenterFactory =
    std::function<TabPresenter*(QWidget* view, QThreadPool* pool, QObject* parent)>;

// What the composition root takes from outside, so that tests can build the window offscreen
// without touching the network.
struct MainWindowOptions {
    // The search for test systems; empty: finds nothing.
    std::function<DeviceDict()> find_devices;
    // The update check; empty: none. Runs on request and, when the menu's start-up setting asks
    // for it and `startup_update_check` is on, while the window state is restored. The program
    // uses MainWindow::updateCheck().
    std::function<void(MainView*)> check_for_updates;
    bool startup_update_check = true;
    // Tab presenters; empty: each tab's own presenter (IVLPresenter, LifePresenter) with an
    // engine of the window's own.
    TabPresenterFactory make_ivl_presenter;
    TabPresenterFactory make_life_presenter;
};

// The single top-level window: assembles the tabs and their presenters, owns the pool on which
// every measurement runs, guards the close and remembers its size, position and tab.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Builds everything; when it returns the window is shown and the first search has run.
    explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainView* getMainView() const { return main_view; }
    QThreadPool* threadPool() { return &thread_pool; }
    TabPresenter* ivlPresenter() const { return ivl_presenter; }
    IVLMeasurement* ivlModel() const { return ivl_model; }  // null with an injected presenter
    TabPresenter* lifePresenter() const { return life_presenter; }
    LifeMeasurement* lifeModel() const { return life_model; }  // null with an injected presenter
    MenuBarView* menuBarView() const { return menu_bar; }
    MenuBarPresenter* menuBarPresenter() const { return menu_bar_presenter; }
    LabMonitoringPresenter* labMonitoringPresenter() const { return lab_monitoring_presenter; }
    // "File → Open Data…" and "Clear References".
    OpenDataPresenter* openDataPresenter() const { return open_data_presenter; }

    // The update check against the version file at `url` (the build's address when empty),
    // its outcome printed in both tabs.
    static std::function<void(MainView*)> updateCheck(
        const QUrl& url = QUrl(), int timeoutMs = UpdateCheck::kDefaultTimeoutMs);

    // The point that centres the window (by its size hint) on the primary screen's available
    // area, without adding that area's offset.
    QPoint centreWindow() const;
    // The arithmetic of centreWindow(): each coordinate computed as a real and truncated toward
    // zero.
    static QPoint centredPosition(const QSize& window, const QSize& available);

    void initUI();
    void connectSignals();
    void writeWindowConfig();
    void readWindowConfig();

  public slots:
    void measurementStarted();
    void measurementFinished();
    // "File → Resume Lifetime Run…": on the Lifetime tab, when no measurement runs.
    void resumeLifetimeRun();
    // Once the window is up: an interrupted lifetime run is offered for resuming.
    void offerInterruptedRun();
    void getDeviceAddresses();
    void checkForUpdates();
    // The process was asked to end (EndSignals): every run is stopped and switches the outputs
    // off, what was measured is kept, and the application quits, without a question. SIGTERM
    // and SIGHUP (the system's ends) leave a lifetime run resumable.
    void endOnSignal(int signal);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // After a confirmed close during a run: until the pool is idle, a small modal progress
    // says that the run is being stopped and the outputs switched off, with the running tab's
    // latest line (the pixel being finished). The event loop keeps running meanwhile, so the
    // window repaints and the run's last signals (rows, messages) are handled.
    void waitForRunsToStop();

    MainWindowOptions options;
    // Declared first so that it is destroyed last among the members, after waiting for its tasks.
    QThreadPool thread_pool;
    MainView* main_view = nullptr;
    MenuBarView* menu_bar = nullptr;
    MenuBarPresenter* menu_bar_presenter = nullptr;
    LabMonitoringPresenter* lab_monitoring_presenter = nullptr;
    OpenDataPresenter* open_data_presenter = nullptr;
    // In the status bar while data files are opened.
    QProgressBar* open_progress = nullptr;
    QLabel* open_label = nullptr;
    void buildOpenData();
    IVLMeasurement* ivl_model = nullptr;
    TabPresenter* ivl_presenter = nullptr;
    LifeMeasurement* life_model = nullptr;
    TabPresenter* life_presenter = nullptr;
    QString title;
    QWidget* running_view = nullptr;  // the tab whose presenter started the run under way
    bool stopping = false;            // a confirmed close is waiting for the runs to end
    bool ending = false;              // the process was asked to end (endOnSignal)
    bool measuring = false;           // a tab's run is on (from its start to its finish)
};
