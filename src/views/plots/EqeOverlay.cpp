/*
 * Draws one dotted EQE curve per pixel on a right-hand axis of its own, with data only while
 * efficiency mode is on and a spectral calibration is held. setCalibration and setMode only store
 * state; the next update fills a curve from them and follow() then rescales the axis.
 */
#include "views/plots/EqeOverlay.h"

#include "analysis/SpectralFigures.h"
#include "widgets/DoubleYPlot.h"

#include <algorithm>

EqeOverlay::EqeOverlay(DoubleYPlot* plot, QObject* parent)
    : QObject(parent), plot_(plot), axis_(plot->axisRect()->addAxis(QCPAxis::atRight)) {
    axis_->setVisible(false);
    plot_->setAxisQuantity(axis_, QStringLiteral("EQE"), QStringLiteral("%"), false, false);
}

bool EqeOverlay::shown() const {
    return efficiency_ && spectral_.has_value();
}

void EqeOverlay::setCalibration(double area_cm2, const Photometry::Calibration& calibration,
                                const std::optional<Spectral::Calibration>& spectral) {
    area_ = area_cm2;
    calibration_ = calibration;
    spectral_ = spectral;
}

void EqeOverlay::setMode(bool efficiency, bool log_x, bool against_l) {
    efficiency_ = efficiency;
    log_x_ = log_x;
    against_l_ = against_l;
    axis_->setVisible(shown());
    for (QCPCurve* curve : curves_) curve->setVisible(shown());
}

void EqeOverlay::update(int index, const PixelRecord& record, const QColor& colour,
                        QCPLayer* layer) {
    // Curves are created on demand up to `index`: index 2 on an empty list makes three, the first
    // two staying empty until their own update.
    while (curves_.size() <= index) {
        auto* curve = new QCPCurve(plot_->xAxis, axis_);
        curve->removeFromLegend();
        curves_ << curve;
    }
    QCPCurve* curve = curves_[index];
    curve->setPen(QPen(colour, 2, Qt::DotLine));
    curve->setLayer(layer);
    curve->setVisible(shown());
    // t is the reading index k, which rises with each kept point, so the curve keeps measuring
    // order and may be passed as already sorted.
    QVector<double> t, x, eqe;
    if (shown()) {
        const Photometry::Sweep sweep = Photometry::Sweep::fromRecord(record);
        const QVector<Photometry::Point> points = Photometry::points(sweep, area_, calibration_);
        const QVector<std::optional<double>> values =
            SpectralFigures::points(sweep, area_, calibration_, *spectral_);
        for (int k = 0; k < values.size(); ++k) {
            // As CE: where the pixel shines, and on a log axis where x is above 0.
            const std::optional<double> key = against_l_ ? points[k].l : points[k].j;
            // `!(*key > 0.0)` also drops NaN keys, which a log axis cannot place.
            if (!values[k] || !key || (log_x_ && !(*key > 0.0))) continue;
            t << k;
            x << *key;
            eqe << *values[k];
        }
    }
    // When hidden, the empty vectors clear the curve's old data.
    curve->setData(t, x, eqe, true);
    follow();
}

void EqeOverlay::clear() {
    for (QCPCurve* curve : curves_) plot_->removePlottable(curve);
    // Emptied so the next update builds fresh curves.
    curves_.clear();
}

void EqeOverlay::follow() {
    if (!shown()) return;
    bool any = false;
    QCPRange range;
    for (QCPCurve* curve : curves_) {
        bool found = false;
        const QCPRange r = curve->getValueRange(found);
        if (!found) continue;
        if (any)
            range.expand(r);
        else
            range = r;
        any = true;
    }
    if (!any) return;
    // From 0, as efficiencies are read: the roll-off shows as the fall from the top.
    axis_->setRange(0.0, std::max(range.upper * 1.05, 1e-9));
}
