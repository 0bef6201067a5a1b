#pragma once

#include "util/MeasurementRecords.h"
#include "views/plots/LodSeries.h"
#include "views/plots/PixelData.h"
#include "views/plots/PlotReadout.h"
#include "widgets/PlotExport.h"

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <QMap>
#include <QTimer>

#include <memory>
#include <vector>

class BlueButton;
class DoubleYPlot;
class PlotExportMenu;
class QCheckBox;
class QCPAbstractPlottable;
class QCPAxis;
class QCPCurve;
class QCPGraph;
class QCPItemStraightLine;
class QCPLegend;
class QCPRange;

// The live plot of the Lifetime tab: LED current (left axis, solid lines) and photodiode
// current (right axis, dashed lines) against elapsed hours, with one fixed pair of curves for
// each of the pixels 1 to 8, coloured by pixel number.
//
// A run of days reaches millions of points per curve, so the points live in one LodSeries per
// pixel (times stored once for both curves) and each redraw hands the graphs only the points
// the visible time window needs at the plot's width. Redraws happen on a timer, never once per
// pass, and automatic ranging uses bounds kept as points arrive. Curves that are hidden keep
// receiving points.
class LifetimePlot : public QGroupBox {
    Q_OBJECT
  public:
    static constexpr int max_pixel = 8;
    static constexpr int redraw_interval_ms = 40;

    explicit LifetimePlot(QWidget* parent = nullptr);

    DoubleYPlot* graph_life = nullptr;
    QMap<int, QCPGraph*> led_curves;  // pixel number 1..8 -> its LED curve
    QMap<int, QCPGraph*> pd_curves;   // pixel number 1..8 -> its photodiode curve
    QCPLegend* it_legend = nullptr;
    QCheckBox* toggle_led = nullptr;
    QCheckBox* toggle_pd = nullptr;
    BlueButton* reset_btn = nullptr;
    QList<int> pixel_list;

    // The normalised view: "L/L0 (%)" draws 100 * P / P0 of every pixel (P0 its first
    // photodiode current) on a left axis of its own instead of the currents, the right axis
    // hidden, with guide lines at 95, 90, 80, 70 and 50 %. Each pixel's solid curve (its LED
    // curve, which the legend shows) carries it, filled from the same level-of-detail data as
    // the photodiode curve, scaled, so it costs no more to draw than the currents.
    QCheckBox* toggle_norm = nullptr;
    QCPAxis* norm_axis = nullptr;
    QMap<int, QCPCurve*> projection_curves;  // dotted: the fitted decay ahead of the data
    QList<QCPItemStraightLine*> guide_lines;
    bool normalised() const;

    // On the normalised view's right axis: each pixel's voltage rise V - V0 (V0 its first pass's
    // voltage), dash-dotted. Flat at a held voltage; at a held current, the voltage rise that
    // ageing asks for. Its points live in a LodSeries of their own and reach the graphs as the
    // L/L0 curves' do, only those the visible window needs. Curves rather than graphs, as the
    // projections are.
    QCPAxis* dv_axis = nullptr;
    QMap<int, QCPCurve*> dv_curves;
    // PlotDefaults::seriesColour(pixel - 1), as the I-V-L plot colours its k-th pixel.
    static QColor pixelColour(int pixel);
    // The legend's (and the readout's) name of a pixel's curves, "Pixel n" unless set: a
    // figure that compares devices names each curve after its file.
    void setCurveName(int pixel, const QString& name);
    QString curveName(int pixel) const;

    // Values read off the curves: the nearest point under the mouse, markers pinned by a click
    // and taken away by "Reset View" or a new run.
    PlotReadout* readout = nullptr;

    // Every point held for each of the pixels 1 to 8 (empty for pixels without points).
    QMap<int, PixelData> getPlotData() const;

    // Earlier runs opened from their pixel files: thin curves in a lighter tint of the pixel's
    // colour (grey without a pixel number), under the run's own, named "{file stem} Pixel n"
    // in the legend. Their points live in a LodSeries like the run's (hours; LED and
    // photodiode currents as curves 0 and 1) and are drawn through the same level-of-detail
    // path, in both views; they take part in the ranging and stay through a run start, until
    // clearReferences().
    struct Reference {
        QString path;   // the file it was read from
        QString name;   // the legend's label
        int pixel = 0;  // from the file's name; 0 when it has none
        std::shared_ptr<const LodSeries> series;
        QCPGraph* led = nullptr;  // carries L/L0 in the normalised view, as the run's do
        QCPGraph* pd = nullptr;
    };
    // Every reference, in the order opened.
    const QList<Reference>& references() const { return references_; }
    // A file opened again replaces its curves.
    void addReference(const QString& path, int pixel, std::shared_ptr<const LodSeries> series);
    void clearReferences();

