// "Photodiode Calibration…" measuring its two readings through the unit, end to end: the real
// main window, offscreen, against the unit-sim executable on this test's own loopback addresses
// (127.0.0.185 answers, 127.0.0.186 falls silent, nothing listens on 127.0.0.187). The dialog
// is opened from the Tools menu and used as a user uses it.

#include "analysis/Calibration.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/CalibrationPresenter.h"
#include "presenters/IVLPresenter.h"
#include "tst_gui_modal.h"
#include "tst_ivltab_fixture.h"
#include "tst_unitsim_process.h"
#include "unitsim/SimUnit.h"
#include "util/UnitLock.h"
#include "varnalis/Limits.h"
#include "varnalis/SerialNumber.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/dialogs/CalibrationDialog.h"
#include "views/panels/DriveSetting.h"
#include "widgets/Buttons.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace ivltest;

namespace {

const QString kAddress = QStringLiteral("127.0.0.185");
const QString kSilentAddress = QStringLiteral("127.0.0.186");
const QString kDeadAddress = QStringLiteral("127.0.0.187");
const QString kSwappedAddress = QStringLiteral("127.0.0.188");
const char* const kSeed = "3";
constexpr int kWaitMs = 120000;

const QString kNoSystem = QStringLiteral(
    "No test system selected: choose one under System Address (each test system keeps its own "
    "photodiode calibration).");
const QString kRunOn =
    QStringLiteral("A measurement is running: measure the calibration when it has ended.");

// The simulator's model as the executable with kSeed builds it (no ageing: --time-scale 0).
unitsim::SimConfig simModel() {
    unitsim::SimConfig c;
    c.seed = 3;
    return c;
}

// The luminance of pixel `pixel` at `voltage`, as a meter would read it from the model.
double modelLuminance(int pixel, double voltage) {
    const unitsim::SimConfig config = simModel();
    const unitsim::SimUnit unit(config);
    const unitsim::PixelModel p = unit.pixel(pixel);
    return unitsim::luminanceFactor(config) * p.params().eta * p.diodeCurrent(voltage);
}

// The main window, the search finding the unit at `address` as "Q1" (nothing when empty).
struct Window {
    explicit Window(const QString& address) {
        MainWindowOptions options;
        options.find_devices = [address] {
            DeviceDict found;
            if (!address.isEmpty()) found.insert(address, QStringLiteral("Q1"));
            return found;
        };
        options.startup_update_check = false;
        window = std::make_unique<MainWindow>(options);
        view = window->getMainView()->ivl_view;
        presenter = qobject_cast<IVLPresenter*>(window->ivlPresenter());
    }
    ~Window() {
        window->ivlPresenter()->stopMeasurement();
        window->lifePresenter()->stopMeasurement();
        window->threadPool()->waitForDone();
    }
    // The System panel as the calibration uses it: autoranged channels unless told otherwise.
    void enterSystem(int led_range = 0, int pd_range = 0) {
        Entry e;
        e.led_range = led_range;
        e.pd_range = pd_range;
        e.osr = 3;
        e.auto_save = false;
        e.directory = QDir::tempPath();
        enter(view, e);
    }

