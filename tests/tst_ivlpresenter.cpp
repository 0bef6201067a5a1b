// The Characterisation tab's presenter against the simulated unit in-process (a clock that
// moves only when slept on, so runs take no time): its start checks, the failure table's
// messages and colours, saving and its marks, profiles, and the directory dialog.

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
#include "views/plots/IVLPlot.h"
#include "widgets/Buttons.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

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
    ~Tab() { pool.waitForDone(); }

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
        registerResources();
    }
    void init() { QDir(FileFunctions::profileBaseFolder()).removeRecursively(); }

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

        // A folder that does not exist: the check's message, nothing saved.
        tab.view.ivl_save->device_line->setText("Device 1");
        tab.view.ivl_save->direct_line->setText(dir.filePath("missing"));
        saved.clear();
        tab.saveData();
        QCOMPARE(tab.last().text, QStringLiteral("Save directory does not exist"));
        QVERIFY(tab.last().error);
        QCOMPARE(saved.count(), 0);

        // The "Settings" folder cannot be made: the data file is still written and saved.
        tab.view.ivl_save->direct_line->setText(dir.path());
        writeText(dir.filePath("Settings"), "a file in the way");
        tab.saveData();
        const QList<Message> log = tab.log();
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

    // With a unit and no pixel, automatic saving ends with "No data to save".
    void noPixelWithAutoSave() {
        Tab tab;
        QTemporaryDir dir;
        Entry e = quickSweep(dir.path(), true);
        e.pixels = {};
        enter(&tab.view, e);
        tab.run();
        const QList<Message> log = tab.log();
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

  private:
    QTemporaryDir home_;
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestIVLPresenter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ivlpresenter.moc"
