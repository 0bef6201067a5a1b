/*
 * Turns each pixel's lifetime figures and voltage rise into three outputs: a space-aligned text
 * table with footnotes, a JSON array, and a column-major table for a summary file. Each Row
 * carries a label, the pixel's Figures and its LifetimeVoltage::Rise. The text table and the
 * summary both take their titles from columnTitles, and the summary reorders them. All three
 * outputs read projections through the same projected/extrapolated helpers, so a level marked as
 * extrapolated in one output is marked in the others.
 */
#include "analysis/LifetimeReport.h"

#include "analysis/FigureText.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace LifetimeReport {

namespace {

using LifetimeFigures::Figures;
using LifetimeFigures::kLevelCount;
using LifetimeFigures::kLevels;

// Fills the three fit cells of the text table when a pixel has no fit.
const QString kNone = FigureText::none();
// Prefixed to a projection in the text table; the "~" footnote explains it.
const QString kExtrapolated = QStringLiteral("~");
const QString kAtLimit = QStringLiteral(" (limit)");
const QString kAtLimitTitle = QStringLiteral("At Voltage Limit");

// Every figure uses FigureText's default digits; only the fit's RMS is shown with 2.
QString number(const std::optional<double>& v, int precision = FigureText::kDigits) {
    return FigureText::shown(v, precision);
}

// An absent figure becomes an explicit null, not a missing key, so every pixel's object has the
// same keys.
QJsonValue jsonNumber(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Reports r as a percentage: a ratio of 0.8 is shown as 80.
std::optional<double> percent(const std::optional<double>& ratio) {
    if (!ratio) return std::nullopt;
    return 100.0 * *ratio;
}

// Builds an object keyed by level text ("95" … "50"), with value(k) for level index k.
template <typename F>
QJsonObject levelObject(F value) {
    QJsonObject o;
    for (int k = 0; k < kLevelCount; ++k)
        o.insert(QString::number(kLevels[size_t(k)]), jsonNumber(value(k)));
    return o;
}

// Absent both when there is no fit and when the fit dropped that level's projection.
std::optional<double> projected(const Figures& f, int k) {
    return f.fit ? f.fit->projected[size_t(k)] : std::nullopt;
}

// A flag on a projection the fit did not keep is ignored, so "~" never sits on an empty cell.
bool extrapolated(const Figures& f, int k) {
    return f.fit && f.fit->projected[size_t(k)] && f.fit->extrapolated[size_t(k)];
}

// The levels whose projection lies far beyond the run, as "70 50".
QString extrapolatedLevels(const Figures& f) {
    // Collects level numbers, not indices, in kLevels order, so the text reads from 95 down to 50.
    QStringList levels;
    for (int k = 0; k < kLevelCount; ++k)
        if (extrapolated(f, k)) levels << QString::number(kLevels[size_t(k)]);
    return levels.join(QLatin1Char(' '));
}

}  // namespace

// Yields 26 titles: 5 leading, 5 LT, 3 fit, 5 projected, 3 voltage and 5 ΔV. rowTexts must emit
// its cells in exactly this order.
QStringList columnTitles(const QString& first_column) {
    QStringList titles{first_column, QStringLiteral("Passes"), QStringLiteral("Hours"),
                       QStringLiteral("P0 (A)"), QStringLiteral("L/L0 (%)")};
    for (int level : kLevels) titles << QStringLiteral("LT%1 (h)").arg(level);
    titles << QStringLiteral("Tau (h)") << QStringLiteral("Beta") << QStringLiteral("RMS");
    for (int level : kLevels) titles << QStringLiteral("Proj. LT%1 (h)").arg(level);
    titles << QStringLiteral("V0 (V)") << QStringLiteral("V now (V)")
           << QStringLiteral("\u0394V (V)");
    for (int level : kLevels) titles << QStringLiteral("\u0394V at LT%1 (V)").arg(level);
    return titles;
}

QStringList rowTexts(const Row& row) {
    const Figures& f = row.figures;
    // The columns come in the same order as columnTitles.
    QStringList cells{row.label, QString::number(f.passes), number(f.hours), number(f.pd0),
                      number(percent(f.ratio))};
    for (int k = 0; k < kLevelCount; ++k) cells << number(f.measured[size_t(k)]);
    if (f.fit) {
        cells << number(f.fit->tau_h)
              << number(f.fit->beta) + (f.fit->beta_at_limit ? QStringLiteral("*") : QString())
              << number(f.fit->rms, 2);
    } else {
        cells << kNone << kNone << kNone;
    }
    for (int k = 0; k < kLevelCount; ++k)
        cells << (extrapolated(f, k) ? kExtrapolated : QString()) + number(projected(f, k));
    const LifetimeVoltage::Rise& v = row.voltage;
    cells << number(v.v0) << number(v.now) + (v.at_limit ? kAtLimit : QString())
          << number(v.delta());
    for (int k = 0; k < kLevelCount; ++k) cells << number(v.at_level[size_t(k)]);
    return cells;
}

// While building the rows, the loop notes which of the three footnotes any row needs. Only those
// footnotes are appended.
QString text(const QVector<Row>& rows, const QString& first_column) {
    QVector<QStringList> table{columnTitles(first_column)};
    bool marked = false;
    bool far = false;
    bool at_limit = false;
    for (const Row& row : rows) {
        table << rowTexts(row);
        at_limit = at_limit || row.voltage.at_limit;
        marked = marked || (row.figures.fit && row.figures.fit->beta_at_limit);
        far = far || !extrapolatedLevels(row.figures).isEmpty();
    }
    // Each column's width is that of its widest cell over the titles and all rows. This relies on
    // every row having as many cells as the titles.
    QVector<int> widths(table.first().size(), 0);
    for (const QStringList& cells : table)
        for (int c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], int(cells[c].size()));
    QString out;
    for (const QStringList& cells : table) {
        QString line;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0) line += QStringLiteral("  ");
            // The label left-aligned, the numbers right-aligned.
            line += c == 0 ? cells[c].leftJustified(widths[c]) : cells[c].rightJustified(widths[c]);
        }
        // trimmed() takes off the padding that the last column's justification leaves.
        out += line.trimmed() + QLatin1Char('\n');
    }
    // Each footnote appears once, only when at least one row carries its mark.
    if (marked)
        out += QStringLiteral(
                   "* beta at its limit of %1: the decay bends faster than the model "
                   "allows, projections are rough\n")
                   .arg(LifetimeFigures::kMaxBeta);
    if (far)
        out += QStringLiteral("~ extrapolated: more than %1 times the hours of the last pass\n")
                   .arg(LifetimeFigures::kExtrapolationFactor);
    if (at_limit)
        out += QStringLiteral(
            "(limit): held at the voltage limit: the current fell below its target from then "
            "on, and the light with it\n");
    return out;
}

