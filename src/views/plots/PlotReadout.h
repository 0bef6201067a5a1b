#pragma once

#include "views/plots/NearestPoint.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QCPAbstractPlottable;
class QCPAxis;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;
class QCustomPlot;

// Reading values off a plot: hovering near a curve shows the nearest point's values in a label
// beside it; a click (a press and release without a drag) pins a marker with the same label
// there, and a click on a pinned point takes its marker away. Which point is near and what its
// label says is the plot's business (the lookup); this class only follows the mouse and keeps
// the items. It watches the plot's events without taking any, so dragging and wheel zoom work
// as before.
//
// A marker belongs to the view it was pinned in (the plot's mode): it is shown only in that
// view and only while its curve is shown. The items live on a layer of their own, so that
// following the mouse redraws that layer and not the curves.
class PlotReadout : public QObject {
    Q_OBJECT
  public:
    // How far from a point, in pixels, the mouse still reads it.
    static constexpr double radius = 8.0;
    // A press and release farther apart than this is a drag, not a click.
    static constexpr int click_slop = 3;

    struct Point {
        QCPAbstractPlottable* curve = nullptr;
        QCPAxis* key_axis = nullptr;
        QCPAxis* value_axis = nullptr;
        double key = 0.0;
        double value = 0.0;
        qsizetype index = -1;  // of the point in its curve: which marker a click removes
        QString text;
    };
    using Lookup = std::function<std::optional<Point>(QPointF pixel)>;
    using View = std::function<int()>;

    PlotReadout(QCustomPlot* plot, Lookup lookup, View view);

    // The hover label's text; empty when none shows.
    QString hoverText() const;
    QStringList markerTexts() const;
    int markerCount() const { return int(markers_.size()); }

    // Reads the point under `pixel` as a mouse move there would.
    void hoverAt(QPointF pixel);
    void hideHover();
    void clearMarkers();
    // A new run: no markers, no hover.
    void reset();

    // How `axis` maps its coordinates to the plot's pixels now.
    static NearestPoint::AxisMap axisMap(const QCPAxis* axis);
    // "symbol = 1.2345 mA": the value in the unit with the SI prefix the axes would give it.
    static QString quantity(const QString& symbol, double value, const QString& unit);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Marker {
        QPointer<QCPAbstractPlottable> curve;
        qsizetype index = -1;
        int view = 0;
        QCPItemTracer* tracer = nullptr;
        QCPItemText* label = nullptr;
    };

    void pinAt(QPointF pixel);
    void removeMarker(int k);
    // A tracer on the point and a label beside it, on the side away from the nearest edges.
    void place(QCPItemTracer* tracer, QCPItemText* label, const Point& point, bool filled);
    QCPItemTracer* newTracer(bool filled);
    QCPItemText* newLabel(QCPItemTracer* at);
    void showMarkersOfView();
    void redrawItems();

    QCustomPlot* plot_;
    Lookup lookup_;
    View view_;
    QCPLayer* layer_ = nullptr;
    QCPItemTracer* hover_tracer_ = nullptr;
    QCPItemText* hover_label_ = nullptr;
    QPointer<QCPAbstractPlottable> hover_curve_;
    QVector<Marker> markers_;
    QPointF press_at_;
    bool pressed_ = false;
    bool dragged_ = false;
};
