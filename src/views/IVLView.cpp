/*
 * Builds the Characterisation tab's widgets and routes calls to them. The constructor makes the
 * settings panels, messages and progress line for one side and a plot column of plot, figures
 * table and spectrum chooser for the other, gives four panels to SettingsPanels for reading,
 * loading and enabling settings, and lets TabLayout place everything and wire the common signals.
 * Most slots after it hand the call to one widget; enableUI and clearReferences reach more than
 * one.
 */
#include "views/IVLView.h"

#include "views/FiguresTable.h"
#include "views/TabLayout.h"
#include "views/panels/SettingsView.h"
#include "views/panels/SpectrumChooser.h"
#include "views/plots/IVLPlot.h"
#include "widgets/AppIcon.h"
#include "widgets/Buttons.h"
#include "widgets/MessageText.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

IVLView::IVLView(QWidget* parent) : QWidget(parent) {
    // Each part is made in the widget it ends in (see TabLayout::arrange),
    // in the order of the layout, which is the order the keyboard's focus takes.
    ivl_controls = new Controls(this);
    ivl_system = new System(this);
    ivl_device = new DeviceSettings(this);
    ivl_settings = new IVSettings(this);
    ivl_save = new SaveDataSettings(SettingsSchema::Tab::IVL, this);
    ivl_message = new MessageText(this);
    progress_label = new QLabel(this);
    auto* plotColumn = new QWidget(this);
    ivl_plot = new IVLPlot(plotColumn);
    ivl_figures = new FiguresTable(plotColumn);
    // The figures' columns after Pixel and Points: Cut Short, then the photometric figures; the
    // texts given to setFigures fill the columns in this order.
    ivl_figures->setTitles(QStringList{QStringLiteral("Cut Short")} + Photometry::figureTitles());
    ivl_spectrum = new SpectrumChooser(plotColumn);
    // Stretch 1 gives the chooser the title row's spare width beside the fold button.
    ivl_figures->title_row->addWidget(ivl_spectrum, 1);
    progress_label->setWordWrap(true);
    progress_label->hide();
    // Only these four panels are read and written as settings; enableUI reaches the controls and
    // the plot by separate calls.
    panels_ = std::make_unique<SettingsPanels>(
        SettingsSchema::Tab::IVL,
        QList<SettingsPanel*>{ivl_system, ivl_settings, ivl_device, ivl_save});

    // The figures stand under the plot and take what height they need.
    auto* plotLayout = new QVBoxLayout(plotColumn);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addWidget(ivl_plot, 1);
    plotLayout->addWidget(ivl_figures);
    TabLayout::arrange(
        this,
        {ivl_controls, ivl_system, ivl_device, ivl_settings, ivl_save, ivl_message, progress_label},
        plotColumn);

    pixel_switch_dialog = new QMessageBox;
    pixel_switch_dialog->setIcon(QMessageBox::Information);
    pixel_switch_dialog->setWindowTitle(QStringLiteral("Change Pixel"));
    pixel_switch_dialog->setWindowIcon(appIcon());
    pixel_switch_dialog->setStandardButtons(QMessageBox::Ok);

    TabLayout::forwardPanelSignals(this, ivl_controls, ivl_system, ivl_save);
    TabLayout::forwardPlotExport(this, ivl_plot);
    connect(ivl_save, &SaveDataSettings::save_data_signal, this, &IVLView::data_save_signal);
    // Index 0 of the switch box disables the SMU choice in System, any other index enables it.
    connect(ivl_device->switch_box, qOverload<int>(&QComboBox::currentIndexChanged), ivl_system,
            [this](int index) { ivl_system->setSMUEnabled(index != 0); });
    // Applies the same rule once for the box's starting index, since the connection only sees
    // later changes.
    ivl_system->setSMUEnabled(ivl_device->switch_box->currentIndex() != 0);
}

// The prompt has no parent, so nothing else would delete it.
IVLView::~IVLView() {
    delete pixel_switch_dialog;
}

SettingDict IVLView::getSettings() const {
    return panels_->getSettings();
}

void IVLView::setSettings(const ProfileText& profile) {
    panels_->setSettings(profile);
}

void IVLView::enableUI(bool enabled) {
    ivl_controls->enableUI(enabled);
    panels_->setEnabled(enabled);
    ivl_plot->enableUI(enabled);
}

void IVLView::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    ivl_controls->setProfiles(profile_list, profile_name);
}

void IVLView::setAddresses(const DeviceDict& addresses) {
    ivl_controls->enableStart(ivl_system->setAddresses(addresses));
}

void IVLView::setDirectory(const QString& directory) {
    ivl_save->setDirectory(directory);
}

void IVLView::printMessage(const QString& text) {
    ivl_message->addText(text);
}

void IVLView::printError(const QString& text, const QString& detail) {
    ivl_message->addText(text, QStringLiteral("r"), detail);
}

void IVLView::showProgress(const QString& text) {
    progress_label->setText(text);
    progress_label->setVisible(!text.isEmpty());
}

void IVLView::resetPlot(const QList<int>& pixel_list) {
    ivl_plot->resetPlot(pixel_list);
    // Besides rebuilding the plot for the new pixel list, the view is reset too.
    ivl_plot->resetView();
}

void IVLView::addCurve(const QString& pixel) {
    ivl_plot->addCurve(pixel);
}

void IVLView::plotData(const PixelRecord& record) {
    ivl_plot->updatePlot(record);
}

void IVLView::setPhotometry(double area_cm2, const Photometry::Calibration& calibration) {
    ivl_plot->setPhotometry(area_cm2, calibration);
}

void IVLView::clearFigures() {
    ivl_figures->clear();
}

void IVLView::setFigures(int pixel, int points, const QStringList& texts) {
    ivl_figures->setFigures(pixel, points, texts);
}

void IVLView::addReferenceFile(
    const QString& path, const QList<QPair<int, PixelRecord>>& pixels,
    const std::optional<std::pair<double, Photometry::Calibration>>& own) {
    ivl_plot->addReferenceFile(path, pixels, own);
}

void IVLView::setReferenceFigures(const QString& name, int points, const QStringList& texts) {
    ivl_figures->setReferenceFigures(name, points, texts);
}

void IVLView::clearReferences() {
    ivl_plot->clearReferences();
    // The plot's reference curves and the table's reference rows are cleared together.
    ivl_figures->clearReferences();
}

void IVLView::showSwitchDialog(int pixel) {
    pixel_switch_dialog->setText(QStringLiteral("Connect to pixel %1").arg(pixel));
    // exec runs its own event loop, so other slots may run before it returns.
    pixel_switch_dialog->exec();
}
