// The Characterisation tab end to end: the real main window, offscreen, against the unit-sim
// executable on this test's own loopback addresses (127.0.0.140 and 127.0.0.141). Buttons are
// clicked as a user clicks them, prompts answered as a user answers them, and the files written
// are read back byte for byte.

#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/IVLPresenter.h"
#include "tst_gui_modal.h"
#include "tst_ivltab_fixture.h"
#include "tst_unitsim_process.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"
#include "varnalis/Limits.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/plots/IVLPlot.h"
#include "widgets/Buttons.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>

using namespace ivltest;

namespace {

const QString kAddress = QStringLiteral("127.0.0.140");
const QString kSilentAddress = QStringLiteral("127.0.0.141");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString& dir) {
    QStringList out;
    for (const QFileInfo& info :
         QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isDir())
            for (const QString& name : QDir(info.filePath()).entryList(QDir::Files, QDir::Name))
                out << info.fileName() + "/" + name;
        else
            out << info.fileName();
    }
    return out;
}

// The data file's bytes for a result, as the data file tests lay them out.
QByteArray dataFileBytes(const IVLResult& result) {
    return FileFunctions::csvText(MeasurementFiles::ivlDataColumns(result)).toLatin1();
}

// The settings file of a run of the entries' defaults but these.
QByteArray settingsFileBytes(const QString& pixels, const QString& switching, const QString& end,
                             const QString& hysteresis) {
    return QStringLiteral(
               "Voltage Source,SMU 1\r\n"
               "LED Current Range,1\r\n"
               "Photodiode Current Range,3\r\n"
               "Sampling Rate,128\r\n"
               "Pixel Switching,%1\r\n"
               "Pixels to Measure,%2\r\n"
               "Pixel Area (cm^2),%5\r\n"
               "Inverted Device,False\r\n"
               "Start Voltage (V),0.0\r\n"
               "End Voltage (V),%3\r\n"
               "Voltage Increment (V),0.5\r\n"
               "Settle Time (s),0.0\r\n"
               "Hysteresis I-V,%4\r\n")
        .arg(switching, pixels, end, hysteresis, QStringLiteral("0.045"))
        .toLatin1();
}

QVector<double> curveKeys(const QCPCurve* curve) {
    QVector<double> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out << it->key;
    return out;
}
QVector<double> curveValues(const QCPCurve* curve) {
    QVector<double> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out << it->value;
    return out;
}
QVector<double> plain(const QVector<MeasuredValue>& list) {
    QVector<double> out;
    for (const MeasuredValue& v : list) out << v.value();
    return out;
}

// One main window with its Characterisation tab, the search finding one unit.
struct Window {
    explicit Window(const QString& address) {
        QSettings().clear();
        MainWindowOptions options;
        options.find_devices = [address] {
            DeviceDict found;
            found.insert(address, QStringLiteral("Q1"));
            return found;
        };
        window = std::make_unique<MainWindow>(options);
        view = window->getMainView()->ivl_view;
        presenter = qobject_cast<IVLPresenter*>(window->ivlPresenter());
        plot = view->ivl_plot;
    }
    ~Window() {
        // Whatever a failed check left running must not outlive the window's pool.
        if (presenter) presenter->stopMeasurement();
        window->lifePresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }

    QList<Message> log() const { return messages(view->ivl_message); }
    bool finished() const { return texts(log()).contains(QStringLiteral("Measurement finished")); }
    QString tabTitle() const { return window->getMainView()->getTabTitles().first(); }
    bool controlsEnabled() const { return view->ivl_controls->save_set_btn->isEnabled(); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void measure() { click(view->ivl_controls->start_btn); }

    std::unique_ptr<MainWindow> window;
    IVLView* view = nullptr;
    IVLPresenter* presenter = nullptr;
    IVLPlot* plot = nullptr;
};

// Watches the curves while a run goes on: how many points each pixel's curves showed at each
// look, and whether both tabs were disabled meanwhile.
class RunWatch : public QObject {
  public:
    explicit RunWatch(Window& w) : w_(w) {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(5);
    }
    QList<QList<int>> sizes;  // per curve pair, each distinct size seen, in order
    bool bothTabsDisabled = false;
    bool abortUsable = true;
    bool pairsMatch = true;  // each PD curve always as long as its LED curve

