/*
 * Builds and parses the broker topic strings that sit under one fixed root level. encodeName
 * percent-escapes a name byte by byte so that it fits in a single topic level. The topic builders
 * join that level with fixed levels using '/'. stationOfStatusTopic runs decodeName to turn a
 * received status topic back into its station name.
 */
#include "telemetry/TopicNames.h"

#include <QStringList>

namespace TopicNames {

namespace {
const QString kRoot = QStringLiteral("lumivar");

// Bytes at 0x80 or above pass through unchanged, so multi-byte UTF-8 characters stay as they are.
// Only the separator, the wildcards, the escape sign itself and control bytes are escaped.
bool escaped(uchar c) {
    return c == '/' || c == '+' || c == '#' || c == '%' || c < 0x20 || c == 0x7f;
}

// Returns -1 for any non-hex character, and decodeName treats that as a malformed escape. Both
// letter cases are accepted, although encodeName only writes upper case.
int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
}  // namespace

QString encodeName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const uchar c = uchar(ch);
        if (escaped(c)) {
            out += '%';
            // number(c, 16) gives a single digit for bytes below 0x10, so the padding keeps every
            // escape at three characters: a newline (0x0a) becomes %0A and '/' becomes %2F.
            out += QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        } else {
            out += ch;
        }
    }
    return QString::fromUtf8(out);
}

QString decodeName(const QString& level, bool* ok) {
    const QByteArray utf8 = level.toUtf8();
    QByteArray out;
    bool good = true;
    for (int i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            out += utf8[i];
            continue;
        }
        // A '%' without two hex characters after it, as in "a%4" or "a%zz", sets good to false and
        // keeps the '%' literally. The characters after it are then copied as ordinary bytes on
        // the next turns of the loop.
        const int hi = i + 1 < utf8.size() ? hexValue(QLatin1Char(utf8[i + 1])) : -1;
        const int lo = i + 2 < utf8.size() ? hexValue(QLatin1Char(utf8[i + 2])) : -1;
        if (hi < 0 || lo < 0) {
            good = false;
            out += '%';
            continue;
        }
        // Decoded bytes are gathered before the UTF-8 conversion, so a multi-byte character that
        // was escaped byte by byte comes back whole. Adding 2 to i skips the two digits just used.
        out += char(hi * 16 + lo);
        i += 2;
    }
    if (ok) *ok = good;
    return QString::fromUtf8(out);
}

QByteArray status(const QString& station) {
    return QStringList{kRoot, encodeName(station), QStringLiteral("status")}.join('/').toUtf8();
}

QByteArray lifetimePixel(const QString& station, const QString& device, int pixel) {
    return QStringList{kRoot,
                       encodeName(station),
                       QStringLiteral("lifetime"),
                       encodeName(device),
                       QStringLiteral("pixel"),
                       QString::number(pixel)}
        .join('/')
        .toUtf8();
}

QByteArray ivlPixel(const QString& station, const QString& device, int pixel) {
    return QStringList{kRoot,
                       encodeName(station),
                       QStringLiteral("ivl"),
                       encodeName(device),
                       QStringLiteral("pixel"),
                       QString::number(pixel)}
        .join('/')
        .toUtf8();
}

QByteArray allStatuses() {
    return QByteArrayLiteral("lumivar/+/status");
}

bool stationOfStatusTopic(const QString& topic, QString* station) {
    const QStringList levels = topic.split(QLatin1Char('/'));
    // Only exactly three levels are accepted, so deeper topics are refused. The middle level must
    // also decode without a malformed escape, or the topic is rejected.
    if (levels.size() != 3 || levels[0] != kRoot || levels[2] != QLatin1String("status"))
        return false;
    bool ok = false;
    const QString name = decodeName(levels[1], &ok);
    if (!ok) return false;
    *station = name;
    return true;
}

}  // namespace TopicNames
