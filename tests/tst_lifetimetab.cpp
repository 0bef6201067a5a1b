// The Lifetime tab end to end: the real main window, offscreen, runs lifetime measurements on
// a unit-sim process and the test checks what a user sees and what lands in the files while the
// run goes on, after an abort and when a file refuses its rows.

#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/LifePresenter.h"
#include "tst_gui_modal.h"
#include "tst_unitsim_process.h"
#include "util/FileFunctions.h"
#include "util/UnitLock.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/panels/LifetimeFiguresPanel.h"
#include "views/panels/SettingsView.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/ComboBoxes.h"
#include "widgets/LineEdits.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <memory>

namespace {

// This file's own loopback address for its simulated unit.
const QString kUnitAddress = QStringLiteral("127.0.0.120");
const QString kHeader = QStringLiteral("Time (s),V (V),I LED (A),I PD (A)");
const QString kSavingFailed = QStringLiteral("Error saving data.");
// Generous: the machine may be busy; a two-pixel pass takes about a second.
constexpr int kWaitMs = 60000;

DeviceDict unitAt(const QString& address) {
    DeviceDict devices;
    devices.insert(address, QStringLiteral("Q1"));
    return devices;
}

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

int rowsOf(const QString& path) {
    return std::max(0, int(fileLines(path).size()) - 1);  // without the header
}

// The elapsed times (first column) of a data file's rows.
QVector<double> timesOf(const QString& path) {
    QVector<double> out;
    const QStringList lines = fileLines(path);
    for (int i = 1; i < lines.size(); ++i)
        out << lines[i].section(QLatin1Char(','), 0, 0).toDouble();
    return out;
}

struct Line {
    QString text;  // without the time prefix
    bool error = false;
    QString detail;  // the indented line under it, if any
};

// The message box, line by line, with the error colour told apart; a detail line goes with the
// message above it.
QList<Line> messageLines(const MessageText* box) {
    QList<Line> out;
    for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty()) continue;
        if (b.blockFormat().property(MessageText::kDetailProperty).toBool() && !out.isEmpty()) {
            out.last().detail = b.text();
            continue;
        }
        Line line;
        line.text = b.text().mid(b.text().indexOf(QLatin1String(": ")) + 2);
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color() == QColor(0xAC, 0x1B, 0x2C))
                line.error = true;
        out << line;
    }
    return out;
}

// Every cell of a table, row by row.
QStringList tableTexts(const QTableWidget* table) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

QStringList messageTexts(const MessageText* box) {
    QStringList out;
    for (const Line& line : messageLines(box)) out << line.text;
    return out;
}

// The main window as the program builds it, with the search answering the simulated unit's
// address, and the Lifetime tab's parts at hand. A run still going when a check fails is
// stopped before the window goes, so that no test waits for a run of an hour.
struct LifetimeTab {
    explicit LifetimeTab(const QString& address = kUnitAddress) {
        MainWindowOptions options;
        options.find_devices = [this, address] {
            ++searches;
            return unitAt(address);
        };
        options.startup_update_check = false;
        window = std::make_unique<MainWindow>(std::move(options));
        window->getMainView()->setCurrentIndex(1);
        view = window->getMainView()->lifetime_view;
        presenter = qobject_cast<LifePresenter*>(window->lifePresenter());
    }
    ~LifetimeTab() {
        window->lifePresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }

    QCheckBox* box(int pixel) const {
        const QCheckBox* boxes[] = {
            view->life_device->pixel_1_check, view->life_device->pixel_2_check,
            view->life_device->pixel_3_check, view->life_device->pixel_4_check,
            view->life_device->pixel_5_check, view->life_device->pixel_6_check,
            view->life_device->pixel_7_check, view->life_device->pixel_8_check};
        return const_cast<QCheckBox*>(boxes[pixel - 1]);
    }

    // Automated switching over `pixels` held at 4 V, saving into `directory` as "Device 1".
    void configure(const QList<int>& pixels, double hours, const QString& directory) {
        view->life_device->switch_box->setCurrentIndex(0);
        for (int n = 1; n <= 8; ++n) box(n)->setChecked(pixels.contains(n));
        view->life_settings->duration_spin->setValue(hours);
        // The panel asks for a minute or more between passes of several pixels; these runs take
        // their passes back to back to stay short.
        view->life_settings->interval_spin->setMinimum(0.0);
        view->life_settings->interval_spin->setValue(0.0);
        view->life_settings->hold_spin->setValue(4.0);
        view->life_save->auto_yes->setChecked(true);
        view->life_save->direct_line->setText(directory);
        view->life_save->device_line->setText(QStringLiteral("Device 1"));
    }