  private:
    void look() {
        const QList<QCPCurve*>& led = w_.plot->led_curves;
        while (sizes.size() < led.size()) sizes << QList<int>();
        for (int i = 0; i < led.size(); ++i) {
            const int n = led[i]->data()->size();
            pairsMatch = pairsMatch && w_.plot->pd_curves[i]->data()->size() == n;
            if (sizes[i].isEmpty() || sizes[i].last() != n) sizes[i] << n;
        }
        if (!w_.finished() && !w_.controlsEnabled()) {
            bothTabsDisabled =
                bothTabsDisabled ||
                !w_.window->getMainView()->lifetime_view->life_controls->save_set_btn->isEnabled();
            abortUsable = abortUsable && w_.view->ivl_controls->stop_btn->isEnabled();
        }
    }
    Window& w_;
    QTimer timer_;
};

}  // namespace

class TestIVLTab : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void sweepSavedAfterMeasurement();
    void sweepKeptUnsavedUntilSaveData();
    void abortKeepsPixelsForSaveData();
    void searchDuringRunOffersNoSecondStart();
    void manualSwitchingPrompts();
    void emptyDeviceLabelRefusesStart();
    void silentUnitKeepsPartialResult();
    void sweepEndAndProgressShown();
    void unitInUseByAnotherProcess();
    void screenshot();

  private:
    QTemporaryDir home_;
    QTemporaryDir settingsStore_;
    SimProcess sim_;
};

void TestIVLTab::initTestCase() {
    QVERIFY(home_.isValid() && settingsStore_.isValid());
    fixtures::useTemporaryHome(home_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsStore_.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();
    QVERIFY2(sim_.start({"--address", kAddress, "--no-udp", "--seed", "3"}),
             "unit-sim did not start");
}

void TestIVLTab::cleanupTestCase() {
    sim_.stop();
}

// Two pixels with hysteresis: one curve pair per pixel grows point by point, the data and
// settings files are written, the mark stays off and the log tells the story in order.
void TestIVLTab::sweepSavedAfterMeasurement() {
    Window w(kAddress);
    // The first search filled the address list and enabled "Measure".
    QCOMPARE(w.view->ivl_system->address_box->currentText(), kAddress);
    QVERIFY(w.view->ivl_controls->start_btn->isEnabled());

    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    enter(w.view, e);
    RunWatch watch(w);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);
    QTest::qWait(20);  // one more look at the curves

    // A run disables both tabs but leaves "Abort"; the end enables them again.
    QVERIFY(watch.bothTabsDisabled);
    QVERIFY(watch.abortUsable);
    QVERIFY(watch.pairsMatch);
    QVERIFY(w.controlsEnabled());
    QVERIFY(w.window->getMainView()->lifetime_view->life_controls->save_set_btn->isEnabled());

    const IVLResult result = w.presenter->result();
    QCOMPARE(result.pixels(), (QVector<int>{1, 2}));
    const QVector<double> sweep{0.0, 0.5, 1.0, 1.5, 2.0, 1.5, 1.0, 0.5, 0.0};
    for (int k = 0; k < 2; ++k) {
        const PixelRecord record = result.entries()[k].second;
        QCOMPARE(record.size(), sweep.size());
        for (int i = 0; i < sweep.size(); ++i)
            QVERIFY2(std::abs(record.voltage[i].value() - sweep[i]) < 0.01,
                     qPrintable(QString::number(record.voltage[i].value())));
        // The curves show the record in measuring order: the return sweep doubles back.
        QCOMPARE(curveKeys(w.plot->led_curves[k]), plain(record.voltage));
        QCOMPARE(curveValues(w.plot->led_curves[k]), plain(record.led_current));
        QCOMPARE(curveKeys(w.plot->pd_curves[k]), plain(record.voltage));
        QCOMPARE(curveValues(w.plot->pd_curves[k]), plain(record.pd_current));
        // ... and grew while the pixel was measured.
        QVERIFY2(watch.sizes[k].size() >= 4, qPrintable(QString::number(watch.sizes[k].size())));
        QCOMPARE(watch.sizes[k].last(), sweep.size());
        QVERIFY(std::is_sorted(watch.sizes[k].begin(), watch.sizes[k].end()));
    }
    QCOMPARE(w.plot->led_curves.size(), 2);
    QCOMPARE(w.plot->iv_legend->itemCount(), 2);

    QCOMPARE(filesIn(dir.path()), (QStringList{"Device 1 IV Data.csv", "Device 1 IVL Analysis.csv",
                                               "Settings/Device 1 IVL Settings.csv"}));
    const QByteArray data = readAll(dir.filePath("Device 1 IV Data.csv"));
    QVERIFY(
        data.startsWith("Pixel 1,,,Pixel 2,,\r\nV (V),I LED (A),I PD (A),V (V),I LED (A),I PD "
                        "(A)\r\n"));
    QCOMPARE(data.count("\r\n"), 2 + 9);
    QCOMPARE(data, dataFileBytes(result));
    QCOMPARE(readAll(dir.filePath("Settings/Device 1 IVL Settings.csv")),
             settingsFileBytes("\"[1, 2]\"", "Automated", "2.0", "True"));

    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation"));
    const QStringList log = texts(w.log());
    const QStringList expected{"Measurement started", "Measuring pixel 1", "Measuring pixel 2",
                               "Data saved to " + dir.path(), "Measurement finished"};
    QCOMPARE(log.mid(log.indexOf("Measurement started")), expected);
    for (const Message& m : w.log()) QVERIFY2(!m.error, qPrintable(m.text));

    // The start wrote "Last Used" from the panels.
    const ProfileText last =
        FileFunctions::readConfigFile(w.presenter->profileFolder(), "Last Used");
    QCOMPARE(last.value("SAVE").value("directory"), dir.path());
    QCOMPARE(last.value("DEVICE").value("pixel_list"), QStringLiteral("[1, 2]"));
}

