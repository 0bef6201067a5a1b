#pragma once

#include "analysis/Photometry.h"
#include "analysis/SpectralCalibration.h"
#include "util/FileFunctions.h"

#include <QPair>

#include <QStringList>
#include <QVector>

#include <optional>

// The figures papers report beside the photometry's own, for any route to L: the operating
// point at 100 cd/m², the largest luminance and the largest power efficiency with their
// voltages, the efficiency roll-off (CE, and EQE when the spectrum gives it, at 1000 cd/m² over
// their maxima), and a device's mean and standard deviation of a figure over its pixels.
namespace PaperFigures {

struct Figures {
    std::optional<Photometry::AtLuminance> at_100;
    std::optional<double> max_l, max_l_v;    // over the figures' points
    std::optional<double> max_pe, max_pe_v;  // where L >= 1 cd/m², as the largest CE
    std::optional<double> roll_off_ce;       // CE at 1000 cd/m² / largest CE
    std::optional<double> roll_off_eqe;      // the same for EQE (with the spectrum only)
};

// `spectral` null or not ok: no EQE roll-off.
Figures figures(const Photometry::Sweep& sweep, double area_cm2,
                const Photometry::Calibration& calibration,
                const Spectral::Calibration* spectral = nullptr);

// The table's columns and one pixel's values in their order.
QStringList titles();
QVector<std::optional<double>> values(const Figures& f);

// Columns titled `titles` after those in `table`, row k holding `rows[k]` (empty cells for
// missing values): the figure columns of the analysis file.
void appendValueColumns(FileFunctions::ColumnTable* table, const QStringList& titles,
                        const QVector<QVector<std::optional<double>>>& rows);
// The analysis file's figure columns of `titles()`, one row per pixel, after those in `table`.
void appendColumns(FileFunctions::ColumnTable* table,
                   const QVector<QPair<int, Photometry::Sweep>>& pixels, double area_cm2,
                   const Photometry::Calibration& calibration,
                   const Spectral::Calibration* spectral);

// Mean and sample standard deviation (n − 1) of the values present; the deviation needs two.
struct Spread {
    int n = 0;
    std::optional<double> mean, sd;
};
Spread spread(const QVector<std::optional<double>>& values);
// "mean ± sd" as the tables show figures (four significant digits; "–" when missing).
QString spreadText(const Spread& s);
// One pixel's values in the window's figures table, in its columns' order: the photometry's
// figures, then with `spectral` (ok) the spectrum's.
QVector<std::optional<double>> tableValues(const Photometry::Sweep& sweep, double area_cm2,
                                           const Photometry::Calibration& calibration,
                                           const Spectral::Calibration* spectral);
// The device's row of a table whose pixel rows hold `rows` (one value per column): each
// column's spreadText; empty with fewer than two pixels, where there is nothing to spread.
QStringList spreadRow(const QVector<QVector<std::optional<double>>>& rows);

}  // namespace PaperFigures
