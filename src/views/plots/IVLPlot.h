#pragma once

#include "analysis/Photometry.h"
#include "util/MeasurementRecords.h"
#include "views/plots/PlotReadout.h"
#include "widgets/PlotExport.h"

#include <optional>
#include <utility>

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <QTimer>

class BlueButton;
class DoubleYPlot;
class EqeOverlay;
class PlotExportMenu;
class QCPAxis;
class QCPCurve;
class QCPLayer;
class QCPLegend;
class QCheckBox;
class QComboBox;

// The live plot of the Characterisation tab: for each pixel of a run a solid LED-current curve
// against the left axis and a dashed photodiode-current curve against the right axis, in one
// colour chosen by the pixel's position in the run. The curves keep their points in measuring
// order, so a return sweep doubles back over the forward sweep instead of being sorted into it.
//
// Each axis follows the data until the user zooms (wheel) or pans (drag) it; both y axes move
// with the mouse and share the x axis. "Reset View" hands every axis back to the data.
class IVLPlot : public QGroupBox {
    Q_OBJECT
  public:
    explicit IVLPlot(QWidget* parent = nullptr);

    DoubleYPlot* graph_iv = nullptr;
    QCPLegend* iv_legend = nullptr;
    QCheckBox* toggle_led = nullptr;  // "Show LED Current"
    QCheckBox* toggle_pd = nullptr;   // "Show PD Current"
    BlueButton* reset_btn = nullptr;  // "Reset View"
    QList<QCPCurve*> led_curves;      // of the current run, in the order the pixels began
    QList<QCPCurve*> pd_curves;       // parallel to led_curves
    int pixel_total = 0;              // pixels in the run: the number of hues
    int current_pixel = -1;           // index of the last curve pair added; -1 after a reset

    // The colour of the k-th curve pair of a run (PlotDefaults::seriesColour; the same k has the
    // same colour whatever the number of pixels).
    static QColor curveColour(int k, int pixel_total);

    // What the plot shows: the measured currents (the default), J and L against V, the
    // efficiencies against J, or against L (the roll-off, L on a log axis at first). All but the
    // first need an area and a calibration (setPhotometry).
    enum class Mode { Currents = 0, JVL = 1, Efficiency = 2, EfficiencyL = 3 };
    QComboBox* mode_box = nullptr;         // "Currents", "J–V–L", "Efficiency", "CE, EQE–L"
    QCheckBox* log_left_check = nullptr;   // "Log": LED current, or J (left axis or x)
    QCheckBox* log_right_check = nullptr;  // "Log": photodiode current (Currents only)
    Mode mode() const { return mode_; }
    // The run's pixel area and the test system's calibration; modes that lack one are
    // disabled, with a tooltip that says what is missing.
    void setPhotometry(double area_cm2, const Photometry::Calibration& calibration);
    // "EQE (%)" curves in Efficiency while K comes from the spectrum (its setCalibration first).
    EqeOverlay* eqe = nullptr;

    // "Save Image…", "Copy Image", "Copy Data": the context menu and the button beside
    // "Reset View" raise the signals below.
    PlotExportMenu* export_menu = nullptr;
    // The name of what the plot shows, for file names: "Currents", "J–V–L", "Efficiency".
    QString modeName() const;
    // The shown curves' points inside the visible ranges, in the present mode's quantities.
    QVector<PlotExport::Curve> shownCurves() const;
    // x, left and right axes' quantities with their units as the curves hold them.
    QStringList quantityTitles() const;

    // Whether the axis still follows the data (x, LED current, photodiode current).
    bool autoRangeX() const { return auto_x_; }
    bool autoRangeLED() const { return auto_y_; }
    bool autoRangePD() const { return auto_y2_; }

    // Values read off the curves: the nearest point under the mouse, markers pinned by a click
    // and taken away by "Reset View" or a new run.
    PlotReadout* readout = nullptr;

