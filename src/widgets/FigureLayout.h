#pragma once

#include "widgets/PlotExport.h"

#include <QFont>
#include <QHash>
#include <QMargins>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <functional>

class QCPAbstractItem;
class QCPAbstractLegendItem;
class QCPAxis;
class QCustomPlot;
class QCPLegend;

// A plot laid out for a figure, from construction to destruction: the fonts at their point
// sizes for the figure (a journal column wants 8 pt ticks and 9 pt labels, not the screen's 12
// and 14), axis labels shrunk until none runs past its axis, the hover label hidden (and the
// pinned markers unless asked for), and the legend moved to the corner of the view where it
// covers the fewest drawn points, or out below the view when every corner covers some. The
// plot is laid out once at the figure's size, so that the tickers choose their spacing for the
// figure's axes (SiAxisTicker keeps its labels apart). Everything goes back when it ends.
class FigureLayout {
  public:
    // Labels of items that carry this property are the plots' readout: "hover" is never part
    // of a figure, "marker" only when Options::include_markers is set.
    static constexpr const char* readout_role = "lumivarReadoutRole";
    // The label size when a figure has a size in millimetres and none was chosen; ticks and
    // the legend are one point smaller.
    static constexpr double default_label_pt = 9.0;
    static constexpr double least_label_pt = 5.0;
    // A plot's key of its line styles for figures, as a QStringList property on the plot:
    // pairs of a style ("solid", "dash", "dot") and what it stands for ("solid", "CE",
    // "dash", "PE"). A figure's legend ends with it.
    static constexpr const char* line_key = "lumivarLineKey";

    FigureLayout(QCustomPlot* plot, const PlotExport::Options& options, const QSize& logical);
    ~FigureLayout();
    FigureLayout(const FigureLayout&) = delete;
    FigureLayout& operator=(const FigureLayout&) = delete;

    // Where the text of the figure lies, in the layout's pixels: each axis's tick labels, in
    // tick order, and its label. For checking a layout, not for drawing it.
    struct AxisText {
        QCPAxis* axis = nullptr;
        QVector<QRectF> ticks;
        QRectF label;
    };
    QVector<AxisText> axisTexts() const;
    QSize size() const { return logical_; }
    // Why the figure's text does not fit its size, empty when it does: tick labels that run
    // into each other, text past the figure's edge, a legend squeezed below its text, or a view
    // left too small to show the curves. A figure that says so is not written, whatever its
    // fonts (the screen's included).
    QString textProblem() const;
    // Where the legend went: 0-3 a corner of the view (top-left, top-right, bottom-left,
    // bottom-right), 4 below the view; -1 when the plot shows no legend.
    int legendPlace() const { return legend_place_; }

  private:
    void layOut();
    void applyFonts(double label_pt);
    void fitAxisLabels();
    void hideReadout(bool keep_markers);
    void placeLegend();
    void addLineKey();
    int coveredPoints(const QRectF& area) const;

    QCustomPlot* plot_;
    QSize logical_;
    struct Fonts {
        QFont label, ticks;
    };
    QHash<QCPAxis*, Fonts> fonts_;
    QFont legend_font_;
    bool legend_font_set_ = false;
    QVector<QCPAbstractItem*> hidden_;
    int legend_place_ = -1;
    bool figure_fonts_ = false;  // the fonts were set for the figure
    Qt::Alignment legend_alignment_;
    bool legend_moved_out_ = false;
    QVector<QCPAbstractLegendItem*> key_;  // the line styles, for the figure only
};