    std::unique_ptr<MainWindow> window;
    IVLView* view = nullptr;
    IVLPresenter* presenter = nullptr;
};

// What the dialog showed for one "Measure".
struct Measured {
    bool busy = false;             // right after the click: "Measuring…", every button but
                                   // Cancel off
    bool closedWhileBusy = false;  // Escape or Cancel closed it meanwhile
    bool ended = false;            // it was usable again within the limit
    bool lit = false;              // "Pixel lit" shown, Measure turned into "Switch Off"
    QString dark, lit_reading, status, problem;
};

// How to end a measurement early: "" waits for it, "escape" or "cancel" asks it to stop.
Measured measure(CalibrationDialog* d, int pixel, double voltage, const QString& stop = {}) {
    d->pixel_spin->setValue(pixel);
    d->voltage_spin->setValue(voltage);
    QTest::mouseClick(d->measure_btn, Qt::LeftButton);
    Measured m;
    QAbstractButton* cancel = d->buttons->button(QDialogButtonBox::Cancel);
    bool anyButton = d->measure_btn->isEnabled() || d->compute_btn->isEnabled();
    for (QAbstractButton* b : d->buttons->buttons())
        if (b != cancel) anyButton = anyButton || b->isEnabled();
    m.busy = d->isBusy() && !anyButton && cancel->isEnabled() &&
             d->status_label->text() == QStringLiteral("Measuring\u2026");
    if (m.busy && !stop.isEmpty()) {
        if (stop == QLatin1String("escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            cancel->click();
        m.closedWhileBusy = !d->isVisible();
    }
    QElapsedTimer t;
    t.start();
    while (d->isBusy() && t.elapsed() < kWaitMs) QTest::qWait(20);
    m.ended = !d->isBusy() && d->measure_btn->isEnabled();
    m.dark = d->dark_reading_line->text();
    m.lit_reading = d->lit_reading_line->text();
    m.lit = d->isLit() && d->lit_label->isVisible() && d->measure_btn->text() == "Switch Off";
    m.status = d->status_label->text();
    m.problem = d->problem_label->text();
    return m;
}

// Opens "Photodiode Calibration…" from the Tools menu, runs `steps` on the dialog and closes it
// with Cancel unless the steps closed it. Returns the showings answered (1).
int withDialog(Window& w, const std::function<void(CalibrationDialog*)>& steps) {
    DialogAnswerer<CalibrationDialog> answerer([&](CalibrationDialog* d) {
        steps(d);
        QElapsedTimer t;
        t.start();
        while (d->isBusy() && t.elapsed() < kWaitMs) QTest::qWait(20);
        if (!d->isVisible()) return;
        if (d->isBusy())
            d->done(QDialog::Rejected);  // a failed check must not leave the test waiting
        else
            d->buttons->button(QDialogButtonBox::Cancel)->click();
    });
    w.window->menuBarView()->calibration_action->trigger();
    return answerer.answered;
}

// The unit's outputs and board as the simulator holds them: "smu1 1, smu2 0, port0 4".
QString outputs(const QString& address) {
    RawClient c;
    if (!c.connect(address)) return QStringLiteral("<no connection>");
    auto first = [](const QByteArray& reply) {
        return QString::fromUtf8(reply).remove('[').remove(']').trimmed();
    };
    return QStringLiteral("smu1 %1, smu2 %2, port0 %3")
        .arg(first(c.ask("smu1 get enabled")), first(c.ask("smu2 get enabled")),
             first(c.ask("smartio get value port 0")));
}

QStringList traceCommands(const QString& path) {
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains('\t')) out << QString::fromUtf8(line.mid(line.indexOf('\t') + 1));
    return out;
}

}  // namespace

class TestCalibration : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void measureOnSimulatedUnit();
    void noSystemSelected();
    void lifetimeDriveFollowsTheCalibration();
    void unitInUseByAnotherProcess();
    void complianceHit();
    void unitDoesNotAnswer_data();
    void unitDoesNotAnswer();
    void refusedDuringRun_data();
    void refusedDuringRun();
    void cancelWhileMeasuring_data();
    void cancelWhileMeasuring();
    void litPixelOffOnEveryWayOut_data();
    void litPixelOffOnEveryWayOut();
    void otherUnitAtTheAddress();
    void screenshot();

  private:
    QTemporaryDir home_;
    SimProcess sim_;
};

void TestCalibration::initTestCase() {
    QVERIFY(home_.isValid());
    fixtures::useTemporaryHome(home_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path() + "/config");
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();
    QVERIFY2(sim_.start({"--address", kAddress, "--no-udp", "--seed", kSeed, "--time-scale", "0"}),
             "unit-sim did not start");
}

void TestCalibration::cleanupTestCase() {
    sim_.stop();
}

void TestCalibration::init() {
    QSettings().clear();
    varnalis::setReplyTimeout(10.0);
}