// "Save After Measurement" off: the run leaves the mark, the close guard sees it, "Save Data"
// writes both files and clears it, and a second "Save Data" numbers the names.
void TestIVLTab::sweepKeptUnsavedUntilSaveData() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.auto_save = false;
    e.hysteresis = false;
    e.end = 1.0;
    e.pixels = {2};
    enter(w.view, e);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation*"));
    QVERIFY(filesIn(dir.path()).isEmpty());

    {
        ModalAnswerer no(QMessageBox::No);
        QVERIFY(!w.window->close());
        QCOMPARE(no.seen.size(), 1);
        QCOMPARE(no.seen.first().title, QStringLiteral("Unsaved Data"));
    }

    // Panels changed after the run do not change the settings file: it describes the run.
    w.view->ivl_settings->end_v_spin->setValue(3.0);
    w.click(w.view->ivl_save->save_btn);
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation"));
    const QByteArray data = readAll(dir.filePath("Device 1 IV Data.csv"));
    QVERIFY(data.startsWith("Pixel 2,,\r\nV (V),I LED (A),I PD (A)\r\n"));
    QCOMPARE(data, dataFileBytes(w.presenter->result()));
    QCOMPARE(w.presenter->result().value(2).size(), 3);
    const QByteArray settings = settingsFileBytes("[2]", "Automated", "1.0", "False");
    QCOMPARE(readAll(dir.filePath("Settings/Device 1 IVL Settings.csv")), settings);
    QCOMPARE(texts(w.log()).last(), "Data saved to " + dir.path());

    w.click(w.view->ivl_save->save_btn);
    QCOMPARE(filesIn(dir.path()),
             (QStringList{"Device 1 IV Data (2).csv", "Device 1 IV Data.csv",
                          "Device 1 IVL Analysis (2).csv", "Device 1 IVL Analysis.csv",
                          "Settings/Device 1 IVL Settings (2).csv",
                          "Settings/Device 1 IVL Settings.csv"}));
    QCOMPARE(readAll(dir.filePath("Device 1 IV Data (2).csv")), data);
    QCOMPARE(readAll(dir.filePath("Settings/Device 1 IVL Settings (2).csv")), settings);

    ModalAnswerer any(QMessageBox::No);
    QVERIFY(w.window->close());  // nothing unsaved, nothing running: no question
    QVERIFY(any.seen.isEmpty());
}

