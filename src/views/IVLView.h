#pragma once

#include "analysis/Photometry.h"
#include "util/DeviceDict.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"
#include "views/dialogs/SaveImageDialog.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class Controls;
class DeviceSettings;
class FiguresTable;
class SpectrumChooser;
class IVLPlot;
class IVSettings;
class MessageText;
class QLabel;
class QMessageBox;
class SaveDataSettings;
class SettingsPanels;
class System;

// The Characterisation tab: the settings panels and the message box on the left, the live plot
// on the right. Passive: every click becomes a signal for IVLPresenter, which decides.
class IVLView : public QWidget {
    Q_OBJECT
  public:
    explicit IVLView(QWidget* parent = nullptr);
    ~IVLView() override;

    Controls* ivl_controls = nullptr;
    System* ivl_system = nullptr;
    IVSettings* ivl_settings = nullptr;
    DeviceSettings* ivl_device = nullptr;
    IVLPlot* ivl_plot = nullptr;
    SaveDataSettings* ivl_save = nullptr;
    MessageText* ivl_message = nullptr;
    FiguresTable* ivl_figures = nullptr;      // under the plot, foldable
    SpectrumChooser* ivl_spectrum = nullptr;  // the emission spectrum, beside the figures' title
    // Under the messages while a sweep runs: pixel, point and time left.
    QLabel* progress_label = nullptr;
    // "Change Pixel": asks the user to connect the next pixel by hand. Top-level (no parent);
    // its finished() is raised however it is closed.
    QMessageBox* pixel_switch_dialog = nullptr;

    // A new record from the panels: SYSTEM, IVL, DEVICE, SAVE.
    SettingDict getSettings() const;
    // Loads a profile section by section; throws ReadError at a missing section or a
    // value that does not convert, the sections before it staying applied.
    void setSettings(const ProfileText& profile);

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
    void enableUI(bool enabled);
    void setProfiles(const QStringList& profile_list, const QString& profile_name);
    // Lists the addresses; "Measure" is enabled exactly when there is one.
    void setAddresses(const DeviceDict& addresses);
    void setDirectory(const QString& directory);
    void printMessage(const QString& text);
    void printError(const QString& text, const QString& detail = QString());
    // Empty text hides the line.
    void showProgress(const QString& text);
    void resetPlot(const QList<int>& pixel_list);
    void addCurve(const QString& pixel);
    void plotData(const PixelRecord& record);
    // The run's area and calibration for the plot's photometric modes.
    void setPhotometry(double area_cm2, const Photometry::Calibration& calibration);
    void clearFigures();
    void setFigures(int pixel, int points, const QStringList& texts);
    // Curves and figures of earlier runs opened from their files (IVLPlot::addReferenceFile).
    // `own`: the area and calibration of the file's own analysis file, when it has one.
    void addReferenceFile(
        const QString& path, const QList<QPair<int, PixelRecord>>& pixels,
        const std::optional<std::pair<double, Photometry::Calibration>>& own = std::nullopt);
    void setReferenceFigures(const QString& name, int points, const QStringList& texts);
    void clearReferences();
    // "Connect to pixel {pixel}", modal; returns when the user has closed it.
    void showSwitchDialog(int pixel);

  signals:
    void start_signal();
    void stop_signal();
    void refresh_signal();
    void profile_signal(const QString& profile);
    void profile_save_signal();
    void delete_signal(const QString& profile);
    void directory_signal(const QString& directory);
    void data_save_signal();
    void save_image_signal();
    void copy_image_signal();
    void copy_data_signal();

  private:
    std::unique_ptr<SettingsPanels> panels_;
};