// Dark, then lit at the voltage: K times their difference is the model's luminance, the
// dialog stayed usable (and could not be closed) meanwhile, K follows from the meter's value
// and is stored for the system, and the unit is left with its outputs off and no pixel on.
void TestCalibration::measureOnSimulatedUnit() {
    Window w(kAddress);
    w.enterSystem();
    const int pixel = 3;
    const double voltage = 5.0;
    Measured m;
    QString system, k, storedDark, litOutputs, offOutputs;
    bool stillLit = true;
    QCOMPARE(withDialog(w,
                        [&](CalibrationDialog* d) {
                            system = d->system_label->text();
                            m = measure(d, pixel, voltage);
                            // Lit for the meter until its value is in.
                            litOutputs = outputs(kAddress);
                            d->luminance_line->setText(
                                QString::number(modelLuminance(pixel, voltage), 'g', 6));
                            d->compute_btn->click();
                            k = d->k_line->text();
                            storedDark = d->dark_line->text();
                            stillLit = d->isLit() || d->lit_label->isVisible();
                            QElapsedTimer t;
                            t.start();
                            do {
                                QTest::qWait(50);
                                offOutputs = outputs(kAddress);
                            } while (offOutputs != QStringLiteral("smu1 0, smu2 0, port0 0") &&
                                     t.elapsed() < kWaitMs);
                            d->buttons->button(QDialogButtonBox::Save)->click();
                        }),
             1);
    QVERIFY2(litOutputs.startsWith(QStringLiteral("smu1 1, smu2 1, port0 ")) &&
                 !litOutputs.endsWith(QStringLiteral("port0 0")),
             qPrintable(litOutputs));
    QVERIFY(m.lit);
    QVERIFY(!stillLit);
    QCOMPARE(offOutputs, QStringLiteral("smu1 0, smu2 0, port0 0"));
    QCOMPARE(system, QStringLiteral("Q1 at %1").arg(kAddress));
    QVERIFY(m.busy);
    QVERIFY(!m.closedWhileBusy);
    QVERIFY(m.ended);
    QCOMPARE(m.problem, QString());
    QVERIFY2(m.status.startsWith(QStringLiteral("Pixel 3 at 5 V drew ")), qPrintable(m.status));

    const unitsim::SimConfig model = simModel();
    const double K = unitsim::luminanceFactor(model);
    bool okDark = false, okLit = false;
    const double dark = m.dark.toDouble(&okDark);
    const double lit = m.lit_reading.toDouble(&okLit);
    QVERIFY2(okDark && okLit, qPrintable(m.dark + " / " + m.lit_reading));
    // The dark current under the noise of the most sensitive range.
    QVERIFY2(std::abs(dark - model.dark_current) < 3e-11, qPrintable(m.dark));
    const double expected = modelLuminance(pixel, voltage);
    QVERIFY2(expected > 100.0, qPrintable(QString::number(expected)));
    QVERIFY2(
        std::abs(K * (lit - dark) / expected - 1.0) < 0.01,
        qPrintable(
            QStringLiteral("K (lit - dark) = %1, model %2").arg(K * (lit - dark)).arg(expected)));

    // The meter's luminance turns the readings into the simulator's own K.
    QVERIFY2(std::abs(k.toDouble() / K - 1.0) < 0.01, qPrintable(k));
    // Shown to five significant digits, stored exact.
    QVERIFY2(std::abs(storedDark.toDouble() / m.dark.toDouble() - 1.0) < 1e-4,
             qPrintable(storedDark));
    const auto stored = CalibrationStore::load(QStringLiteral("Q1"));
    QVERIFY(stored);
    QVERIFY(std::abs(stored->k / k.toDouble() - 1.0) < 1e-4);
    QCOMPARE(stored->dark, m.dark.toDouble());
    const auto exact = CalibrationStore::fromMeasurement(
        m.dark.toDouble(), m.lit_reading.toDouble(), modelLuminance(pixel, voltage));
    QVERIFY(exact);
    QVERIFY(std::abs(stored->k / exact->k - 1.0) < 1e-6);

    QCOMPARE(outputs(kAddress), QStringLiteral("smu1 0, smu2 0, port0 0"));
    // The unit's lock went with the measurement: a sweep can take the unit.
    UnitLock after(kAddress, QStringLiteral("a test"), QStringLiteral("a check"));
    QVERIFY2(after.acquired(), qPrintable(after.refusal()));
}

