// The Characterisation tab's presenter against the simulated unit in-process (a clock that
// moves only when slept on, so runs take no time): its start checks, the failure table's
// messages and colours, saving and its marks, profiles, and the directory dialog.

#include "analysis/AnalysisFile.h"
#include "analysis/Calibration.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/Startup.h"
#include "models/IVLMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "tst_engines_fixture.h"
#include "tst_gui_modal.h"
#include "tst_ivltab_fixture.h"
#include "unitsim/SimConnection.h"
#include "util/FileFunctions.h"
#include "util/UnitLock.h"
#include "varnalis/Device.h"
#include "views/FiguresTable.h"
#include "views/dialogs/CalibrationDialog.h"
#include "views/plots/IVLPlot.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QThreadPool>
#include <QtTest>

#include <qcustomplot.h>

using namespace ivltest;

namespace {

const QString kLastUsed = QStringLiteral("Last Used");

// The tab without the main window: view, engine on the simulated unit, presenter, pool.
struct Tab {
    Tab() {
        unitsim::SimConfig config;
        config.clock = [c = clock] { return c->now(); };
        unit = std::make_shared<unitsim::SimUnit>(config);
        model.setClock(clock);
        model.setDeviceOpener([u = unit](const QString&) {
            auto dev = std::make_unique<varnalis::Device>();
            dev->add_connection(std::make_shared<unitsim::SimConnection>(u));
            return dev;
        });
        presenter = std::make_unique<IVLPresenter>(&view, &model, &pool);
        DeviceDict unitFound;
        unitFound.insert(QStringLiteral("127.0.0.2"), QStringLiteral("Q1"));
        presenter->setDeviceAddresses(unitFound);
    }
    // A run still going when a check failed is stopped before the engine and unit go.
    ~Tab() {
        presenter->stopMeasurement();
        pool.waitForDone();
    }

    // Clicks "Measure" and waits until the presenter has let the tabs go.
    void run() {
        QSignalSpy finished(presenter.get(), &TabPresenter::finish_signal);
        QTest::mouseClick(view.ivl_controls->start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30000);
        QVERIFY(pool.waitForDone(30000));
        QCoreApplication::processEvents();
    }
    void saveData() { QTest::mouseClick(view.ivl_save->save_btn, Qt::LeftButton); }
    QList<Message> log() const { return messages(view.ivl_message); }
    Message last() const { return log().isEmpty() ? Message() : log().last(); }
    QString folder() const { return FileFunctions::profileFolder(presenter->profileFolder()); }
    QStringList profiles() const {
        QStringList out;
        for (int i = 0; i < view.ivl_controls->settings_box->count(); ++i)
            out << view.ivl_controls->settings_box->itemText(i);
        return out;
    }

    std::shared_ptr<enginetest::TestClock> clock = std::make_shared<enginetest::TestClock>();
    std::shared_ptr<unitsim::SimUnit> unit;
    IVLView view;
    IVLMeasurement model;
    QThreadPool pool;
    std::unique_ptr<IVLPresenter> presenter;
};

Entry quickSweep(const QString& directory, bool autoSave) {
    Entry e;
    e.directory = directory;
    e.auto_save = autoSave;
    e.hysteresis = false;
    e.end = 1.0;
    return e;
}

// The simulated unit's own photodiode calibration: what a meter would give for its pixels.
Photometry::Calibration simCalibration() {
    const unitsim::SimConfig sim;
    return {unitsim::luminanceFactor(sim), sim.dark_current};
}

// A sweep bright enough to pass 1000 cd/m², without a return, not saved by itself.
Entry brightSweep(const QString& directory, bool autoSave) {
    Entry e = quickSweep(directory, autoSave);
    e.end = 6.0;
    e.inc = 0.25;
    e.area = unitsim::SimConfig().pixel_area_cm2;
    return e;
}

QVector<QPointF> curvePoints(const QCPCurve* curve) {
    QVector<QPointF> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out << QPointF(it->key, it->value);
    return out;
}

QStringList rowTexts(const QTableWidget* table, int row) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return out;
}

// The modes after Currents: whether they can be picked, and the tooltip that says why not.
QPair<bool, QString> photometricModes(const IVLPlot* plot) {
    auto* model = qobject_cast<QStandardItemModel*>(plot->mode_box->model());
    const QStandardItem* jvl = model->item(1);
    const QStandardItem* efficiency = model->item(2);
    if (jvl->isEnabled() != efficiency->isEnabled() || jvl->toolTip() != efficiency->toolTip())
        return {false, QStringLiteral("J-V-L and Efficiency disagree")};
    return {jvl->isEnabled(), jvl->toolTip()};
}

const QString kNeedsArea =
    QStringLiteral("Needs the pixel area (Pixel Area in the device settings).");
const QString kNeedsCalibration = QStringLiteral(
    "Needs the photodiode calibration of this test system (Tools > Photodiode Calibration\u2026).");

