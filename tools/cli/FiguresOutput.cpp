/*
 * Turns each pixel's I-V-L sweep into the figures Photometry::figures computes, and prints them
 * either as an aligned text table or as an indented JSON array, one entry per pixel in the order
 * given. table and json each call Photometry::figures afresh with the same area and calibration.
 * table hands its rows to aligned, which PaperFiguresOutput also uses. numberOption and
 * calibrationOptions read command-line numbers and report a problem as a message string rather
 * than by throwing, leaving the exit status to the caller.
 */
#include "FiguresOutput.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace FiguresOutput {

namespace {

// An absent figure becomes JSON null, so every key is present in every pixel's object.
QJsonValue jsonOf(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QString table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
              const Photometry::Calibration& calibration) {
    const QStringList titles = QStringList{QStringLiteral("Pixel"), QStringLiteral("Points"),
                                           QStringLiteral("Cut Short")} +
                               Photometry::figureTitles();
    QVector<QStringList> rows{titles};
    for (const AnalysisFile::PixelSweep& pixel : pixels) {
        const Photometry::Figures f = Photometry::figures(pixel.second, area_cm2, calibration);
        QStringList row{QString::number(pixel.first), QString::number(f.points),
                        QString::number(f.cut_short)};
        row << Photometry::figureTexts(f);
        rows << row;
    }
    return aligned(rows);
}

QString aligned(const QVector<QStringList>& rows) {
    QVector<int> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length: widths grows to the longest row, and each column takes the
        // widest cell found in it.
        widths.resize(std::max(int(widths.size()), int(row.size())));
        for (int c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], int(row[c].size()));
    }
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line +=
                (c == 0 ? row[c].leftJustified(widths[c]) : row[c].rightJustified(widths[c] + 2));
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

QString json(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
             const Photometry::Calibration& calibration) {
    QJsonArray array;
    for (const AnalysisFile::PixelSweep& pixel : pixels) {
        const Photometry::Figures f = Photometry::figures(pixel.second, area_cm2, calibration);
        QJsonObject o;
        o.insert(QStringLiteral("pixel"), pixel.first);
        o.insert(QStringLiteral("points"), f.points);
        o.insert(QStringLiteral("cut_short"), f.cut_short);
        o.insert(QStringLiteral("turn_on_v"), jsonOf(f.turn_on_v));
        // at_1000's own v is always written; only the current density, efficiency and efficacy
        // inside it may be null.
        if (f.at_1000) {
            QJsonObject at;
            at.insert(QStringLiteral("v"), f.at_1000->v);
            at.insert(QStringLiteral("j_ma_cm2"), jsonOf(f.at_1000->j));
            at.insert(QStringLiteral("ce_cd_a"), jsonOf(f.at_1000->ce));
            at.insert(QStringLiteral("pe_lm_w"), jsonOf(f.at_1000->pe));
            o.insert(QStringLiteral("at_1000"), at);
        } else {
            o.insert(QStringLiteral("at_1000"), QJsonValue(QJsonValue::Null));
        }
        if (f.max_ce) {
            QJsonObject m;
            m.insert(QStringLiteral("cd_a"), *f.max_ce);
            m.insert(QStringLiteral("v"), jsonOf(f.max_ce_v));
            o.insert(QStringLiteral("max_ce"), m);
        } else {
            o.insert(QStringLiteral("max_ce"), QJsonValue(QJsonValue::Null));
        }
        o.insert(QStringLiteral("j_max_ma_cm2"), jsonOf(f.j_max));
        o.insert(QStringLiteral("l_max_cd_m2"), jsonOf(f.l_max));
        o.insert(QStringLiteral("j_last_ma_cm2"), jsonOf(f.j_last));
        o.insert(QStringLiteral("l_last_cd_m2"), jsonOf(f.l_last));
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString numberOption(const QString& name, const QString& text, bool positive, bool zeroAllowed,
                     double* value) {
    bool ok = false;
    *value = text.toDouble(&ok);
    if (!ok || !std::isfinite(*value))
        return QStringLiteral("--%1 needs a number, not '%2'").arg(name, text);
    // With positive set, negatives are refused and 0 only when zeroAllowed: "-1" gives "must be 0
    // or more" or "must be more than 0". With positive unset, any finite number passes.
    if (positive && (*value < 0.0 || (*value == 0.0 && !zeroAllowed)))
        return QStringLiteral("--%1 must be %2, not '%3'")
            .arg(name, zeroAllowed ? QStringLiteral("0 or more") : QStringLiteral("more than 0"),
                 text);
    return QString();
}

QString calibrationOptions(const QCommandLineParser& parser, const QCommandLineOption& k,
                           const QCommandLineOption& dark, Photometry::Calibration* calibration) {
    // Checked first, so --dark alone is reported without reading either number.
    if (parser.isSet(dark) && !parser.isSet(k)) return QStringLiteral("--dark needs --calibration");
    QString problem;
    if (parser.isSet(k))
        problem = numberOption(QStringLiteral("calibration"), parser.value(k), true, false,
                               &calibration->k);
    // --dark is read only when --calibration was fine, so at most one message comes back; its
    // positive flag is off, so any finite dark current passes, negatives included.
    if (problem.isEmpty() && parser.isSet(dark))
        problem = numberOption(QStringLiteral("dark"), parser.value(dark), false, true,
                               &calibration->dark);
    return problem;
}

}  // namespace FiguresOutput
