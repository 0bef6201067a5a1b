#include "views/LifetimeView.h"

#include "views/LifetimePlot.h"
#include "views/SettingsView.h"
#include "widgets/Buttons.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <QComboBox>
#include <QGridLayout>

LifetimeView::LifetimeView(QWidget* parent) : QWidget(parent) {
    life_controls = new Controls;
    life_system = new System;
    life_device = new DeviceSettings;
    life_settings = new LifetimeSettings;
    life_plot = new LifetimePlot;
    life_save = new SaveDataSettings(SettingsSchema::Tab::Lifetime);
    life_message = new MessageText;
    panels_ = std::make_unique<SettingsPanels>(
        SettingsSchema::Tab::Lifetime,
        QList<SettingsPanel*>{life_system, life_settings, life_device, life_save});

    auto* outer = new QGridLayout(this);
    auto* column = new QGridLayout;
    column->addWidget(life_controls, 0, 0);
    column->addWidget(life_system, 1, 0);
    column->addWidget(life_device, 2, 0);
    column->addWidget(life_settings, 3, 0);
    column->addWidget(life_save, 4, 0);
    column->addWidget(life_message, 5, 0);
    column->setRowMinimumHeight(2, 150);
    outer->addLayout(column, 0, 0);
    outer->addWidget(life_plot, 0, 1);
    outer->setColumnMinimumWidth(0, 280);
    outer->setColumnStretch(0, 0);
    outer->setColumnStretch(1, 1);

    connect(life_controls->start_btn, &QPushButton::clicked, this, &LifetimeView::start_signal);
    connect(life_controls->stop_btn, &QPushButton::clicked, this, &LifetimeView::stop_signal);
    connect(life_controls->save_set_btn, &QPushButton::clicked, this,
            &LifetimeView::profile_save_signal);
    connect(life_controls, &Controls::profile_signal, this, &LifetimeView::profile_signal);
    connect(life_controls, &Controls::delete_signal, this, &LifetimeView::delete_signal);
    connect(life_system->refresh_btn, &QPushButton::clicked, this, &LifetimeView::refresh_signal);
    connect(life_save, &SaveDataSettings::directory_signal, this, &LifetimeView::directory_signal);
    connect(life_device, &DeviceSettings::pixel_signal, life_settings,
            &LifetimeSettings::changeIntervalMin);
    connect(life_device->switch_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LifetimeView::pixelSwitchingChanged);
    life_system->setSMUEnabled(life_device->switch_box->currentIndex() != 0);
}

LifetimeView::~LifetimeView() = default;

void LifetimeView::pixelSwitchingChanged(int index) {
    emit switch_signal(index);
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
    for (QWidget* panel : {static_cast<QWidget*>(life_system), static_cast<QWidget*>(life_device),
                           static_cast<QWidget*>(life_settings), static_cast<QWidget*>(life_save)})
        panel->setEnabled(enabled);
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

void LifetimeView::printError(const QString& text) {
    life_message->addText(text, QStringLiteral("r"));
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
