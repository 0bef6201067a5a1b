// "Tools → Lab Monitoring…": the dialog's settings in the native store (never the password),
// and a station publishing to a mosquitto on 127.0.0.209 from start-up to its goodbye.

#include "fixtures/MqttBroker.h"
#include "fixtures/TempHome.h"

#include "models/LifeMeasurement.h"
#include "presenters/LabMonitoringPresenter.h"
#include "util/Worker.h"
#include "views/MenuBarView.h"
#include "views/dialogs/LabMonitoringDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

class TestLabMonitoring : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        fixtures::useTemporaryHome(home_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
        Worker::registerTypes();
    }

    void toolsMenuHoldsTheEntry() {
        MenuBarView bar;
        QVERIFY(bar.tools_menu);
        QCOMPARE(bar.tools_menu->title(), QString("&Tools"));
        // Beside the photodiode calibration, in the one Tools menu.
        QCOMPARE(bar.tools_menu->actions(),
                 (QList<QAction*>{bar.calibration_action, bar.lab_monitoring_action}));
        QCOMPARE(bar.lab_monitoring_action->text(), QString("Lab &Monitoring…"));
        const QList<QAction*> menus = bar.actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[1]->menu(), bar.tools_menu);
    }

    // Off by default: no publisher, and nothing written.
    void offByDefault() {
        QSettings().clear();
        QWidget window;
        QAction action(nullptr);
        LabMonitoringPresenter presenter(&action, &window);
        QVERIFY(!presenter.publisher());
    }

    // A password in the address is refused in the dialog, which stays open.
    void passwordInTheAddressIsRefused() {
        QSettings().clear();
        QWidget window;
        QAction action(nullptr);
        LabMonitoringPresenter presenter(&action, &window);
        action.trigger();
        LabMonitoringDialog* d = presenter.dialog();
        QVERIFY(d->isVisible());
        d->enabled_check->setChecked(true);
        d->broker_line->setText("mqtt://rig:s3cret@127.0.0.209:18839");
        d->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY(d->isVisible());
        QVERIFY(d->problem_label->text().contains("must not hold a password"));
        const QString shots = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (!shots.isEmpty()) d->grab().save(shots + "/lab-monitoring-dialog-refused-address.png");
        QVERIFY(!presenter.publisher());
        QVERIFY(!QSettings().contains("telemetry.LabMonitoring/broker"));
    }

    void stationPublishesAndNeverStoresThePassword() {
        QSettings().clear();
        MqttBroker broker("127.0.0.209", 18839);
        QFile pw(broker.dir() + "/passwords");
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("rig:s3cret-pw\n");
        pw.close();
        QProcess hash;
        hash.start("mosquitto_passwd", {"-U", pw.fileName()});
        QVERIFY(hash.waitForFinished(30000) && hash.exitCode() == 0);
        broker.setExtra("password_file " + pw.fileName() + "\n");
        QVERIFY(broker.start());
        MqttRecorder recorder("127.0.0.209", 18839, "rig", "s3cret-pw");
        QVERIFY(recorder.waitSubscribed());

        QWidget window;
        QAction action(nullptr);
        QStringList notices;
        {
            auto presenter = std::make_unique<LabMonitoringPresenter>(&action, &window);
            connect(presenter.get(), &LabMonitoringPresenter::notice_signal, this,
                    [&](const QString& text) { notices << text; });
            action.trigger();
            LabMonitoringDialog* d = presenter->dialog();
            d->enabled_check->setChecked(true);
            d->broker_line->setText(broker.url());
            d->user_line->setText("rig");
            d->password_line->setText("s3cret-pw");
            d->station_line->setText("bench 3");
            d->buttons->button(QDialogButtonBox::Ok)->click();
            QVERIFY(!d->isVisible());
            QVERIFY(presenter->publisher());
            QVERIFY(recorder.waitFor("lumivar/bench 3/status", "\"state\":\"idle\""));

            // A run handed over by a tab presenter.
            LifeMeasurement engine;
            WorkerSignals worker;
            SettingDict record;
            SettingSection save, device;
            save.insert("device", SettingValue(QStringLiteral("Panel 9")));
            device.insert("pixel_list", SettingValue(QList<int>{4}));
            record.insert("SAVE", save);
            record.insert("DEVICE", device);
            presenter->watch(RunTelemetry::Kind::Lifetime, record, &worker, &engine);
            LifetimeBatch batch;
            LifetimeSample sample;
            sample.time = 1.5;
            sample.voltage = 4.0;
            sample.led_current = 0.001;
            sample.pd_current = 2e-05;
            batch.insert(4, sample);
            emit worker.measdata(QVariant::fromValue(batch));
            emit worker.finished();
            QVERIFY(recorder.waitFor("lumivar/bench 3/lifetime/Panel 9/pixel/4",
                                     "{\"pass\":1,\"t_s\":1.5,\"v\":4.0,\"i_led\":0.001,"
                                     "\"i_pd\":2e-05}"));
            QVERIFY(recorder.waitFor("lumivar/bench 3/status", "\"state\":\"finished\""));

            // The dialog again: the password is held, not shown.
            action.trigger();
            QVERIFY(d->password_line->text().isEmpty());
            QVERIFY(d->password_line->placeholderText().contains("held for this session"));
            QCOMPARE(d->user_line->text(), QString("rig"));
            d->reject();
        }
        // The window closed: the station says goodbye as offline.
        QVERIFY(recorder.waitFor("lumivar/bench 3/status", "{\"state\":\"offline\""));
        QVERIFY2(notices.join('\n').contains("publishing to mqtt://rig@127.0.0.209:18839"),
                 qPrintable(notices.join('\n')));
        QVERIFY(!notices.join('\n').contains("s3cret"));

        QSettings settings;
        QCOMPARE(settings.value("telemetry.LabMonitoring/broker").toString(), broker.url());
        QCOMPARE(settings.value("telemetry.LabMonitoring/user").toString(), QString("rig"));
        QCOMPARE(settings.value("telemetry.LabMonitoring/station").toString(), QString("bench 3"));
        settings.sync();
        for (const QString& key : settings.allKeys())
            QVERIFY(!settings.value(key).toString().contains("s3cret"));
        QDirIterator files(dir_.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("s3cret"), qPrintable(f.fileName()));
        }
    }

  private:
    QTemporaryDir dir_;
    QTemporaryDir home_;
};

QTEST_MAIN(TestLabMonitoring)
#include "tst_labmonitoring.moc"
