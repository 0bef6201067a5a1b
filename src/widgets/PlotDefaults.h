#pragma once

#include <QColor>

class QCustomPlot;

// Application-wide colours of every plot. The plotting widget has no global configuration of its
// own, so plots created after these are set call apply() on themselves.
namespace PlotDefaults {

void setBackground(const QColor& colour);
void setForeground(const QColor& colour);  // axes, ticks, labels and text
QColor background();
QColor foreground();

// Gives `plot` the current background and foreground on all four axes.
void apply(QCustomPlot* plot);

}  // namespace PlotDefaults
