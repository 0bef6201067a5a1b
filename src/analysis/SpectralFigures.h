#pragma once

#include "analysis/Photometry.h"
#include "analysis/SpectralCalibration.h"
#include "util/FileFunctions.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The figures the calibration by spectrum adds to a sweep's photometry: EQE per point, its
// largest value and where, and EQE at 100 and 1000 cd/m². The photometry itself is unchanged:
// the route only supplies its K. EQE counts light per electron, as CE does, so at every point
// EQE = eqePercentPerCdPerA · CE: it is empty wherever CE is (dark points, no area, no current).
namespace SpectralFigures {

// Where a calibration by spectrum came from, for the analysis file's header.
struct Source {
    QString spectrum_file;  // file names, without folders
    QString responsivity_file;
    double pd_area_mm2 = 0.0;
    double distance_mm = 0.0;
    Spectral::Calibration calibration;  // ok
};

// The luminance levels the figures are given at, rising.
constexpr double kLevels[] = {100.0, 1000.0};  // cd/m²

struct Figures {
    std::optional<double> max_percent, max_j;  // largest EQE where L >= 1 cd/m², and its J
    std::optional<double> at_100, at_1000;     // EQE at the levels (from CE there)
};

// EQE per point of `sweep`, where a lit point's CE can be formed.
QVector<std::optional<double>> points(const Photometry::Sweep& sweep, double area_cm2,
                                      const Photometry::Calibration& calibration,
                                      const Spectral::Calibration& spectral);
Figures figures(const Photometry::Sweep& sweep, double area_cm2,
                const Photometry::Calibration& calibration, const Spectral::Calibration& spectral);

// The figures table's columns the route adds, after the photometry's, and their values.
QStringList titles();
QVector<std::optional<double>> values(const Figures& f);
QStringList texts(const Figures& f);

// The analysis file's additions: header cells after the photometry's, one "EQE (%)" column
// after a pixel's PE, and the figure columns after the photometry's.
void appendHeader(FileFunctions::ColumnTable* table, const Source& source);
FileFunctions::Column eqeColumn(const Photometry::Sweep& sweep, double area_cm2,
                                const Photometry::Calibration& calibration,
                                const Spectral::Calibration& spectral);
void appendFigures(FileFunctions::ColumnTable* table,
                   const QVector<QPair<int, Photometry::Sweep>>& pixels, double area_cm2,
                   const Photometry::Calibration& calibration,
                   const Spectral::Calibration& spectral);

}  // namespace SpectralFigures
