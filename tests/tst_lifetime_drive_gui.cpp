// The Lifetime tab's drive selector and the voltage rise on the normalised view.

#include "views/panels/DriveSetting.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/DoubleYPlot.h"

#include <qcustomplot.h>
#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>

#include <cmath>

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
        plot.resize(1000, 600);
        plot.show();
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
        QVERIFY(!rising->visible() && !plot.dv_axis->visible());
        plot.setNormalised(true);
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QVERIFY(rising->visible() && plot.dv_axis->visible());
        QCOMPARE(rising->data()->size(), 3);
        QVERIFY(std::fabs((rising->data()->constBegin() + 2)->value - 0.2) < 1e-12);
        QCOMPARE((plot.dv_curves[2]->data()->constBegin() + 2)->value, 0.0);
        QVERIFY(!plot.dv_curves[3]->visible());  // not in the run
        QVERIFY(plot.dv_axis->range().contains(0.0) && plot.dv_axis->range().contains(0.2));
        plot.setNormalised(false);
        QVERIFY(!rising->visible() && !plot.dv_axis->visible());
        plot.resetPlot({1});
        plot.setNormalised(true);
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(rising->data()->size(), 0);
    }

    // A run of many passes hands the ΔV curve about two points per column of the plot, as the
    // L/L0 curves, with its extremes kept.
    void voltageRiseDrawnByLevelOfDetail() {
        LifetimePlot plot;
        plot.resize(1000, 600);
        plot.show();
        plot.resetPlot({1});
        plot.setNormalised(true);
        const int n = 100000;
        double top = 0;
        for (int i = 0; i < n; ++i) {
            LifetimeBatch batch;
            LifetimeSample s;
            s.time = 30.0 * i;
            // A slow rise with a lone spike, which a plain thinning would lose.
            const double dv = i == 54321 ? 0.5 : 0.2 * i / n;
            top = std::max(top, dv);
            s.voltage = 3.5 + dv;
            s.led_current = 2e-3;
            s.pd_current = 1e-5;
            batch.insert(1, s);
            plot.updatePlot(batch);
        }
        plot.graph_life->replot(QCustomPlot::rpImmediateRefresh);
        const int width = plot.graph_life->getViewBox()->width();
        const auto drawn = plot.dv_curves[1]->data();
        QVERIFY2(drawn->size() <= 4 * width + 300, qPrintable(QString::number(drawn->size())));
        QVERIFY(drawn->size() >= width);
        bool found = false;
        const QCPRange values = drawn->valueRange(found);
        QVERIFY(found);
        QCOMPARE(values.lower, 0.0);
        QCOMPARE(values.upper, top);
    }
};

QTEST_MAIN(TestLifetimeDriveGui)
#include "tst_lifetime_drive_gui.moc"
