#pragma once

#include "views/panels/Controls.h"
#include "views/panels/SaveDataSettings.h"
#include "views/panels/System.h"

#include <QList>
#include <QPushButton>

class QWidget;

// What the two measurement tab views share beyond their panels.
namespace TabLayout {

// Lays `tab` out: `column` top to bottom on the left (controls, system, device, the tab's
// parameters, saving, messages; the third row at least 150 px high) in a column at least 280 px
// wide, and `plot` taking the rest of the width.
void arrange(QWidget* tab, const QList<QWidget*>& column, QWidget* plot);

// Raises the view's own signals for the clicks and choices both tabs' panels offer.
template <typename TabView>
void forwardPanelSignals(TabView* view, Controls* controls, System* system,
                         SaveDataSettings* save) {
    QObject::connect(controls->start_btn, &QPushButton::clicked, view, &TabView::start_signal);
    QObject::connect(controls->stop_btn, &QPushButton::clicked, view, &TabView::stop_signal);
    QObject::connect(controls->save_set_btn, &QPushButton::clicked, view,
                     &TabView::profile_save_signal);
    QObject::connect(controls, &Controls::profile_signal, view, &TabView::profile_signal);
    QObject::connect(controls, &Controls::delete_signal, view, &TabView::delete_signal);
    QObject::connect(system->refresh_btn, &QPushButton::clicked, view, &TabView::refresh_signal);
    QObject::connect(save, &SaveDataSettings::directory_signal, view, &TabView::directory_signal);
}

// Raises the view's save_image_signal, copy_image_signal and copy_data_signal for its plot's.
template <typename TabView, typename Plot>
void forwardPlotExport(TabView* view, Plot* plot) {
    QObject::connect(plot, &Plot::save_image_signal, view, &TabView::save_image_signal);
    QObject::connect(plot, &Plot::copy_image_signal, view, &TabView::copy_image_signal);
    QObject::connect(plot, &Plot::copy_data_signal, view, &TabView::copy_data_signal);
}

}  // namespace TabLayout
