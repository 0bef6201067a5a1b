#pragma once

#include "util/MeasurementRecords.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Photometry of one pixel's I-V-L sweep: current density, luminance and efficiencies per point,
// and the figures a paper reports (turn-on voltage, the operating point at 1000 cd/m², the
// largest current efficiency). Voltages and LED currents count by their size, so an inverted
// device's negative records give the same figures as a normal one's.
namespace Photometry {

// Below this luminance a pixel is dark: the photodiode reads its own noise, so efficiencies
// there are ratios of noise. The turn-on level too.
constexpr double kLitLevel = 1.0;  // cd/m²

// The test system's photodiode calibration: L [cd/m²] = k · |I_PD − dark|. k = 0 means none.
struct Calibration {
    double k = 0.0;     // cd/m² per A of photodiode current
    double dark = 0.0;  // A
    bool isSet() const { return k > 0.0; }
};

// One pixel's sweep as plain numbers, in measuring order.
struct Sweep {
    QVector<double> voltage;
    QVector<double> led_current;
    QVector<double> pd_current;
    // Steps the engine cut short (compliance), when it told; empty when unknown (a file read
    // back), where both currents exactly 0 at a non-zero voltage tell the same.
    QVector<bool> cut_short;

    static Sweep fromRecord(const PixelRecord& record);
    int size() const;  // the shortest of the three lists
};

// A point's derived values; a value that cannot be formed is empty. A step cut short has none.
struct Point {
    double v = 0.0;            // |V|
    std::optional<double> j;   // mA/cm²: needs an area
    std::optional<double> l;   // cd/m²: needs a calibration
    std::optional<double> ce;  // cd/A: needs both, and a current
    std::optional<double> pe;  // lm/W: CE and a voltage
};

struct AtLuminance {
    double v = 0.0;
    std::optional<double> j, ce, pe;
};

// The figures of the forward points on the forward-bias side, taken by rising |V|. A level the
// sweep starts at or above has no figure: the sweep did not cross it.
struct Figures {
    int points = 0;                          // forward points the figures use
    int cut_short = 0;                       // forward points cut short, left out
    std::optional<double> turn_on_v;         // crossing 1 cd/m²
    std::optional<AtLuminance> at_1000;      // crossing 1000 cd/m²
    std::optional<double> max_ce, max_ce_v;  // over the points with L >= 1 cd/m²
    std::optional<double> j_last, l_last;    // at the point of the largest |V|
    std::optional<double> j_max, l_max;      // the largest over the points
};

// The forward segment: the points from the first to the first reversal of the signed voltage
// step (all of them for a monotone sweep). A return sweep that follows is plotted but left out
// of the figures. Returns its length.
int forwardCount(const QVector<double>& voltage);

// The indices the figures use: the forward segment's points on the forward-bias side (the sign
// of V at its largest |V|, the later one on a tie, so -3 -> 3 V is forward on +), cut-short
// steps left out, ordered by rising |V|. `cut_short`, when given, counts those left out.
QVector<int> figurePoints(const Sweep& sweep, int* cut_short = nullptr);

// A step the engine cut short leaves both currents at exactly 0 while the voltage is set.
bool isCutShort(double v, double i_led, double i_pd);

Point point(double v, double i_led, double i_pd, double area_cm2, const Calibration& cal);
QVector<Point> points(const Sweep& sweep, double area_cm2, const Calibration& cal);
Figures figures(const Sweep& sweep, double area_cm2, const Calibration& cal);
// The operating point where the figures' points first cross `level` cd/m², as at_1000 is taken.
std::optional<AtLuminance> atLuminance(const Sweep& sweep, double area_cm2, const Calibration& cal,
                                       double level);

// The figures table's column titles, shared by the window's table, the analysis file and
// lumivar-cli; one pixel's values in their order (exact, for files and JSON), and the same as
// the tables show them (FigureText: four significant digits, "–" for a missing figure).
QStringList figureTitles();
QVector<std::optional<double>> figureValues(const Figures& f);
QStringList figureTexts(const Figures& f);

}  // namespace Photometry
