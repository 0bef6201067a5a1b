// The voltage rise on the Lifetime plot's normalised view.

#include "views/plots/LifetimePlot.h"

#include "widgets/DoubleYPlot.h"

#include <qcustomplot.h>

namespace {
constexpr double kSecondsPerHour = 3600.0;
}

void LifetimePlot::createVoltageItems() {
    // An extra right-hand axis is styled from the photodiode axis so the two match. It starts
    // hidden, with a 0 to 0.5 V range.
    dv_axis = graph_life->getViewBox()->addAxis(QCPAxis::atRight);
    dv_axis->setLabel(QStringLiteral("\u0394V (V)"));
    dv_axis->setLabelFont(graph_life->right_axis->labelFont());
    dv_axis->setTickLabelFont(graph_life->right_axis->tickLabelFont());
    dv_axis->setBasePen(graph_life->right_axis->basePen());
    dv_axis->setTickPen(graph_life->right_axis->tickPen());
    dv_axis->setSubTickPen(graph_life->right_axis->subTickPen());
    dv_axis->setLabelColor(graph_life->right_axis->labelColor());
    dv_axis->setTickLabelColor(graph_life->right_axis->tickLabelColor());
    dv_axis->setRange(0, 0.5);
    dv_axis->setVisible(false);
    // One dash-dotted curve per pixel, each backed by a one-curve LodSeries at index pixel - 1.
    for (int n = 1; n <= max_pixel; ++n) {
        auto* curve = new QCPCurve(graph_life->xAxis, dv_axis);
        curve->setPen(QPen(pixelColour(n), 1.5, Qt::DashDotLine));
        curve->setVisible(false);
        dv_curves.insert(n, curve);
        dv_series_.emplace_back(1);
    }
}

void LifetimePlot::addVoltages(const LifetimeBatch& batch) {
    for (const auto& [pixel, sample] : batch.entries()) {
        // Pixels outside 1 to 8 are ignored. A voltage that is not finite adds no point and cannot
        // become V0.
        if (pixel < 1 || pixel > max_pixel) continue;
        const double v = sample.voltage.value();
        if (!std::isfinite(v)) continue;
        // The first finite voltage becomes V0, so each pixel starts at ΔV = 0. With V0 = 3.10 V, a
        // later 3.25 V gives 0.15 V.
        if (!v0_.contains(pixel)) v0_.insert(pixel, v);
        const double dv = v - v0_.value(pixel);
        // Sample times are in seconds and the time axis is in hours.
        dv_series_[size_t(pixel - 1)].append(sample.time.value() / kSecondsPerHour, {dv});
        // Kept as points arrive so ranging need not scan the series.
        LodCurve::include(dv_extent_, dv);
    }
}

void LifetimePlot::clearVoltages() {
    // Clearing V0 makes the next run's first voltage its new baseline.
    v0_.clear();
    dv_extent_.reset();
    for (QCPCurve* curve : dv_curves) curve->data()->clear();
    for (LodSeries& series : dv_series_) series.clear();
}

void LifetimePlot::refreshVoltages(const QCPRange& window, int pixels) {
    for (int n = 1; n <= max_pixel; ++n) {
        QCPCurve* curve = dv_curves[n];
        // Hidden curves skip the level-of-detail work.
        if (!curve->visible()) continue;  // refilled when shown again
        const QVector<QPointF> drawn =
            dv_series_[size_t(n - 1)].drawPoints(0, window.lower, window.upper, pixels);
        // A curve, as the projections are, so the graphs stay the currents' alone; its points
        // in time order, a gap (no value) breaking its line.
        QVector<QCPCurveData> points;
        points.reserve(drawn.size());
        // A QCPCurve orders its points by this running index, not by key, so the points keep the
        // time order drawPoints() gave them.
        for (const QPointF& p : drawn) points.append(QCPCurveData(points.size(), p.x(), p.y()));
        curve->data()->set(points, true);
    }
}