// "Abort" with automatic saving: nothing is written and the tab is marked; "Save Data" then
// writes the pixels measured so far and clears the mark.
void TestIVLTab::abortKeepsPixelsForSaveData() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.pixels = {1, 2, 3};
    enter(w.view, e);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(texts(w.log()).contains("Measuring pixel 2"), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(
        w.plot->led_curves.size() == 2 && w.plot->led_curves[1]->data()->size() >= 2, 60000);
    w.click(w.view->ivl_controls->stop_btn);
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);

    // Nothing written, but the pixels measured are held and marked until "Save Data".
    QVERIFY(filesIn(dir.path()).isEmpty());
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation*"));
    const IVLResult result = w.presenter->result();
    QCOMPARE(result.pixels(), (QVector<int>{1, 2}));
    QCOMPARE(result.value(1).size(), 9);
    QVERIFY(result.value(2).size() >= 2 && result.value(2).size() < 9);
    QVERIFY(!texts(w.log()).contains("Measuring pixel 3"));

    w.click(w.view->ivl_save->save_btn);
    const QByteArray data = readAll(dir.filePath("Device 1 IV Data.csv"));
    QVERIFY(data.startsWith("Pixel 1,,,Pixel 2,,\r\n"));
    QCOMPARE(data, dataFileBytes(result));
    QCOMPARE(data.count("\r\n"), 2 + 9);  // the shorter pixel padded with empty cells
    QCOMPARE(readAll(dir.filePath("Settings/Device 1 IVL Settings.csv")),
             settingsFileBytes("\"[1, 2, 3]\"", "Automated", "2.0", "True"));
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation"));
}

// "File → Search for Test Systems" during a run finds the unit again: "Measure" stays disabled
// on both tabs, a click on it starts nothing, and the run ends with every row written.
void TestIVLTab::searchDuringRunOffersNoSecondStart() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    enter(w.view, e);
    LifetimeView* life = w.window->getMainView()->lifetime_view;
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(texts(w.log()).contains("Measuring pixel 1"), 120000);
    w.window->menuBarView()->search_action->trigger();
    QCOMPARE(w.view->ivl_system->address_box->currentText(), kAddress);
    QVERIFY(!w.view->ivl_controls->start_btn->isEnabled());
    QVERIFY(!life->life_controls->start_btn->isEnabled());
    w.measure();
    QTest::mouseClick(life->life_controls->start_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);

    QCOMPARE(texts(w.log()).count("Measurement started"), 1);
    QVERIFY(w.view->ivl_controls->start_btn->isEnabled());
    QVERIFY(life->life_controls->start_btn->isEnabled());
    const IVLResult result = w.presenter->result();
    QCOMPARE(result.pixels(), (QVector<int>{1, 2}));
    for (const auto& [pixel, record] : result.entries()) QCOMPARE(record.size(), 9);
    QCOMPARE(filesIn(dir.path()), (QStringList{"Device 1 IV Data.csv", "Device 1 IVL Analysis.csv",
                                               "Settings/Device 1 IVL Settings.csv"}));
    const QByteArray data = readAll(dir.filePath("Device 1 IV Data.csv"));
    QCOMPARE(data.count("\r\n"), 2 + 9);
    QCOMPARE(data, dataFileBytes(result));
    QVERIFY(messages(life->life_message).isEmpty());
}

// Manual switching: each pixel brings up "Change Pixel" with its number; OK and the window's
// close button both let the run go on.
void TestIVLTab::manualSwitchingPrompts() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.manual = true;
    e.hysteresis = false;
    e.end = 0.5;
    enter(w.view, e);
    QVERIFY(w.view->ivl_system->smu_box->isEnabled());  // the voltage source is free under Manual

    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        bool windowIcon;
    };
    QList<Seen> seen;
    QTimer answer;
    connect(&answer, &QTimer::timeout, &answer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        seen << Seen{box->windowTitle(), box->text(), box->icon(), !box->windowIcon().isNull()};
        if (seen.size() == 1)
            box->button(QMessageBox::Ok)->click();
        else
            box->close();  // the window's close button
    });
    answer.start(20);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);

    QCOMPARE(seen.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(seen[i].title, QStringLiteral("Change Pixel"));
        QCOMPARE(seen[i].text, QStringLiteral("Connect to pixel %1").arg(i + 1));
        QCOMPARE(seen[i].icon, QMessageBox::Information);
        QVERIFY(seen[i].windowIcon);
    }
    QCOMPARE(w.presenter->result().pixels(), (QVector<int>{1, 2}));
    QCOMPARE(w.presenter->result().value(2).size(), 2);
    QCOMPARE(w.plot->iv_legend->itemCount(), 2);
    const QByteArray settings = readAll(dir.filePath("Settings/Device 1 IVL Settings.csv"));
    QVERIFY(settings.contains("Pixel Switching,Manual\r\n"));
    QVERIFY(settings.contains("Pixels to Measure,\"[1, 2]\"\r\n"));
}