    // Earlier runs opened from their "IV Data" files: thin curves in a lighter tint of the
    // colour each pixel has by its place in the file, under the run's own, named
    // "{file stem} Pixel n" in the legend. They follow every mode, Log toggle and show box, take
    // part in the axes' ranging and stay through a run start, until clearReferences().
    struct Reference {
        QString path;  // the file it was read from
        QString name;  // the legend's label
        int pixel = 0;
        PixelRecord record;  // as the file holds it
        // The area and calibration its own analysis file gives it; the plot's when it has none.
        std::optional<std::pair<double, Photometry::Calibration>> own;
        QCPCurve* led = nullptr;  // as drawn in the present mode (left axis)
        QCPCurve* pd = nullptr;   // likewise, right axis
    };
    // Every reference curve pair, in the order opened.
    const QList<Reference>& references() const { return references_; }
    // The pixels of one file, in file order; a file opened again replaces its curves.
    void addReferenceFile(
        const QString& path, const QList<QPair<int, PixelRecord>>& pixels,
        const std::optional<std::pair<double, Photometry::Calibration>>& own = std::nullopt);
    void clearReferences();

  public slots:
    // Start of a run: no curves, empty legend, both curve kinds shown, axes following the data.
    void resetPlot(const QList<int>& pixel_list);
    // The curve pair of the next pixel, made active.
    void addCurve(const QString& pixel);
    // Replaces the active curves' data with the pixel's record so far.
    void updatePlot(const PixelRecord& record);
    // Every axis follows the data again.
    void resetView();
    void showHideLED(int state);
    void showHidePD(int state);
    // The show/hide boxes only; "Reset View" stays usable during a run.
    void enableUI(bool enabled);

  public slots:
    void setMode(int mode);
    void setLogLeft(bool on);
    void setLogRight(bool on);

  signals:
    void save_image_signal();
    void copy_image_signal();
    void copy_data_signal();

  private:
    void buildExportMenu();
    void followData();
    // The axes that follow the data moved to it (`stepped`: grown in steps while points
    // arrive, see followAxis); true if any moved.
    bool followRanges(bool stepped = false);
    void queueGrowingReplot();  // the growing pair's layer alone, once per pass of events
    void buildPhotometryControls();
    void showCurves(int index);  // the index-th pair's data in the present mode
    void applyAxes();
    void watchUserRange(QCPAxis* axis, bool* follows);
    void installReadout();
    std::optional<PlotReadout::Point> readoutAt(QPointF pixel) const;
    // The label of a curve point whose parameter is `t` (its reading's index).
    QString readoutText(QCPCurve* curve, double t, double key, double value) const;

    // The curves' data for a record in the present mode (and Log toggles).
    void fillCurves(const PixelRecord& record, QCPCurve* led, QCPCurve* pd) const;
    void fillCurves(const Reference& reference) const;
    // The area and calibration a curve's points are formed with: a reference's own, else the
    // run's.
    double areaOf(const Reference* reference) const;
    const Photometry::Calibration& calibrationOf(const Reference* reference) const;
    void fillCurves(const PixelRecord& record, QCPCurve* led, QCPCurve* pd, double area,
                    const Photometry::Calibration& calibration) const;
    void showReferences();
    void showReferencesInLegend();               // after the run's own entries
    void removeReferences(const QString& path);  // every reference of that file; all if empty

    QCPCurve* active_led_ = nullptr;
    QCPCurve* active_pd_ = nullptr;
    // The pair being measured is drawn on a buffered layer of its own above the finished ones:
    // a new point redraws that layer and composes the others' buffers as they are.
    QCPLayer* growing_layer_ = nullptr;
    bool growing_queued_ = false;
    // Started by every point: when it runs out the points have paused and the axes fit the
    // data exactly again.
    QTimer rest_timer_;
    bool holds_run_ = false;  // the axes have followed this run's data since resetPlot
    static constexpr int kRestMs = 250;
    bool auto_x_ = true;
    bool auto_y_ = true;
    bool auto_y2_ = true;
    bool ranging_ = false;  // the plot itself is moving the axes

    QList<PixelRecord> records_;  // parallel to led_curves: the data of each pixel so far
    Mode mode_ = Mode::Currents;
    bool log_left_[4] = {false, false, false, true};  // per mode
    bool log_right_ = false;
    double area_ = 0.0;
    Photometry::Calibration calibration_;
    QList<Reference> references_;
};
