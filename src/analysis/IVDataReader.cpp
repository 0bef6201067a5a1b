#include "analysis/IVDataReader.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace IVDataReader {

namespace {

Result failure(int line, const QString& problem) {
    Result r;
    r.line = line;
    r.problem = problem;
    return r;
}

bool number(const QString& text, double* value) {
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

}  // namespace

bool splitCsvLine(const QString& line, QStringList* fields) {
    fields->clear();
    QString field;
    bool quoted = false;
    for (int k = 0; k < line.size(); ++k) {
        const QChar c = line[k];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (k + 1 < line.size() && line[k + 1] == QLatin1Char('"')) {
                field += c;
                ++k;
            } else {
                quoted = false;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            *fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    *fields << field;
    return !quoted;
}

Result parse(const QByteArray& bytes) {
    QList<QByteArray> raw = bytes.split('\n');
    // The last row ends with a line break, which leaves one empty piece after it.
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    QVector<QStringList> rows;
    for (int k = 0; k < raw.size(); ++k) {
        QByteArray line = raw[k];
        if (line.endsWith('\r')) line.chop(1);
        for (char c : line)
            if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 && c != '\t'))
                return failure(k + 1, QStringLiteral("not a text line of an IV Data file"));
        QStringList fields;
        if (!splitCsvLine(QString::fromLatin1(line), &fields))
            return failure(k + 1, QStringLiteral("a quoted cell does not end"));
        rows << fields;
    }
    if (rows.isEmpty()) return failure(1, QStringLiteral("not an IV Data file: it is empty"));

    static const QRegularExpression pixelName(QStringLiteral("^Pixel (\\d{1,9})$"));
    const QStringList& names = rows[0];
    const int width = names.size();
    if (width % 3 != 0)
        return failure(
            1, QStringLiteral("not an IV Data file: %1 columns, not three per pixel").arg(width));
    Result r;
    const int groups = width / 3;
    QVector<bool> ended(groups, false);
    for (int g = 0; g < groups; ++g) {
        const QRegularExpressionMatch m = pixelName.match(names[3 * g]);
        if (!m.hasMatch() || !names[3 * g + 1].isEmpty() || !names[3 * g + 2].isEmpty())
            return failure(1, QStringLiteral("not an IV Data file: column %1 is not a "
                                             "\"Pixel N\" group")
                                  .arg(3 * g + 1));
        r.pixels << PixelSweep{m.captured(1).toInt(), Photometry::Sweep()};
    }
    if (rows.size() < 2) return failure(2, QStringLiteral("the row of column titles is missing"));
    const QStringList& titles = rows[1];
    if (titles.size() != width)
        return failure(
            2, QStringLiteral("%1 column titles for %2 columns").arg(titles.size()).arg(width));
    for (int g = 0; g < groups; ++g)
        if (titles[3 * g] != QLatin1String("V (V)") ||
            titles[3 * g + 1] != QLatin1String("I LED (A)") ||
            titles[3 * g + 2] != QLatin1String("I PD (A)"))
            return failure(2, QStringLiteral("not an IV Data file: the titles of %1 are not "
                                             "V (V), I LED (A), I PD (A)")
                                  .arg(names[3 * g]));

    for (int k = 2; k < rows.size(); ++k) {
        const QStringList& row = rows[k];
        if (row.size() != width)
            return failure(k + 1, QStringLiteral("%1 cells where %2 were expected (a truncated "
                                                 "row?)")
                                      .arg(row.size())
                                      .arg(width));
        for (int g = 0; g < groups; ++g) {
            const int empty = int(row[3 * g].isEmpty()) + int(row[3 * g + 1].isEmpty()) +
                              int(row[3 * g + 2].isEmpty());
            if (empty == 3) {
                ended[g] = true;  // a pixel cut short: empty cells below its last point
                continue;
            }
            if (empty != 0 || ended[g])
                return failure(k + 1,
                               QStringLiteral("%1 has an incomplete point").arg(names[3 * g]));
            double v[3];
            for (int c = 0; c < 3; ++c)
                if (!number(row[3 * g + c], &v[c]))
                    return failure(k + 1, QStringLiteral("\"%1\" in column %2 is not a number")
                                              .arg(row[3 * g + c].left(40))
                                              .arg(3 * g + c + 1));
            Photometry::Sweep& s = r.pixels[g].second;
            s.voltage << v[0];
            s.led_current << v[1];
            s.pd_current << v[2];
        }
    }
    for (int g = 0; g < groups; ++g)
        if (r.pixels[g].second.size() == 0)
            return failure(3, QStringLiteral("%1 has no points").arg(names[3 * g]));
    r.ok = true;
    return r;
}

Result read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result r;
        r.problem = file.errorString();
        return r;
    }
    // A data file of 8 pixels × 10⁵ points stays well below this; anything larger is not ours.
    constexpr qint64 kLimit = qint64(1) << 30;
    if (file.size() > kLimit) {
        Result r;
        r.problem = QStringLiteral("too large for an IV Data file");
        return r;
    }
    return parse(file.readAll());
}

QString message(const QString& path, const Result& result) {
    if (result.line > 0)
        return QStringLiteral("%1:%2: %3").arg(path).arg(result.line).arg(result.problem);
    return QStringLiteral("%1: %2").arg(path, result.problem);
}

}  // namespace IVDataReader
