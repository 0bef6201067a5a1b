#pragma once

#include "util/DeviceDict.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "views/dialogs/SaveImageDialog.h"
#include "views/plots/LodSeries.h"
#include "views/plots/PixelData.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>
#include <optional>

class Controls;
class DeviceSettings;
class DriveSetting;
class LifetimeFiguresPanel;
class LifetimePlot;
class LifetimeSettings;
class MessageText;
class ReconnectSetting;
class SaveDataSettings;
class SettingsPanels;
class System;

// The Lifetime tab: the settings panels and the message box on the left, the live plot of
// current against elapsed hours on the right. Passive: every click becomes a signal for
// LifePresenter, which decides. The view itself keeps two panel rules: the minimum interval
// follows every change of the pixel selection, and the voltage source follows the switching
// mode (after the presenter has heard of the new mode).
class LifetimeView : public QWidget {
    Q_OBJECT
  public:
    explicit LifetimeView(QWidget* parent = nullptr);
    ~LifetimeView() override;

    Controls* life_controls = nullptr;
    System* life_system = nullptr;
    DeviceSettings* life_device = nullptr;
    LifetimeSettings* life_settings = nullptr;
    LifetimePlot* life_plot = nullptr;
    SaveDataSettings* life_save = nullptr;
    MessageText* life_message = nullptr;
    // Under the plot: progress, "End when every pixel reaches", the lifetime table.
    LifetimeFiguresPanel* life_figures = nullptr;
    DriveSetting* life_drive = nullptr;          // below the lifetime panel
    ReconnectSetting* life_reconnect = nullptr;  // below the drive

    // A new record from the panels: SYSTEM, LIFETIME, DEVICE, SAVE.
    SettingDict getSettings() const;
    // Loads a profile section by section; throws ReadError at a missing section or a value that
    // does not convert, the sections before it staying applied.
    void setSettings(const ProfileText& profile);

    // Every point the plot holds, for the pixels 1 to 8.
    QMap<int, PixelData> getPlotData() const;

    // The plot's figure and data ("Save Image…", "Copy Image", "Copy Data").
    QString plotModeName() const;
    QSizeF plotSizeMm() const;
    std::optional<ImageRequest> askImageExport(const ImageRequest& request,
                                               const QSizeF& screen_mm);
    bool confirmOverwrite(const QString& path);
    QString exportPlot(const QString& path, const PlotExport::Options& options);
    void copyPlotImage();
    // The shown curves' visible points as text on the clipboard: (curves, points).
    QPair<int, int> copyPlotData();

  public slots:
    // The settings panels and the controls but "Abort"; the plot's show/hide boxes and "Reset
    // View" stay usable during a run.
    void enableUI(bool enabled);
    void setProfiles(const QStringList& profile_list, const QString& profile_name);
    // Lists the addresses; "Measure" is enabled exactly when there is one.
    void setAddresses(const DeviceDict& addresses);
    void setDirectory(const QString& directory);
    void printMessage(const QString& text);
    void printError(const QString& text, const QString& detail = QString());
    void resetPlot(const QList<int>& pixel_list);
    void plotData(const LifetimeBatch& batch);
    // For good: neither enableUI nor a change of switching mode enables the box again.
    void disablePixelSpin();
    // The last `reference_rows` rows are those of earlier runs opened from their files.
    void setFigures(const QStringList& titles, const QVector<QStringList>& rows,
                    int reference_rows = 0);
    // Curves of an earlier run opened from its pixel file (LifetimePlot::addReference).
    void addReference(const QString& path, int pixel, std::shared_ptr<const LodSeries> series);
    void clearReferences();
    void setProgress(double fraction, const QString& text);
    // The dotted projection of a pixel on the normalised view, as (hours, %) points.
    void setProjection(int pixel, const QVector<QPointF>& points);
    void setEndLevel(bool enabled, int level);

  signals:
    void start_signal();
    void stop_signal();
    void refresh_signal();
    void profile_signal(const QString& profile);
    void profile_save_signal();
    void delete_signal(const QString& profile);
    void directory_signal(const QString& directory);
    // 0 Automated, 1 Manual; also when a profile load announces the mode again.
    void switch_signal(int index);
    // A second pixel raised the interval the user had set to the minimum of several pixels.
    void interval_raised_signal();
    // Back to one pixel: the interval the user had set is shown again (`minutes`).
    void interval_restored_signal(double minutes);
    // "End when every pixel reaches" ticked or cleared, or its level changed.
    void end_level_signal(bool enabled, int level);
    void save_image_signal();
    void copy_image_signal();
    void copy_data_signal();

  private slots:
    void pixelSwitchingChanged(int index);

  private:
    std::unique_ptr<SettingsPanels> panels_;
};