// Without a system the dialog opens to say so, and Measure, Save and Remove say it again.
void TestCalibration::noSystemSelected() {
    Window w{QString()};
    QString opened, system;
    Measured m;
    QStringList afterSave;
    QCOMPARE(withDialog(w,
                        [&](CalibrationDialog* d) {
                            opened = d->problem_label->text();
                            system = d->system_label->text();
                            d->problem_label->clear();
                            m = measure(d, 1, 4.0);
                            d->problem_label->clear();
                            d->k_line->setText(QStringLiteral("6e7"));
                            d->buttons->button(QDialogButtonBox::Save)->click();
                            afterSave << d->problem_label->text()
                                      << (d->isVisible() ? "open" : "closed");
                        }),
             1);
    QCOMPARE(opened, kNoSystem);
    QCOMPARE(system, QStringLiteral("None selected"));
    QVERIFY(!m.busy);
    QCOMPARE(m.problem, kNoSystem);
    QCOMPARE(afterSave, (QStringList{kNoSystem, "open"}));
    QCOMPARE(w.window->threadPool()->activeThreadCount(), 0);
}

// "Initial luminance" on the Lifetime tab can be chosen as soon as a calibration is saved for
// the unit, and no longer once it is removed, without a restart or a new search.
void TestCalibration::lifetimeDriveFollowsTheCalibration() {
    Window w(kAddress);
    w.enterSystem();
    auto* model = qobject_cast<QStandardItemModel*>(
        w.window->getMainView()->lifetime_view->life_drive->drive_box->model());
    QStandardItem* luminance = model->item(DriveSetting::InitialLuminance);
    QVERIFY(!luminance->isEnabled());
    QCOMPARE(withDialog(w,
                        [](CalibrationDialog* d) {
                            d->k_line->setText(QStringLiteral("6e7"));
                            d->buttons->button(QDialogButtonBox::Save)->click();
                        }),
             1);
    QVERIFY(CalibrationStore::load(QStringLiteral("Q1")));
    QVERIFY(luminance->isEnabled());
    DialogAnswerer<QMessageBox> yes(
        [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QCOMPARE(withDialog(w, [](CalibrationDialog* d) { d->remove_btn->click(); }), 1);
    QVERIFY(!CalibrationStore::load(QStringLiteral("Q1")));
    QVERIFY(!luminance->isEnabled());
}

// Another process measuring the unit: refused, naming it, and nothing sent to the unit.
void TestCalibration::unitInUseByAnotherProcess() {
    Window w(kAddress);
    w.enterSystem();
    const UnitLock other(kAddress, QStringLiteral("lumivar-cli"), QStringLiteral("a lifetime run"));
    QVERIFY(other.acquired());
    Measured m;
    QCOMPARE(withDialog(w, [&](CalibrationDialog* d) { m = measure(d, 1, 4.0); }), 1);
    QVERIFY(!m.busy);
    QCOMPARE(m.problem, QStringLiteral("Unit %1 is in use by lumivar-cli (process %2, a lifetime "
                                       "run). Start again when that run has ended.")
                            .arg(kAddress)
                            .arg(QCoreApplication::applicationPid()));
    QCOMPARE(w.window->threadPool()->activeThreadCount(), 0);
}

// A fixed LED range too small for the lit pixel: compliance is said, no reading is offered,
// and the outputs are off again.
void TestCalibration::complianceHit() {
    Window w(kAddress);
    w.enterSystem(5, 0);  // "20 μA"
    Measured m;
    QCOMPARE(withDialog(w, [&](CalibrationDialog* d) { m = measure(d, 1, 6.0); }), 1);
    QVERIFY(m.busy && m.ended);
    QCOMPARE(m.problem, QStringLiteral("Current compliance reached on pixel 1 at 6 V: the "
                                       "readings are not usable. Choose a lower voltage or a "
                                       "larger current range."));
    QCOMPARE(m.dark, QString());
    QCOMPARE(m.lit_reading, QString());
    QVERIFY(!m.lit);
    QCOMPARE(m.status, QString());
    QCOMPARE(outputs(kAddress), QStringLiteral("smu1 0, smu2 0, port0 0"));
}

// A unit that stops answering (once the LED is on) or was never there: a clear message within
// the library's time limit, and a unit that still listens gets its outputs switched off.
void TestCalibration::unitDoesNotAnswer_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem");
    QTest::newRow("falls silent") << kSilentAddress
                                  << QStringLiteral(
                                         "Error communicating with system. No reply from "
                                         "%1:8888 within 1 s")
                                         .arg(kSilentAddress);
    QTest::newRow("nothing listening")
        << kDeadAddress << QStringLiteral("Error communicating with system. ");
}
void TestCalibration::unitDoesNotAnswer() {
    QFETCH(QString, address);
    QFETCH(QString, problem);
    varnalis::setReplyTimeout(1.0);
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    SimProcess silent;
    if (address == kSilentAddress)
        // With fixed ranges the 20th command (after the serial number) is the first lit
        // reading.
        QVERIFY2(silent.start({"--address", kSilentAddress, "--no-udp", "--silent-after", "19",
                               "--trace", trace}),
                 "unit-sim did not start");
    Window w(address);
    w.enterSystem(1, 3);
    Measured m;
    QElapsedTimer t;
    t.start();
    QCOMPARE(withDialog(w, [&](CalibrationDialog* d) { m = measure(d, 1, 4.0); }), 1);
    QVERIFY(m.busy && m.ended);
    QVERIFY2(m.problem.startsWith(problem), qPrintable(m.problem));
    QVERIFY2(m.problem.contains(address), qPrintable(m.problem));
    QCOMPARE(m.dark, QString());
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    if (address != kSilentAddress) return;

    QStringList cmds;
    QElapsedTimer look;
    look.start();
    do {
        QTest::qWait(50);
        cmds = traceCommands(trace);
    } while (!cmds.endsWith(QStringLiteral("smartio set value port 3 0")) && look.elapsed() < 5000);
    QVERIFY2(cmds.size() > 20, qPrintable(cmds.join('\n')));
    QCOMPARE(cmds[0], QStringLiteral("serial"));
    QCOMPARE(cmds[19], QStringLiteral("smu1 oneshot 4.0"));
    // The switch-off asks which unit answers first (no answer: it is still sent).
    QCOMPARE(cmds[20], QStringLiteral("serial"));
    QCOMPARE(cmds.mid(21, 3), (QStringList{"smu1 set voltage 0", "smu1 set enabled False",
                                           "smu2 set enabled False"}));
    QCOMPARE(cmds.last(), QStringLiteral("smartio set value port 3 0"));
}

// Cancel, Escape or a measurement that runs past its time limit: the measurement stops, the
// dialog stays open and says so, the outputs are off and the unit is free again.
void TestCalibration::cancelWhileMeasuring_data() {
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("problem");
    QTest::newRow("Cancel") << "cancel"
                            << "Cancelled: the outputs are off."
                            << "";
    QTest::newRow("Escape") << "escape"
                            << "Cancelled: the outputs are off."
                            << "";
    QTest::newRow("time limit") << ""
                                << ""
                                << "The measurement took longer than 0.2 s and was stopped; the "
                                   "outputs are off.";
}
void TestCalibration::cancelWhileMeasuring() {
    QFETCH(QString, stop);
    QFETCH(QString, status);
    QFETCH(QString, problem);
    Window w(kAddress);
    w.enterSystem();
    Measured m;
    QCOMPARE(withDialog(w,
                        [&](CalibrationDialog* d) {
                            // Made when the dialog is first opened.
                            auto* calibration = w.presenter->findChild<CalibrationPresenter*>();
                            if (calibration && stop.isEmpty()) calibration->setLimits(200, 60000);
                            m = measure(d, 3, 5.0, stop);
                        }),
             1);
    QVERIFY(m.busy);
    QVERIFY(!m.closedWhileBusy);
    QVERIFY(m.ended);
    QVERIFY(!m.lit);
    QCOMPARE(m.status, status);
    QVERIFY2(problem.isEmpty() ? m.problem.isEmpty() : m.problem.startsWith(problem),
             qPrintable(m.problem));
    QCOMPARE(m.dark + m.lit_reading, QString());
    QCOMPARE(outputs(kAddress), QStringLiteral("smu1 0, smu2 0, port0 0"));
    UnitLock after(kAddress, QStringLiteral("a test"), QStringLiteral("a check"));
    QVERIFY2(after.acquired(), qPrintable(after.refusal()));
}

// The pixel left lit for the meter goes off with Switch Off, when the dialog is closed, and by
// itself after the lit time limit; the unit is free again each time.
void TestCalibration::litPixelOffOnEveryWayOut_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    QTest::newRow("Switch Off") << "switch"
                                << "The pixel is off.";
    QTest::newRow("Cancel") << "close"
                            << "";
    QTest::newRow("time limit") << "limit"
                                << "The pixel was switched off after 0.01 min lit: Measure "
                                   "lights it again.";
}
void TestCalibration::litPixelOffOnEveryWayOut() {
    QFETCH(QString, how);
    QFETCH(QString, status);
    Window w(kAddress);
    w.enterSystem();
    Measured m;
    QString said;
    QCOMPARE(withDialog(w,
                        [&](CalibrationDialog* d) {
                            auto* calibration = w.presenter->findChild<CalibrationPresenter*>();
                            if (calibration)
                                calibration->setLimits(60000, how == "limit" ? 600 : 60000);
                            m = measure(d, 2, 5.0);
                            if (how == "switch") d->measure_btn->click();
                            if (how == "close")
                                d->buttons->button(QDialogButtonBox::Cancel)->click();
                            QElapsedTimer t;
                            t.start();
                            while (d->isLit() && t.elapsed() < kWaitMs) QTest::qWait(20);
                            if (how != "close") {
                                said = d->status_label->text();
                                QTest::qWait(300);
                                QCOMPARE(d->measure_btn->text(), QStringLiteral("Measure"));
                                QVERIFY(!d->lit_label->isVisible());
                            }
                        }),
             1);
    QVERIFY(m.lit);
    if (how != "close") QCOMPARE(said, status);
    QElapsedTimer t;
    t.start();
    while (outputs(kAddress) != QStringLiteral("smu1 0, smu2 0, port0 0") && t.elapsed() < kWaitMs)
        QTest::qWait(50);
    QCOMPARE(outputs(kAddress), QStringLiteral("smu1 0, smu2 0, port0 0"));
    UnitLock after(kAddress, QStringLiteral("a test"), QStringLiteral("a check"));
    QVERIFY2(after.acquired(), qPrintable(after.refusal()));
}