// An empty device label with automatic saving: the start is refused in red, the tabs are usable
// at once, no profile is written and the plot keeps what it showed.
void TestIVLTab::emptyDeviceLabelRefusesStart() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.device.clear();
    enter(w.view, e);
    w.view->resetPlot({4});
    w.view->addCurve("4");
    const QByteArray lastUsed = readAll(
        FileFunctions::profilePath(w.presenter->profileFolder(), QStringLiteral("Last Used")));

    QSignalSpy started(w.presenter, &TabPresenter::start_signal);
    QSignalSpy finished(w.presenter, &TabPresenter::finish_signal);
    w.measure();
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w.log().last().text, QStringLiteral("No device label entered"));
    QVERIFY(w.log().last().error);
    QVERIFY(w.controlsEnabled());
    QVERIFY(w.view->ivl_controls->start_btn->isEnabled());
    QVERIFY(w.window->getMainView()->lifetime_view->life_controls->save_set_btn->isEnabled());
    QCOMPARE(w.window->threadPool()->activeThreadCount(), 0);
    QCOMPARE(w.plot->led_curves.size(), 1);
    QCOMPARE(readAll(FileFunctions::profilePath(w.presenter->profileFolder(), "Last Used")),
             lastUsed);
    QVERIFY(filesIn(dir.path()).isEmpty());
    QVERIFY(!texts(w.log()).contains("Measurement started"));
}

// The unit stops answering in the middle of the run: its error is shown, the pixels measured so
// far are held and marked unsaved, and "Save Data" writes them.
void TestIVLTab::silentUnitKeepsPartialResult() {
    varnalis::setReplyTimeout(1.0);
    SimProcess silent;
    QVERIFY2(silent.start({"--address", kSilentAddress, "--no-udp", "--silent-after", "45"}),
             "unit-sim did not start");
    Window w(kSilentAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    enter(w.view, e);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);

    const QList<Message> log = w.log();
    const QString error = QStringLiteral("No reply from %1:8888 within 1 s").arg(kSilentAddress);
    const int at = texts(log).indexOf(error);
    QVERIFY2(at >= 0, qPrintable(texts(log).join('\n')));
    QVERIFY(!log[at].error);  // the engine's errors are shown in the normal colour
    QCOMPARE(log.last().text, QStringLiteral("Measurement finished"));
    QVERIFY(!texts(log).contains("Data saved to " + dir.path()));

    const IVLResult result = w.presenter->result();
    QVERIFY(!result.isEmpty());
    QVERIFY(result.entries().last().second.size() < 9);
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation*"));
    QVERIFY(filesIn(dir.path()).isEmpty());

    w.click(w.view->ivl_save->save_btn);
    QCOMPARE(readAll(dir.filePath("Device 1 IV Data.csv")), dataFileBytes(result));
    QVERIFY(QFile::exists(dir.filePath("Settings/Device 1 IVL Settings.csv")));
    QCOMPARE(w.tabTitle(), QStringLiteral("&Characterisation"));
    varnalis::setReplyTimeout(10.0);
}

