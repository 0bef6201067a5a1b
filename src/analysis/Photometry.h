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

    static Sweep fromRecord(const PixelRecord& record);
    int size() const;  // the shortest of the three lists
};

// A point's derived values; a value that cannot be formed is empty.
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

struct Figures {
    int points = 0;                          // forward points
    std::optional<double> turn_on_v;         // first reaching 1 cd/m²
    std::optional<AtLuminance> at_1000;      // first reaching 1000 cd/m²
    std::optional<double> max_ce, max_ce_v;  // over the forward points with L >= 1 cd/m²
    std::optional<double> j_max, l_max;      // at the last forward point
};

// The forward sweep: the points up to and including the first largest |V|. A return sweep
// that follows is plotted but left out of the figures.
int forwardCount(const QVector<double>& voltage);

Point point(double v, double i_led, double i_pd, double area_cm2, const Calibration& cal);
QVector<Point> points(const Sweep& sweep, double area_cm2, const Calibration& cal);
Figures figures(const Sweep& sweep, double area_cm2, const Calibration& cal);

// The figures table's column titles and one pixel's row of texts ("" for a missing figure),
// shared by the window's table, the analysis file and lumivar-cli.
QStringList figureTitles();
QStringList figureTexts(const Figures& f);  // numbers in the shortest exact form
QVector<std::optional<double>> figureValues(const Figures& f);

}  // namespace Photometry