// Produces one object per row. The nested "lt", "projected", "extrapolated" and voltage "at_lt"
// objects are keyed by level number.
QJsonArray json(const QVector<Row>& rows) {
    QJsonArray array;
    for (const Row& row : rows) {
        const Figures& f = row.figures;
        QJsonObject o;
        o.insert(QStringLiteral("file"), row.label);
        o.insert(QStringLiteral("passes"), f.passes);
        o.insert(QStringLiteral("hours"), jsonNumber(f.hours));
        o.insert(QStringLiteral("pd0"), jsonNumber(f.pd0));
        o.insert(QStringLiteral("ratio"), jsonNumber(f.ratio));
        o.insert(QStringLiteral("lt"), levelObject([&](int k) { return f.measured[size_t(k)]; }));
        if (f.fit) {
            o.insert(QStringLiteral("fit"),
                     QJsonObject{{QStringLiteral("tau_h"), f.fit->tau_h},
                                 {QStringLiteral("beta"), f.fit->beta},
                                 {QStringLiteral("rms"), f.fit->rms},
                                 {QStringLiteral("beta_at_limit"), f.fit->beta_at_limit}});
        } else {
            // A pixel without a fit still has a "fit" key, set to null.
            o.insert(QStringLiteral("fit"), QJsonValue(QJsonValue::Null));
        }
        o.insert(QStringLiteral("projected"), levelObject([&](int k) { return projected(f, k); }));
        QJsonObject far;
        for (int k = 0; k < kLevelCount; ++k)
            far.insert(QString::number(kLevels[size_t(k)]), extrapolated(f, k));
        o.insert(QStringLiteral("extrapolated"), far);
        o.insert(QStringLiteral("skipped"), f.skipped);
        const LifetimeVoltage::Rise& v = row.voltage;
        o.insert(QStringLiteral("voltage"),
                 QJsonObject{{QStringLiteral("v0"), jsonNumber(v.v0)},
                             {QStringLiteral("now"), jsonNumber(v.now)},
                             {QStringLiteral("delta"), jsonNumber(v.delta())},
                             {QStringLiteral("at_limit"), v.at_limit},
                             {QStringLiteral("at_lt"),
                              levelObject([&](int k) { return v.at_level[size_t(k)]; })}});
        array.append(o);
    }
    return array;
}

