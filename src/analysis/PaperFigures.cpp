/*
 * Derives the extra figures of a sweep by reusing Photometry's points, figure points and
 * crossings, then lays them out as ordered values and file columns. For the analysis file, data
 * goes through figures, then values, then appendValueColumns. For the window's table, tableValues
 * gives each pixel's row and spreadRow reduces the rows with spread and spreadText. titles and
 * values must keep the same order.
 */
#include "analysis/PaperFigures.h"

#include "analysis/FigureText.h"
#include "analysis/SpectralFigures.h"

#include <algorithm>
#include <cmath>

namespace PaperFigures {

Figures figures(const Photometry::Sweep& sweep, double area_cm2,
                const Photometry::Calibration& calibration, const Spectral::Calibration* spectral) {
    Figures f;
    const QVector<Photometry::Point> pts = Photometry::points(sweep, area_cm2, calibration);
    // Only the forward-biased, not cut short points in order of |V|; on equal luminance the strict
    // > keeps the earlier one.
    for (int k : Photometry::figurePoints(sweep)) {
        const Photometry::Point& p = pts[k];
        if (p.l && (!f.max_l || *p.l > *f.max_l)) {
            f.max_l = p.l;
            f.max_l_v = p.v;
        }
        // point() sets pe only after ce and ce only after l, so p.l is present whenever p.pe is;
        // the lit level keeps dark-noise efficiencies out.
        if (p.pe && *p.l >= Photometry::kLitLevel && (!f.max_pe || *p.pe > *f.max_pe)) {
            f.max_pe = p.pe;
            f.max_pe_v = p.v;
        }
    }
    f.at_100 = Photometry::atLuminance(sweep, area_cm2, calibration, 100.0);
    const Photometry::Figures base = Photometry::figures(sweep, area_cm2, calibration);
    // A CE of 18 cd/A at 1000 cd/m² over a largest CE of 24 cd/A gives 0.75; no ratio without a
    // positive maximum.
    if (base.at_1000 && base.at_1000->ce && base.max_ce && *base.max_ce > 0.0)
        f.roll_off_ce = *base.at_1000->ce / *base.max_ce;
    // EQE is CE times a factor of the spectrum alone: its roll-off is the same ratio.
    if (spectral && spectral->ok) f.roll_off_eqe = f.roll_off_ce;
    return f;
}

QStringList titles() {
    return {QStringLiteral("V at 100 cd/m^2 (V)"),
            QStringLiteral("J at 100 cd/m^2 (mA/cm^2)"),
            QStringLiteral("CE at 100 cd/m^2 (cd/A)"),
            QStringLiteral("PE at 100 cd/m^2 (lm/W)"),
            QStringLiteral("Max L (cd/m^2)"),
            QStringLiteral("V at Max L (V)"),
            QStringLiteral("Max PE (lm/W)"),
            QStringLiteral("V at Max PE (V)"),
            QStringLiteral("CE Roll-off at 1000 cd/m^2"),
            QStringLiteral("EQE Roll-off at 1000 cd/m^2")};
}

QVector<std::optional<double>> values(const Figures& f) {
    const std::optional<Photometry::AtLuminance>& a = f.at_100;
    return {a ? std::optional<double>(a->v) : std::nullopt,
            a ? a->j : std::nullopt,
            a ? a->ce : std::nullopt,
            a ? a->pe : std::nullopt,
            f.max_l,
            f.max_l_v,
            f.max_pe,
            f.max_pe_v,
            f.roll_off_ce,
            f.roll_off_eqe};
}

void appendColumns(FileFunctions::ColumnTable* table,
                   const QVector<QPair<int, Photometry::Sweep>>& pixels, double area_cm2,
                   const Photometry::Calibration& calibration,
                   const Spectral::Calibration* spectral) {
    // One row per pixel, in the order given.
    QVector<QVector<std::optional<double>>> rows;
    for (const auto& pixel : pixels)
        rows << values(figures(pixel.second, area_cm2, calibration, spectral));
    appendValueColumns(table, titles(), rows);
}

void appendValueColumns(FileFunctions::ColumnTable* table, const QStringList& titles,
                        const QVector<QVector<std::optional<double>>>& rows) {
    // The new columns come after the existing ones; the k-th row fills the k-th cell of each new
    // column.
    const int first = int(table->size());
    for (const QString& title : titles) *table << FileFunctions::Column{title};
    for (const auto& row : rows)
        for (int c = 0; c < row.size() && c < titles.size(); ++c)
            (*table)[first + c] << (row[c] ? FileFunctions::Cell(*row[c]) : FileFunctions::Cell());
}

Spread spread(const QVector<std::optional<double>>& values) {
    Spread s;
    double sum = 0.0;
    for (const auto& v : values)
        if (v && std::isfinite(*v)) {
            sum += *v;
            ++s.n;
        }
    if (s.n == 0) return s;
    s.mean = sum / s.n;
    // With one value the mean is that value and sd stays none.
    if (s.n < 2) return s;
    double squares = 0.0;
    for (const auto& v : values)
        if (v && std::isfinite(*v)) squares += (*v - *s.mean) * (*v - *s.mean);
    // For 2 and 4: mean 3, squares 2, sd = sqrt(2 / 1) ≈ 1.414.
    s.sd = std::sqrt(squares / (s.n - 1));
    return s;
}

QString spreadText(const Spread& s) {
    // No values give the missing-figure text; a single value gives the mean alone.
    if (!s.mean) return FigureText::shown(std::nullopt);
    if (!s.sd) return FigureText::shown(s.mean);
    return QStringLiteral("%1 \u00b1 %2").arg(FigureText::shown(s.mean), FigureText::shown(s.sd));
}

QVector<std::optional<double>> tableValues(const Photometry::Sweep& sweep, double area_cm2,
                                           const Photometry::Calibration& calibration,
                                           const Spectral::Calibration* spectral) {
    QVector<std::optional<double>> out =
        Photometry::figureValues(Photometry::figures(sweep, area_cm2, calibration));
    if (spectral && spectral->ok)
        out += SpectralFigures::values(
            SpectralFigures::figures(sweep, area_cm2, calibration, *spectral));
    return out;
}

QStringList spreadRow(const QVector<QVector<std::optional<double>>>& rows) {
    // With fewer than two rows the list is empty.
    if (rows.size() < 2) return {};
    int columns = 0;
    // The widest row sets the column count; a shorter row counts as missing in the columns it
    // lacks.
    for (const auto& row : rows) columns = std::max(columns, int(row.size()));
    QStringList out;
    for (int c = 0; c < columns; ++c) {
        QVector<std::optional<double>> column;
        for (const auto& row : rows) column << (c < row.size() ? row[c] : std::nullopt);
        out << spreadText(spread(column));
    }
    return out;
}

}  // namespace PaperFigures
