#include "analysis/SpectrumFile.h"

#include <QFile>
#include <QList>
#include <QLocale>

#include <cmath>

namespace SpectrumFile {

namespace {

const QString kTwoNumbers = QStringLiteral("expected two numbers, a wavelength in nm and a value");

Result failure(int line, const QString& problem) {
    Result r;
    r.line = line;
    r.problem = problem;
    return r;
}

// A comma makes the line CSV (a trailing empty field, as spreadsheets write, is dropped);
// otherwise spaces and tabs separate the columns.
QList<QByteArray> fieldsOf(const QByteArray& line) {
    QList<QByteArray> fields;
    if (line.contains(',')) {
        for (const QByteArray& f : line.split(',')) fields << f.trimmed();
        while (fields.size() > 2 && fields.last().isEmpty()) fields.removeLast();
    } else {
        fields = line.simplified().split(' ');
    }
    return fields;
}

QString text(double v) {
    return QString::number(v, 'g', 10);
}

}  // namespace

Result parse(const QByteArray& bytes) {
    QByteArray all = bytes;
    if (all.startsWith("\xEF\xBB\xBF")) all.remove(0, 3);
    const QList<QByteArray> lines = all.split('\n');
    const QLocale c = QLocale::c();
    Spectral::Curve curve;
    int firstDataLine = 0;
    for (int k = 0; k < lines.size(); ++k) {
        const int number = k + 1;
        const QByteArray line = lines[k].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = fieldsOf(line);
        bool okNm = false, okValue = false;
        const double nm = c.toDouble(QString::fromLatin1(fields.value(0)), &okNm);
        const double value =
            fields.size() >= 2 ? c.toDouble(QString::fromLatin1(fields[1]), &okValue) : 0.0;
        if (curve.isEmpty() && !(okNm && okValue)) continue;  // a header line
        if (!okNm || !okValue) return failure(number, kTwoNumbers);
        if (fields.size() > 2)
            return failure(number,
                           QStringLiteral("expected two columns, a wavelength in nm and a value"));
        for (int f = 0; f < 2; ++f)
            if (!std::isfinite(f == 0 ? nm : value))
                return failure(number, QStringLiteral("'%1' is not a finite number")
                                           .arg(QString::fromLatin1(fields[f].left(40))));
        if (!(nm > 0)) return failure(number, QStringLiteral("a wavelength must be above 0 nm"));
        if (!curve.isEmpty() && !(nm > curve.nm.last()))
            return failure(number, QStringLiteral("the wavelengths must rise: %1 nm follows %2 nm")
                                       .arg(text(nm), text(curve.nm.last())));
        if (value < 0)
            return failure(number,
                           QStringLiteral("a negative value (%1); values must be 0 or above")
                               .arg(text(value)));
        if (curve.isEmpty()) firstDataLine = number;
        curve.nm << nm;
        curve.value << value;
    }
    if (curve.isEmpty())
        return failure(0,
                       QStringLiteral("no lines of two numbers (a wavelength in nm and a value)"));
    if (curve.nm.size() < 2)
        return failure(0, QStringLiteral("one point: a curve needs at least two"));
    // No emitter or photodiode in use lives below 10 nm; a file that does has been written in
    // micrometres, and taken as nanometres it would silently give nonsense.
    if (curve.nm.last() < 10.0) {
        const double middle = curve.nm[curve.nm.size() / 2];
        return failure(firstDataLine,
                       QStringLiteral("every wavelength is below 10: they look like micrometres; "
                                      "give them in nm (%1 \u00b5m = %2 nm)")
                           .arg(text(middle), text(middle * 1000.0)));
    }
    Result r;
    r.ok = true;
    r.curve = curve;
    return r;
}

Result read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failure(0, file.errorString());
    // A spectrometer's export at sub-nanometre steps is well under a megabyte. Reading stops
    // past the limit, as a device or a pipe named for the file may never end.
    constexpr qint64 kLimit = qint64(64) << 20;
    const QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit)
        return failure(0, QStringLiteral("too large for a spectrum or responsivity file"));
    return parse(bytes);
}

QString message(const QString& path, const Result& result) {
    if (result.line > 0)
        return QStringLiteral("%1:%2: %3").arg(path).arg(result.line).arg(result.problem);
    return QStringLiteral("%1: %2").arg(path, result.problem);
}

}  // namespace SpectrumFile
