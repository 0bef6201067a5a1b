// The Characterisation tab's view and live plot, offscreen: point order, colours and legend,
// show/hide, the mouse and "Reset View", the axis units, and the view's signals, settings
// record and switching prompt.

#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/Startup.h"
#include "tst_ivltab_fixture.h"
#include "tst_profiles_fixture.h"
#include "util/AppErrors.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/PlotDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

namespace {

PixelRecord record(const QVector<double>& v, const QVector<double>& led,
                   const QVector<double>& pd) {
    PixelRecord r;
    for (int i = 0; i < v.size(); ++i) r.append(Reading{v[i], led[i], pd[i]});
    return r;
}

// A forward sweep and its return, as one record: the curve must double back.
PixelRecord hysteresisRecord(double scale = 1.0) {
    return record({0.0, 1.0, 2.0, 1.0, 0.0}, {0.0, 1e-3 * scale, 4e-3 * scale, 2e-3 * scale, 0.0},
                  {1e-11, 1e-9 * scale, 3e-9 * scale, 2e-9 * scale, 1e-11});
}

QVector<QPointF> points(const QCPCurve* curve) {
    QVector<QPointF> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out << QPointF(it->key, it->value);
    return out;
}

QStringList legendNames(const QCPLegend* legend) {
    QStringList out;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            out << item->plottable()->name();
    return out;
}

DeviceDict oneUnit() {
    DeviceDict d;
    d.insert("127.0.0.2", "Q1");
    return d;
}

// A plot laid out at a usable size, with one run of `pixels` added and fed.
struct ShownPlot {
    IVLPlot plot;
    explicit ShownPlot(const QList<int>& pixels = {1, 2}) {
        plot.resize(900, 600);
        plot.show();
        plot.resetPlot(pixels);
        for (int p : pixels) {
            plot.addCurve(QString::number(p));
            plot.updatePlot(hysteresisRecord(p));
        }
        plot.graph_iv->replot();
    }
    QCustomPlot* graph() { return plot.graph_iv; }
    QPoint centre() { return graph()->axisRect()->rect().center(); }
};

}  // namespace

