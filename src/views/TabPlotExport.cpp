// The plot-export operations of both tab views: the same steps on each tab's plot.

#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/plots/IVLPlot.h"
#include "views/plots/LifetimePlot.h"
#include "widgets/DoubleYPlot.h"

namespace {

// With no curves shown, returns (0, 0) without calling copyData. Otherwise it returns the curve
// count and copyData's result, which the views hand on as (curves, points).
QPair<int, int> copyCurves(const QVector<PlotExport::Curve>& curves) {
    if (curves.isEmpty()) return {0, 0};
    return {int(curves.size()), PlotExport::copyData(curves)};
}

}  // namespace

// The mode name comes from the plot itself.
QString IVLView::plotModeName() const {
    return ivl_plot->modeName();
}

// Only graph_iv is measured and exported, so all of IVLView's image operations use that graph.
QSizeF IVLView::plotSizeMm() const {
    return PlotExport::screenSizeMm(ivl_plot->graph_iv);
}

// The dialog is parented to this view, so it opens over this tab.
std::optional<ImageRequest> IVLView::askImageExport(const ImageRequest& request,
                                                    const QSizeF& screen_mm) {
    return SaveImageDialog::ask(this, request, screen_mm);
}

bool IVLView::confirmOverwrite(const QString& path) {
    return SaveImageDialog::confirmOverwrite(this, path);
}

// Returns whatever PlotExport::save gives for the path and options.
QString IVLView::exportPlot(const QString& path, const PlotExport::Options& options) {
    return PlotExport::save(ivl_plot->graph_iv, path, options);
}

void IVLView::copyPlotImage() {
    PlotExport::copyImage(ivl_plot->graph_iv);
}

// Counts and copies only the curves the plot currently shows.
QPair<int, int> IVLView::copyPlotData() {
    return copyCurves(ivl_plot->shownCurves());
}

QString LifetimeView::plotModeName() const {
    return life_plot->modeName();
}

// Exports use graph_life, the same graph whose size is measured here.
QSizeF LifetimeView::plotSizeMm() const {
    return PlotExport::screenSizeMm(life_plot->graph_life);
}

std::optional<ImageRequest> LifetimeView::askImageExport(const ImageRequest& request,
                                                         const QSizeF& screen_mm) {
    return SaveImageDialog::ask(this, request, screen_mm);
}

bool LifetimeView::confirmOverwrite(const QString& path) {
    return SaveImageDialog::confirmOverwrite(this, path);
}

QString LifetimeView::exportPlot(const QString& path, const PlotExport::Options& options) {
    return PlotExport::save(life_plot->graph_life, path, options);
}

void LifetimeView::copyPlotImage() {
    PlotExport::copyImage(life_plot->graph_life);
}

// Like the IVL tab, with the lifetime plot's shown curves.
QPair<int, int> LifetimeView::copyPlotData() {
    return copyCurves(life_plot->shownCurves());
}