// While either tab measures, the dialog still edits numbers but does not touch the unit.
void TestCalibration::refusedDuringRun_data() {
    QTest::addColumn<bool>("lifetime");
    QTest::newRow("Characterisation") << false;
    QTest::newRow("Lifetime") << true;
}
void TestCalibration::refusedDuringRun() {
    QFETCH(bool, lifetime);
    Window w(kAddress);
    w.enterSystem(1, 3);
    if (lifetime) {
        LifetimeView* v = w.window->getMainView()->lifetime_view;
        v->life_device->switch_box->setCurrentIndex(0);
        v->life_device->pixel_1_check->setChecked(true);
        v->life_settings->duration_spin->setValue(1.0);
        v->life_settings->interval_spin->setValue(1.0);
        v->life_settings->hold_spin->setValue(4.0);
        v->life_save->auto_no->setChecked(true);
        QTest::mouseClick(v->life_controls->start_btn, Qt::LeftButton);
    } else {
        Entry e;
        e.auto_save = false;
        e.directory = QDir::tempPath();
        e.end = 6.0;
        e.inc = 0.01;
        e.hysteresis = false;
        e.pixels = {1};
        enter(w.view, e);
        QTest::mouseClick(w.view->ivl_controls->start_btn, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.window->threadPool()->activeThreadCount() > 0, 10000);

    Measured m;
    QCOMPARE(withDialog(w, [&](CalibrationDialog* d) { m = measure(d, 2, 4.0); }), 1);
    QVERIFY(!m.busy);
    QCOMPARE(m.problem, kRunOn);
    QVERIFY(w.window->threadPool()->activeThreadCount() > 0);

    (lifetime ? w.window->lifePresenter() : w.window->ivlPresenter())->stopMeasurement();
    QVERIFY(w.window->threadPool()->waitForDone(kWaitMs));
    QTest::qWait(50);
    // Once it has ended, the same click measures.
    QCOMPARE(withDialog(w, [&](CalibrationDialog* d) { m = measure(d, 2, 4.0); }), 1);
    QVERIFY(m.busy && m.ended);
    QCOMPARE(m.problem, QString());
    QVERIFY(!m.lit_reading.isEmpty());
}

// With LUMIVAR_SCREENSHOTS naming a folder (and a real display, e.g. under xvfb-run), saves the
// dialog while it measures and after a measurement with K computed.
// The unit at the address is replaced (another serial number, the same system name) while the
// dialog is open: the next Measure switches nothing on the new unit and says which unit
// answers.
void TestCalibration::otherUnitAtTheAddress() {
    auto serialOf = [](int week) {
        varnalis::SerialNumber s;
        s.board_number = 1;
        s.week = week;
        s.year = 24;
        s.model = 3;
        s.product = 310;
        return QString::number(s.value(), 16);
    };
    const QStringList common{"--address", kSwappedAddress, "--no-udp", "--seed",
                             kSeed,       "--time-scale",  "0"};
    auto first = std::make_unique<SimProcess>();
    QVERIFY2(first->start(common + QStringList{"--week", "21"}), "unit-sim did not start");
    SimProcess second;
    Window w(kSwappedAddress);
    w.enterSystem();
    Measured before, after;
    QString offBefore, afterOutputs;
    bool restarted = false;
    QCOMPARE(withDialog(w,
                        [&](CalibrationDialog* d) {
                            before = measure(d, 3, 5.0);
                            d->measure_btn->click();  // Switch Off
                            QElapsedTimer t;
                            t.start();
                            do {
                                QTest::qWait(20);
                                offBefore = outputs(kSwappedAddress);
                            } while (offBefore != "smu1 0, smu2 0, port0 0" && t.elapsed() < 5000);
                            // The switch-off's end frees the unit.
                            while (t.elapsed() < 10000) {
                                if (UnitLock(kSwappedAddress, "test", "test").acquired()) break;
                                QTest::qWait(20);
                            }
                            first.reset();
                            restarted = second.start(common + QStringList{"--week", "22"});
                            if (!restarted) return;
                            after = measure(d, 3, 5.0);
                            afterOutputs = outputs(kSwappedAddress);
                        }),
             1);
    QVERIFY(before.lit);
    QCOMPARE(offBefore, QStringLiteral("smu1 0, smu2 0, port0 0"));
    QVERIFY2(restarted, "unit-sim did not start again");
    QVERIFY(after.ended && !after.lit);
    QCOMPARE(after.problem, QStringLiteral("The unit now answering at %1 has serial number %2, "
                                           "not %3: nothing was switched on.")
                                .arg(kSwappedAddress, serialOf(22), serialOf(21)));
    QCOMPARE(afterOutputs, QStringLiteral("smu1 0, smu2 0, port0 0"));
}

void TestCalibration::screenshot() {
    const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
    applyStyleSheet(*qApp);
    Window w(kAddress);
    w.enterSystem();
    w.window->showNormal();
    bool measuring = false, measured = false, lit = false;
    QCOMPARE(
        withDialog(w,
                   [&](CalibrationDialog* d) {
                       if (!QTest::qWaitForWindowExposed(d)) return;
                       d->pixel_spin->setValue(3);
                       d->voltage_spin->setValue(5.0);
                       d->measure_btn->click();
                       QTest::qWait(300);
                       measuring =
                           d->grab().save(QDir(folder).filePath("i22b-calibration-measuring.png"));
                       while (d->isBusy()) QTest::qWait(20);
                       QTest::qWait(300);
                       lit = d->grab().save(QDir(folder).filePath("calibration-lit.png"));
                       d->luminance_line->setText(QString::number(modelLuminance(3, 5.0), 'g', 6));
                       d->compute_btn->click();
                       QTest::qWait(300);
                       measured =
                           d->grab().save(QDir(folder).filePath("i22b-calibration-measured.png"));
                   }),
        1);
    QVERIFY(measuring && measured && lit);
}

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestCalibration test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calibration.moc"
