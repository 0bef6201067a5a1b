#include "widgets/PlotDefaults.h"

#include <qcustomplot.h>

namespace {
QColor backgroundColour(Qt::white);
QColor foregroundColour(Qt::black);
}  // namespace

namespace PlotDefaults {

void setBackground(const QColor& colour) {
    backgroundColour = colour;
}
void setForeground(const QColor& colour) {
    foregroundColour = colour;
}
QColor background() {
    return backgroundColour;
}
QColor foreground() {
    return foregroundColour;
}

void apply(QCustomPlot* plot) {
    plot->setBackground(QBrush(backgroundColour));
    const QPen pen(foregroundColour);
    for (QCPAxis* axis : plot->axisRect()->axes()) {
        axis->setBasePen(pen);
        axis->setTickPen(pen);
        axis->setSubTickPen(pen);
        axis->setTickLabelColor(foregroundColour);
        axis->setLabelColor(foregroundColour);
    }
    if (plot->legend) {
        plot->legend->setTextColor(foregroundColour);
        plot->legend->setBrush(QBrush(backgroundColour));
    }
}

}  // namespace PlotDefaults