void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TestIVLPresenter : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        fixtures::useTemporaryHome(home_);
        // The calibrations live in the native settings store: never the user's own here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path() + "/config");
        registerResources();
    }
    void init() {
        QDir(FileFunctions::profileBaseFolder()).removeRecursively();
        for (const char* serial : {"Q1", "Q2"}) CalibrationStore::remove(QLatin1String(serial));
    }

    void firstStartWritesLastUsed() {
        Tab tab;
        QCOMPARE(tab.presenter->profileFolder(),
                 QStringLiteral("Corvessa") + QDir::separator() + "I-V Characterisation");
        QVERIFY(QFile::exists(tab.folder() + "/Last Used.ini"));
        QCOMPARE(tab.profiles(), QStringList{kLastUsed});
        QVERIFY(tab.log().isEmpty());
    }

    void startRefusedOnSaveFields_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither") << ""
                                 << ""
                                 << "No save directory or device label entered";
        QTest::newRow("no directory") << ""
                                      << "D"
                                      << "No save directory entered";
        QTest::newRow("no label") << "/tmp"
                                  << ""
                                  << "No device label entered";
    }
    void startRefusedOnSaveFields() {
        QFETCH(QString, directory);
        QFETCH(QString, device);
        QFETCH(QString, message);
        Tab tab;
        QSignalSpy saved(tab.presenter.get(), &TabPresenter::saved_signal);
        QSignalSpy started(tab.presenter.get(), &TabPresenter::start_signal);
        Entry e = quickSweep(directory, true);
        e.device = device;
        enter(&tab.view, e);
        const QDateTime written = QFileInfo(tab.folder() + "/Last Used.ini").lastModified();
        tab.run();
        QCOMPARE(saved.count(), 1);  // the old result is gone even though the start is refused
        QCOMPARE(started.count(), 1);
        QCOMPARE(tab.last().text, message);
        QVERIFY(tab.last().error);
        QCOMPARE(QFileInfo(tab.folder() + "/Last Used.ini").lastModified(), written);
        QCOMPARE(tab.unit->traceCommands().size(), 0);
    }

    // The save messages of the failure table, in their colours, and what survives.
    void saveFailures() {
        Tab tab;
        QTemporaryDir dir;
        QSignalSpy saved(tab.presenter.get(), &TabPresenter::saved_signal);
        QSignalSpy unsaved(tab.presenter.get(), &TabPresenter::unsaved_signal);
        QSignalSpy finished(tab.presenter.get(), &TabPresenter::finish_signal);

        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("No data to save"));
        QVERIFY(tab.last().error);

        enter(&tab.view, quickSweep(dir.path(), false));
        tab.run();
        QCOMPARE(unsaved.count(), 1);
        QCOMPARE(tab.presenter->result().value(1).size(), 3);

        // Empty save fields: the message, the tabs let go, the result kept.
        tab.view.ivl_save->device_line->clear();
        finished.clear();
        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("No device label entered"));
        QVERIFY(tab.last().error);
        QCOMPARE(finished.count(), 1);

        // A folder that does not exist: the check's message, the folder named under it, nothing
        // saved.
        tab.view.ivl_save->device_line->setText("Device 1");
        tab.view.ivl_save->direct_line->setText(dir.filePath("missing"));
        saved.clear();
        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("Save directory does not exist"));
        QCOMPARE(tab.last().detail, dir.filePath("missing"));
        QVERIFY(tab.last().error);
        QCOMPARE(saved.count(), 0);

        // The "Settings" folder cannot be made: the data file is still written and saved.
        tab.view.ivl_save->direct_line->setText(dir.path());
        writeText(dir.filePath("Settings"), "a file in the way");
        tab.saveData();
        const QList<Message> log = tab.log();
        QVERIFY2(log.size() >= 2, qPrintable(texts(log).join('\n')));
        QCOMPARE(log[log.size() - 2].text, QStringLiteral("Error saving settings"));
        QVERIFY(log[log.size() - 2].error);
        QCOMPARE(tab.last().text, "Data saved to " + dir.path());
        QVERIFY(!tab.last().error);
        QCOMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(dir.filePath("Device 1 IV Data.csv")));
        QCOMPARE(tab.presenter->result().size(), 2);
    }

    // An "Abort" that lands after the engine has handed over a complete sweep, but before the
    // tab has taken it: the run was not stopped, so the sweep is saved as any other.
    void lateAbortStillSaves() {
        Tab tab;
        QTemporaryDir dir;
        enter(&tab.view, quickSweep(dir.path(), true));
        QSignalSpy saved(tab.presenter.get(), &TabPresenter::saved_signal);
        QSignalSpy unsaved(tab.presenter.get(), &TabPresenter::unsaved_signal);
        QSignalSpy finished(tab.presenter.get(), &TabPresenter::finish_signal);
        QTest::mouseClick(tab.view.ivl_controls->start_btn, Qt::LeftButton);
        QVERIFY(tab.pool.waitForDone(30000));  // the worker's signals wait in the queue
        tab.view.ivl_controls->stop_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30000);
        QCOMPARE(tab.presenter->result().value(1).size(), 3);
        QVERIFY(QFile::exists(dir.filePath("Device 1 IV Data.csv")));
        QCOMPARE(saved.count(), 2);  // the start's, then the save's
        QCOMPARE(unsaved.count(), 0);
        QCOMPARE(texts(tab.log()).filter("Data saved to").size(), 1);
    }

    // A data file the system refuses (its name is longer than 255 bytes, which even root
    // cannot write): the automatic save fails with "Error saving data." and the sweep is kept
    // under the mark, so that the close guard asks; "Save Data" then fails the same way and
    // changes neither the result nor the mark.
    void refusedDataFileKeepsResultMarked() {
        Tab tab;
        QTemporaryDir dir;
        Entry e = quickSweep(dir.path(), true);
        e.device = QString(250, QLatin1Char('x'));
        enter(&tab.view, e);
        QSignalSpy saved(tab.presenter.get(), &TabPresenter::saved_signal);
        QSignalSpy unsaved(tab.presenter.get(), &TabPresenter::unsaved_signal);
        tab.run();
        const QList<Message> log = tab.log();
        QVERIFY2(log.size() >= 2, qPrintable(texts(log).join('\n')));
        QCOMPARE(log[log.size() - 2].text, QStringLiteral("Error saving data."));
        QVERIFY(log[log.size() - 2].error);
        QCOMPARE(unsaved.count(), 1);
        QCOMPARE(saved.count(), 1);  // the start's only
        const IVLResult kept = tab.presenter->result();
        QCOMPARE(kept.value(1).size(), 3);

        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("Error saving data."));
        QVERIFY(tab.last().error);
        QCOMPARE(unsaved.count(), 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(tab.presenter->result().pixels(), kept.pixels());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A second start while a sweep runs is refused by the presenter itself, whatever the
    // buttons show: the engine's record and stop flag belong to the running sweep.
    void secondStartRefusedWhileRunning() {
        Tab tab;
        QTemporaryDir dir;
        enter(&tab.view, quickSweep(dir.path(), false));
        QSignalSpy started(tab.presenter.get(), &TabPresenter::start_signal);
        QSignalSpy finished(tab.presenter.get(), &TabPresenter::finish_signal);
        tab.presenter->startMeasurement();
        tab.presenter->startMeasurement();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30000);
        QVERIFY(tab.pool.waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(texts(tab.log()).count("Measurement started"), 1);
        QCOMPARE(tab.presenter->result().value(1).size(), 3);
    }

    // The profile folder cannot be made (a file holds its name): the presenter is still built,
    // with an empty profile list.
    void lastUsedUnwritable() {
        QVERIFY(QDir().mkpath(FileFunctions::profileBaseFolder()));
        writeText(FileFunctions::profileFolder("Corvessa"), "a file in the way");
        {
            Tab tab;
            QCOMPARE(tab.profiles(), QStringList());
            QVERIFY(!QFile::exists(tab.folder() + "/Last Used.ini"));
        }
        QFile::remove(FileFunctions::profileFolder("Corvessa"));
    }

    // A profile the system will not delete (a folder holds its name): "Error deleting
    // profile.", and the list shown again.
    void profileNotDeletable() {
        Tab tab;
        QVERIFY(QDir().mkpath(tab.folder() + "/Locked.ini/inside"));
        {
            ModalAnswerer yes(QMessageBox::Yes);
            tab.presenter->deleteProfile("Locked");
            QCOMPARE(yes.seen.size(), 1);
        }
        QCOMPARE(tab.last().text, QStringLiteral("Error deleting profile."));
        QVERIFY(tab.last().error);
        QVERIFY(QFileInfo(tab.folder() + "/Locked.ini").isDir());
    }

    // An engine failure is shown in the normal colour, nothing is held and nothing marked.
    void engineErrorShownPlain() {
        Tab tab;
        QSignalSpy unsaved(tab.presenter.get(), &TabPresenter::unsaved_signal);
        Entry e = quickSweep(QString(), false);
        e.end = e.start;
        enter(&tab.view, e);
        tab.run();
        const QStringList log = texts(tab.log());
        QCOMPARE(log.mid(log.size() - 3),
                 (QStringList{"Measurement started", "Start and end voltage cannot be equal.",
                              "Measurement finished"}));
        for (const Message& m : tab.log()) QVERIFY(!m.error);
        QVERIFY(tab.presenter->result().isEmpty());
        QCOMPARE(unsaved.count(), 0);
    }

    // The unit, once reached, is found held by another run under its serial number: the
    // refusal is the log's last word, nothing is measured and nothing claims the sweep ended.
    void serialLockRefusalEndsWithoutSuccess() {
        Tab tab;
        QString serial;
        {
            varnalis::Device dev;
            dev.add_connection(std::make_shared<unitsim::SimConnection>(tab.unit));
            serial = QString::number(dev.serial().value(), 16);
        }
        const std::unique_ptr<UnitLock> other =
            UnitLock::onSerial(serial, QStringLiteral("lumivar-cli"), QStringLiteral("a test"));
        QVERIFY(other->acquired());
        QTemporaryDir dir;
        enter(&tab.view, quickSweep(dir.path(), true));
        tab.run();
        const QStringList log = texts(tab.log());
        QVERIFY2(!log.contains("Measurement finished"), qPrintable(log.join('\n')));
        QVERIFY2(log.last().contains("is in use by"), qPrintable(log.join('\n')));
        QVERIFY(tab.presenter->result().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // With a unit and no pixel, automatic saving ends with "No data to save".
    void noPixelWithAutoSave() {
        Tab tab;
        QTemporaryDir dir;
        Entry e = quickSweep(dir.path(), true);
        e.pixels = {};
        enter(&tab.view, e);
        tab.run();
        const QList<Message> log = tab.log();
        QVERIFY2(log.size() >= 2, qPrintable(texts(log).join('\n')));
        QCOMPARE(log[log.size() - 2].text, QStringLiteral("No data to save"));
        QVERIFY(log[log.size() - 2].error);
        QCOMPARE(log.last().text, QStringLiteral("Measurement finished"));
    }

    // A new start clears the mark before anything else; the old result can no longer be saved.
    void newStartDiscardsResult() {
        Tab tab;
        QTemporaryDir dir;
        enter(&tab.view, quickSweep(dir.path(), false));
        tab.run();
        QVERIFY(!tab.presenter->result().isEmpty());
        QSignalSpy saved(tab.presenter.get(), &TabPresenter::saved_signal);
        tab.view.ivl_save->auto_yes->setChecked(true);
        tab.view.ivl_save->device_line->clear();
        tab.run();  // refused
        QCOMPARE(saved.count(), 1);
        QVERIFY(tab.presenter->result().isEmpty());
        tab.view.ivl_save->device_line->setText("D");
        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("No data to save"));
    }

    void loadFailures() {
        Tab tab;
        QSignalSpy refresh(tab.presenter.get(), &TabPresenter::refresh_signal);
        tab.presenter->saveSettings("Other");
        QCOMPARE(tab.profiles(), (QStringList{kLastUsed, "Other"}));
        const double end = tab.view.ivl_settings->end_v_spin->value();

        // Deleted outside the program: not found, listed again with "Last Used" shown, panels
        // not reloaded.
        QFile::remove(tab.folder() + "/Other.ini");
        tab.view.ivl_settings->end_v_spin->setValue(end + 1);
        tab.view.ivl_controls->settings_box->setCurrentIndex(1);
        emit tab.view.ivl_controls->profile_signal("Other");
        QCOMPARE(tab.last().text, QStringLiteral("Settings profile not found."));
        QVERIFY(tab.last().error);
        QCOMPARE(tab.profiles(), QStringList{kLastUsed});
        QCOMPARE(tab.view.ivl_controls->settings_box->currentText(), kLastUsed);
        QCOMPARE(tab.view.ivl_settings->end_v_spin->value(), end + 1);

        // Malformed: panels unchanged.
        writeText(tab.folder() + "/Bad.ini", "end_v = 3\n[IVL]\n");
        tab.presenter->loadSettings("Bad");
        QCOMPARE(tab.last().text, QStringLiteral("Error loading settings."));
        QVERIFY(tab.last().error);
        QCOMPARE(tab.view.ivl_settings->end_v_spin->value(), end + 1);

        // Not accepted by the panels: the sections before the failure are applied.
        writeText(tab.folder() + "/Half.ini",
                  "[SYSTEM]\nosr = 2\n\n[IVL]\nend_v = 7.5\n\n[DEVICE]\npixel_area = many\n\n"
                  "[SAVE]\n");
        tab.presenter->loadSettings("Half");
        QCOMPARE(tab.last().text, QStringLiteral("Error loading settings."));
        QCOMPARE(tab.view.ivl_settings->end_v_spin->value(), 7.5);

        QCOMPARE(refresh.count(), 3);  // every load attempt asks for a new search
    }

    void profileSaveAndDelete() {
        Tab tab;
        // "Save Settings": a name is asked for, saved and shown.
        QTimer answer;
        QString typed = QStringLiteral("Green OLED");
        connect(&answer, &QTimer::timeout, &answer, [&] {
            if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                d->setTextValue(typed);
                static_cast<QDialog*>(d)->accept();
            }
        });
        answer.start(20);
        QTest::mouseClick(tab.view.ivl_controls->save_set_btn, Qt::LeftButton);
        QCOMPARE(tab.profiles(), (QStringList{kLastUsed, "Green OLED"}));
        QCOMPARE(tab.view.ivl_controls->settings_box->currentText(), QStringLiteral("Green OLED"));
        typed.clear();
        QTest::mouseClick(tab.view.ivl_controls->save_set_btn, Qt::LeftButton);
        QCOMPARE(tab.last().text, QStringLiteral("No profile name given."));
        QVERIFY(!tab.last().error);
        answer.stop();

        // Delete: confirmed, listed again with "Last Used"; a profile gone meanwhile is
        // reported.
        {
            ModalAnswerer yes(QMessageBox::Yes);
            QTest::mouseClick(tab.view.ivl_controls->delete_btn, Qt::LeftButton);
            QCOMPARE(yes.seen.size(), 1);
        }
        QCOMPARE(tab.profiles(), QStringList{kLastUsed});
        {
            ModalAnswerer yes(QMessageBox::Yes);
            tab.presenter->deleteProfile("Gone");
        }
        QCOMPARE(tab.last().text, QStringLiteral("Settings profile not found."));
        QVERIFY(tab.last().error);
        // Deleting the last profile: the listing writes "Last Used" again at once.
        {
            ModalAnswerer yes(QMessageBox::Yes);
            tab.presenter->deleteProfile(kLastUsed);
        }
        QVERIFY(QFile::exists(tab.folder() + "/Last Used.ini"));
        QCOMPARE(tab.profiles(), QStringList{kLastUsed});
    }

    void directoryDialog() {
        Tab tab;
        QTemporaryDir dir;
        QTemporaryDir start;
        tab.view.setDirectory(start.path());
        bool accept = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, &answer, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            if (!accept) return d->reject();
            // done() rather than accept(): accept() checks the typed name and may ask in a box of
            // its own, which this timer could not answer from inside its own call.
            d->findChild<QLineEdit*>("fileNameEdit")->setText(dir.path());  // typed
            static_cast<QDialog*>(d)->done(QDialog::Accepted);
        });
        answer.start(50);
        tab.view.ivl_save->direct_line->open->trigger();
        QCOMPARE(tab.view.ivl_save->direct_line->text(), start.path());
        accept = true;
        tab.view.ivl_save->direct_line->open->trigger();
        QCOMPARE(tab.view.ivl_save->direct_line->text(), dir.path());
    }

    // ---- photometry ----

    // "Photodiode Calibration…" keeps K and I_dark per test system: what one system's dialog
    // saves, another's never shows; a refused value keeps the dialog open and stores nothing.
    void calibrationDialogPerSystem() {
        Tab tab;
        DeviceDict two;
        two.insert(QStringLiteral("127.0.0.2"), QStringLiteral("Q1"));
        two.insert(QStringLiteral("127.0.0.3"), QStringLiteral("Q2"));
        tab.presenter->setDeviceAddresses(two);
        auto select = [&](const QString& address) {
            tab.view.ivl_system->address_box->setCurrentText(address);
            QCOMPARE(tab.view.ivl_system->address_box->currentText(), address);
        };
        auto click = [](CalibrationDialog* d, QDialogButtonBox::StandardButton b) {
            d->buttons->button(b)->click();
        };
        struct Seen {
            QString system, k, dark, problem;
            bool openAfterRefusal = false;
        };
        QList<Seen> seen;
        QList<std::function<void(CalibrationDialog*)>> answers;
        DialogAnswerer<CalibrationDialog> answerer([&](CalibrationDialog* d) {
            seen << Seen{d->system_label->text(), d->k_line->text(), d->dark_line->text(),
                         QString(), false};
            if (!answers.isEmpty()) answers.takeFirst()(d);
        });

        // Q1: a K that is no number is refused in the dialog, then a good pair is saved.
        select(QStringLiteral("127.0.0.2"));
        answers << [&](CalibrationDialog* d) {
            d->k_line->setText(QStringLiteral("bright"));
            click(d, QDialogButtonBox::Save);
            seen.last().problem = d->problem_label->text();
            seen.last().openAfterRefusal = d->isVisible();
            d->k_line->setText(QStringLiteral("2.5e7"));
            d->dark_line->setText(QStringLiteral("3e-11"));
            click(d, QDialogButtonBox::Save);
        };
        tab.presenter->showCalibration();
        QCOMPARE(answerer.answered, 1);
        QVERIFY(seen[0].system.contains(QStringLiteral("Q1")));
        QCOMPARE(seen[0].k, QString());
        QVERIFY(seen[0].openAfterRefusal);
        QCOMPARE(seen[0].problem,
                 QStringLiteral("The calibration factor must be a positive number."));
        std::optional<Photometry::Calibration> q1 = CalibrationStore::load(QStringLiteral("Q1"));
        QVERIFY(q1);
        QCOMPARE(q1->k, 2.5e7);
        QCOMPARE(q1->dark, 3e-11);
        QVERIFY(!CalibrationStore::load(QStringLiteral("Q2")));

        // Q2: nothing shown from Q1; K worked out from the two readings and the meter.
        select(QStringLiteral("127.0.0.3"));
        answers << [&](CalibrationDialog* d) {
            d->dark_reading_line->setText(QStringLiteral("2e-10"));
            d->lit_reading_line->setText(QStringLiteral("4.2e-8"));
            d->luminance_line->setText(QStringLiteral("500"));
            d->compute_btn->click();
            // Shown to five significant digits; saved exact (below).
            const QString k = d->k_line->text();
            QVERIFY2(k.section(QLatin1Char('e'), 0, 0).count(QRegularExpression("[0-9]")) <= 5 &&
                         !k.isEmpty(),
                     qPrintable(k));
            click(d, QDialogButtonBox::Save);
        };
        tab.presenter->showCalibration();
        QCOMPARE(answerer.answered, 2);
        QVERIFY(seen[1].system.contains(QStringLiteral("Q2")));
        QCOMPARE(seen[1].k, QString());
        QCOMPARE(seen[1].dark, QString());
        const auto expected = CalibrationStore::fromMeasurement(2e-10, 4.2e-8, 500.0);
        QVERIFY(expected);
        const auto q2 = CalibrationStore::load(QStringLiteral("Q2"));
        QVERIFY(q2);
        QVERIFY(qAbs(q2->k / expected->k - 1.0) < 1e-9);
        QVERIFY(qAbs(q2->dark - 2e-10) < 1e-22);

        // Back on Q1: its own values shown; Cancel changes nothing.
        select(QStringLiteral("127.0.0.2"));
        answers << [&](CalibrationDialog* d) { click(d, QDialogButtonBox::Cancel); };
        tab.presenter->showCalibration();
        QCOMPARE(answerer.answered, 3);
        QCOMPARE(seen[2].k.toDouble(), 2.5e7);
        QCOMPARE(seen[2].dark.toDouble(), 3e-11);
        q1 = CalibrationStore::load(QStringLiteral("Q1"));
        QVERIFY(q1);
        QCOMPARE(q1->k, 2.5e7);

        // "Remove Calibration" asks first: No keeps it.
        {
            ModalAnswerer no(QMessageBox::No);
            answers << [&](CalibrationDialog* d) {
                d->remove_btn->click();
                click(d, QDialogButtonBox::Cancel);
            };
            tab.presenter->showCalibration();
            QCOMPARE(no.seen.size(), 1);
            QCOMPARE(no.seen[0].title, QStringLiteral("Remove Calibration?"));
            QCOMPARE(no.seen[0].defaultButton, QMessageBox::No);
        }
        QVERIFY(CalibrationStore::load(QStringLiteral("Q1")));
        // Yes forgets Q1 only.
        ModalAnswerer yes(QMessageBox::Yes);
        answers << [&](CalibrationDialog* d) { d->remove_btn->click(); };
        tab.presenter->showCalibration();
        QVERIFY(!CalibrationStore::load(QStringLiteral("Q1")));
        QVERIFY(CalibrationStore::load(QStringLiteral("Q2")));
    }

    // Without a run: the modes follow the "Pixel Area" field and the selected system's
    // calibration as they change, with a tooltip saying what is missing.
    void modesFollowAreaAndCalibration_data() {
        QTest::addColumn<double>("area");
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<QString>("tooltip");  // empty: the modes can be picked
        QTest::newRow("area and calibration") << 0.045 << true << QString();
        QTest::newRow("no area") << 0.0 << true << kNeedsArea;
        QTest::newRow("no calibration") << 0.045 << false << kNeedsCalibration;
        QTest::newRow("neither") << 0.0 << false << kNeedsArea + "\n" + kNeedsCalibration;
    }
    void modesFollowAreaAndCalibration() {
        QFETCH(double, area);
        QFETCH(bool, calibrated);
        QFETCH(QString, tooltip);
        if (calibrated) CalibrationStore::save(QStringLiteral("Q1"), simCalibration());
        Tab tab;
        IVLPlot* plot = tab.view.ivl_plot;
        tab.view.ivl_device->area_spin->setValue(area);
        QCOMPARE(photometricModes(plot), qMakePair(tooltip.isEmpty(), tooltip));
        QCOMPARE(plot->mode(), IVLPlot::Mode::Currents);

        // Whatever was missing, entered: J-V-L can be picked and draws.
        tab.view.ivl_device->area_spin->setValue(0.045);
        CalibrationStore::save(QStringLiteral("Q2"), simCalibration());
        DeviceDict two;
        two.insert(QStringLiteral("127.0.0.2"), QStringLiteral("Q1"));
        two.insert(QStringLiteral("127.0.0.3"), QStringLiteral("Q2"));
        tab.presenter->setDeviceAddresses(two);
        tab.view.ivl_system->address_box->setCurrentText(QStringLiteral("127.0.0.3"));
        QCOMPARE(photometricModes(plot), qMakePair(true, QString()));
        plot->mode_box->setCurrentIndex(1);
        QCOMPARE(plot->mode(), IVLPlot::Mode::JVL);

        // Taken away again: back to Currents, and the tooltip says why.
        tab.view.ivl_device->area_spin->setValue(0.0);
        QCOMPARE(photometricModes(plot), qMakePair(false, kNeedsArea));
        QCOMPARE(plot->mode(), IVLPlot::Mode::Currents);
        tab.view.ivl_device->area_spin->setValue(0.045);
        CalibrationStore::remove(QStringLiteral("Q2"));
        tab.view.ivl_system->address_box->setCurrentText(QStringLiteral("127.0.0.2"));
        QCOMPARE(photometricModes(plot),
                 qMakePair(calibrated, calibrated ? QString() : kNeedsCalibration));
        tab.view.ivl_system->address_box->setCurrentText(QStringLiteral("127.0.0.3"));
        QCOMPARE(photometricModes(plot), qMakePair(false, kNeedsCalibration));
    }

    // The curves of J-V-L and Efficiency are the analysis' values of the measured points.
    void modesDrawPhotometryOfSweep() {
        const Photometry::Calibration cal = simCalibration();
        CalibrationStore::save(QStringLiteral("Q1"), cal);
        Tab tab;
        QTemporaryDir dir;
        const Entry e = brightSweep(dir.path(), false);
        enter(&tab.view, e);
        tab.run();
        const IVLResult result = tab.presenter->result();
        QCOMPARE(result.size(), 2);
        IVLPlot* plot = tab.view.ivl_plot;
        for (const IVLPlot::Mode mode : {IVLPlot::Mode::JVL, IVLPlot::Mode::Efficiency}) {
            plot->mode_box->setCurrentIndex(int(mode));
            QCOMPARE(plot->mode(), mode);
            QCOMPARE(plot->led_curves.size(), 2);
            for (int k = 0; k < result.size(); ++k) {
                QVector<QPointF> left, right;
                for (const Photometry::Point& p : Photometry::points(
                         Photometry::Sweep::fromRecord(result.entries()[k].second), e.area, cal)) {
                    // The plot carries J in mA/cm², as the figures table does.
                    if (mode == IVLPlot::Mode::JVL) {
                        left << QPointF(p.v, *p.j);
                        right << QPointF(p.v, *p.l);
                    } else if (*p.l >= 1.0) {  // where the pixel shines
                        if (p.ce) left << QPointF(*p.j, *p.ce);
                        if (p.pe) right << QPointF(*p.j, *p.pe);
                    }
                }
                QVERIFY(left.size() > 3);
                QCOMPARE(curvePoints(plot->led_curves[k]), left);
                QCOMPARE(curvePoints(plot->pd_curves[k]), right);
            }
            const QString leftLabel = plot->graph_iv->yAxis->label();
            const QString rightLabel = plot->graph_iv->right_axis->label();
            QVERIFY2(leftLabel.startsWith(mode == IVLPlot::Mode::JVL ? "Current Density"
                                                                     : "Current Efficiency"),
                     qPrintable(leftLabel));
            QVERIFY2(rightLabel.startsWith(mode == IVLPlot::Mode::JVL ? "Luminance"
                                                                      : "Power Efficiency"),
                     qPrintable(rightLabel));
        }
        // Back to the measured currents, as they were read.
        plot->mode_box->setCurrentIndex(0);
        const PixelRecord& first = result.entries()[0].second;
        const QVector<QPointF> led = curvePoints(plot->led_curves[0]);
        QCOMPARE(led.size(), first.voltage.size());
        QCOMPARE(led.last(),
                 QPointF(first.voltage.last().value(), first.led_current.last().value()));
    }

    // The figures table fills in point by point while the sweep runs, one row per pixel, and
    // ends with the analysis' figures of each pixel's sweep.
    void figuresFillDuringSweep() {
        const Photometry::Calibration cal = simCalibration();
        CalibrationStore::save(QStringLiteral("Q1"), cal);
        Tab tab;
        QTemporaryDir dir;
        const Entry e = brightSweep(dir.path(), false);
        enter(&tab.view, e);
        QTableWidget* table = tab.view.ivl_figures->figures_table;
        table->setRowCount(1);  // left from an earlier run: a start clears it
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("7")));
        // {curve being drawn, rows, points of the first row} at every change of the table
        struct Update {
            int curve, rows, points;
        };
        QList<Update> updates;
        connect(table->model(), &QAbstractItemModel::dataChanged, this, [&] {
            QTableWidgetItem* points = table->item(0, 1);
            updates << Update{tab.view.ivl_plot->current_pixel, table->rowCount(),
                              points ? points->text().toInt() : 0};
        });
        tab.run();
        const IVLResult result = tab.presenter->result();
        QCOMPARE(result.size(), 2);
        const int points = result.entries()[0].second.voltage.size();
        QSet<int> duringFirst;
        bool secondRowDuringSecond = false;
        for (const Update& u : updates) {
            if (u.curve == 0 && u.rows == 1) duringFirst << u.points;
            if (u.curve == 1 && u.rows == 2) secondRowDuringSecond = true;
        }
        QVERIFY2(duringFirst.contains(1) && duringFirst.contains(points / 2) &&
                     duringFirst.contains(points),
                 "the first pixel's row did not grow with its points");
        QVERIFY(secondRowDuringSecond);
        // The pixels' rows, then the device's once the run's result is in.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("Mean \u00b1 SD"));
        for (int row = 0; row < 2; ++row) {
            const auto& entry = result.entries()[row];
            const Photometry::Figures f =
                Photometry::figures(Photometry::Sweep::fromRecord(entry.second), e.area, cal);
            QStringList expected{QString::number(entry.first), QString::number(f.points),
                                 QString::number(f.cut_short)};
            for (const std::optional<double>& v : Photometry::figureValues(f))
                expected << (v ? QString::number(*v, 'g', 4) : QStringLiteral("\u2013"));
            QCOMPARE(rowTexts(table, row), expected);
            QVERIFY2(f.turn_on_v && f.at_1000, "the sweep did not reach 1000 cd/m²");
        }
    }

    // After a run its figures stay those of its own area and calibration: a changed "Pixel
    // Area" or a new calibration of the system is for the next run, in the table and in the
    // analysis file "Save Data" writes alike.
    void runKeepsItsPhotometry() {
        const Photometry::Calibration cal = simCalibration();
        CalibrationStore::save(QStringLiteral("Q1"), cal);
        Tab tab;
        QTemporaryDir dir;
        const Entry e = brightSweep(dir.path(), false);
        enter(&tab.view, e);
        tab.run();
        const IVLResult result = tab.presenter->result();
        QCOMPARE(result.size(), 2);
        CalibrationStore::save(QStringLiteral("Q1"), {cal.k * 2, 0.0});
        tab.view.ivl_device->area_spin->setValue(e.area * 3);
        QTableWidget* table = tab.view.ivl_figures->figures_table;
        QCOMPARE(table->rowCount(), 3);  // the two pixels and the device's "Mean ± SD"
        for (int row = 0; row < 2; ++row) {
            const auto& entry = result.entries()[row];
            const Photometry::Figures f =
                Photometry::figures(Photometry::Sweep::fromRecord(entry.second), e.area, cal);
            QCOMPARE(table->item(row, 3)->text(), QString::number(*f.turn_on_v, 'g', 4));
            QCOMPARE(table->item(row, 6)->text(), QString::number(*f.at_1000->ce, 'g', 4));
        }
        tab.saveData();
        const std::optional<AnalysisFile::Header> saved =
            AnalysisFile::headerBeside(dir.filePath("Device 1 IV Data.csv"));
        QVERIFY(saved);
        QCOMPARE(saved->area_cm2, e.area);
        QCOMPARE(saved->calibration.k, cal.k);
        QCOMPARE(saved->calibration.dark, cal.dark);
    }

    // "{device} IVL Analysis.csv" beside the data file, with the data file's number, whether
    // auto-save or "Save Data" wrote it.
    void analysisFileBesideData_data() {
        QTest::addColumn<bool>("autoSave");
        QTest::newRow("auto-save") << true;
        QTest::newRow("Save Data") << false;
    }
    void analysisFileBesideData() {
        QFETCH(bool, autoSave);
        CalibrationStore::save(QStringLiteral("Q1"), simCalibration());
        Tab tab;
        QTemporaryDir dir;
        writeText(dir.filePath("Device 1 IV Data.csv"), "an earlier run\n");
        enter(&tab.view, brightSweep(dir.path(), autoSave));
        tab.run();
        if (!autoSave) {
            QVERIFY(!QFile::exists(dir.filePath("Device 1 IV Data (2).csv")));
            tab.saveData();
        }
        QVERIFY(QFile::exists(dir.filePath("Device 1 IV Data (2).csv")));
        QVERIFY(!QFile::exists(dir.filePath("Device 1 IVL Analysis.csv")));
        QFile analysis(dir.filePath("Device 1 IVL Analysis (2).csv"));
        QVERIFY2(analysis.open(QIODevice::ReadOnly),
                 qPrintable(QDir(dir.path()).entryList().join(", ")));
        const QList<QByteArray> lines = analysis.readAll().split('\n');
        QVERIFY(lines.size() > 10);
        // The header: the run's area, the system's K and dark current, the system.
        auto value = [&](int line, const char* name) {
            const QList<QByteArray> cells = lines.value(line).trimmed().split(',');
            return cells.value(0) == name ? cells.value(1)
                                          : QByteArray("(not " + QByteArray(name) + ")");
        };
        QCOMPARE(value(0, "Pixel Area (cm^2)").toDouble(), unitsim::SimConfig().pixel_area_cm2);
        QVERIFY(qAbs(value(1, "Calibration K (cd/m^2/A)").toDouble() / simCalibration().k - 1.0) <
                1e-12);
        QCOMPARE(value(2, "Dark Current (A)").toDouble(), simCalibration().dark);
        QCOMPARE(value(3, "Test System"), QByteArray("Q1"));
        QVERIFY(lines.value(4).startsWith("Pixel 1,,,,,Pixel 2,,,,"));
    }

  private:
    QTemporaryDir home_;
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestIVLPresenter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ivlpresenter.moc"
