#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>

class QCustomPlot;

// Figures and data out of a plot, exactly as it shows them: its mode, zoom and visible curves.
// Works on any QCustomPlot; what a plot shows as data it hands over as a list of curves.
//
// Sizes: a plot is laid out at a logical size in pixels, with its fonts at their point sizes for
// the plot's logical resolution (as on screen). A figure of a chosen size in millimetres is laid
// out at that size for that resolution, so its text keeps the point sizes it has on screen.
namespace PlotExport {

enum class Format { Png, Pdf, Svg };
// PNG only: the plot's size on screen once or twice over, or a chosen size at 300 dpi.
enum class Scale { Screen1x, Screen2x, Dpi300 };

struct Options {
    Format format = Format::Png;
    Scale scale = Scale::Screen1x;
    // The figure's size for a 300 dpi PNG, a PDF or an SVG; empty: the plot's size on screen.
    QSizeF size_mm;
    // The logical size the plot is laid out at, in place of its size on screen (headless).
    QSize logical;
    // The axis labels' size in points (ticks and legend one point less); 0: 9 pt for a figure
    // of a chosen size in millimetres, the screen's otherwise.
    double font_pt = 0.0;
    // The markers pinned on the plot; the hover label is never part of a figure.
    bool include_markers = false;
};

// The least and largest label size a figure may ask for.
constexpr double min_font_pt = 5.0;
constexpr double max_font_pt = 24.0;

// What one shown curve holds in view, in the quantities of the axes it is drawn against.
struct Curve {
    QString name;     // "Pixel 3"
    QString x_label;  // with its unit: "Voltage (V)"
    QString y_label;  // "LED Current (A)"
    QVector<double> x;
    QVector<double> y;
};

// The format a file name's suffix asks for (".png", ".pdf", ".svg", any case); false otherwise.
bool formatOfSuffix(const QString& path, Format* format);
QString suffix(Format format);  // "png", "pdf", "svg"

// The plot's size on screen in millimetres at its logical resolution.
QSizeF screenSizeMm(const QCustomPlot* plot);
// The pixel size of the PNG, or the page size in millimetres of a PDF or SVG, that `options`
// give for `plot`.
QSize pngPixels(const QCustomPlot* plot, const Options& options);
QSizeF pageMm(const QCustomPlot* plot, const Options& options);
// The size in logical pixels the plot is laid out at for `options` (a size in millimetres at
// the plot's resolution, or its size on screen).
QSize layoutSize(const QCustomPlot* plot, const Options& options);

// Writes the figure to `path` (replaced whole: a failed write leaves any earlier file as it
// was). Empty on success, otherwise a message naming the file. The plot is left as it was.
QString save(QCustomPlot* plot, const QString& path, const Options& options);

// The plot as an image at `scale` times its size on screen, with its pinned markers and without
// the hover label.
QImage image(QCustomPlot* plot, double scale = 1.0);
// The plot's image on the clipboard, at the screen's pixel ratio.
void copyImage(QCustomPlot* plot);

// Tab-separated text: a header row ("{name} {x_label}", "{name} {y_label}" for each curve),
// then the points row by row, the curves side by side, shorter ones padded with empty cells.
// Numbers in their shortest exact form.
QString dataText(const QVector<Curve>& curves);
// dataText on the clipboard; returns the number of points copied.
int copyData(const QVector<Curve>& curves);

}  // namespace PlotExport
