/*
 * Plot colours for the whole program are kept in file-level variables. The setters change them,
 * and apply() reads them to style the background, the axes of the plot's main axis rect and the
 * legend if there is one, so a change reaches only plots passed to apply() afterwards.
 */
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

QColor seriesColour(int k) {
    // Relative luminance in brackets: no two neighbours closer than 0.18 apart.
    static const QColor colours[series_colours] = {
        QColor(0x00, 0x9E, 0x73),  // bluish green (0.26)
        QColor(0x00, 0x00, 0x00),  // black (0)
        QColor(0xE6, 0x9F, 0x00),  // orange (0.42)
        QColor(0x00, 0x72, 0xB2),  // blue (0.15)
        QColor(0x56, 0xB4, 0xE9),  // sky blue (0.41)
        QColor(0xD5, 0x5E, 0x00),  // vermillion (0.22)
        QColor(0xF0, 0xE4, 0x42),  // yellow (0.74)
        QColor(0xCC, 0x79, 0xA7),  // reddish purple (0.29)
    };
    // Taking the remainder twice keeps negative indices in range: k = -1 gives -1 % series_colours
    // = -1, plus series_colours gives the last colour.
    return colours[((k % series_colours) + series_colours) % series_colours];
}

void apply(QCustomPlot* plot) {
    plot->setBackground(QBrush(backgroundColour));
    const QPen pen(foregroundColour);
    // axisRect() with no argument is the first axis rect, so axes in any other rect keep their own
    // pens.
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
