/*
 * Builds the Lifetime tab and passes calls on to its widgets. The constructor places the panels
 * and messages on one side and a vertical splitter of plot over figures on the other, ties the
 * device panel's pixel list to the interval's minimum, and forwards the interval, end-level and
 * switching signals. Only the system, lifetime, device and save panels go through SettingsPanels,
 * so enableUI enables the figures options, drive and reconnect panels by direct calls.
 */
#include "views/LifetimeView.h"

#include "views/TabLayout.h"
#include "views/panels/DriveSetting.h"
#include "views/panels/LifetimeFiguresPanel.h"
#include "views/panels/ReconnectSetting.h"
#include "views/panels/SettingsView.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/Buttons.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <QComboBox>
#include <QSplitter>

LifetimeView::LifetimeView(QWidget* parent) : QWidget(parent) {
    // Each part is made in the widget it ends in (see TabLayout::arrange),
    // in the order of the layout, which is the order the keyboard's focus takes.
    life_controls = new Controls(this);
    life_system = new System(this);
    life_device = new DeviceSettings(this);
    life_settings = new LifetimeSettings(this);
    life_drive = new DriveSetting(this);
    life_reconnect = new ReconnectSetting(this);
    life_save = new SaveDataSettings(SettingsSchema::Tab::Lifetime, this);
    life_message = new MessageText(this);
    auto* plot_column = new QSplitter(Qt::Vertical, this);
    life_plot = new LifetimePlot(plot_column);
    panels_ = std::make_unique<SettingsPanels>(
        SettingsSchema::Tab::Lifetime,
        QList<SettingsPanel*>{life_system, life_settings, life_device, life_save});

    life_figures = new LifetimeFiguresPanel(plot_column);
    // The table shares the plot's column, below it; the user can trade one for the other.
    plot_column->addWidget(life_plot);
    plot_column->addWidget(life_figures);
    // Spare height is split 3 to 1: of 400 extra pixels the plot gets 300 and the figures 100.
    plot_column->setStretchFactor(0, 3);
    plot_column->setStretchFactor(1, 1);
    // Neither part can be dragged down to nothing, so both stay on screen.
    plot_column->setChildrenCollapsible(false);

    TabLayout::arrange(this,
                       {life_controls, life_system, life_device, life_settings, life_drive,
                        life_reconnect, life_save, life_message},
                       plot_column);
    connect(life_figures, &LifetimeFiguresPanel::end_level_signal, this,
            &LifetimeView::end_level_signal);

    TabLayout::forwardPanelSignals(this, life_controls, life_system, life_save);
    TabLayout::forwardPlotExport(this, life_plot);
    // Each new pixel selection sets the interval's minimum for that many pixels; a single pixel or
    // none sets the interval to 0 unless a profile load is being held.
    connect(life_device, &DeviceSettings::pixel_signal, life_settings,
            &LifetimeSettings::changeIntervalMin);
    connect(life_settings, &LifetimeSettings::interval_raised_signal, this,
            &LifetimeView::interval_raised_signal);
    connect(life_settings, &LifetimeSettings::interval_restored_signal, this,
            &LifetimeView::interval_restored_signal);
    // Goes through pixelSwitchingChanged so that switch_signal is emitted and the SMU choice
    // follows the box.
    connect(life_device->switch_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LifetimeView::pixelSwitchingChanged);
    // Applies the SMU rule once for the starting index without emitting switch_signal, since the
    // connection only sees later changes.
    life_system->setSMUEnabled(life_device->switch_box->currentIndex() != 0);
}

LifetimeView::~LifetimeView() = default;

void LifetimeView::pixelSwitchingChanged(int index) {
    emit switch_signal(index);
    // Index 0 disables the SMU choice; any other index enables it.
    life_system->setSMUEnabled(index != 0);
}

SettingDict LifetimeView::getSettings() const {
    return panels_->getSettings();
}

void LifetimeView::setSettings(const ProfileText& profile) {
    panels_->setSettings(profile);
}

QMap<int, PixelData> LifetimeView::getPlotData() const {
    return life_plot->getPlotData();
}

void LifetimeView::enableUI(bool enabled) {
    life_controls->enableUI(enabled);
    panels_->setEnabled(enabled);
    life_figures->enableOptions(enabled);
    // These three are outside SettingsPanels, so they need their own calls.
    life_reconnect->setEnabled(enabled);
    life_drive->setEnabled(enabled);
}

void LifetimeView::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    life_controls->setProfiles(profile_list, profile_name);
}

void LifetimeView::setAddresses(const DeviceDict& addresses) {
    life_controls->enableStart(life_system->setAddresses(addresses));
}

void LifetimeView::setDirectory(const QString& directory) {
    life_save->setDirectory(directory);
}

void LifetimeView::printMessage(const QString& text) {
    life_message->addText(text);
}

void LifetimeView::printError(const QString& text, const QString& detail) {
    life_message->addText(text, QStringLiteral("r"), detail);
}

void LifetimeView::resetPlot(const QList<int>& pixel_list) {
    life_plot->resetPlot(pixel_list);
}

void LifetimeView::plotData(const LifetimeBatch& batch) {
    life_plot->updatePlot(batch);
}

void LifetimeView::disablePixelSpin() {
    life_device->pixel_spin->setEnabled(false);
}

void LifetimeView::setFigures(const QStringList& titles, const QVector<QStringList>& rows,
                              int reference_rows) {
    life_figures->setTable(titles, rows, reference_rows);
}

void LifetimeView::addReference(const QString& path, int pixel,
                                std::shared_ptr<const LodSeries> series) {
    // The series is shared with the plot; moving the pointer passes it on without one more count.
    life_plot->addReference(path, pixel, std::move(series));
}

void LifetimeView::clearReferences() {
    life_plot->clearReferences();
}

void LifetimeView::setProgress(double fraction, const QString& text) {
    life_figures->setProgress(fraction, text);
}

void LifetimeView::setProjection(int pixel, const QVector<QPointF>& points) {
    life_plot->setProjection(pixel, points);
}

void LifetimeView::setEndLevel(bool enabled, int level) {
    life_figures->setEndLevel(enabled, level);
}