    void start() { QTest::mouseClick(view->life_controls->start_btn, Qt::LeftButton); }
    // Pixels 1 and 2 for an hour; the files of the run.
    QStringList startTwoPixels(const QString& directory) {
        configure({1, 2}, 1.0, directory);
        start();
        return presenter->dataFiles();
    }
    void abort() { QTest::mouseClick(view->life_controls->stop_btn, Qt::LeftButton); }
    bool running() { return window->threadPool()->activeThreadCount() > 0; }
    // Until the run has ended and its queued signals have been handled.
    bool waitUntilEnded() {
        QElapsedTimer t;
        t.start();
        while (running() && t.elapsed() < kWaitMs) QTest::qWait(20);
        QTest::qWait(50);
        return !running();
    }
    bool controlsEnabled() const {
        return view->life_controls->start_btn->isEnabled() && view->life_system->isEnabled() &&
               view->life_device->isEnabled() && view->life_settings->isEnabled() &&
               view->life_save->isEnabled();
    }
    int plotPoints(int pixel) const { return view->getPlotData().value(pixel).t.size(); }

    int searches = 0;
    std::unique_ptr<MainWindow> window;
    LifetimeView* view = nullptr;
    LifePresenter* presenter = nullptr;
};

}  // namespace

class TestLifetimeTab : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();

    void viewRulesAndOperations();
    void intervalRaiseIsSaid();
    void profileLoads_data();
    void profileLoads();
    void refusedStart_data();
    void refusedStart();
    void busyUnitChangesNothing();
    void shortIntervalIsSaid();

    void runGainsRowsWhileItRuns();
    void abortKeepsEveryRow();
    void refusedFileCostsItsRowsOnly();
    void refusedFilesAtStart_data();
    void refusedFilesAtStart();
    void pixelsAboveEight();
    void savingOffWritesNothing();

    void screenshot();

  private:
    QTemporaryDir settings_;
    std::unique_ptr<QTemporaryDir> home_;  // new for every test: profiles start afresh
    std::unique_ptr<QTemporaryDir> data_;  // the save directory of the test
    SimProcess sim_;
};

void TestLifetimeTab::initTestCase() {
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();
    QVERIFY2(sim_.start({"--address", kUnitAddress, "--no-udp", "--seed", "3"}),
             "unit-sim did not start");
}

void TestLifetimeTab::init() {
    home_ = std::make_unique<QTemporaryDir>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid() && data_->isValid());
    fixtures::useTemporaryHome(*home_);
}