// An end voltage off the grid of steps is said before the run with the end the sweep really
// reaches, and the run shows pixel, point and time left as it goes.
void TestIVLTab::sweepEndAndProgressShown() {
    Window w(kAddress);
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.end = 1.1;  // grid 0, 0.5, 1.0, 1.5
    e.hysteresis = false;
    enter(w.view, e);
    // With LUMIVAR_SCREENSHOTS naming a folder (and a real display), a picture mid-run.
    const QString shots = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    if (!shots.isEmpty()) {
        applyStyleSheet(*qApp);
        w.window->show();
    }
    bool shot = false;
    QStringList seen;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        const QString text =
            w.view->progress_label->isVisible() ? w.view->progress_label->text() : QString();
        if (!text.isEmpty() && (seen.isEmpty() || seen.last() != text)) seen << text;
        if (!shots.isEmpty() && !shot && text.startsWith("Pixel 2 of 2, point 2")) {
            shot = true;
            w.window->grab().save(QDir(shots).filePath("ivl-progress.png"));
        }
    });
    look.start(2);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);
    look.stop();

    const QStringList log = texts(w.log());
    const int started = log.indexOf("Measurement started");
    QVERIFY(started > 0);
    QCOMPARE(log.at(started - 1), QStringLiteral("Sweep from 0 V to 1.5 V in 0.5 V steps."));
    QVERIFY2(!seen.isEmpty(), "no progress shown");
    static const QRegularExpression form(
        QStringLiteral("^Pixel ([12]) of 2, point ([0-4]) of 4, about .+ left$"));
    for (const QString& text : seen) QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QVERIFY2(seen.contains(QStringLiteral("Pixel 2 of 2, point 4 of 4, about 0 s left")),
             qPrintable(seen.join('|')));
    QVERIFY(seen.first().startsWith(QStringLiteral("Pixel 1 of 2, point ")));
    QVERIFY(w.view->progress_label->isHidden());  // gone with the run
}

// Another process runs on the unit: the start is refused and names it; once that process has
// gone, the unit is free again.
void TestIVLTab::unitInUseByAnotherProcess() {
    QTemporaryDir dir;
    QProcess other;
    other.setProcessChannelMode(QProcess::SeparateChannels);
    other.start(qEnvironmentVariable("LUMIVAR_BIN_DIR", QCoreApplication::applicationDirPath()) +
                    "/lumivar-cli",
                {"lifetime", "--address", kAddress, "--set", "DEVICE.pixel_list=[1]", "--set",
                 "LIFETIME.duration=1", "--set", "LIFETIME.interval=1", "--directory", dir.path()});
    QVERIFY(other.waitForStarted(30000));
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (!err.contains("Measurement started") && t.elapsed() < 60000 &&
           other.state() == QProcess::Running) {
        other.waitForReadyRead(100);
        err += other.readAllStandardError();
    }
    QVERIFY2(err.contains("Measurement started"), err.constData());

    Window w(kAddress);
    Entry e;
    e.directory = dir.path();
    e.device = QStringLiteral("Refused");
    enter(w.view, e);
    QSignalSpy finished(w.presenter, &TabPresenter::finish_signal);
    w.measure();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w.log().last().text,
             QStringLiteral("Unit %1 is in use by lumivar-cli (process %2, a lifetime run). "
                            "Start again when that run has ended.")
                 .arg(kAddress)
                 .arg(other.processId()));
    QVERIFY(w.log().last().error);
    QVERIFY(w.controlsEnabled());
    QCOMPARE(w.window->threadPool()->activeThreadCount(), 0);

    other.kill();
    other.waitForFinished(30000);
    e.pixels = {1};
    enter(w.view, e);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 120000);
    QVERIFY(QFile::exists(dir.filePath("Refused IV Data.csv")));
}

// With LUMIVAR_SCREENSHOTS naming a folder (and a real display, e.g. under xvfb-run), saves the
// window after a four-pixel sweep with hysteresis.
void TestIVLTab::screenshot() {
    const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
    applyStyleSheet(*qApp);
    Window w(kAddress);
    w.window->showNormal();  // at its least size, whatever the screen
    w.window->resize(w.window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTemporaryDir dir;
    Entry e;
    e.directory = dir.path();
    e.pixels = {1, 2, 3, 4};
    e.end = 6.0;
    e.inc = 0.25;
    e.pd_range = 0;
    enter(w.view, e);
    w.measure();
    QTRY_VERIFY_WITH_TIMEOUT(w.finished(), 600000);
    QTest::qWait(300);
    QVERIFY(w.window->grab().save(QDir(folder).filePath("ivl-tab.png")));
}

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestIVLTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ivltab.moc"
