#include "gui/MainWindow.h"

#include "util/Defaults.h"
#include "views/MainView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

namespace {
TabPresenter* makePresenter(const TabPresenterFactory& factory, QWidget* view, QThreadPool* pool,
                            QObject* parent) {
    return factory ? factory(view, pool, parent) : new TabPresenter(view, pool, parent);
}
}  // namespace

MainWindow::MainWindow(MainWindowOptions opts, QWidget* parent)
    : QMainWindow(parent), options(std::move(opts)) {
    main_view = new MainView(this);
    ivl_presenter =
        makePresenter(options.make_ivl_presenter, main_view->ivl_view, &thread_pool, this);
    life_presenter =
        makePresenter(options.make_life_presenter, main_view->lifetime_view, &thread_pool, this);
    connectSignals();
    initUI();
    getDeviceAddresses();
}

MainWindow::~MainWindow() = default;

void MainWindow::initUI() {
    title = QStringLiteral("Kestrine Lumivar %1").arg(Defaults::version());
    setWindowTitle(title);
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));
    setCentralWidget(main_view);
    setMinimumSize(1440, 960);
    readWindowConfig();
}

void MainWindow::connectSignals() {
    connect(ivl_presenter, &TabPresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(ivl_presenter, &TabPresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(ivl_presenter, &TabPresenter::unsaved_signal, main_view, &MainView::setIVLUnsaved);
    connect(ivl_presenter, &TabPresenter::saved_signal, main_view, &MainView::setIVLSaved);
    connect(ivl_presenter, &TabPresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(life_presenter, &TabPresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(life_presenter, &TabPresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(life_presenter, &TabPresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
}

QPoint MainWindow::centredPosition(const QSize& window, const QSize& available) {
    const double x = available.width() / 2.0 - window.width() / 2.0;
    const double y = available.height() / 2.0 - window.height() / 2.0;
    return QPoint(static_cast<int>(x), static_cast<int>(y));  // truncates toward zero
}

QPoint MainWindow::centreWindow() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    return centredPosition(sizeHint(), available);
}

void MainWindow::readWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    main_view->setCurrentIndex(settings.value(QStringLiteral("active_tab"), 0).toInt());
    if (settings.value(QStringLiteral("maximised"), true).toBool()) {
        showMaximized();
    } else {
        const QVariant pos = settings.value(QStringLiteral("pos"));
        move(pos.isValid() ? pos.toPoint() : centreWindow());
        const QVariant geometry = settings.value(QStringLiteral("geometry"));
        if (geometry.isValid()) setGeometry(geometry.toRect());
        showNormal();
    }
    settings.endGroup();

    if (readMenuConfig() && options.startup_update_check) checkForUpdates();
}

void MainWindow::writeWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("maximised"), isMaximized());
    settings.setValue(QStringLiteral("pos"), pos());
    settings.setValue(QStringLiteral("geometry"), geometry());
    settings.setValue(QStringLiteral("active_tab"), main_view->currentIndex());
    settings.endGroup();
    writeMenuConfig();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool unsaved = false;
    for (const QString& text : main_view->getTabTitles())
        unsaved = unsaved || text.contains(QLatin1Char('*'));

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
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

    if (answer == QMessageBox::NoButton) {
        writeWindowConfig();
        closeChildWindows();
        event->accept();
    } else if (answer == QMessageBox::Yes) {
        writeWindowConfig();
        closeChildWindows();
        ivl_presenter->stopMeasurement();
        life_presenter->stopMeasurement();
        thread_pool.waitForDone();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::measurementStarted() {
    ivl_presenter->setEnabled(false);
    life_presenter->setEnabled(false);
}

void MainWindow::measurementFinished() {
    ivl_presenter->setEnabled(true);
    life_presenter->setEnabled(true);
}

void MainWindow::getDeviceAddresses() {
    const DeviceDict devices = options.find_devices ? options.find_devices() : DeviceDict();
    ivl_presenter->setDeviceAddresses(devices);
    life_presenter->setDeviceAddresses(devices);
}

void MainWindow::checkForUpdates() {
    if (options.check_for_updates) options.check_for_updates(main_view);
}

// Until the menu bar exists there is no start-up setting to read or store and no child window.
bool MainWindow::readMenuConfig() {
    return false;
}
void MainWindow::writeMenuConfig() {}
void MainWindow::closeChildWindows() {}
