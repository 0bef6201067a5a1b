#include "analysis/IVDataReader.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <utility>

namespace IVDataReader {

namespace {

// Refuses a cell unless it converts completely and the value is finite, so a cell that converts to
// infinity or NaN counts as not a number.
bool number(const QString& text, double* value) {
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

}  // namespace

// Toggles a quoted flag: commas split fields only outside quotes. A quote in the middle of a field
// also opens quoting, so x"y,z" yields the single field xy,z. The last field is always appended,
// so an empty line yields one empty field.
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

namespace {

// Three bytes, matching the remove(0, 3) that strips it from the first line.
constexpr char kBom[] = "\xEF\xBB\xBF";
// Read from disk this much at a time: the file's text is never held whole, only its numbers.
constexpr qint64 kPiece = qint64(1) << 20;

// One line at a time, as the file's pieces arrive.
class Parser {
  public:
    // False once the file is refused; `result_` then says where and why.
    bool line(QByteArray text, bool ended) {
        // Counts every line, blanks included, so a reported line number matches the file's own
        // numbering.
        ++number_;
        if (text.endsWith('\r')) text.chop(1);
        if (number_ == 1 && text.startsWith(kBom)) text.remove(0, 3);  // a spreadsheet's mark
        // Any byte with the high bit set, or any control byte except tab, refuses the file. A
        // carriage return is already chopped from the end, but one in mid-line is refused. Only
        // ASCII therefore reaches the CSV split.
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 && c != '\t'))
                return fail(QStringLiteral("not a text line of an IV Data file"));
        if (text.isEmpty() && number_ > 2) {
            // Blank lines may end the file; points after them may not.
            if (!blank_) blank_ = number_;
            return true;
        }
        if (blank_) {
            // The refusal is reported at the first blank line rather than at the row of points
            // after it.
            number_ = blank_;
            return fail(QStringLiteral("an empty row between the points"));
        }
        QStringList fields;
        if (!splitCsvLine(QString::fromLatin1(text), &fields))
            return fail(QStringLiteral("a quoted cell does not end"));
        if (number_ == 1) return names(fields);
        if (number_ == 2) return titles(fields);
        return point(fields, ended);
    }

    Result finish() {
        if (!result_.problem.isEmpty()) return result_;
        if (number_ == 0) return failAt(1, QStringLiteral("not an IV Data file: it is empty"));
        if (number_ < 2) return failAt(2, QStringLiteral("the row of column titles is missing"));
        for (int g = 0; g < result_.pixels.size(); ++g)
            if (result_.pixels[g].second.size() == 0)
                return failAt(3, QStringLiteral("%1 has no points").arg(names_[3 * g]));
        for (PixelSweep& pixel : result_.pixels) {
            pixel.second.voltage.squeeze();
            pixel.second.led_current.squeeze();
            pixel.second.pd_current.squeeze();
        }
        result_.ok = true;
        return result_;
    }

    bool failed() const { return !result_.problem.isEmpty(); }

  private:
    // Returns false so that callers can write return fail(...) and stop the feed.
    bool fail(const QString& problem) {
        failAt(number_, problem);
        return false;
    }
    // Replaces the whole result, so pixels parsed so far are dropped and ok stays false.
    Result failAt(int line, const QString& problem) {
        result_ = Result();
        result_.line = line;
        result_.problem = problem;
        return result_;
    }

    // Each group of three names must be "Pixel N" (up to nine digits, which fits an int) followed
    // by two empty names. Example: "Pixel 2,,,Pixel 5,," gives pixels 2 and 5 with empty sweeps.
    bool names(const QStringList& fields) {
        static const QRegularExpression pixelName(QStringLiteral("^Pixel (\\d{1,9})$"));
        names_ = fields;
        const int width = int(names_.size());
        if (width % 3 != 0)
            return fail(
                QStringLiteral("not an IV Data file: %1 columns, not three per pixel").arg(width));
        for (int g = 0; g < width / 3; ++g) {
            const QRegularExpressionMatch m = pixelName.match(names_[3 * g]);
            if (!m.hasMatch() || !names_[3 * g + 1].isEmpty() || !names_[3 * g + 2].isEmpty())
                return fail(QStringLiteral("not an IV Data file: column %1 is not a "
                                           "\"Pixel N\" group")
                                .arg(3 * g + 1));
            result_.pixels << PixelSweep{m.captured(1).toInt(), Photometry::Sweep()};
        }
        // One flag per pixel; it stays false until that pixel's cells first come up empty.
        ended_ = QVector<bool>(width / 3, false);
        return true;
    }

    bool titles(const QStringList& fields) {
        const int width = int(names_.size());
        if (fields.size() != width)
            return fail(
                QStringLiteral("%1 column titles for %2 columns").arg(fields.size()).arg(width));
        for (int g = 0; g < width / 3; ++g)
            if (fields[3 * g] != QLatin1String("V (V)") ||
                fields[3 * g + 1] != QLatin1String("I LED (A)") ||
                fields[3 * g + 2] != QLatin1String("I PD (A)"))
                return fail(QStringLiteral("not an IV Data file: the titles of %1 are not "
                                           "V (V), I LED (A), I PD (A)")
                                .arg(names_[3 * g]));
        return true;
    }

