/*
 * Derives EQE for a sweep from the photometry's current efficiency, scaled by the spectral
 * calibration's fixed EQE-per-CE ratio, and writes the spectral route's cells into the analysis
 * file's table. points yields one EQE per Photometry::points entry, so the indices from
 * figurePoints select matching entries in both lists. figures reduces them to the largest EQE and
 * the EQE at two luminance levels; titles and values keep one column order for the table and the
 * file.
 */
#include "analysis/SpectralFigures.h"

#include "analysis/FigureText.h"
#include "analysis/PaperFigures.h"

#include <algorithm>

using FileFunctions::Cell;
using FileFunctions::Column;
using FileFunctions::ColumnTable;

namespace SpectralFigures {

namespace {

Cell cellOf(const std::optional<double>& v) {
    // A missing value becomes an empty cell, so a column keeps one row per point.
    return v ? Cell(*v) : Cell();
}

// EQE from a current efficiency; empty without one or without a calibration.
std::optional<double> fromCe(const std::optional<double>& ce, const Spectral::Calibration& s) {
    if (!ce || !s.ok) return std::nullopt;
    return s.eqePercentPerCdPerA() * *ce;
}

}  // namespace

QVector<std::optional<double>> points(const Photometry::Sweep& sweep, double area_cm2,
                                      const Photometry::Calibration& calibration,
                                      const Spectral::Calibration& spectral) {
    QVector<std::optional<double>> out;
    for (const Photometry::Point& p : Photometry::points(sweep, area_cm2, calibration)) {
        // Below 1 cd/m² the photodiode reads its own noise: no efficiency there, as for CE.
        const bool lit = p.l && *p.l >= Photometry::kLitLevel;
        out << (lit ? fromCe(p.ce, spectral) : std::nullopt);
    }
    return out;
}

Figures figures(const Photometry::Sweep& sweep, double area_cm2,
                const Photometry::Calibration& calibration, const Spectral::Calibration& spectral) {
    Figures f;
    // Without a spectral calibration every figure stays empty, not 0.
    if (!spectral.ok) return f;
    const QVector<Photometry::Point> pts = Photometry::points(sweep, area_cm2, calibration);
    const QVector<std::optional<double>> eqe = points(sweep, area_cm2, calibration, spectral);
    for (int k : Photometry::figurePoints(sweep)) {
        // Points come by rising |V| and only a strictly larger EQE replaces the best, so on a tie
        // the lowest-voltage point keeps it; max_j is that point's J.
        if (!eqe[k] || (f.max_percent && *eqe[k] <= *f.max_percent)) continue;
        f.max_percent = eqe[k];
        f.max_j = pts[k].j;
    }
    const auto at = [&](double level) -> std::optional<double> {
        // The operating point is the photometry's own crossing of the level, and its CE is
        // converted. A figure is therefore empty wherever that crossing or its CE is.
        const auto point = Photometry::atLuminance(sweep, area_cm2, calibration, level);
        return point ? fromCe(point->ce, spectral) : std::nullopt;
    };
    f.at_100 = at(100.0);
    f.at_1000 = at(1000.0);
    return f;
}

QStringList titles() {
    // The order matches values() item for item.
    return {QStringLiteral("Max EQE (%)"), QStringLiteral("J at Max EQE (mA/cm^2)"),
            QStringLiteral("EQE at 100 cd/m^2 (%)"), QStringLiteral("EQE at 1000 cd/m^2 (%)")};
}

QVector<std::optional<double>> values(const Figures& f) {
    return {f.max_percent, f.max_j, f.at_100, f.at_1000};
}

QStringList texts(const Figures& f) {
    QStringList out;
    for (const std::optional<double>& v : values(f)) out << FigureText::shown(v);
    return out;
}

void appendHeader(ColumnTable* table, const Source& source) {
    const Spectral::Calibration& c = source.calibration;
    const struct {
        const char* title;
        Cell value;
    } cells[] = {
        {"Spectrum File", source.spectrum_file},
        {"Spectrum Peak (nm)", c.spectrum.peak_nm},
        {"Spectrum FWHM (nm)", cellOf(c.spectrum.fwhm_nm)},
        {"CIE x", cellOf(c.spectrum.cie_x)},
        {"CIE y", cellOf(c.spectrum.cie_y)},
        {"Responsivity File", source.responsivity_file},
        {"Photodiode Area (mm^2)", source.pd_area_mm2},
        {"Photodiode Distance (mm)", source.distance_mm},
        {"Fraction Reaching Photodiode F", c.fraction},
        // K, PE and EQE hold for a pixel that emits as a Lambertian source.
        {"Emission", "Lambertian (assumed)"},
    };
    // The header block is a column of titles beside a column of values.
    table->resize(std::max(int(table->size()), 2));
    for (const auto& cell : cells) {
        (*table)[0] << cell.title;
        (*table)[1] << cell.value;
    }
}

Column eqeColumn(const Photometry::Sweep& sweep, double area_cm2,
                 const Photometry::Calibration& calibration,
                 const Spectral::Calibration& spectral) {
    Column column{"", "EQE (%)"};
    // One cell per photometry point, empty where there is no EQE, so the column lines up with the
    // points.
    for (const std::optional<double>& v : points(sweep, area_cm2, calibration, spectral))
        column << cellOf(v);
    return column;
}

void appendFigures(ColumnTable* table, const QVector<QPair<int, Photometry::Sweep>>& pixels,
                   double area_cm2, const Photometry::Calibration& calibration,
                   const Spectral::Calibration& spectral) {
    QVector<QVector<std::optional<double>>> rows;
    // One row per pixel, in the order given, laid out under titles() by PaperFigures.
    for (const auto& pixel : pixels)
        rows << values(figures(pixel.second, area_cm2, calibration, spectral));
    PaperFigures::appendValueColumns(table, titles(), rows);
}

}  // namespace SpectralFigures
