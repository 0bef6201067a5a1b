// A soak run of the Lifetime tab: the real main window (offscreen) runs one pixel at interval 0
// against unit-sim for a given number of passes, and every 100 passes the process's resident
// memory, open file descriptors and threads are sampled. After the first 100 passes memory may
// grow by the plot's own data only (16 bytes per point per curve, two curves per pixel, × 1.2);
// descriptors and threads must stay constant; every pass must be a row on disk.
//
//   build/bin/bench_lifetime_soak [--passes 2000] [--address 127.0.0.218]

#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/LifePresenter.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/panels/SettingsView.h"
#include "widgets/Buttons.h"
#include "widgets/LineEdits.h"
#include "widgets/SpinBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

long statusField(const char* name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ')[0].toLong();
    return -1;
}

int openDescriptors() {
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

// Rows of a growing CSV file, counted from the bytes added since the last look.
class RowCounter {
  public:
    explicit RowCounter(QString path) : path_(std::move(path)) {}
    long rows() {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        f.seek(offset_);
        const QByteArray added = f.readAll();
        offset_ += added.size();
        lines_ += added.count('\n');
        return std::max(0L, lines_ - 1);  // without the header
    }

  private:
    QString path_;
    qint64 offset_ = 0;
    long lines_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Selects the offscreen platform only when the caller named none, so the real main window can
    // run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    LumivarApplication app(argc, argv);
    long passes = 2000;
    QString address = QStringLiteral("127.0.0.218");
    const QStringList args = app.arguments();
    // Arguments are read as flag and value pairs; a pair with an unknown flag is skipped, and a
    // flag left without a value at the end is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--passes")) passes = args[i + 1].toLong();
        if (args[i] == QLatin1String("--address")) address = args[i + 1];
    }
    // At least 200 passes, so that at least one sample comes after the baseline taken at pass 100.
    passes = std::max(200L, passes);

    // HOME, LOCALAPPDATA and the user-scope QSettings path point into temporary folders, so the
    // window's settings are read from and written to empty places that vanish at exit.
    QTemporaryDir home, store, data;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(home.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();

    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/unit-sim"),
              {QStringLiteral("--address"), address, QStringLiteral("--no-udp")});
    // The simulator's first output is taken as the sign that it is up; no output within 20 s ends
    // the soak with status 1.
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(20000)) {
        std::fprintf(stderr, "unit-sim did not start on %s\n", qPrintable(address));
        return 1;
    }

    MainWindowOptions options;
    // The device search is replaced by a dictionary holding only the simulator's address, labelled
    // "Q1".
    options.find_devices = [address] {
        DeviceDict devices;
        devices.insert(address, QStringLiteral("Q1"));
        return devices;
    };
    options.startup_update_check = false;
    auto window = std::make_unique<MainWindow>(std::move(options));
    LifetimeView* view = window->getMainView()->lifetime_view;
    auto* presenter = qobject_cast<LifePresenter*>(window->lifePresenter());
    window->getMainView()->setCurrentIndex(1);

    view->life_device->switch_box->setCurrentIndex(0);
    view->life_device->pixel_1_check->setChecked(true);
    for (QCheckBox* b : {view->life_device->pixel_2_check, view->life_device->pixel_3_check,
                         view->life_device->pixel_4_check, view->life_device->pixel_5_check,
                         view->life_device->pixel_6_check, view->life_device->pixel_7_check,
                         view->life_device->pixel_8_check})
        b->setChecked(false);
    // The longest duration and an interval of 0 keep the run sampling back to back, so that it
    // does not end before the pass count.
    view->life_settings->duration_spin->setValue(view->life_settings->duration_spin->maximum());
    view->life_settings->interval_spin->setValue(0.0);
    view->life_settings->hold_spin->setValue(4.0);
    view->life_save->auto_yes->setChecked(true);
    view->life_save->direct_line->setText(data.path());
    view->life_save->device_line->setText(QStringLiteral("Soak"));
    view->life_controls->start_btn->click();
    // No data files after the start click means the run did not begin, and there is nothing to
    // count.
    if (presenter->dataFiles().isEmpty()) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }
    // The rows of the first data file stand for the passes completed.
    RowCounter rows(presenter->dataFiles().first());

    std::printf("passes  rss_kib  fds  threads  seconds\n");
    QElapsedTimer clock;
    clock.start();
    long next = 100;
    long rss100 = 0, fds100 = 0, threads100 = 0;
    double t100 = 0;
    bool steady = true;
    QTimer poll;
    // Polled every 50 ms. The while loop catches up when several multiples of 100 passed since the
    // last poll, so each printed line is labelled with the mark it stands for, not the exact row
    // count.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const long done = rows.rows();
        while (done >= next && next <= passes) {
            const long rss = statusField("VmRSS:");
            const long fds = openDescriptors();
            const long threads = statusField("Threads:");
            const double seconds = clock.elapsed() / 1000.0;
            std::printf("%6ld  %7ld  %3ld  %7ld  %7.1f\n", next, rss, fds, threads, seconds);
            std::fflush(stdout);
            // The sample at pass 100 is the baseline. After it, descriptor and thread counts must
            // match it exactly, while memory is judged only once, at the final mark.
            if (next == 100) {
                rss100 = rss;
                fds100 = fds;
                threads100 = threads;
                t100 = seconds;
            } else if (fds != fds100 || threads != threads100) {
                steady = false;
            }
            if (next == passes) {
                view->life_controls->stop_btn->click();
                // Each pass after 100 may add 16 bytes for each of two curves, with 20 % margin;
                // for 2000 passes that is 16 × 1900 × 2 × 1.2 / 1024 ≈ 71 KiB.
                const double budget_kib = 16.0 * double(passes - 100) * 2 * 1.2 / 1024.0;
                // The rate leaves out the warm-up before pass 100.
                const double rate = double(passes - 100) / (seconds - t100);
                std::printf("memory growth after pass 100: %ld KiB (budget %.0f KiB) -> %s\n",
                            rss - rss100, budget_kib, rss - rss100 <= budget_kib ? "ok" : "OVER");
                std::printf("descriptors and threads %s\n", steady ? "constant" : "CHANGED");
                std::printf("passes per second: %.2f\n", rate);
                poll.stop();
                // Deferred to a later turn of the event loop, so the stop click's own work runs
                // first. It then waits for the window's thread pool before counting the final
                // rows. The exit status is 2 only when descriptors or threads changed; memory over
                // budget is printed but does not change it.
                QTimer::singleShot(0, [&] {
                    window->threadPool()->waitForDone();
                    QCoreApplication::processEvents();
                    const long final_rows = rows.rows();
                    std::printf("rows on disk: %ld (passes seen %ld)\n", final_rows, passes);
                    QCoreApplication::exit(steady ? 0 : 2);
                });
            }
            next += 100;
        }
    });
    poll.start(50);
    const int rc = app.exec();
    // The window is destroyed before the simulator is terminated, once the event loop has
    // returned.
    window.reset();
    sim.terminate();
    sim.waitForFinished(5000);
    return rc;
}
