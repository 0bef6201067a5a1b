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

// The colour of the k-th curve (from 0) of a plot, the same in the window and every export: the
// eight of Okabe and Ito, which stay apart for the common colour-vision deficiencies, ordered
// so that neighbours also differ in lightness (they stay apart in grey); the ninth repeats the
// first.
QColor seriesColour(int k);
constexpr int series_colours = 8;

// Gives `plot` the current background and foreground on all four axes.
void apply(QCustomPlot* plot);

}  // namespace PlotDefaults