    bool point(const QStringList& row, bool ended) {
        const int width = int(names_.size());
        // The hints are guesses from the count alone. A short row gets the truncation hint only
        // when it is the final line without a newline. A long row suggests decimal commas.
        if (row.size() != width) {
            const QString count =
                QStringLiteral("%1 cells where %2 were expected").arg(row.size()).arg(width);
            // Name the likely cause: a row the crash cut, or numbers saved with a decimal comma
            // ("0,5"), which splits each of them in two.
            if (!ended && row.size() < width)
                return fail(count + QStringLiteral(" (a truncated row?)"));
            if (row.size() > width)
                return fail(count + QStringLiteral(": numbers written with a decimal comma? The "
                                                   "file needs decimal points"));
            return fail(count);
        }
        // Example: with one pixel of 100 points and another of 80, rows 81 to 100 leave the second
        // group empty. A group that is partly filled, or filled again after it ended, is refused.
        for (int g = 0; g < width / 3; ++g) {
            const int empty = int(row[3 * g].isEmpty()) + int(row[3 * g + 1].isEmpty()) +
                              int(row[3 * g + 2].isEmpty());
            if (empty == 3) {
                ended_[g] = true;  // a pixel cut short: empty cells below its last point
                continue;
            }
            if (empty != 0 || ended_[g])
                return fail(QStringLiteral("%1 has an incomplete point").arg(names_[3 * g]));
            double v[3];
            // Cell text in the message is capped at 40 characters, and the column is reported
            // 1-based.
            for (int c = 0; c < 3; ++c)
                if (!number(row[3 * g + c], &v[c]))
                    return fail(QStringLiteral("\"%1\" in column %2 is not a number")
                                    .arg(row[3 * g + c].left(40))
                                    .arg(3 * g + c + 1));
            Photometry::Sweep& s = result_.pixels[g].second;
            s.voltage << v[0];
            s.led_current << v[1];
            s.pd_current << v[2];
        }
        return true;
    }

    // The 1-based count of lines seen so far; 0 before the first line.
    int number_ = 0;
    // 0 means no blank line has been seen, since no line is numbered 0.
    int blank_ = 0;  // the first blank line after the titles
    // The whole first row; group g's name sits at index 3g.
    QStringList names_;
    QVector<bool> ended_;
    Result result_;
};

// Feeds `parser` the lines of `bytes`, keeping a line the piece cut in `pending`.
bool feed(Parser& parser, QByteArray& pending, const char* data, qint64 size) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        // No newline in the rest of the piece: keep it until the next piece or until finish.
        if (!eol) {
            pending.append(p, int(end - p));
            return true;
        }
        // Takes and empties pending, so a line cut by a piece boundary is rejoined ahead of this
        // piece's bytes.
        QByteArray line = std::exchange(pending, QByteArray());
        line.append(p, int(eol - p));
        // ended is true because this line had its newline. A refusal returns false so that read
        // stops pulling pieces.
        if (!parser.line(line, true)) return false;
        p = eol + 1;
    }
    return true;
}

Result finish(Parser& parser, const QByteArray& pending) {
    // The last row without its line end.
    if (!parser.failed() && !pending.isEmpty()) parser.line(pending, false);
    return parser.finish();
}

}  // namespace

// The whole buffer is fed as a single piece.
Result parse(const QByteArray& bytes) {
    Parser parser;
    QByteArray pending;
    feed(parser, pending, bytes.constData(), bytes.size());
    return finish(parser, pending);
}

Result read(const QString& path) {
    QFile file(path);
    // Failures before parsing leave line at 0, so message prefixes only the path.
    if (!file.open(QIODevice::ReadOnly)) {
        Result r;
        r.problem = file.errorString();
        return r;
    }
    // A data file of 8 pixels × 10⁵ points stays well below this; anything larger is not ours.
    constexpr qint64 kLimit = qint64(1) << 30;
    // The limit is 1 GiB, checked before any byte is read.
    if (file.size() > kLimit) {
        Result r;
        r.problem = QStringLiteral("too large for an IV Data file");
        return r;
    }
    Parser parser;
    QByteArray pending;
    // One buffer is reused for every piece. It may stay uninitialised, because only the first got
    // bytes are fed.
    QByteArray piece(int(kPiece), Qt::Uninitialized);
    while (true) {
        const qint64 got = file.read(piece.data(), kPiece);
        if (got < 0) {
            Result r;
            r.problem = file.errorString();
            return r;
        }
        // Stops at end of file or at the first refused line, leaving the rest of the file unread.
        if (got == 0 || !feed(parser, pending, piece.constData(), got)) break;
    }
    return finish(parser, pending);
}

QString message(const QString& path, const Result& result) {
    if (result.line > 0)
        return QStringLiteral("%1:%2: %3").arg(path).arg(result.line).arg(result.problem);
    return QStringLiteral("%1: %2").arg(path, result.problem);
}

}  // namespace IVDataReader
