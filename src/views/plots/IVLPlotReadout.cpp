// Reading values off the I-V-L plot: the nearest shown point to the mouse, and what its label
// says in each mode.

#include "views/plots/IVLPlot.h"

#include "views/plots/EqeOverlay.h"
#include "views/plots/NearestPoint.h"
#include "views/plots/PlotReadout.h"
#include "widgets/Buttons.h"
#include "widgets/DoubleYPlot.h"

namespace {

struct Quantity {
    const char* symbol;
    const char* unit;
    bool prefixed = true;  // photometric figures are reported in their own units, never "mcd/A"
};

// Per mode, what the x, left and right axes carry, in the axes' units (J in mA/cm²).
const Quantity kAxes[4][3] = {
    {{"V", "V"}, {"I LED", "A"}, {"I PD", "A"}},
    {{"V", "V"}, {"J", "mA/cm\u00b2", false}, {"L", "cd/m\u00b2", false}},
    {{"J", "mA/cm\u00b2", false}, {"CE", "cd/A", false}, {"PE", "lm/W", false}},
    {{"L", "cd/m\u00b2", false}, {"CE", "cd/A", false}, {"PE", "lm/W", false}},
};

QString quantity(const Quantity& q, double value) {
    const QString symbol = QString::fromUtf8(q.symbol), unit = QString::fromUtf8(q.unit);
    if (!q.prefixed)
        return QStringLiteral("%1 = %2 %3").arg(symbol, QString::number(value, 'g', 5), unit);
    return PlotReadout::quantity(symbol, value, unit);
}

}  // namespace

void IVLPlot::installReadout() {
    readout = new PlotReadout(
        graph_iv, [this](QPointF pixel) { return readoutAt(pixel); },
        [this] { return int(mode_); });
    connect(reset_btn, &QPushButton::clicked, readout, &PlotReadout::clearMarkers);
}

std::optional<PlotReadout::Point> IVLPlot::readoutAt(QPointF pixel) const {
    // Every curve on screen, whoever added it; a sweep holds few points, so all are looked at.
    QVector<QCPCurve*> shown;
    QVector<NearestPoint::PointCurve> curves;
    for (int p = 0; p < graph_iv->plottableCount(); ++p) {
        auto* curve = qobject_cast<QCPCurve*>(graph_iv->plottable(p));
        if (!curve || !curve->realVisibility()) continue;
        NearestPoint::PointCurve c;
        c.map = {PlotReadout::axisMap(curve->keyAxis()), PlotReadout::axisMap(curve->valueAxis())};
        c.keys.reserve(curve->dataCount());
        c.values.reserve(curve->dataCount());
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
            c.keys << it->key;
            c.values << it->value;
        }
        shown << curve;
        curves << c;
    }
    const NearestPoint::Hit hit = NearestPoint::nearest(curves, pixel, PlotReadout::radius);
    if (!hit.found()) return std::nullopt;
    QCPCurve* curve = shown[hit.curve];
    const double t = (curve->data()->constBegin() + hit.index)->t;
    return PlotReadout::Point{curve,
                              curve->keyAxis(),
                              curve->valueAxis(),
                              hit.key,
                              hit.value,
                              hit.index,
                              readoutText(curve, t, hit.key, hit.value)};
}

QString IVLPlot::readoutText(QCPCurve* curve, double t, double key, double value) const {
    const int m = int(mode_);
    static const Quantity kEqe{"EQE", "%", false};
    const Quantity& shown = curve->valueAxis() == eqe->axis()
                                ? kEqe
                                : kAxes[m][curve->valueAxis() == graph_iv->right_axis ? 2 : 1];
    int k = led_curves.indexOf(curve);
    if (k < 0) k = pd_curves.indexOf(curve);
    const int reading = int(t);  // the curves' points carry their reading's index
    const PixelRecord* record = k >= 0 && k < records_.size() ? &records_[k] : nullptr;
    QString name = record ? led_curves[k]->name() : QString();
    const Reference* from = nullptr;
    for (const Reference& reference : references_)
        if (reference.led == curve || reference.pd == curve) {
            record = &reference.record;
            name = reference.name;
            from = &reference;
        }
    if (!record || reading < 0 ||
        reading >= std::min({record->voltage.size(), record->led_current.size(),
                             record->pd_current.size()})) {
        // A curve without a record here: what it draws, and no more.
        return QStringList{curve->name(), quantity(kAxes[m][0], key), quantity(shown, value)}.join(
            QLatin1Char('\n'));
    }
    const double v = record->voltage[reading].value();
    const Photometry::Point p =
        Photometry::point(v, record->led_current[reading].value(),
                          record->pd_current[reading].value(), areaOf(from), calibrationOf(from));
    QStringList lines{name};
    // The voltage as the axis shows it: as measured with the currents, by size with the
    // derived quantities.
    lines << quantity(kAxes[0][0], mode_ == Mode::Currents ? v : p.v);
    lines << quantity(shown, value);
    if (mode_ != Mode::Currents) {
        const QString symbol = QString::fromUtf8(shown.symbol);
        const QPair<Quantity, std::optional<double>> derived[] = {
            {kAxes[1][1], p.j ? std::optional<double>(*p.j) : std::nullopt},
            {kAxes[1][2], p.l},
            {kAxes[2][1], p.ce}};
        for (const auto& [q, x] : derived)
            if (x && symbol != QString::fromUtf8(q.symbol)) lines << quantity(q, *x);
    }
    return lines.join(QLatin1Char('\n'));
}
