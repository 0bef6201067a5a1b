#include "gui/Startup.h"

#include "gui/CrashReport.h"
#include "gui/EndSignals.h"
#include "gui/LogSetup.h"
#include "gui/LumivarApplication.h"
#include "gui/StartupTrace.h"
#include "util/Defaults.h"
#include "util/FindDevices.h"
#include "widgets/SplashProgress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

static void initResources() {
    Q_INIT_RESOURCE(KestrineRC);
}

void registerResources() {
    static const bool done = (initResources(), true);
    (void)done;
}

void applyStyleSheet(QApplication& app) {
    QFile file(QStringLiteral(":/kestrine-stylesheet"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(file.readAll()));
}

std::pair<QSplashScreen*, SplashProgress*> splashScreen(QApplication& app) {
    applyStyleSheet(app);
    startupStage("style sheet");
    auto* splash = new QSplashScreen(QPixmap(QStringLiteral(":/kestrine-logo-tagline")));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    auto* progress = new SplashProgress(splash);
    progress->setRange(0, kStartupStages);
    progress->setAlignment(Qt::AlignCenter);
    progress->setValue(0);
    auto* layout = new QGridLayout(splash);
    layout->addWidget(progress, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    splash->show();
    app.processEvents();
    startupStage("splash shown");
    return {splash, progress};
}

std::unique_ptr<MainWindow> startUp(QApplication& app, QPointer<SplashProgress> progress,
                                    MainWindowOptions options) {
    // The splash deletes itself when closed, and a close may arrive from any event loop that
    // runs meanwhile (the update check's among them): the bar is looked up anew each time.
    const auto advance = [&](int stage) {
        if (progress) progress->setValue(stage);
        app.processEvents();
    };
    // Everything behind stages 1 to 12 is linked in and ready once the program has loaded, so
    // these stages only advance the bar; the main window's build is the one real step.
    for (int stage = 1; stage < kStartupStages; ++stage) advance(stage);
    startupStage("splash stages");
    auto window = std::make_unique<MainWindow>(std::move(options));
    startupStage("main window built");
    advance(kStartupStages);
    startupStage("last stage");
    return window;
}

namespace {

// Milliseconds since the process was started, from the kernel's record of its start time.
double millisecondsSinceProcessStart() {
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/self/stat"));
    timespec boot{};
    if (stat.open(QIODevice::ReadOnly) && clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
        const QByteArray text = stat.readAll();
        // Field 22 (start time, in clock ticks after boot) follows the command name's ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19) {
            const double ticks = fields.at(19).toDouble();
            const double now = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
            return now - ticks * 1000.0 / sysconf(_SC_CLK_TCK);
        }
    }
#endif
    return -1;
}

// Processor time of the process so far (ms) and its peak resident memory (KiB): on a machine
// busy with other work the wall clock says more about the others than about the start.
std::pair<double, long> processorAndPeak() {
#ifdef Q_OS_LINUX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return {ms, usage.ru_maxrss};
#else
    return {-1, -1};
#endif
}

// Prints the start-up time once the main window has been painted, then closes the window and
// ends the program.
class FirstPaintProbe : public QObject {
  public:
    FirstPaintProbe(const QElapsedTimer& sinceMain, QObject* parent)
        : QObject(parent), sinceMain_(sinceMain) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!done_ && event->type() == QEvent::Paint && widget &&
            qobject_cast<MainWindow*>(widget->window())) {
            done_ = true;
            startupStage("first paint");
            const auto [cpu, peak] = processorAndPeak();
            std::printf(
                "main window shown: %.1f ms after main(), %.1f ms after process start, "
                "processor %.1f ms, peak %ld KiB\n",
                sinceMain_.nsecsElapsed() / 1e6, millisecondsSinceProcessStart(), cpu, peak);
            std::fflush(stdout);
            // Closed as a user closes it, so that the end of a session runs too.
            QTimer::singleShot(0, qApp, [window = widget->window()] {
                window->close();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    const QElapsedTimer& sinceMain_;
    bool done_ = false;
};

QElapsedTimer* benchTimer = nullptr;

const char kHelp[] =
    "Usage: lumivar [OPTION]\n"
    "Characterises LED and OLED pixels through a source-measure unit: current-voltage-light\n"
    "sweeps and lifetime runs with live plots, saved as CSV files.\n\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n\n"
    "Qt's own options, such as -platform NAME or -style NAME, are accepted as well.\n\n"
    "Environment:\n"
    "  LUMIVAR_BROADCAST_ADDRESS  where the search for units sends its datagram\n"
    "                             (default 255.255.255.255)\n"
    "  LUMIVAR_SERIAL_PORTS       comma-separated serial ports to search instead of\n"
    "                             the system's\n";

// --help and --version are answered before anything else starts, so that they need neither a
// display nor a log file; the manual page is made from them. False for any other command line.
bool answeredInformationOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--version") {
            std::printf("lumivar %s\n", qPrintable(Defaults::version()));
            return true;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return true;
        }
    }
    return false;
}

}  // namespace

int runApplication(QApplication& app, MainWindowOptions options) {
    std::unique_ptr<MainWindow> window;
    QPointer<QSplashScreen> splash;
    try {
        SplashProgress* progress = nullptr;
        if (benchTimer) new FirstPaintProbe(*benchTimer, &app);
        std::tie(splash, progress) = splashScreen(app);
        window = startUp(app, progress, std::move(options));
        if (splash) splash->finish(window.get());
    } catch (...) {
        // The splash stays on top of everything: it must go before the crash dialog shows.
        if (splash) splash->close();
        except_hook(std::current_exception());
        return 1;
    }
    // From here a shutdown, a closed session or Ctrl-C stops the runs and switches off first.
    EndSignals ends;
    QObject::connect(&ends, &EndSignals::requested, window.get(), &MainWindow::endOnSignal);
    app.exec();
    return 0;
}

int lumivarMain(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    startupStage("main()");
    if (answeredInformationOption(argc, argv)) return 0;

    setupLogging();
    installExceptHook();

    LumivarApplication app(argc, argv);
    startupStage("application object");
    QCoreApplication::setOrganizationName(Defaults::organisationName());
    QCoreApplication::setOrganizationDomain(Defaults::organisationDomain());
    QCoreApplication::setApplicationName(Defaults::applicationName());
    QCoreApplication::setApplicationVersion(Defaults::version());
    // Ties the windows to the installed desktop entry (its icon and name in task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("lumivar"));
    registerResources();
    startupStage("resources");

    MainWindowOptions options;
    if (qEnvironmentVariableIsSet("LUMIVAR_STARTUP_BENCH")) {
        benchTimer = &sinceMain;
        options.startup_update_check = false;
    } else {
        options.find_devices = [] { return FindDevices::findDevices(); };
        options.check_for_updates = MainWindow::updateCheck();
    }
    return runApplication(app, std::move(options));
}