// Returns the table as columns, each starting with its title. The titles are columnTitles with
// "Beta at Limit" inserted after RMS, "Extrapolated" placed before the voltage block, and "At
// Voltage Limit" last: 29 columns in all.
FileFunctions::ColumnTable summaryColumns(const QVector<Row>& rows) {
    QStringList titles = columnTitles(QStringLiteral("Pixel"));
    titles.insert(titles.indexOf(QStringLiteral("RMS")) + 1, QStringLiteral("Beta at Limit"));
    // The voltage's columns stay last, after the light's.
    const QStringList volts = titles.mid(titles.indexOf(QStringLiteral("V0 (V)")));
    // Cuts the 8 voltage titles off the end (27 → 19), so that "Extrapolated" can come before
    // them.
    titles = titles.mid(0, titles.size() - volts.size());
    // Whether the held current was lost at the voltage limit: last, so every earlier column
    // stays where it was.
    titles << QStringLiteral("Extrapolated") << volts << kAtLimitTitle;
    FileFunctions::ColumnTable columns(titles.size());
    for (int c = 0; c < titles.size(); ++c) columns[c].append(titles[c]);
    auto cell = [](const std::optional<double>& v) {
        return v ? FileFunctions::Cell(*v) : FileFunctions::Cell();
    };
    for (const Row& row : rows) {
        const Figures& f = row.figures;
        FileFunctions::Column values{row.label, f.passes, cell(f.hours), cell(f.pd0),
                                     cell(percent(f.ratio))};
        for (int k = 0; k < kLevelCount; ++k) values << cell(f.measured[size_t(k)]);
        // The at-limit flag goes into the Beta at Limit column here, beside tau, beta and rms.
        if (f.fit)
            values << f.fit->tau_h << f.fit->beta << f.fit->rms << f.fit->beta_at_limit;
        else
            values << FileFunctions::Cell() << FileFunctions::Cell() << FileFunctions::Cell()
                   << FileFunctions::Cell();
        for (int k = 0; k < kLevelCount; ++k) values << cell(projected(f, k));
        // Holds all extrapolated levels in one text cell, such as "70 50", or empty.
        values << extrapolatedLevels(f);
        values << cell(row.voltage.v0) << cell(row.voltage.now) << cell(row.voltage.delta());
        for (int k = 0; k < kLevelCount; ++k) values << cell(row.voltage.at_level[size_t(k)]);
        values << row.voltage.at_limit;
        // values must have exactly one entry per title (5+5+4+5+1+3+5+1 = 29), or the columns
        // shift or overrun.
        for (int c = 0; c < values.size(); ++c) columns[c].append(values[c]);
    }
    return columns;
}

}  // namespace LifetimeReport
