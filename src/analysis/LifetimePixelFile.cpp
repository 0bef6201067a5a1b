#include "analysis/LifetimePixelFile.h"

#include "util/AppErrors.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace LifetimePixelFile {

namespace {

constexpr char kHeader[] = "Time (s),V (V),I LED (A),I PD (A)";
constexpr int kCells = 4;
constexpr int kShownText = 40;  // of a cell quoted in a message

QString shown(const char* begin, const char* end) {
    QString text = QString::fromUtf8(begin, int(std::min<qsizetype>(end - begin, kShownText)));
    if (end - begin > kShownText) text += QStringLiteral("…");
    return text;
}

}  // namespace

Contents parse(const QByteArray& data, const QString& name) {
    auto fail = [&name](qint64 line, const QString& what) {
        throw ReadError(QStringLiteral("%1, line %2: %3").arg(name).arg(line).arg(what));
    };
    Contents out;
    const char* p = data.constData();
    const char* const end = p + data.size();
    if (end - p >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') p += 3;
    if (p == end) fail(1, QStringLiteral("empty file, not a lifetime pixel file"));

    qint64 line = 0;
    while (p < end) {
        ++line;
        const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const bool complete = eol != nullptr;
        const char* stop = complete ? eol : end;
        const char* next = complete ? eol + 1 : end;
        if (stop > p && stop[-1] == '\r') --stop;

        if (line == 1) {
            if (!complete || QByteArray::fromRawData(p, int(stop - p)) != kHeader)
                fail(1, QStringLiteral("not a lifetime pixel file (the first row must be \"%1\")")
                            .arg(QLatin1String(kHeader)));
            p = next;
            continue;
        }
        if (!complete) {
            // A crash between the start of a row and its line end leaves exactly this; the
            // numbers it holds may be cut anywhere, so none of them is used.
            out.warnings
                << QStringLiteral("%1, line %2: last row cut short, skipped").arg(name).arg(line);
            break;
        }
        if (stop == p) fail(line, QStringLiteral("empty row"));

        double values[kCells];
        int cell = 0;
        const char* c = p;
        while (true) {
            const char* comma = static_cast<const char*>(memchr(c, ',', size_t(stop - c)));
            const char* cell_end = comma ? comma : stop;
            if (cell < kCells) {
                const char* a = c;
                const char* b = cell_end;
                while (a < b && *a == ' ') ++a;
                while (b > a && b[-1] == ' ') --b;
                double v = 0.0;
                const auto [used, ec] = std::from_chars(a, b, v);
                if (a == b || ec != std::errc() || used != b || !std::isfinite(v))
                    fail(line, QStringLiteral("cell %1 is not a number: \"%2\"")
                                   .arg(cell + 1)
                                   .arg(shown(c, cell_end)));
                values[cell] = v;
            }
            ++cell;
            if (!comma) break;
            c = comma + 1;
        }
        if (cell != kCells)
            fail(line, QStringLiteral("%1 cells where a pass has %2").arg(cell).arg(kCells));
        if (!out.seconds.isEmpty() && values[0] < out.seconds.last())
            fail(line, QStringLiteral("rows out of time order (%1 s after %2 s)")
                           .arg(values[0])
                           .arg(out.seconds.last()));
        out.seconds.append(values[0]);
        out.pd.append(values[3]);
        p = next;
    }
    return out;
}

Contents read(const QString& path) {
    if (!QFileInfo::exists(path)) throw NotFoundError(QStringLiteral("%1: no such file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return parse(file.readAll(), path);
}

}  // namespace LifetimePixelFile
