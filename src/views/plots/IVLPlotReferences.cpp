// Earlier sweeps opened from their files, drawn beside the run's own curves.

#include "views/plots/IVLPlot.h"

#include "views/plots/ReferenceStyle.h"
#include "widgets/DoubleYPlot.h"

#include <QCheckBox>

namespace {

// Finds the reference layer by name, or creates it directly below the "main" layer. A later file
// therefore reuses the same layer, and reference curves draw under whatever sits on "main".
QCPLayer* referenceLayer(QCustomPlot* plot) {
    const QString name = QString::fromLatin1(ReferenceStyle::layerName());
    if (QCPLayer* layer = plot->layer(name)) return layer;
    plot->addLayer(name, plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    return plot->layer(name);
}

}  // namespace

void IVLPlot::addReferenceFile(
    const QString& path, const QList<QPair<int, PixelRecord>>& pixels,
    const std::optional<std::pair<double, Photometry::Calibration>>& own) {
    // Dropping this file's earlier curves first means reopening a file replaces its references
    // instead of drawing them twice.
    removeReferences(path);
    QCPLayer* layer = referenceLayer(graph_iv);
    for (int k = 0; k < pixels.size(); ++k) {
        Reference ref;
        ref.path = path;
        ref.pixel = pixels[k].first;
        ref.name = ReferenceStyle::name(path, ref.pixel);
        ref.record = pixels[k].second;
        ref.own = own;
        // The colour the pixel had in its own run: by its place among the file's pixels.
        const QColor colour = ReferenceStyle::tint(curveColour(k, int(pixels.size())));
        ref.led = new QCPCurve(graph_iv->xAxis, graph_iv->yAxis);
        ref.led->setPen(QPen(colour, ReferenceStyle::pen_width, Qt::SolidLine));
        ref.led->setName(ref.name);
        ref.pd = new QCPCurve(graph_iv->xAxis, graph_iv->right_axis);
        ref.pd->setPen(QPen(colour, ReferenceStyle::pen_width, Qt::DashLine));
        ref.pd->setName(ref.name + QStringLiteral(" PD"));
        ref.led->setLayer(layer);
        ref.pd->setLayer(layer);
        ref.led->setVisible(toggle_led->isChecked());
        ref.pd->setVisible(toggle_pd->isChecked());
        // Fills the curves with the file's own area and calibration when it carried them, and with
        // the run's otherwise.
        fillCurves(ref);
        references_ << ref;
    }
    showReferencesInLegend();
    followData();
}

void IVLPlot::clearReferences() {
    removeReferences(QString());
    followData();
}

void IVLPlot::removeReferences(const QString& path) {
    // Walking backwards keeps removeAt from shifting entries not yet visited. An empty path
    // matches every reference, which is how clearReferences removes them all.
    for (int k = references_.size() - 1; k >= 0; --k) {
        if (!path.isEmpty() && references_[k].path != path) continue;
        // Removing a plottable takes its legend entry with it.
        graph_iv->removePlottable(references_[k].led);
        graph_iv->removePlottable(references_[k].pd);
        references_.removeAt(k);
    }
    iv_legend->setVisible(iv_legend->itemCount() > 0);
}

void IVLPlot::showReferences() {
    // Refills every reference for the current mode and log settings, each with its own area and
    // calibration.
    for (const Reference& ref : references_) fillCurves(ref);
}

void IVLPlot::showReferencesInLegend() {
    for (const Reference& ref : references_) {
        // Only the solid curve gets an entry. Removing it first keeps a single entry per reference
        // on repeated calls and moves it after entries added since.
        ref.led->removeFromLegend(iv_legend);
        ref.led->addToLegend(iv_legend);
    }
    iv_legend->setVisible(iv_legend->itemCount() > 0);
}
