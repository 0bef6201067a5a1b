#include "analysis/LifetimePixelFile.h"

#include "util/AppErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace LifetimePixelFile {

namespace {

constexpr char kHeader[] = "Time (s),V (V),I LED (A),I PD (A)";
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr int kCells = 4;
constexpr int kShownText = 40;  // of a cell quoted in a message
// Pieces read from disk at a time: large enough that a read costs little per byte, small
// enough that the file's text is never held, only its numbers.
constexpr qint64 kPiece = qint64(1) << 20;

QString shown(const char* begin, const char* end) {
    QString text = QString::fromUtf8(begin, int(std::min<qsizetype>(end - begin, kShownText)));
    if (end - begin > kShownText) text += QStringLiteral("…");
    return text;
}

QString notAPixelFile() {
    return QStringLiteral("not a lifetime pixel file (the first row must be \"%1\")")
        .arg(QLatin1String(kHeader));
}

bool startsWithBom(const char* begin, const char* end) {
    return end - begin >= 3 && std::memcmp(begin, kBom, 3) == 0;
}

}  // namespace

Reader::Reader(const QString& name, RowSink sink) : name_(name), sink_(std::move(sink)) {}

void Reader::fail(qint64 line, const QString& what) const {
    throw ReadError(QStringLiteral("%1, line %2: %3").arg(name_).arg(line).arg(what));
}

void Reader::feed(const char* data, qsizetype size) {
    const char* p = data;
    const char* const end = data + size;
    auto tooLong = [this] {
        fail(line_ + 1,
             line_ == 0 ? notAPixelFile()
                        : QStringLiteral("a row of more than %1 bytes, not a pass").arg(max_line));
    };
    if (!pending_.isEmpty()) {
        // The line the last piece began.
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = eol ? eol : end;
        if (pending_.size() + (stop - p) > max_line) tooLong();
        pending_.append(p, int(stop - p));
        if (!eol) return;
        p = eol + 1;
        const QByteArray whole = std::exchange(pending_, QByteArray());
        line(whole.constData(), whole.constData() + whole.size());
    }
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) {
            if (end - p > max_line) tooLong();
            pending_.append(p, int(end - p));
            return;
        }
        line(p, eol);
        p = eol + 1;
    }
}

void Reader::finish() {
    if (line_ == 0) {
        const char* begin = pending_.constData();
        const char* end = begin + pending_.size();
        if (startsWithBom(begin, end)) begin += 3;
        if (begin == end) fail(1, QStringLiteral("empty file, not a lifetime pixel file"));
        fail(1, notAPixelFile());  // the header without its line end
    }
    if (!pending_.isEmpty()) {
        // A crash between the start of a row and its line end leaves exactly this; the
        // numbers it holds may be cut anywhere, so none of them is used.
        warnings_
            << QStringLiteral("%1, line %2: last row cut short, skipped").arg(name_).arg(line_ + 1);
        pending_.clear();
    }
}

void Reader::line(const char* p, const char* stop) {
    const qint64 number = ++line_;
    if (stop - p > max_line) {
        fail(number, number == 1
                         ? notAPixelFile()
                         : QStringLiteral("a row of more than %1 bytes, not a pass").arg(max_line));
    }
    if (stop > p && stop[-1] == '\r') --stop;
    if (number == 1) {
        if (startsWithBom(p, stop)) p += 3;
        if (QByteArray::fromRawData(p, int(stop - p)) != kHeader) fail(1, notAPixelFile());
        return;
    }
    // Blank lines after the last pass are what an editor leaves; one before a pass is a fault.
    if (stop == p) {
        if (blank_ == 0) blank_ = number;
        return;
    }
    if (blank_ != 0) fail(blank_, QStringLiteral("empty row"));

    double values[kCells];
    int cell = 0;
    const char* c = p;
    while (true) {
        const char* comma = static_cast<const char*>(std::memchr(c, ',', size_t(stop - c)));
        const char* cell_end = comma ? comma : stop;
        if (cell < kCells) {
            const char* a = c;
            const char* b = cell_end;
            while (a < b && *a == ' ') ++a;
            while (b > a && b[-1] == ' ') --b;
            double v = 0.0;
            const auto [used, ec] = std::from_chars(a, b, v);
            // A reading the unit could not express is written as "inf", "-inf" or "nan" and read
            // back as such (the figures and the plots skip it); a time always is a number.
            if (a == b || ec != std::errc() || used != b || (cell == 0 && !std::isfinite(v)))
                fail(number, QStringLiteral("cell %1 is not a number: \"%2\"")
                                 .arg(cell + 1)
                                 .arg(shown(c, cell_end)));
            values[cell] = v;
        }
        ++cell;
        if (!comma) break;
        c = comma + 1;
    }
    if (cell != kCells)
        fail(number, QStringLiteral("%1 cells where a pass has %2").arg(cell).arg(kCells));
    if (rows_ > 0 && values[0] < last_seconds_)
        fail(number, QStringLiteral("rows out of time order (%1 s after %2 s)")
                         .arg(values[0])
                         .arg(last_seconds_));
    last_seconds_ = values[0];
    ++rows_;
    sink_(Row{values[0], values[1], values[2], values[3]});
}

namespace {

RowSink collect(Contents* out) {
    return [out](const Row& row) {
        out->seconds.append(row.seconds);
        out->volts.append(row.volts);
        out->led.append(row.led);
        out->pd.append(row.pd);
    };
}

}  // namespace

Contents parse(const QByteArray& data, const QString& name) {
    Contents out;
    Reader reader(name, collect(&out));
    reader.feed(data.constData(), data.size());
    reader.finish();
    out.warnings = reader.warnings();
    return out;
}

QStringList readRows(const QString& path, const RowSink& sink, std::atomic<qint64>* bytes_read) {
    if (!QFileInfo::exists(path)) throw NotFoundError(QStringLiteral("%1: no such file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    Reader reader(path, sink);
    std::vector<char> piece(static_cast<size_t>(kPiece));
    qint64 total = 0;
    while (true) {
        const qint64 got = file.read(piece.data(), kPiece);
        if (got < 0) throw ReadError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        if (got == 0) break;
        reader.feed(piece.data(), got);
        total += got;
        if (bytes_read) bytes_read->store(total, std::memory_order_relaxed);
    }
    reader.finish();
    return reader.warnings();
}

Contents read(const QString& path) {
    Contents out;
    out.warnings = readRows(path, collect(&out));
    return out;
}

std::optional<int> pixelOfName(const QString& file_name) {
    // As the tab names the files, with the number a name already in use is given.
    static const QRegularExpression name(
        QStringLiteral("^.* Pixel ([1-9][0-9]{0,8})(?: \\([0-9]+\\))?\\.csv$"));
    const QRegularExpressionMatch m = name.match(file_name);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

}  // namespace LifetimePixelFile