// The rules the view keeps by itself and the operations the presenter and the main window use.
void TestLifetimeTab::viewRulesAndOperations() {
    LifetimeTab tab;
    LifetimeView* v = tab.view;

    // The interval rule runs on every change of the selection.
    for (int n = 1; n <= 8; ++n) tab.box(n)->setChecked(false);
    tab.box(3)->setChecked(true);
    QCOMPARE(v->life_settings->interval_spin->minimum(), 0.0);
    QCOMPARE(v->life_settings->interval_spin->value(), 0.0);
    tab.box(6)->setChecked(true);
    QCOMPARE(v->life_settings->interval_spin->minimum(), 1.0);
    QCOMPARE(v->life_settings->interval_spin->value(), 1.0);

    // Manual: the presenter hears of it before the voltage source is freed, and the pixel count
    // stays disabled from then on.
    QList<bool> smuFreeWhenHeard;
    connect(v, &LifetimeView::switch_signal, this,
            [&](int) { smuFreeWhenHeard << v->life_system->smu_box->isEnabled(); });
    QSignalSpy switches(v, &LifetimeView::switch_signal);
    QVERIFY(v->life_device->pixel_spin->isEnabled());
    v->life_device->switch_box->setCurrentIndex(1);
    QCOMPARE(switches.size(), 1);
    QCOMPARE(switches.at(0).at(0).toInt(), 1);
    QCOMPARE(smuFreeWhenHeard, QList<bool>{false});
    QVERIFY(v->life_system->smu_box->isEnabled());
    QVERIFY(!v->life_device->pixel_spin->isEnabled());
    v->life_device->switch_box->setCurrentIndex(0);
    QCOMPARE(switches.at(1).at(0).toInt(), 0);
    QVERIFY(!v->life_system->smu_box->isEnabled());
    tab.presenter->setEnabled(false);
    tab.presenter->setEnabled(true);
    v->life_device->switch_box->setCurrentIndex(1);
    QVERIFY(!v->life_device->pixel_spin->isEnabled());
    v->life_device->switch_box->setCurrentIndex(0);

    // During a run the settings are locked; "Abort" and the plot's controls are not.
    emit tab.presenter->start_signal();
    QVERIFY(!v->life_controls->start_btn->isEnabled());
    QVERIFY(!v->life_system->isEnabled() && !v->life_device->isEnabled() &&
            !v->life_settings->isEnabled() && !v->life_save->isEnabled());
    QVERIFY(v->life_controls->stop_btn->isEnabled());
    QVERIFY(v->life_plot->toggle_led->isEnabled() && v->life_plot->toggle_pd->isEnabled());
    QVERIFY(v->life_plot->reset_btn->isEnabled());
    emit tab.presenter->finish_signal();
    QVERIFY(tab.controlsEnabled());

    // The plot: pixels 1 to 8 only, times in hours.
    v->resetPlot({3, 6});
    LifetimeBatch batch;
    batch.insert(3, {5400.0, 2.0, 0.01, 1e-6});
    batch.insert(6, {5400.0, 2.0, 0.02, 2e-6});
    v->plotData(batch);
    const QMap<int, PixelData> plotted = v->getPlotData();
    QCOMPARE(plotted.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(plotted.value(3).t, QVector<double>{1.5});
    QCOMPARE(plotted.value(6).i_led, QVector<double>{0.02});
    QVERIFY(plotted.value(1).t.isEmpty());

    // Addresses: "Measure" only with a unit to measure.
    v->setAddresses({});
    QVERIFY(!v->life_controls->start_btn->isEnabled());
    v->setAddresses(unitAt(kUnitAddress));
    QVERIFY(v->life_controls->start_btn->isEnabled());
    QCOMPARE(v->life_system->address_box->currentText(), kUnitAddress);
}

// Ticking a second pixel raises the interval the user had set; the tab says so once. A profile
// that loads several pixels keeps its own interval and says nothing.
void TestLifetimeTab::intervalRaiseIsSaid() {
    LifetimeTab tab;
    const QString raised = QStringLiteral("Interval raised to 1 min for more than one pixel.");
    for (int n = 1; n <= 8; ++n) tab.box(n)->setChecked(false);
    tab.box(3)->setChecked(true);
    QVERIFY(!messageTexts(tab.view->life_message).contains(raised));
    tab.box(6)->setChecked(true);
    QCOMPARE(messageTexts(tab.view->life_message).count(raised), 1);
    QVERIFY(!messageLines(tab.view->life_message).last().error);
    tab.box(7)->setChecked(true);  // already 1 min: nothing raised
    tab.box(6)->setChecked(false);
    QCOMPARE(messageTexts(tab.view->life_message).count(raised), 1);
    // Back to one pixel, the interval the user had is given back, and said.
    const double typed = tab.view->life_settings->chosenInterval();
    tab.box(7)->setChecked(false);
    QCOMPARE(tab.view->life_settings->interval_spin->value(), typed);
    QCOMPARE(messageTexts(tab.view->life_message).last(),
             QStringLiteral("Interval back to %1 min for one pixel.")
                 .arg(QString::number(typed, 'f', 2)));

    ProfileText profile;
    profile["SYSTEM"].insert("address", kUnitAddress);
    profile["LIFETIME"].insert("interval", QStringLiteral("5.0"));
    profile["LIFETIME"].insert("duration", QStringLiteral("1.0"));
    profile["LIFETIME"].insert("hold_v", QStringLiteral("4.0"));
    profile["DEVICE"].insert("switching", QStringLiteral("0"));
    profile["DEVICE"].insert("pixel_list", QStringLiteral("[1, 2]"));
    profile["SAVE"].insert("directory", QStringLiteral("/tmp"));
    for (int n = 1; n <= 8; ++n) tab.box(n)->setChecked(false);
    tab.view->setSettings(profile);
    QCOMPARE(tab.view->life_settings->interval_spin->value(), 5.0);
    QCOMPARE(messageTexts(tab.view->life_message).count(raised), 1);
}

void TestLifetimeTab::profileLoads_data() {
    QTest::addColumn<QString>("text");  // empty: no such profile
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("spinEnabled");
    const QString manual = QStringLiteral(
        "[SYSTEM]\nled_smu_no = 1\n\n[LIFETIME]\nduration = 2.0\ninterval = 5.0\nhold_v = 3.0\n\n"
        "[DEVICE]\nswitching = 1\npixel_list = [1, 2, 3]\n\n[SAVE]\ndevice = OLED 7\n");
    QTest::newRow("manual switching") << manual << QString() << false;
    QTest::newRow("missing") << QString() << "Settings profile not found." << true;
    QTest::newRow("malformed") << "[SYSTEM\nosr = 2\n"
                               << "Error loading settings." << true;
    QTest::newRow("without a section")
        << "[SYSTEM]\nosr = 2\n\n[LIFETIME]\nduration = 2.0\n\n[DEVICE]\nswitching = 0\n"
        << "Error loading settings." << true;
}

// Every load ends with a search; a Manual profile disables the pixel count at once.
void TestLifetimeTab::profileLoads() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, spinEnabled);
    LifetimeTab tab;
    const QString folder = FileFunctions::profileFolder(tab.presenter->profileFolder());
    QCOMPARE(folder, QDir(home_->path()).filePath("Kestrine/Brenvoll/Lifetime"));
    QVERIFY(QFile::exists(folder + "/Last Used.ini"));  // written at the first start
    if (!text.isEmpty()) {
        QFile f(folder + "/Chosen.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    const int searches = tab.searches;
    emit tab.view->life_controls->profile_signal(QStringLiteral("Chosen"));
    QCOMPARE(tab.searches, searches + 1);
    QCOMPARE(tab.view->life_device->pixel_spin->isEnabled(), spinEnabled);
    const QList<Line> lines = messageLines(tab.view->life_message);
    if (message.isEmpty()) {
        QVERIFY(lines.isEmpty());
        QCOMPARE(tab.view->life_device->pixel_spin->value(), 3);
        QCOMPARE(tab.view->getSettings().value("DEVICE").value("pixel_list").toIntList(),
                 (QList<int>{1, 2, 3}));
    } else {
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, message);
        QVERIFY(lines[0].error);
    }
}

