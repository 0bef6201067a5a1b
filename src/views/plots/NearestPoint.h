#pragma once

#include "views/plots/LodSeries.h"

#include <QPointF>
#include <QVector>
#include <QtGlobal>

#include <limits>
#include <utility>

// The data point of the curve nearest to the mouse, measured on screen to the curve as drawn
// (its points and the lines between them): the mouse anywhere on a line between two points
// reads the nearer of the two, however far apart they are at the present zoom. No widgets here, so
// that the search can be checked against every point on its own.
namespace NearestPoint {

// Where an axis puts its coordinates on screen: `lower` at `pixel_lower`, `upper` at
// `pixel_upper` (a vertical axis has them the other way round), linear in the coordinate or in
// its logarithm.
struct AxisMap {
    double lower = 0.0;
    double upper = 1.0;
    double pixel_lower = 0.0;
    double pixel_upper = 1.0;
    bool logarithmic = false;

    // NaN for a coordinate the axis cannot show (not finite, or not above zero on a log axis).
    double toPixel(double coord) const;
    // The coordinates shown between the pixels `a` and `b`, smaller first; NaN when the map is
    // degenerate.
    std::pair<double, double> coordRange(double a, double b) const;
    bool isValid() const;
};

struct ScreenMap {
    AxisMap x;
    AxisMap y;
};

struct Hit {
    int curve = -1;        // index into the curves searched; -1: nothing within the radius
    qsizetype index = -1;  // of the point in its curve
    double key = std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();    // as drawn (scaled)
    double distance = std::numeric_limits<double>::infinity();  // in pixels
    bool found() const { return curve >= 0; }
};

// Work done by a search, for the tests that hold it to the level-of-detail data.
struct Stats {
    qint64 points = 0;   // raw points whose distance was computed
    qint64 buckets = 0;  // summary buckets looked at
};

// A curve given as its points, as a short sweep is drawn.
struct PointCurve {
    QVector<double> keys;
    QVector<double> values;
    ScreenMap map;
};

// One curve of a LodSeries, drawn as value * scale (the normalised view draws the photodiode
// current in percent of its first value).
struct SeriesCurve {
    const LodSeries* series = nullptr;
    int curve = 0;
    double scale = 1.0;
    ScreenMap map;
};

// The point of the curve nearest to `cursor` within `radius` pixels (distance to its points and
// to the lines between neighbours; `Hit::distance` is that distance), over every curve; points
// that are not shown (NaN, or at or below zero on a log axis) are never hit and break the line.
// Of hits at the same distance the first curve's, then the earliest, wins.
Hit nearest(const QVector<PointCurve>& curves, QPointF cursor, double radius);

// The same over LodSeries curves, descending through the min/max summary: only buckets whose
// screen rectangle (with the line to the next point) comes within reach are opened, so the cost
// follows the points near the cursor, not the length of the curves. No line crosses a gap of
// the series. Times must not decrease along a series.
Hit nearest(const QVector<SeriesCurve>& curves, QPointF cursor, double radius,
            Stats* stats = nullptr);

}  // namespace NearestPoint
