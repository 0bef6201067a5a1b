#pragma once

#include <qcustomplot.h>

// A graph whose line is rasterised into pixel columns and filled as rectangles. Stroking a
// thick line through QPainter costs about a microsecond per segment, and several for the steep
// segments of a noisy curve, so sixteen curves with a few points per pixel column would take a
// hundred milliseconds to draw. Here each column receives the vertical extent of the line
// inside it, widened by the pen width, and a run of equal columns becomes one rectangle: a
// redraw costs about the plot's width per curve. Lines are drawn without antialiasing; dashed
// pens keep their pattern, counted along x. Vector output (PDF) takes the ordinary path.
class ColumnGraph : public QCPGraph {
    Q_OBJECT
  public:
    ColumnGraph(QCPAxis* key_axis, QCPAxis* value_axis);

  protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};