void TestLifetimeTab::refusedStart_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    QTest::newRow("no directory") << ""
                                  << "Device 1"
                                  << "No save directory entered";
    QTest::newRow("no label") << "data"
                              << ""
                              << "No device label entered";
    QTest::newRow("neither") << ""
                             << ""
                             << "No save directory or device label entered";
    QTest::newRow("no such directory") << "data/missing"
                                       << "Device 1"
                                       << "Save directory does not exist";
    // The message names characters that rich text would take for markup.
    QTest::newRow("colon in the label")
        << "data"
        << "a:b"
        << "File name not valid, cannot contain \\ / : * ? \" < > |";
}

// A start refused for its save fields still clears the plot and updates "Last Used"; the tabs
// are usable again at once and nothing runs.
void TestLifetimeTab::refusedStart() {
    QFETCH(QString, directory);
    QFETCH(QString, device);
    QFETCH(QString, message);
    LifetimeTab tab;
    tab.view->resetPlot({1});
    LifetimeBatch earlier;
    earlier.insert(1, {60.0, 2.0, 0.01, 1e-6});
    tab.view->plotData(earlier);
    tab.configure({5}, 1.0, directory.replace("data", data_->path()));
    tab.view->life_save->device_line->setText(device);

    QSignalSpy finished(tab.presenter, &TabPresenter::finish_signal);
    tab.start();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!tab.running());
    QVERIFY(tab.controlsEnabled());
    const QList<Line> lines = messageLines(tab.view->life_message);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].text, message);
    QVERIFY(lines[0].error);
    // A folder that is not there is named under the message.
    if (message == QLatin1String("Save directory does not exist"))
        QCOMPARE(lines[0].detail, directory);
    QVERIFY(tab.view->getPlotData().value(1).t.isEmpty());
    QCOMPARE(tab.view->life_plot->pixel_list, QList<int>{5});
    const ProfileText used =
        FileFunctions::readConfigFile(tab.presenter->profileFolder(), QStringLiteral("Last Used"));
    QCOMPARE(used.value("DEVICE").value("pixel_list"), QStringLiteral("[5]"));
    QCOMPARE(used.value("SAVE").value("device"), device);
    QCOMPARE(QDir(data_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A start refused because another process measures the unit changes nothing on screen but the
// message: the last run's curves, its figures and the pixels shown stay.
void TestLifetimeTab::busyUnitChangesNothing() {
    LifetimeTab tab;
    tab.configure({1}, 1.0, data_->path());
    tab.start();
    QTRY_VERIFY_WITH_TIMEOUT(tab.plotPoints(1) >= 3, kWaitMs);
    tab.abort();
    QVERIFY(tab.waitUntilEnded());
    const int points = tab.plotPoints(1);
    QVERIFY(points >= 2);
    const QStringList rowsBefore = tableTexts(tab.view->life_figures->figures_table);
    QVERIFY(!rowsBefore.isEmpty());

    const UnitLock other(kUnitAddress, QStringLiteral("lumivar-cli"),
                         QStringLiteral("a lifetime run"));
    QVERIFY(other.acquired());
    tab.configure({2, 3}, 1.0, data_->path());
    const int linesBefore = int(messageLines(tab.view->life_message).size());
    QSignalSpy finished(tab.presenter, &TabPresenter::finish_signal);
    tab.start();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!tab.running());
    const QList<Line> lines = messageLines(tab.view->life_message);
    QCOMPARE(int(lines.size()), linesBefore + 1);
    QVERIFY(lines.last().text.startsWith(
        QStringLiteral("Unit %1 is in use by lumivar-cli").arg(kUnitAddress)));
    QVERIFY(lines.last().error);
    QCOMPARE(tab.plotPoints(1), points);
    QCOMPARE(tab.view->life_plot->pixel_list, QList<int>{1});
    QVERIFY(tab.view->life_plot->led_curves[1]->visible());
    QCOMPARE(tableTexts(tab.view->life_figures->figures_table), rowsBefore);
    // Nothing later brings back half of the old run either (a change of the end level redraws
    // the projections).
    emit tab.view->end_level_signal(true, 70);
    QCOMPARE(tab.plotPoints(1), points);
}

// A run whose interval is below what the panel allows for its pixels, or none at all, says so
// when it starts (the manual pixel count does not run the panel's rule).
void TestLifetimeTab::shortIntervalIsSaid() {
    LifetimeTab tab;
    tab.configure({1}, 1.0, data_->path());
    tab.start();
    tab.abort();
    QVERIFY(tab.waitUntilEnded());
    QVERIFY(messageTexts(tab.view->life_message)
                .contains(
                    QStringLiteral("Interval 0 min: passes follow one another without a pause.")));
}

// Two pixels to the end of a short run: the files are made before the run, each pass adds one
// row to each file as it arrives (the plot and both files always agree), a name in use is
// numbered, and the end shows no message of the tab's own.
void TestLifetimeTab::runGainsRowsWhileItRuns() {
    const QDir dir(data_->path());
    {
        QFile taken(dir.filePath("Device 1 Pixel 1.csv"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("earlier run\r\n");
    }
    LifetimeTab tab;
    tab.configure({1, 2}, 0.01, dir.path());  // 36 s
    QSignalSpy finished(tab.presenter, &TabPresenter::finish_signal);
    tab.start();

    const QString file1 = dir.filePath("Device 1 Pixel 1 (2).csv");
    const QString file2 = dir.filePath("Device 1 Pixel 2.csv");
    QCOMPARE(tab.presenter->dataFiles(), (QStringList{file1, file2}));
    // Made before the first pass: the run has only just been queued.
    QCOMPARE(fileLines(file1), QStringList{kHeader});
    QCOMPARE(fileLines(file2), QStringList{kHeader});
    QCOMPARE(fileLines(dir.filePath("Device 1 Pixel 1.csv")), QStringList{"earlier run"});
    const QStringList settings = fileLines(dir.filePath("Settings/Device 1 Lifetime Settings.csv"));
    QCOMPARE(settings.size(), 11);
    QCOMPARE(settings[4], QStringLiteral("Pixel Switching,Automated"));
    QCOMPARE(settings[5], QStringLiteral("Pixels to Measure,\"[1, 2]\""));
    QCOMPARE(settings.mid(8),
             (QStringList{"Duration (Hours),0.01", "Interval (mins),0.0", "Hold Voltage (V),4.0"}));
    QVERIFY(!tab.controlsEnabled());

    // While it runs: every look finds both files and the plot at the same pass.
    QList<int> seen;
    while (finished.isEmpty()) {
        const int rows = rowsOf(file1);
        QCOMPARE(rowsOf(file2), rows);
        QCOMPARE(tab.plotPoints(1), rows);
        QCOMPARE(tab.plotPoints(2), rows);
        if (seen.isEmpty() || seen.last() != rows) seen << rows;
        QTest::qWait(20);
        QVERIFY2(seen.size() < 1000, "the run does not end");
    }
    QVERIFY2(seen.size() >= 5, qPrintable(QStringLiteral("%1 passes seen").arg(seen.size())));
    QVERIFY(tab.waitUntilEnded());
    QVERIFY(tab.controlsEnabled());

    // One row per pass, the same times in both files and on the plot (in hours).
    const QVector<double> t1 = timesOf(file1);
    QCOMPARE(timesOf(file2), t1);
    QCOMPARE(t1.size(), tab.plotPoints(1));
    const QVector<double> hours = tab.view->getPlotData().value(1).t;
    for (int k = 0; k < t1.size(); ++k) {
        QCOMPARE(hours[k], t1[k] / 3600.0);
        if (k > 0) QVERIFY(t1[k] > t1[k - 1]);
    }
    QVERIFY(t1.last() >= 36.0);
    for (const QString& row : fileLines(file2).mid(1)) QCOMPARE(row.split(',').size(), 4);

    const QStringList texts = messageTexts(tab.view->life_message);
    // Ticking the second pixel raised the interval, and said so; the run's messages follow.
    QCOMPARE(texts.first(), QStringLiteral("Interval raised to 1 min for more than one pixel."));
    QCOMPARE(texts.at(1), QStringLiteral("Measurement started"));
    QCOMPARE(texts.count("Measuring pixel 1"), t1.size());
    QVERIFY(!texts.contains("Measurement finished"));
    for (const Line& line : messageLines(tab.view->life_message)) QVERIFY(!line.error);
}

// An abort keeps every row written; nothing is added after the end.
void TestLifetimeTab::abortKeepsEveryRow() {
    LifetimeTab tab;
    const QStringList files = tab.startTwoPixels(data_->path());
    QCOMPARE(files.size(), 2);
    const QString file1 = files[0], file2 = files[1];
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(file2) >= 3, kWaitMs);
    QVERIFY(tab.view->life_controls->stop_btn->isEnabled());
    tab.abort();
    QVERIFY(tab.waitUntilEnded());
    QVERIFY(tab.controlsEnabled());
    const int rows = rowsOf(file1);
    QVERIFY(rows >= 3);
    QCOMPARE(rowsOf(file2), rows);
    QCOMPARE(tab.plotPoints(1), rows);
    QCOMPARE(tab.plotPoints(2), rows);
    QTest::qWait(300);
    QCOMPARE(rowsOf(file1), rows);
    QVERIFY(!messageTexts(tab.view->life_message).contains("Measurement finished"));
    // The log says where the run ended, and the progress line has nothing left to count down.
    QCOMPARE(messageTexts(tab.view->life_message).last(), QStringLiteral("Measurement aborted"));
    const QString progress = tab.view->life_figures->progress_label->text();
    QVERIFY2(progress.endsWith(QStringLiteral(" · ended")) && !progress.contains("left") &&
                 !progress.contains("next pass"),
             qPrintable(progress));
}

// A file that refuses its rows: "Error saving data." with the file and the reason, once, while
// the other file goes on; the refused rows are kept, and once the file takes rows again they
// are written first, in order: no row is lost.
void TestLifetimeTab::refusedFileCostsItsRowsOnly() {
    LifetimeTab tab;
    const QStringList files = tab.startTwoPixels(data_->path());
    QCOMPARE(files.size(), 2);
    const QString file1 = files[0], file2 = files[1];
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(file1) >= 2, kWaitMs);

    // Read-only, or, where that does not stop the writer (run as root), a folder in its place.
    // The test runs on the thread that writes the rows, so no pass is written in between.
    QFile saved(file1);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray kept = saved.readAll();
    saved.close();
    QVERIFY(QFile::setPermissions(file1, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    bool replaced = false;
    if (QFile probe(file1); probe.open(QIODevice::Append)) {
        probe.close();
        QVERIFY(QFile::remove(file1));
        QVERIFY(QDir().mkdir(file1));
        replaced = true;
    }
    const int before = rowsOf(file2);
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(file2) >= before + 3, kWaitMs);
    QVERIFY(tab.running());

    // Released: the next passes go in again.
    if (replaced) {
        QVERIFY(QDir().rmdir(file1));
        QFile back(file1);
        QVERIFY(back.open(QIODevice::WriteOnly));
        back.write(kept);
    } else {
        QVERIFY(QFile::setPermissions(file1, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    const int released = rowsOf(file2);
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(file2) >= released + 2, kWaitMs);
    tab.abort();
    QVERIFY(tab.waitUntilEnded());

    const int passes = tab.plotPoints(2);
    QCOMPARE(rowsOf(file2), passes);
    int failures = 0, savedAgain = 0;
    for (const Line& line : messageLines(tab.view->life_message)) {
        if (line.text.startsWith(kSavingFailed + " " + file1 + ": ")) {
            QVERIFY(line.error);
            ++failures;
        }
        if (line.text.startsWith("Data saved again: ") && line.text.endsWith(file1)) ++savedAgain;
    }
    QCOMPARE(failures, 1);
    QCOMPARE(savedAgain, 1);
    // File 1 has every pass, as file 2 has them.
    QCOMPARE(rowsOf(file1), passes);
    QCOMPARE(timesOf(file1), timesOf(file2));
}

// Files the system refuses when the run is set up: names longer than 255 bytes, which even
// root cannot write. A label of 240 characters leaves room for "<label> Pixel 1.csv" but not for
// "<label> Lifetime Settings.csv": the settings file is reported and the run goes on. With 243,
// "<label> Pixel 2.csv" fits exactly; when a file of that name is already there, the numbered
// "<label> Pixel 2 (2).csv" does not: pixel 1's file keeps its header only and nothing starts.
void TestLifetimeTab::refusedFilesAtStart_data() {
    QTest::addColumn<int>("label");
    QTest::addColumn<bool>("occupied");  // "<label> Pixel 2.csv" exists before the start
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("starts");
    QTest::newRow("settings file") << 240 << false << "Error saving settings." << true;
    QTest::newRow("later pixel's file") << 243 << true << "Error saving data." << false;
}

void TestLifetimeTab::refusedFilesAtStart() {
    QFETCH(int, label);
    QFETCH(bool, occupied);
    QFETCH(QString, message);
    QFETCH(bool, starts);
    LifetimeTab tab;
    const QString device(label, QLatin1Char('d'));
    const QString folder = FileFunctions::profileFolder(tab.presenter->profileFolder());
    QFile profile(folder + "/Two.ini");
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write(QStringLiteral("[SYSTEM]\nled_smu_no = 0\nled_i_range = 0\npd_i_range = 0\n"
                                 "osr = 0\n\n[LIFETIME]\nduration = 1.0\ninterval = 1.0\n"
                                 "hold_v = 4.0\n\n[DEVICE]\nswitching = 0\n"
                                 "pixel_list = [1, 2]\n"
                                 "pixel_area = 1.0\ninverted = 0\n\n[SAVE]\nauto_save = 1\n"
                                 "directory = %1\ndevice = %2\n")
                      .arg(data_->path(), device)
                      .toUtf8());
    profile.close();
    const QDir dir(data_->path());
    const QString second = dir.filePath(device + " Pixel 2.csv");
    if (occupied) {
        QFile earlier(second);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    emit tab.view->life_controls->profile_signal(QStringLiteral("Two"));
    QCOMPARE(tab.view->life_save->device_line->text(), device);

    QSignalSpy finished(tab.presenter, &TabPresenter::finish_signal);
    tab.start();
    const QString first = dir.filePath(device + " Pixel 1.csv");
    QVERIFY(QFile::exists(first));
    QCOMPARE(tab.running(), starts);
    const QList<Line> lines = messageLines(tab.view->life_message);
    QVERIFY(!lines.isEmpty());
    const auto refused = std::find_if(lines.cbegin(), lines.cend(),
                                      [&](const Line& line) { return line.text == message; });
    QVERIFY2(refused != lines.cend(), qPrintable(messageTexts(tab.view->life_message).join('|')));
    QVERIFY(refused->error);
    if (starts) {
        QVERIFY(messageTexts(tab.view->life_message).contains("Measurement started"));
        QVERIFY(QFile::exists(second));
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(first) >= 1, kWaitMs);
        tab.abort();
        QVERIFY(tab.waitUntilEnded());
        QVERIFY(!QFile::exists(dir.filePath("Settings/" + device + " Lifetime Settings.csv")));
    } else {
        QCOMPARE(finished.size(), 1);
        QVERIFY(tab.controlsEnabled());
        QCOMPARE(fileLines(first), QStringList{kHeader});
        QCOMPARE(fileLines(second), QStringList{"earlier"});  // the earlier file untouched
        QVERIFY(!messageTexts(tab.view->life_message).contains("Measurement started"));
    }
}

// A hand-edited Manual profile with ten pixels: the board cannot hold or switch pixels 9 and
// 10, so every reading of a pass would mix pixels. The run is refused with a clear message
// before any output is enabled, nothing is written, and the tabs come back.
void TestLifetimeTab::pixelsAboveEight() {
    LifetimeTab tab;
    const QString folder = FileFunctions::profileFolder(tab.presenter->profileFolder());
    QFile profile(folder + "/Ten.ini");
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write(QStringLiteral("[SYSTEM]\nled_smu_no = 0\nled_i_range = 0\npd_i_range = 0\n"
                                 "osr = 0\n\n[LIFETIME]\nduration = 1.0\ninterval = 1.0\n"
                                 "hold_v = 4.0\n\n[DEVICE]\nswitching = 1\n"
                                 "pixel_list = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n"
                                 "pixel_area = 1.0\ninverted = 0\n\n[SAVE]\nauto_save = 1\n"
                                 "directory = %1\ndevice = Device 1\n")
                      .arg(data_->path())
                      .toUtf8());
    profile.close();
    emit tab.view->life_controls->profile_signal(QStringLiteral("Ten"));
    QCOMPARE(tab.view->life_device->pixel_spin->value(), 10);
    QVERIFY(!tab.view->life_device->pixel_spin->isEnabled());

    QSignalSpy finished(tab.presenter, &TabPresenter::finish_signal);
    tab.start();
    QVERIFY(tab.waitUntilEnded());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QVERIFY(tab.controlsEnabled());

    const QDir dir(data_->path());
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(rowsOf(dir.filePath(QStringLiteral("Device 1 Pixel %1.csv").arg(n))), 0);
    QCOMPARE(tab.view->getPlotData().value(1).t.size(), 0);
    const QStringList texts = messageTexts(tab.view->life_message);
    QCOMPARE(texts.filter("has no switch on the board"),
             QStringList{"Pixel 9 has no switch on the board: a lifetime run of several pixels "
                         "can only measure pixels 1 to 8. Measure a pixel wired by hand on its "
                         "own."});
    QVERIFY(!texts.contains("Measuring pixel 1"));
}

// "Save During Measurement" off: the run is plotted and nothing is written.
void TestLifetimeTab::savingOffWritesNothing() {
    LifetimeTab tab;
    tab.configure({3}, 1.0, data_->path());
    tab.view->life_save->auto_no->setChecked(true);
    tab.start();
    QTRY_VERIFY_WITH_TIMEOUT(tab.plotPoints(3) >= 2, kWaitMs);
    tab.abort();
    QVERIFY(tab.waitUntilEnded());
    QCOMPARE(QDir(data_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(tab.window->getMainView()->getTabTitles().at(1), QStringLiteral("&Lifetime"));
}

// With LUMIVAR_SCREENSHOTS set to a folder (and a real display, e.g. under xvfb-run), saves a
// picture of the main window during a three-pixel run on a unit of its own that ages fast.
void TestLifetimeTab::screenshot() {
    const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
    const QString address = QStringLiteral("127.0.0.121");
    SimProcess sim;
    QVERIFY(sim.start({"--address", address, "--no-udp", "--seed", "5", "--half-life", "0.5"}));
    applyStyleSheet(*qApp);
    LifetimeTab tab(address);
    tab.window->showNormal();  // at its least size, whatever the screen
    tab.window->resize(tab.window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(tab.window.get()));
    tab.configure({1, 2, 3}, 1.0, data_->path());
    tab.view->life_settings->hold_spin->setValue(5.0);
    tab.start();
    QTRY_VERIFY_WITH_TIMEOUT(tab.plotPoints(1) >= 25, 120000);
    QTest::qWait(200);  // the plot's next redraw
    QVERIFY(tab.window->grab().save(folder + "/lifetime-run.png"));
    tab.abort();
    QVERIFY(tab.waitUntilEnded());
}

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestLifetimeTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifetimetab.moc"
