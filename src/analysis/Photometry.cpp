#include "analysis/Photometry.h"

#include "analysis/FigureText.h"

#include <algorithm>
#include <cmath>

namespace Photometry {

namespace {

constexpr double kReference = 1000.0;  // cd/m²
constexpr double kPi = 3.14159265358979323846;

QVector<double> plain(const QVector<MeasuredValue>& list) {
    QVector<double> out;
    out.reserve(list.size());
    for (const MeasuredValue& v : list) out << v.value();
    return out;
}

// Between two points that bracket a level: linear in log10 L (the light of a diode grows
// exponentially with V, so a straight line in L leans to the lower point on coarse steps), and
// linear in L when the lower point is dark (L <= 0).
double fractionAt(double la, double lb, double level) {
    if (la > 0.0) return (std::log10(level) - std::log10(la)) / (std::log10(lb) - std::log10(la));
    return (level - la) / (lb - la);
}

// J at the same fraction: log-log between the points, so a power law or an exponential is
// followed; linearly where a current density is not positive.
double between(double a, double b, double t, bool logarithmic) {
    if (logarithmic && a > 0.0 && b > 0.0) return a * std::pow(b / a, t);
    return a + t * (b - a);
}

// The first crossing of `level` between two used points; none when the sweep starts at or
// above it (it was never crossed) or never reaches it.
std::optional<AtLuminance> crossing(const QVector<Point>& pts, const QVector<int>& used,
                                    double level, double area_cm2) {
    for (int n = 0; n < used.size(); ++n) {
        const Point& b = pts[used[n]];
        if (!b.l || *b.l < level) continue;
        if (n == 0) return std::nullopt;
        const Point& a = pts[used[n - 1]];
        if (!a.l) return std::nullopt;
        const double t = fractionAt(*a.l, *b.l, level);
        AtLuminance at;
        at.v = a.v + t * (b.v - a.v);
        if (a.j && b.j) at.j = between(*a.j, *b.j, t, true);
        // CE = L · A / I with I = J · A / 1000: the area cancels.
        if (at.j && *at.j > 0.0 && area_cm2 > 0.0) at.ce = level * 0.1 / *at.j;
        if (at.ce && at.v != 0.0) at.pe = kPi * *at.ce / at.v;
        return at;
    }
    return std::nullopt;
}

bool cutShortAt(const Sweep& sweep, int k) {
    if (k < sweep.cut_short.size() && sweep.cut_short[k]) return true;
    return isCutShort(sweep.voltage[k], sweep.led_current[k], sweep.pd_current[k]);
}

void keepLarger(std::optional<double>* best, const std::optional<double>& v) {
    if (v && (!*best || *v > **best)) *best = v;
}

}  // namespace

Sweep Sweep::fromRecord(const PixelRecord& record) {
    Sweep s{plain(record.voltage), plain(record.led_current), plain(record.pd_current), {}};
    // The engine records a step cut short as whole-number zeros for both currents.
    const int n = std::min(record.led_current.size(), record.pd_current.size());
    s.cut_short.resize(n);
    for (int k = 0; k < n; ++k)
        s.cut_short[k] = record.led_current[k].isWhole() && record.pd_current[k].isWhole() &&
                         record.led_current[k].value() == 0.0 &&
                         record.pd_current[k].value() == 0.0;
    return s;
}

int Sweep::size() const {
    return std::min({voltage.size(), led_current.size(), pd_current.size()});
}

// Measured voltages scatter around the set ones by far less than this fraction of the sweep's
// largest |V|: a step smaller is no step, a point this close to 0 V on the other side is at 0 V.
double voltageNoise(const QVector<double>& voltage, int n) {
    double top = 0.0;
    for (int k = 0; k < n; ++k) top = std::max(top, std::fabs(voltage[k]));
    return 1e-3 * top;
}

int forwardCount(const QVector<double>& voltage) {
    const double noise = voltageNoise(voltage, int(voltage.size()));
    int direction = 0;
    for (int k = 1; k < voltage.size(); ++k) {
        const double step = voltage[k] - voltage[k - 1];
        const int sign = step > noise ? 1 : step < -noise ? -1 : 0;
        if (sign == 0) continue;
        if (direction == 0)
            direction = sign;
        else if (sign != direction)
            return k;  // point k - 1 was the turning point
    }
    return int(voltage.size());
}

bool isCutShort(double v, double i_led, double i_pd) {
    return v != 0.0 && i_led == 0.0 && i_pd == 0.0;
}

QVector<int> figurePoints(const Sweep& sweep, int* cut_short) {
    const int n = std::min(forwardCount(sweep.voltage), sweep.size());
    const double noise = voltageNoise(sweep.voltage, n);
    double top_v = 0.0;
    for (int k = 0; k < n; ++k) top_v = std::max(top_v, std::fabs(sweep.voltage[k]));
    // Ends of equal |V| on both sides (-3 -> 3 V) differ only by the unit's scatter, which must
    // not pick the side: of the points at the largest |V|, the forward-biased one conducts.
    int top = -1;
    for (int k = 0; k < n; ++k)
        if (std::fabs(sweep.voltage[k]) >= top_v - noise &&
            (top < 0 || std::fabs(sweep.led_current[k]) >= std::fabs(sweep.led_current[top])))
            top = k;
    QVector<int> used;
    int left_out = 0;
    if (top >= 0) {
        const bool negative = sweep.voltage[top] < 0.0;
        for (int k = 0; k < n; ++k) {
            const double v = sweep.voltage[k];
            if (negative ? v > noise : v < -noise) continue;  // the reverse-bias side
            if (cutShortAt(sweep, k)) {
                ++left_out;
                continue;
            }
            used << k;
        }
        std::stable_sort(used.begin(), used.end(), [&](int a, int b) {
            return std::fabs(sweep.voltage[a]) < std::fabs(sweep.voltage[b]);
        });
    }
    if (cut_short) *cut_short = left_out;
    return used;
}

Point point(double v, double i_led, double i_pd, double area_cm2, const Calibration& cal) {
    Point p;
    p.v = std::fabs(v);
    if (isCutShort(v, i_led, i_pd)) return p;  // no measurement: nothing to derive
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
    for (int k = 0; k < n; ++k) {
        if (k < sweep.cut_short.size() && sweep.cut_short[k]) {
            Point p;
            p.v = std::fabs(sweep.voltage[k]);
            out << p;
            continue;
        }
        out << point(sweep.voltage[k], sweep.led_current[k], sweep.pd_current[k], area_cm2, cal);
    }
    return out;
}

Figures figures(const Sweep& sweep, double area_cm2, const Calibration& cal) {
    Figures f;
    const QVector<Point> pts = points(sweep, area_cm2, cal);
    const QVector<int> used = figurePoints(sweep, &f.cut_short);
    f.points = int(used.size());
    if (used.isEmpty()) return f;
    if (const auto on = crossing(pts, used, kLitLevel, area_cm2)) f.turn_on_v = on->v;
    f.at_1000 = crossing(pts, used, kReference, area_cm2);
    for (int k : used) {
        const Point& p = pts[k];
        // Only where the pixel shines: below turn-on the photodiode reads its own noise, and a
        // noise reading over a near-zero current would pass for an enormous efficiency.
        if (p.ce && *p.l >= kLitLevel && (!f.max_ce || *p.ce > *f.max_ce)) {
            f.max_ce = p.ce;
            f.max_ce_v = p.v;
        }
        keepLarger(&f.j_max, p.j);
        keepLarger(&f.l_max, p.l);
    }
    f.j_last = pts[used.last()].j;
    f.l_last = pts[used.last()].l;
    return f;
}

std::optional<AtLuminance> atLuminance(const Sweep& sweep, double area_cm2, const Calibration& cal,
                                       double level) {
    return crossing(points(sweep, area_cm2, cal), figurePoints(sweep), level, area_cm2);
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
            f.j_last,
            f.l_last};
}

QStringList figureTexts(const Figures& f) {
    QStringList out;
    for (const std::optional<double>& v : figureValues(f)) out << FigureText::shown(v);
    return out;
}

}  // namespace Photometry
