#include "analysis/Photometry.h"

#include "varnalis/NumberText.h"

#include <cmath>

namespace Photometry {

namespace {

constexpr double kTurnOn = 1.0;        // cd/m²
constexpr double kReference = 1000.0;  // cd/m²
constexpr double kPi = 3.14159265358979323846;

QVector<double> plain(const QVector<MeasuredValue>& list) {
    QVector<double> out;
    out.reserve(list.size());
    for (const MeasuredValue& v : list) out << v.value();
    return out;
}

// The first forward point at or above `level` and the point before it, interpolated linearly
// in L; the first point itself when it already reaches the level.
std::optional<AtLuminance> crossing(const QVector<Point>& pts, int forward, double level,
                                    double area_cm2) {
    for (int k = 0; k < forward; ++k) {
        if (!pts[k].l || *pts[k].l < level) continue;
        AtLuminance at;
        double l = *pts[k].l;
        if (k == 0) {
            at.v = pts[0].v;
            at.j = pts[0].j;
        } else {
            const Point& a = pts[k - 1];
            const Point& b = pts[k];
            const double t = (level - *a.l) / (*b.l - *a.l);
            at.v = a.v + t * (b.v - a.v);
            if (a.j && b.j) at.j = *a.j + t * (*b.j - *a.j);
            l = level;
        }
        // CE = L · A / I with I = J · A / 1000: the area cancels.
        if (at.j && *at.j > 0.0 && area_cm2 > 0.0) at.ce = l * 0.1 / *at.j;
        if (at.ce && at.v != 0.0) at.pe = kPi * *at.ce / at.v;
        return at;
    }
    return std::nullopt;
}

}  // namespace

Sweep Sweep::fromRecord(const PixelRecord& record) {
    return {plain(record.voltage), plain(record.led_current), plain(record.pd_current)};
}

int Sweep::size() const {
    return std::min({voltage.size(), led_current.size(), pd_current.size()});
}

int forwardCount(const QVector<double>& voltage) {
    int top = -1;
    for (int k = 0; k < voltage.size(); ++k)
        if (top < 0 || std::fabs(voltage[k]) > std::fabs(voltage[top])) top = k;
    return top + 1;
}

Point point(double v, double i_led, double i_pd, double area_cm2, const Calibration& cal) {
    Point p;
    p.v = std::fabs(v);
    const double i = std::fabs(i_led);
    if (area_cm2 > 0.0) p.j = 1000.0 * i / area_cm2;
    if (cal.isSet()) p.l = cal.k * std::fabs(i_pd - cal.dark);
    if (p.l && area_cm2 > 0.0 && i > 0.0) p.ce = *p.l * (area_cm2 * 1e-4) / i;
    if (p.ce && p.v > 0.0) p.pe = kPi * *p.ce / p.v;
    return p;
}

QVector<Point> points(const Sweep& sweep, double area_cm2, const Calibration& cal) {
    QVector<Point> out;
    const int n = sweep.size();
    out.reserve(n);
    for (int k = 0; k < n; ++k)
        out << point(sweep.voltage[k], sweep.led_current[k], sweep.pd_current[k], area_cm2, cal);
    return out;
}

Figures figures(const Sweep& sweep, double area_cm2, const Calibration& cal) {
    Figures f;
    const QVector<Point> pts = points(sweep, area_cm2, cal);
    f.points = std::min(forwardCount(sweep.voltage), int(pts.size()));
    if (f.points == 0) return f;
    if (const auto on = crossing(pts, f.points, kTurnOn, area_cm2)) f.turn_on_v = on->v;
    f.at_1000 = crossing(pts, f.points, kReference, area_cm2);
    // Only where the pixel shines: below turn-on the photodiode reads its own noise, and a
    // noise reading over a near-zero current would pass for an enormous efficiency.
    for (int k = 0; k < f.points; ++k)
        if (pts[k].ce && *pts[k].l >= kTurnOn && (!f.max_ce || *pts[k].ce > *f.max_ce)) {
            f.max_ce = pts[k].ce;
            f.max_ce_v = pts[k].v;
        }
    f.j_max = pts[f.points - 1].j;
    f.l_max = pts[f.points - 1].l;
    return f;
}

QStringList figureTitles() {
    return {QStringLiteral("Turn-on V (V)"),
            QStringLiteral("V at 1000 cd/m^2 (V)"),
            QStringLiteral("J at 1000 cd/m^2 (mA/cm^2)"),
            QStringLiteral("CE at 1000 cd/m^2 (cd/A)"),
            QStringLiteral("PE at 1000 cd/m^2 (lm/W)"),
            QStringLiteral("Max CE (cd/A)"),
            QStringLiteral("V at Max CE (V)"),
            QStringLiteral("J at Last Point (mA/cm^2)"),
            QStringLiteral("L at Last Point (cd/m^2)")};
}

QVector<std::optional<double>> figureValues(const Figures& f) {
    const std::optional<AtLuminance>& a = f.at_1000;
    return {f.turn_on_v,
            a ? std::optional<double>(a->v) : std::nullopt,
            a ? a->j : std::nullopt,
            a ? a->ce : std::nullopt,
            a ? a->pe : std::nullopt,
            f.max_ce,
            f.max_ce_v,
            f.j_max,
            f.l_max};
}

QStringList figureTexts(const Figures& f) {
    QStringList out;
    for (const std::optional<double>& v : figureValues(f))
        out << (v ? varnalis::formatReal(*v) : QString());
    return out;
}

}  // namespace Photometry
