#pragma once

#include "util/MeasurementRecords.h"
#include "views/plots/LodSeries.h"
#include "views/plots/PixelData.h"

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <QMap>
#include <QTimer>

#include <vector>

class BlueButton;
class DoubleYPlot;
class QCheckBox;
class QCPAxis;
class QCPGraph;
class QCPLegend;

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

    // HSV hue (pixel - 1) * 45 degrees, saturation 255, value 200.
    static QColor pixelColour(int pixel);

    // Every point held for each of the pixels 1 to 8 (empty for pixels without points).
    QMap<int, PixelData> getPlotData() const;

  public slots:
    void resetPlot(const QList<int>& pixels);
    void updatePlot(const LifetimeBatch& batch);
    void resetView();
    void showHideLED(int state);
    void showHidePD(int state);

  private:
    void createPlotItems();
    void applyCurveVisibility();
    void scheduleRedraw();
    void applyAutoRange();
    void setAutoRange(QCPAxis* axis, const std::optional<LodCurve::Extent>& extent);
    void refreshCurves();

    std::vector<LodSeries> series_;  // index pixel - 1
    QTimer redraw_timer_;
    // Automatic ranging per axis; any range change made by the user (wheel, drag) ends it.
    bool auto_x_ = true;
    bool auto_y_ = true;
    bool auto_y2_ = true;
    bool auto_ranging_ = false;  // set while this class moves the ranges itself
};
