// What the I-V-L plot hands over for export: its mode's name and the points it shows.

#include "views/plots/IVLPlot.h"

#include "widgets/DoubleYPlot.h"
#include "widgets/PlotExportMenu.h"

#include <QComboBox>

namespace {

// The points of `curve` inside the visible ranges of its axes. The curves hold the exact points
// of the present mode (points a log axis cannot show are already left out).
PlotExport::Curve visiblePoints(const QCPCurve* curve, const QString& name, const QString& x_label,
                                const QString& y_label) {
    PlotExport::Curve out{name, x_label, y_label, {}, {}};
    const QCPRange keys = curve->keyAxis()->range();
    const QCPRange values = curve->valueAxis()->range();
    for (const QCPCurveData& p : *curve->data()) {
        if (!(p.key >= keys.lower && p.key <= keys.upper)) continue;
        if (!(p.value >= values.lower && p.value <= values.upper)) continue;
        out.x << p.key;
        out.y << p.value;
    }
    return out;
}

}  // namespace

void IVLPlot::buildExportMenu() {
    export_menu = new PlotExportMenu(graph_iv);
    connect(export_menu->save_image_action, &QAction::triggered, this, &IVLPlot::save_image_signal);
    connect(export_menu->copy_image_action, &QAction::triggered, this, &IVLPlot::copy_image_signal);
    connect(export_menu->copy_data_action, &QAction::triggered, this, &IVLPlot::copy_data_signal);
}

QString IVLPlot::modeName() const {
    return mode_box->currentText();
}

QVector<PlotExport::Curve> IVLPlot::shownCurves() const {
    const QStringList titles = quantityTitles();
    QVector<PlotExport::Curve> out;
    for (int k = 0; k < led_curves.size(); ++k) {
        // The pair shares its pixel's name; the legend shows it on the solid curve.
        const QString name = led_curves[k]->name();
        if (led_curves[k]->visible())
            out << visiblePoints(led_curves[k], name, titles[0], titles[1]);
        if (k < pd_curves.size() && pd_curves[k]->visible())
            out << visiblePoints(pd_curves[k], name, titles[0], titles[2]);
    }
    // Earlier runs opened as references, after the run's own, as the legend lists them.
    for (const Reference& ref : references_) {
        if (ref.led && ref.led->visible())
            out << visiblePoints(ref.led, ref.name, titles[0], titles[1]);
        if (ref.pd && ref.pd->visible())
            out << visiblePoints(ref.pd, ref.name, titles[0], titles[2]);
    }
    return out;
}
