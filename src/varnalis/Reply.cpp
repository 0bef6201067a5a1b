/*
 * Holds a reply as one of six kinds: empty, text, list of texts, real, array or matrix. Each kind
 * has a typed accessor that throws ReplyFormatError on any other kind. The named formats convert
 * the unit's raw reply text into these kinds: they strip the outer brackets, semicolons and
 * newlines, split on ';' and ',', and read each piece with parseReal. formatAuto picks a format by
 * matching the whole text against patterns. Replies can also be indexed like sequences, compared
 * and written out as JSON.
 */
#include "varnalis/Reply.h"

#include "varnalis/Errors.h"
#include "varnalis/Formatters.h"
#include "varnalis/NumberText.h"

#include <QRegularExpression>

#include <cmath>

namespace varnalis {

// ---- Reply ---------------------------------------------------------------------------------

Reply Reply::fromText(const QString& text) {
    // Each factory sets the kind and the one member that the kind's accessor, size, at, toJson and
    // == read.
    Reply r;
    r.kind_ = Kind::Text;
    r.text_ = text;
    return r;
}

Reply Reply::fromTextList(const QStringList& list) {
    Reply r;
    r.kind_ = Kind::TextList;
    r.list_ = list;
    return r;
}

Reply Reply::fromReal(double value) {
    Reply r;
    r.kind_ = Kind::Real;
    r.real_ = value;
    return r;
}

Reply Reply::fromArray(const QVector<double>& values) {
    Reply r;
    r.kind_ = Kind::Array;
    r.array_ = values;
    return r;
}

Reply Reply::fromMatrix(const QVector<QVector<double>>& rows) {
    Reply r;
    r.kind_ = Kind::Matrix;
    r.matrix_ = rows;
    return r;
}

namespace {
// Names used only in error messages; "unknown" is returned only for a value outside the enum.
const char* kindName(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::Empty:
            return "empty";
        case Reply::Kind::Text:
            return "text";
        case Reply::Kind::TextList:
            return "list of texts";
        case Reply::Kind::Real:
            return "real";
        case Reply::Kind::Array:
            return "array";
        case Reply::Kind::Matrix:
            return "matrix";
    }
    return "unknown";
}

// Shared by every typed accessor, so a read of the wrong kind throws instead of returning a member
// the kind never set.
[[noreturn]] void wrongKind(Reply::Kind have, Reply::Kind want) {
    throw ReplyFormatError(QStringLiteral("Reply is %1, not %2")
                               .arg(QLatin1String(kindName(have)), QLatin1String(kindName(want))));
}

QString jsonString(const QString& s) {
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\b':
                out += QLatin1String("\\b");
                break;
            case '\f':
                out += QLatin1String("\\f");
                break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out + QLatin1Char('"');
}

// JSON has no NaN or infinity; a reading that is not a number becomes null.
QString jsonNumber(double v) {
    // Finite values go through formatReal, so JSON numbers look like the command text; e.g. 2
    // becomes 2.0.
    return std::isfinite(v) ? formatReal(v) : QStringLiteral("null");
}

QString jsonArray(const QVector<double>& values) {
    QStringList parts;
    for (double v : values) parts << jsonNumber(v);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
}  // namespace

QString Reply::text() const {
    if (kind_ != Kind::Text) wrongKind(kind_, Kind::Text);
    return text_;
}

QStringList Reply::textList() const {
    if (kind_ != Kind::TextList) wrongKind(kind_, Kind::TextList);
    return list_;
}

double Reply::real() const {
    if (kind_ != Kind::Real) wrongKind(kind_, Kind::Real);
    return real_;
}

QVector<double> Reply::array() const {
    if (kind_ != Kind::Array) wrongKind(kind_, Kind::Array);
    return array_;
}

QVector<QVector<double>> Reply::matrix() const {
    if (kind_ != Kind::Matrix) wrongKind(kind_, Kind::Matrix);
    return matrix_;
}

// A text reply counts its characters, so indexing it yields single characters; Real and Empty
// report zero.
int Reply::size() const {
    switch (kind_) {
        case Kind::Text:
            return text_.size();
        case Kind::TextList:
            return list_.size();
        case Kind::Array:
            return array_.size();
        case Kind::Matrix:
            return matrix_.size();
        case Kind::Empty:
        case Kind::Real:
            return 0;
    }
    return 0;
}

Reply Reply::at(int index) const {
    if (kind_ == Kind::Empty || kind_ == Kind::Real)
        throw IndexError(QStringLiteral("A reply of kind %1 has no elements (index %2)")
                             .arg(QLatin1String(kindName(kind_)))
                             .arg(index));
    const int n = size();
    // Negative positions count from the end, as callers of the unit's replies expect.
    const int i = index < 0 ? n + index : index;
    // On a three-element array, index -1 gives i = 2, the last element; -4 gives i = -1 and
    // throws, as does 3.
    if (i < 0 || i >= n)
        throw IndexError(QStringLiteral("Reply index %1 out of range (%2 has %3 elements)")
                             .arg(index)
                             .arg(QLatin1String(kindName(kind_)))
                             .arg(n));
    switch (kind_) {
        case Kind::Text:
            return fromText(QString(text_.at(i)));
        case Kind::TextList:
            return fromText(list_.at(i));
        case Kind::Array:
            return fromReal(array_.at(i));
        case Kind::Matrix:
            // A matrix element is its row as an array, so at(r).at(c) reaches one cell.
            return fromArray(matrix_.at(i));
        default:
            break;
    }
    return {};
}

QString Reply::toJson() const {
    switch (kind_) {
        case Kind::Empty:
            return QStringLiteral("null");
        case Kind::Text:
            return jsonString(text_);
        case Kind::TextList: {
            QStringList parts;
            for (const QString& s : list_) parts << jsonString(s);
            return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        case Kind::Real:
            return jsonNumber(real_);
        case Kind::Array:
            return jsonArray(array_);
        case Kind::Matrix: {
            QStringList rows;
            for (const QVector<double>& row : matrix_) rows << jsonArray(row);
            return QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']');
        }
    }
    return QStringLiteral("null");
}

// Reals compare with ==, so two NaN readings are unequal and 0.0 equals -0.0.
bool Reply::operator==(const Reply& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Empty:
            return true;
        case Kind::Text:
            return text_ == other.text_;
        case Kind::TextList:
            return list_ == other.list_;
        case Kind::Real:
            return real_ == other.real_;
        case Kind::Array:
            return array_ == other.array_;
        case Kind::Matrix:
            return matrix_ == other.matrix_;
    }
    return false;
}