    // "Save Image…", "Copy Image", "Copy Data": the context menu and the button beside
    // "Reset View" raise the signals below.
    PlotExportMenu* export_menu = nullptr;
    // The name of what the plot shows, for file names: "Lifetime" or "L-L0".
    QString modeName() const;
    // The shown curves' exact points inside the visible ranges (taken from the stored points,
    // not from the level-of-detail points the graphs draw).
    QVector<PlotExport::Curve> shownCurves() const;

  signals:
    void save_image_signal();
    void copy_image_signal();
    void copy_data_signal();

  public slots:
    void resetPlot(const QList<int>& pixels);
    void updatePlot(const LifetimeBatch& batch);
    void resetView();
    void showHideLED(int state);
    void showHidePD(int state);
    void setNormalised(bool on);
    // The run's interval in seconds (0: none): a step of more than three intervals (or three
    // usual steps, if those are longer) is an outage, and no line crosses it.
    void setInterval(double seconds);
    // The projected continuation of a pixel, as (hours, L/L0 in %) points; empty to clear.
    void setProjection(int pixel, const QVector<QPointF>& points);

  private:
    void buildExportMenu();
    void createPlotItems();
    void applyCurveVisibility();
    void showLineKey();
    void scheduleRedraw();
    void applyAutoRange();
    void setAutoRange(QCPAxis* axis, const std::optional<LodCurve::Extent>& extent);
    void refreshCurves();
    void createNormalisedItems();
    // The voltage rise's axis and curves (LifetimePlotVoltage.cpp).
    void createVoltageItems();
    void addVoltages(const LifetimeBatch& batch);
    void clearVoltages();
    void refreshVoltages(const QCPRange& window, int pixels);
    std::vector<LodSeries> dv_series_;  // index pixel - 1: hours, ΔV
    QMap<int, double> v0_;
    std::optional<LodCurve::Extent> dv_extent_;
    // 100 / P0 of a pixel; 0 when it has no positive first current.
    double normalisation(int pixel) const;
    // The references' share in the ranging, drawing and visibility of the run's curves.
    void includeReferences(std::optional<LodCurve::Extent>& time,
                           std::optional<LodCurve::Extent>& led,
                           std::optional<LodCurve::Extent>& pd) const;
    void includeNormalisedReferences(std::optional<LodCurve::Extent>& time,
                                     std::optional<LodCurve::Extent>& norm) const;
    void refreshReferences(const QCPRange& window, int pixels);
    void applyReferenceVisibility();
    void showReferencesInLegend();               // after the run's own entries
    void removeReferences(const QString& path);  // every reference of that file; all if empty
    QList<Reference> references_;
    QMap<int, QString> curve_names_;  // set by setCurveName

    // A curve as the readout searches it: curve `curve` of `series`, drawn by `graph` as
    // value * scale.
    struct SearchableSeries {
        const LodSeries* series = nullptr;
        int curve = 0;
        double scale = 1.0;
        QCPAbstractPlottable* graph = nullptr;
        QString name;        // "Pixel n"
        QString symbol;      // of the value drawn
        QString unit;        // "%" is shown without a prefix
        QString raw_symbol;  // for a scaled curve: the measured value, shown beside it
    };
    // Every curve on screen that holds data points, in the order ties are settled.
    QVector<SearchableSeries> searchableSeries() const;
    // The shown reference curves, after the run's.
    void appendSearchableReferences(QVector<SearchableSeries>* out) const;
    void installReadout();
    std::optional<PlotReadout::Point> readoutAt(QPointF pixel) const;

    std::vector<LodSeries> series_;  // index pixel - 1
    QTimer redraw_timer_;
    // Automatic ranging per axis; any range change made by the user (wheel, drag) ends it.
    bool auto_x_ = true;
    bool auto_y_ = true;
    bool auto_y2_ = true;
    bool auto_norm_ = true;
    bool auto_ranging_ = false;  // set while this class moves the ranges itself
};
