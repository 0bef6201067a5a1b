// The Lifetime tab's drive selector and the voltage rise on the normalised view.

#include "views/panels/DriveSetting.h"
#include "views/plots/LifetimePlot.h"

#include <qcustomplot.h>
#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>

class TestLifetimeDriveGui : public QObject {
    Q_OBJECT
  private slots:
    // Without a calibration "Initial luminance" cannot be chosen and says why; a choice of it
    // made before goes back to "Voltage".
    void luminanceNeedsACalibration() {
        DriveSetting drive;
        QCOMPARE(drive.drive_box->currentIndex(), int(DriveSetting::Voltage));
        drive.drive_box->setCurrentIndex(DriveSetting::InitialLuminance);
        drive.setLuminanceAvailable(false);
        QCOMPARE(drive.drive_box->currentIndex(), int(DriveSetting::Voltage));
        auto* model = qobject_cast<QStandardItemModel*>(drive.drive_box->model());
        QStandardItem* item = model->item(DriveSetting::InitialLuminance);
        QVERIFY(!item->isEnabled());
        QVERIFY(item->toolTip().contains("calibration"));
        QVERIFY(model->item(DriveSetting::CurrentDensity)->isEnabled());
        QVERIFY(drive.drive_box->toolTip().contains("mean current density"));
        drive.setLuminanceAvailable(true);
        QVERIFY(item->isEnabled());
    }

    // ΔV = V - V0 of each pixel on the normalised view's right axis, hidden with the currents.
    void voltageRiseOnTheNormalisedView() {
        LifetimePlot plot;
        plot.resetPlot({1, 2});
        for (int k = 0; k < 3; ++k) {
            LifetimeBatch batch;
            for (int pixel : {1, 2}) {
                LifetimeSample s;
                s.time = 3600.0 * k;
                s.voltage = pixel == 1 ? 3.5 + 0.1 * k : 4.0;
                s.led_current = 2e-3;
                s.pd_current = 1e-5 * (1 - 0.1 * k);
                batch.insert(pixel, s);
            }
            plot.updatePlot(batch);
        }
        QCPCurve* rising = plot.dv_curves[1];
        QCOMPARE(rising->data()->size(), 3);
        QCOMPARE((rising->data()->constBegin() + 2)->value, 0.2);
        QCOMPARE((plot.dv_curves[2]->data()->constBegin() + 2)->value, 0.0);
        QVERIFY(!rising->visible() && !plot.dv_axis->visible());
        plot.setNormalised(true);
        QVERIFY(rising->visible() && plot.dv_axis->visible());
        QVERIFY(!plot.dv_curves[3]->visible());  // not in the run
        plot.setNormalised(false);
        QVERIFY(!rising->visible() && !plot.dv_axis->visible());
        plot.resetPlot({1});
        QCOMPARE(rising->data()->size(), 0);
    }
};

QTEST_MAIN(TestLifetimeDriveGui)
#include "tst_lifetime_drive_gui.moc"