// ---- Reply formats -------------------------------------------------------------------------

namespace {

const QString& stripChars() {
    // Characters trimmed from both ends of a reply before it is split: newline, both brackets and
    // semicolon.
    static const QString chars = QStringLiteral("\n[];");
    return chars;
}

// Trims only at the ends; e.g. "[1;2;]\n" becomes "1;2", while inner separators stay.
QString stripOf(const QString& text, const QString& chars) {
    int begin = 0;
    int end = text.size();
    while (begin < end && chars.contains(text.at(begin))) ++begin;
    while (end > begin && chars.contains(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// The patterns of "auto", each matched against the whole text. N: optional sign, digits,
// optional fraction, optional exponent of lower-case "e", optional "-", digits and an optional
// fraction (which the conversion then refuses).
#define VARNALIS_N "[+-]?[0-9]+(?:\\.[0-9]+)?(?:e-?[0-9]+(?:\\.[0-9]+)?)?"
const QRegularExpression& numberPattern() {
    // The optional final \n lets one trailing newline through; each pattern is compiled once, on
    // first use.
    static const QRegularExpression re(QStringLiteral("\\A" VARNALIS_N "\\n?\\z"));
    return re;
}
const QRegularExpression& arrayPattern() {
    // The separator ";?" is optional, so "[1;2.5;3]" and the single-value "[12]" both match.
    static const QRegularExpression re(QStringLiteral("\\A\\[(?:" VARNALIS_N ";?)+\\]\\n?\\z"));
    return re;
}
const QRegularExpression& matrixPattern() {
    // Every row must hold exactly two values, so auto reads "[1,2;3,4]" as a matrix, but "[1,2,3]"
    // falls through to plain text.
    static const QRegularExpression re(
        QStringLiteral("\\A\\[(?:" VARNALIS_N "," VARNALIS_N ";?)+\\]\\n?\\z"));
    return re;
}
#undef VARNALIS_N

// Decimal notation only: words such as "nan" or "inf" are no reading.
const QRegularExpression& realSyntax() {
    // Accepts "5", "5.", ".5" and "-1.5E+3"; refuses "nan", "inf", "1e", "1,5" and the empty
    // string.
    static const QRegularExpression re(
        QStringLiteral("\\A[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    return re;
}

// The order here fixes the positions that formatters() exposes; findFormatter returns the entry
// whose name matches exactly, case included.
const Formatter table[] = {
    {"strip", formatStrip},   {"array", formatArray}, {"matrix", formatMatrix},
    {"number", formatNumber}, {"none", formatNone},   {"auto", formatAuto},
};

}  // namespace

double parseReal(const QString& piece) {
    // White space around the piece is dropped before matching, so " 3 " reads as 3; the error
    // message quotes the piece untrimmed.
    const QString t = piece.trimmed();
    if (!realSyntax().match(t).hasMatch())
        throw ReplyFormatError(QStringLiteral("Could not convert '%1' to a number").arg(piece));
    // The sign is taken from the text because a refused underflow must still keep it: "-1e-400"
    // gives -0.0.
    const bool negative = t.startsWith(QLatin1Char('-'));
    bool ok = false;
    const double v = t.toDouble(&ok);  // C locale: "." is the decimal point
    // toDouble refuses values out of range but still gives the nearest double: an infinity for
    // overflow, zero for underflow. Both are what the text means, so take them.
    if (!ok) return std::isinf(v) ? v : (negative ? -0.0 : 0.0);
    return v;
}

Reply formatStrip(const QString& text) {
    return Reply::fromText(stripOf(text, stripChars()));
}

Reply formatArray(const QString& text) {
    QVector<double> values;
    // An empty or fully stripped text splits into one empty piece, which parseReal refuses. So
    // "[]" throws rather than giving an empty array, and so does a doubled ';' inside, as in
    // "[1;;2]".
    for (const QString& piece : stripOf(text, stripChars()).split(QLatin1Char(';')))
        values << parseReal(piece);
    return Reply::fromArray(values);
}

Reply formatMatrix(const QString& text) {
    QVector<QVector<double>> rows;
    // Rows split on ';' and cells on ','; rows need not be equal in length, so "[1,2;3]" gives the
    // rows {1,2} and {3}.
    for (const QString& line : stripOf(text, stripChars()).split(QLatin1Char(';'))) {
        QVector<double> row;
        for (const QString& piece : line.split(QLatin1Char(','))) row << parseReal(piece);
        rows << row;
    }
    return Reply::fromMatrix(rows);
}

Reply formatNumber(const QString& text) {
    return Reply::fromReal(parseReal(text));
}

Reply formatNone(const QString& text) {
    return Reply::fromText(text);
}

Reply formatAuto(const QString& text) {
    // An empty reply becomes the empty kind, which toJson writes as null.
    if (text.isEmpty()) return {};
    if (matrixPattern().match(text).hasMatch()) return formatMatrix(text);
    if (arrayPattern().match(text).hasMatch()) return formatArray(text);
    // "2.5\n" is read as a number. "1e2.5" passes the pattern, but parseReal refuses it, so auto
    // throws rather than falling back to text.
    if (numberPattern().match(text).hasMatch()) return formatNumber(text);
    // Other text with a newline is stripped and split into lines: "ok\n" becomes the text "ok",
    // and "a\nb\n" the list {a, b}.
    if (text.contains(QLatin1Char('\n'))) {
        const QStringList pieces = stripOf(text, stripChars()).split(QLatin1Char('\n'));
        if (pieces.size() == 1) return Reply::fromText(pieces.first());
        return Reply::fromTextList(pieces);
    }
    return Reply::fromText(text);
}

const Formatter* formatters() {
    return table;
}

int formatterCount() {
    return int(sizeof table / sizeof table[0]);
}

const Formatter* findFormatter(const QString& name) {
    for (const Formatter& f : table)
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}

}  // namespace varnalis
