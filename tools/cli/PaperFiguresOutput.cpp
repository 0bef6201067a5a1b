/*
 * Adds the other paper figures from PaperFigures::figures to lumivar-cli's output: json parses an
 * existing figures JSON array and extends each pixel's object, and table builds a second text
 * table through FiguresOutput::aligned. Both recompute the figures per pixel from the sweeps with
 * the same area, photometric calibration and optional spectral calibration.
 */
#include "PaperFiguresOutput.h"

#include "FiguresOutput.h"

#include "analysis/FigureText.h"
#include "analysis/PaperFigures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace PaperFiguresOutput {

namespace {

QJsonValue jsonOf(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Both or null: a maximum without its voltage is no figure.
QJsonValue pair(const char* value, const std::optional<double>& v,
                const std::optional<double>& at) {
    if (!v) return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QLatin1String(value), *v}, {QStringLiteral("v"), jsonOf(at)}};
}

}  // namespace

QString json(const QString& figures, const QVector<AnalysisFile::PixelSweep>& pixels,
             double area_cm2, const Photometry::Calibration& calibration,
             const Spectral::Calibration* spectral) {
    // A figures text that is not a JSON array yields an empty array, and the result is then an
    // empty JSON array.
    QJsonArray array = QJsonDocument::fromJson(figures.toUtf8()).array();
    // Objects and pixels are paired by index, up to the shorter of the two; objects beyond the
    // last pixel are kept unchanged.
    for (int i = 0; i < array.size() && i < pixels.size(); ++i) {
        QJsonObject o = array[i].toObject();
        const PaperFigures::Figures f =
            PaperFigures::figures(pixels[i].second, area_cm2, calibration, spectral);
        o.insert(QStringLiteral("at_100"),
                 f.at_100
                     ? QJsonValue(QJsonObject{{QStringLiteral("v"), f.at_100->v},
                                              {QStringLiteral("j_ma_cm2"), jsonOf(f.at_100->j)},
                                              {QStringLiteral("ce_cd_a"), jsonOf(f.at_100->ce)},
                                              {QStringLiteral("pe_lm_w"), jsonOf(f.at_100->pe)}})
                     : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("max_l"), pair("cd_m2", f.max_l, f.max_l_v));
        o.insert(QStringLiteral("max_pe"), pair("lm_w", f.max_pe, f.max_pe_v));
        // roll_off is always an object, with ce and eqe each null when absent.
        o.insert(QStringLiteral("roll_off"),
                 QJsonObject{{QStringLiteral("ce"), jsonOf(f.roll_off_ce)},
                             {QStringLiteral("eqe"), jsonOf(f.roll_off_eqe)}});
        array[i] = o;
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
              const Photometry::Calibration& calibration, const Spectral::Calibration* spectral) {
    // Every one of them needs L: without a calibration the table would be dashes only.
    if (!calibration.isSet()) return QString();
    const QStringList titles = PaperFigures::titles();
    QVector<QStringList> rows{QStringList{QStringLiteral("Pixel")} + titles};
    // One vector per title, collecting that figure over all pixels for the spread row.
    QVector<QVector<std::optional<double>>> columns(titles.size());
    for (const AnalysisFile::PixelSweep& pixel : pixels) {
        const auto values = PaperFigures::values(
            PaperFigures::figures(pixel.second, area_cm2, calibration, spectral));
        QStringList row{QString::number(pixel.first)};
        for (int c = 0; c < values.size(); ++c) {
            row << FigureText::shown(values[c]);
            columns[c] << values[c];
        }
        rows << row;
    }
    // A mean and standard deviation need more than one pixel, so with one the row is left out.
    if (pixels.size() > 1) {
        QStringList row{QStringLiteral("Mean \u00b1 SD")};
        for (const auto& column : columns)
            row << PaperFigures::spreadText(PaperFigures::spread(column));
        rows << row;
    }
    // The leading line feed leaves a blank line between this table and whatever is printed before
    // it.
    return QStringLiteral("\n") + FiguresOutput::aligned(rows);
}

}  // namespace PaperFiguresOutput