class TestIVLView : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        fixtures::useTemporaryHome(home_);
        registerResources();
    }

    void curvesKeepMeasuringOrder() {
        IVLPlot plot;
        plot.resetPlot({3});
        plot.addCurve("3");
        const PixelRecord r = hysteresisRecord();
        // Each step's record replaces the curve's data: the last one wins, grown.
        plot.updatePlot(record({0.0}, {0.0}, {1e-11}));
        plot.updatePlot(r);
        const QVector<QPointF> expected{{0.0, 0.0}, {1.0, 1e-3}, {2.0, 4e-3}, {1.0, 2e-3}, {0, 0}};
        QCOMPARE(points(plot.led_curves[0]), expected);
        QCOMPARE(points(plot.pd_curves[0]),
                 (QVector<QPointF>{{0, 1e-11}, {1, 1e-9}, {2, 3e-9}, {1, 2e-9}, {0, 1e-11}}));
        // A record whose lists differ in length shows the points it has in full.
        plot.updatePlot(record({0.0, 0.5}, {1e-6, 2e-6}, {0.0, 0.0}));
        QCOMPARE(plot.led_curves[0]->data()->size(), 2);
    }

    void coloursAndLegend_data() {
        QTest::addColumn<QList<int>>("pixels");
        QTest::newRow("three pixels") << QList<int>{2, 5, 7};
        QTest::newRow("one pixel") << QList<int>{6};
        QTest::newRow("by position, not number") << QList<int>{8, 1, 4, 3};
        QTest::newRow("nine: the colours come round again")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    }
    // Colours by position in the run, from the palette both plots share (neighbours apart in
    // grey and for colour-vision deficiencies), whatever the number of pixels.
    void coloursAndLegend() {
        QFETCH(QList<int>, pixels);
        IVLPlot plot;
        plot.resetPlot({9, 9, 9});  // an earlier run
        plot.addCurve("9");
        plot.resetPlot(pixels);
        QCOMPARE(plot.current_pixel, -1);
        QCOMPARE(plot.pixel_total, pixels.size());
        QVERIFY(plot.led_curves.isEmpty());
        QCOMPARE(plot.graph_iv->plottableCount(), 0);
        QCOMPARE(plot.iv_legend->itemCount(), 0);

        QStringList names;
        for (int i = 0; i < pixels.size(); ++i) {
            plot.addCurve(QString::number(pixels[i]));
            names << QStringLiteral("Pixel %1").arg(pixels[i]);
            QCOMPARE(plot.current_pixel, i);
            const QPen led = plot.led_curves[i]->pen();
            const QPen pd = plot.pd_curves[i]->pen();
            QCOMPARE(led.color(), PlotDefaults::seriesColour(i));
            QCOMPARE(pd.color(), led.color());
            QCOMPARE(led.widthF(), 2.0);
            QCOMPARE(pd.widthF(), 2.0);
            QCOMPARE(led.style(), Qt::SolidLine);
            QCOMPARE(pd.style(), Qt::DashLine);
            QCOMPARE(plot.led_curves[i]->valueAxis(), plot.graph_iv->yAxis);
            QCOMPARE(plot.pd_curves[i]->valueAxis(), plot.graph_iv->right_axis);
            QCOMPARE(plot.pd_curves[i]->name(), names.last() + " PD");
        }
        // Only the LED curves are listed, in the order the pixels began.
        QCOMPARE(legendNames(plot.iv_legend), names);
    }

    void showAndHide() {
        ShownPlot shown;
        IVLPlot& plot = shown.plot;
        plot.toggle_led->setChecked(false);
        for (QCPCurve* c : plot.led_curves) QVERIFY(!c->visible());
        for (QCPCurve* c : plot.pd_curves) QVERIFY(c->visible());
        QCOMPARE(plot.iv_legend->itemCount(), 2);  // the legend stays
        plot.toggle_led->setChecked(true);
        for (QCPCurve* c : plot.led_curves) QVERIFY(c->visible());

        // A new run ticks a cleared box again and its curves show.
        plot.toggle_pd->setChecked(false);
        plot.resetPlot({4});
        QVERIFY(plot.toggle_pd->isChecked());
        plot.addCurve("4");
        QVERIFY(plot.pd_curves[0]->visible());

        // During a run the boxes are off, "Reset View" is not.
        plot.enableUI(false);
        QVERIFY(!plot.toggle_led->isEnabled() && !plot.toggle_pd->isEnabled());
        QVERIFY(plot.reset_btn->isEnabled());
        plot.enableUI(true);
        QVERIFY(plot.toggle_led->isEnabled() && plot.toggle_pd->isEnabled());
    }

    // The axes follow the data with SI-prefixed units; the wheel and a drag take them over
    // (both y axes move, x is shared); "Reset View" hands them back.
    void zoomPanAndResetView() {
        ShownPlot shown;
        IVLPlot& plot = shown.plot;
        QCustomPlot* g = shown.graph();
        QCPAxis* y2 = plot.graph_iv->right_axis;
        QVERIFY(plot.autoRangeX() && plot.autoRangeLED() && plot.autoRangePD());
        QVERIFY(g->xAxis->range().contains(0.0) && g->xAxis->range().contains(2.0));
        QVERIFY(g->yAxis->range().contains(8e-3));
        QVERIFY(y2->range().contains(6e-9));
        QCOMPARE(g->xAxis->label(), QStringLiteral("Voltage (V)"));
        QCOMPARE(g->yAxis->label(), QStringLiteral("LED Current (mA)"));
        QCOMPARE(y2->label(), QStringLiteral("Photodiode Current (nA)"));

        const QCPRange x0 = g->xAxis->range(), y0 = g->yAxis->range(), p0 = y2->range();
        QWheelEvent wheel(shown.centre(), g->mapToGlobal(shown.centre()), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g, &wheel);
        QVERIFY(g->xAxis->range().size() < x0.size());
        QVERIFY(g->yAxis->range().size() < y0.size());
        QVERIFY(y2->range().size() < p0.size());
        QVERIFY(!plot.autoRangeX() && !plot.autoRangeLED() && !plot.autoRangePD());

        const QCPRange x1 = g->xAxis->range(), y1 = g->yAxis->range();
        QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, shown.centre());
        // QTest::mouseMove only moves the cursor; a drag needs the move with the button held.
        QMouseEvent move(QEvent::MouseMove, shown.centre() + QPoint(60, 40), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g, &move);
        QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, shown.centre() + QPoint(60, 40));
        QVERIFY(g->xAxis->range().lower < x1.lower);
        QVERIFY(g->yAxis->range().lower > y1.lower);

        // New data no longer moves the axes the user has taken over ...
        const QCPRange held = g->xAxis->range();
        plot.updatePlot(record({0.0, 5.0}, {0.0, 0.5}, {0.0, 1e-6}));
        QCOMPARE(g->xAxis->range(), held);
        // ... until "Reset View", which also works while a run has the boxes disabled.
        plot.enableUI(false);
        QTest::mouseClick(plot.reset_btn, Qt::LeftButton);
        QVERIFY(plot.autoRangeX() && plot.autoRangeLED() && plot.autoRangePD());
        QVERIFY(g->xAxis->range().contains(5.0) && g->xAxis->range().contains(0.0));
        QVERIFY(g->yAxis->range().contains(0.5));
        QVERIFY(y2->range().contains(1e-6));
        QCOMPARE(g->yAxis->label(), QStringLiteral("LED Current (mA)"));
        QCOMPARE(y2->label(), QString("Photodiode Current (%1A)").arg(QChar(0x03BC)));

        // Hidden curves do not count when the axes follow the data.
        plot.toggle_pd->setChecked(false);
        plot.toggle_led->setChecked(false);
        plot.toggle_pd->setChecked(true);
        QVERIFY(g->yAxis->range().contains(0.5));  // nothing shown on the left: left as it was
    }

    // The first point of a run ranges each axis around its own value, whatever span the last
    // run left: a nA photodiode current is not drawn in a window of volts or mA.
    void firstPointRangedByItsValue() {
        ShownPlot shown;
        IVLPlot& plot = shown.plot;
        plot.resetPlot({3});
        plot.addCurve("3");
        plot.updatePlot(record({0.0}, {2e-6}, {3e-9}));
        const QCPRange x = plot.graph_iv->xAxis->range(), y = plot.graph_iv->yAxis->range(),
                       y2 = plot.graph_iv->right_axis->range();
        QCOMPARE(x.lower, -0.5);
        QCOMPARE(x.upper, 0.5);
        QVERIFY(qFuzzyCompare(y.lower, 1.8e-6) && qFuzzyCompare(y.upper, 2.2e-6));
        QVERIFY(qFuzzyCompare(y2.lower, 2.7e-9) && qFuzzyCompare(y2.upper, 3.3e-9));
        // The second point goes back to the data's span with its margin (once the points
        // pause: while they arrive the axes grow in steps).
        plot.updatePlot(record({0.0, 0.5}, {2e-6, 4e-6}, {3e-9, 5e-9}));
        QVERIFY(plot.graph_iv->right_axis->range().contains(5e-9));
        QTRY_VERIFY(qFuzzyCompare(plot.graph_iv->right_axis->range().upper, 5e-9 + 0.03 * 2e-9));
    }

    // While a sweep's points arrive the axes grow in steps with room to spare, so that most
    // points redraw the growing curve alone; once the points pause the axes fit the data with
    // its margin, as a single redraw would have them. Linear and log axes alike.
    void axesSettleWhilePointsArrive_data() {
        QTest::addColumn<bool>("log");
        QTest::newRow("linear") << false;
        QTest::newRow("log") << true;
    }
    void axesSettleWhilePointsArrive() {
        QFETCH(bool, log);
        ShownPlot shown;
        IVLPlot& plot = shown.plot;
        plot.log_left_check->setChecked(log);
        plot.log_right_check->setChecked(log);
        plot.resetPlot({1});
        plot.addCurve("1");
        int changes = 0;
        for (QCPAxis* axis :
             {plot.graph_iv->xAxis, plot.graph_iv->yAxis, plot.graph_iv->right_axis})
            connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), [&] { ++changes; });
        QVector<double> v, led, pd;
        const int points = 200;
        for (int k = 0; k < points; ++k) {
            v << 0.04 * (k + 1);
            led << 1e-9 * std::exp(0.05 * k);
            pd << 1e-11 * std::exp(0.05 * k);
            plot.updatePlot(record(v, led, pd));
            QVERIFY(plot.graph_iv->xAxis->range().contains(v.last()));
            QVERIFY2(plot.graph_iv->yAxis->range().contains(led.last()),
                     qPrintable(QStringLiteral("%1: %2 not in %3..%4")
                                    .arg(k)
                                    .arg(led.last())
                                    .arg(plot.graph_iv->yAxis->range().lower)
                                    .arg(plot.graph_iv->yAxis->range().upper)));
            QVERIFY(plot.graph_iv->right_axis->range().contains(pd.last()));
        }
        // Every point moved all three axes before (600 changes); an exponential current on a
        // linear axis still moves its axis every few points.
        QVERIFY2(changes <= 120, qPrintable(QString::number(changes)));
        QTRY_VERIFY(qFuzzyCompare(plot.graph_iv->xAxis->range().upper, 8.0 + 0.03 * 7.96));
        const double top = log ? led.last() * std::pow(led.last() / led.first(), 0.03)
                               : led.last() + 0.03 * (led.last() - led.first());
        QVERIFY(qFuzzyCompare(plot.graph_iv->yAxis->range().upper, top));
        QVERIFY(plot.autoRangeX() && plot.autoRangeLED() && plot.autoRangePD());
    }

    void legendAndControlsPlaced() {
        ShownPlot shown;
        IVLPlot& plot = shown.plot;
        QCOMPARE(plot.iv_legend->borderPen().color(), QColor(83, 86, 90));
        QCOMPARE(plot.iv_legend->brush().color(), QColor(235, 237, 245));
        const QRect rect = shown.graph()->axisRect()->rect();
        QCOMPARE(plot.iv_legend->outerRect().topLeft(), rect.topLeft() + QPoint(5, 5));
        // The controls are stacked in the view's top-right corner ("Reset View" on the first
        // row, with the export menu's button beside it).
        const QWidget* controls = plot.toggle_led->parentWidget();
        const QRect button(plot.reset_btn->mapTo(controls, QPoint()), plot.reset_btn->size());
        QVERIFY(plot.toggle_led->geometry().top() > button.bottom());
        QVERIFY(plot.toggle_pd->geometry().top() > plot.toggle_led->geometry().bottom());
        const QRect stack = controls->geometry();
        QCOMPARE(stack.topRight(), rect.topRight() + QPoint(-DoubleYPlot::controls_inset,
                                                            DoubleYPlot::controls_inset));
    }

    // "Reset View" and both boxes stay inside the axis rectangle of both tabs' plots, whatever
    // room the right axis' tick labels take, at the window's least size and beyond.
    void overlayControlsInsideAxisRect_data() {
        QTest::addColumn<QSize>("size");  // of the tabs, as the main window gives them
        QTest::newRow("least window") << QSize(1440, 960 - 25);
        QTest::newRow("wide") << QSize(2560, 1380);
        QTest::newRow("narrow plot") << QSize(1440, 700);
    }
    void overlayControlsInsideAxisRect() {
        QFETCH(QSize, size);
        MainView tabs;
        tabs.resize(size);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // Values with long tick labels on the right axis, as a real run has them.
        IVLPlot* ivl = tabs.ivl_view->ivl_plot;
        ivl->resetPlot({1});
        ivl->addCurve("1");
        ivl->updatePlot(
            record({0.0, 1.0, 2.0}, {1e-6, 2e-4, 3.3e-3}, {-1.23e-10, 4.56e-9, 7.5e-9}));
        LifetimePlot* life = tabs.lifetime_view->life_plot;
        life->resetPlot({1, 2});
        LifetimeBatch batch;
        batch.insert(1, {0.0, 3.5, 1.234e-3, -1.23e-10});
        batch.insert(2, {3600.0, 3.5, 1.1e-3, 7.77e-9});
        life->updatePlot(batch);
        // The photometric modes are on, so each mode's axes and toggles are judged too: the
        // tick labels of cd/m² or lm/W take other widths, and Efficiency hides a toggle.
        ivl->setPhotometry(0.04, Photometry::Calibration{2.0e9, 1.0e-11});
        // {tab, I-V-L plot mode}
        const QPair<int, int> views[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}};
        for (const auto& [tab, mode] : views) {
            tabs.setCurrentIndex(tab);
            if (tab == 0) {
                ivl->mode_box->setCurrentIndex(mode);
                QCOMPARE(ivl->mode_box->currentIndex(), mode);
            }
            QCoreApplication::processEvents();
            auto* plot = tab == 0 ? static_cast<QCustomPlot*>(ivl->graph_iv) : life->graph_life;
            plot->replot();
            QCoreApplication::processEvents();
            const QRect inPlot = plot->axisRect()->rect();
            const QRect view(plot->mapTo(&tabs, inPlot.topLeft()), inPlot.size());
            const QList<QWidget*> controls =
                tab == 0
                    ? QList<QWidget*>{ivl->reset_btn,       ivl->mode_box,   ivl->log_left_check,
                                      ivl->log_right_check, ivl->toggle_led, ivl->toggle_pd}
                    : QList<QWidget*>{life->reset_btn, life->toggle_led, life->toggle_pd};
            for (QWidget* w : controls) {
                if (w->isHidden()) continue;
                const QRect at(w->mapTo(&tabs, QPoint(0, 0)), w->size());
                QVERIFY2(view.contains(at),
                         qPrintable(QStringLiteral("tab %1 mode %11: %2 at %3,%4 %5x%6 outside "
                                                   "%7,%8 %9x%10")
                                        .arg(tab)
                                        .arg(w->metaObject()->className())
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(at.width())
                                        .arg(at.height())
                                        .arg(view.x())
                                        .arg(view.y())
                                        .arg(view.width())
                                        .arg(view.height())
                                        .arg(mode)));
            }
        }
    }

    void viewSignals() {
        IVLView view;
        QSignalSpy start(&view, &IVLView::start_signal), stop(&view, &IVLView::stop_signal),
            refresh(&view, &IVLView::refresh_signal), save(&view, &IVLView::profile_save_signal),
            data(&view, &IVLView::data_save_signal), directory(&view, &IVLView::directory_signal),
            remove(&view, &IVLView::delete_signal);
        view.setAddresses(oneUnit());
        view.setProfiles({"A", "Last Used"}, "A");
        view.setDirectory("/data/here");
        QTest::mouseClick(view.ivl_controls->start_btn, Qt::LeftButton);
        QTest::mouseClick(view.ivl_controls->stop_btn, Qt::LeftButton);
        QTest::mouseClick(view.ivl_system->refresh_btn, Qt::LeftButton);
        QTest::mouseClick(view.ivl_controls->save_set_btn, Qt::LeftButton);
        QTest::mouseClick(view.ivl_save->save_btn, Qt::LeftButton);
        QTest::mouseClick(view.ivl_controls->delete_btn, Qt::LeftButton);
        view.ivl_save->direct_line->open->trigger();
        for (QSignalSpy* spy : {&start, &stop, &refresh, &save, &data}) QCOMPARE(spy->count(), 1);
        QCOMPARE(directory.takeFirst().first().toString(), QStringLiteral("/data/here"));
        QCOMPARE(remove.takeFirst().first().toString(), QStringLiteral("A"));

        // "Measure" follows the address list; enableUI leaves "Abort" alone.
        view.setAddresses(DeviceDict());
        QVERIFY(!view.ivl_controls->start_btn->isEnabled());
        view.setAddresses(oneUnit());
        QVERIFY(view.ivl_controls->start_btn->isEnabled());
        view.enableUI(false);
        QVERIFY(!view.ivl_controls->start_btn->isEnabled());
        QVERIFY(view.ivl_controls->stop_btn->isEnabled());
        for (QWidget* panel : std::initializer_list<QWidget*>{view.ivl_system, view.ivl_settings,
                                                              view.ivl_device, view.ivl_save})
            QVERIFY(!panel->isEnabled());
        QVERIFY(!view.ivl_plot->toggle_led->isEnabled());
        QVERIFY(view.ivl_plot->reset_btn->isEnabled());
        view.enableUI(true);
        QVERIFY(view.ivl_system->isEnabled() && view.ivl_controls->start_btn->isEnabled());
    }

    // "Measure" is enabled exactly when the tab is not running and its address list is not
    // empty, whichever of the two changed last. Steps: "run" (a run starts: both tabs are
    // disabled), "end" (it ends), "found" (a search finds a unit), "none" (it finds nothing).
    void measureFollowsRunAndAddresses_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("enabled");
        for (const char* tab : {"ivl", "lifetime"}) {
            const auto row = [tab](const char* name) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(tab, name)));
            };
            *row("unit found") << tab << QStringList{"found"} << true;
            *row("nothing found") << tab << QStringList{"none"} << false;
            *row("running") << tab << QStringList{"found", "run"} << false;
            *row("unit found during a run") << tab << QStringList{"found", "run", "found"} << false;
            *row("run ends after a search found one")
                << tab << QStringList{"found", "run", "found", "end"} << true;
            *row("run ends after a search found none")
                << tab << QStringList{"found", "run", "none", "end"} << false;
            *row("unit found after the run")
                << tab << QStringList{"none", "run", "end", "found"} << true;
        }
    }
    void measureFollowsRunAndAddresses() {
        QFETCH(QString, tab);
        QFETCH(QStringList, steps);
        QFETCH(bool, enabled);
        IVLView ivl;
        LifetimeView life;
        QAbstractButton* start =
            tab == "ivl" ? ivl.ivl_controls->start_btn : life.life_controls->start_btn;
        for (const QString& step : steps) {
            const DeviceDict found = step == "found" ? oneUnit() : DeviceDict();
            if (step == "found" || step == "none") {
                tab == "ivl" ? ivl.setAddresses(found) : life.setAddresses(found);
            } else {
                tab == "ivl" ? ivl.enableUI(step == "end") : life.enableUI(step == "end");
            }
        }
        QCOMPARE(start->isEnabled(), enabled);
    }

    void settingsRecord() {
        IVLView view;
        ivltest::Entry e;
        e.directory = "/d";
        e.pixels = {1, 3};
        ivltest::enter(&view, e);
        const SettingDict record = view.getSettings();
        QCOMPARE(record.keys(), (QStringList{"SYSTEM", "IVL", "DEVICE", "SAVE"}));
        QCOMPARE(record.value("DEVICE").value("pixel_list").toIntList(), (QList<int>{1, 3}));
        QCOMPARE(record.value("IVL").value("end_v").toReal(), 2.0);
        QCOMPARE(record.value("SAVE").value("directory").toText(), QStringLiteral("/d"));

        // Manual switching frees the voltage source; Automated locks it to "SMU 1".
        view.ivl_device->switch_box->setCurrentIndex(1);
        QVERIFY(view.ivl_system->smu_box->isEnabled());
        view.ivl_system->smu_box->setCurrentIndex(1);
        view.ivl_device->switch_box->setCurrentIndex(0);
        QVERIFY(!view.ivl_system->smu_box->isEnabled());
        QCOMPARE(view.ivl_system->smu_box->currentIndex(), 0);

        // A profile without DEVICE: SYSTEM and IVL applied, the rest unchanged, then the failure.
        const ProfileText profile = profiletest::without(profiletest::ivlProfile(), "DEVICE");
        QVERIFY_EXCEPTION_THROWN(view.setSettings(profile), ReadError);
        QCOMPARE(view.ivl_settings->end_v_spin->value(), 4.5);
        QCOMPARE(view.ivl_save->direct_line->text(), QStringLiteral("/d"));
    }

    void switchPrompt() {
        IVLView view;
        QMessageBox* box = view.pixel_switch_dialog;
        QVERIFY(!box->parent());
        QCOMPARE(box->windowTitle(), QStringLiteral("Change Pixel"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box->windowIcon().isNull());
        QSignalSpy finished(box, &QDialog::finished);
        QTimer::singleShot(50, box, [box] { box->close(); });  // the window's close button
        view.showSwitchDialog(7);
        QCOMPARE(box->text(), QStringLiteral("Connect to pixel 7"));
        QCOMPARE(finished.count(), 1);
    }

  private:
    QTemporaryDir home_;
};

int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestIVLView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ivlview.moc"
