#include "util/JsonRepeatedKeys.h"

#include <QSet>
#include <QString>
#include <QVector>

namespace JsonRepeatedKeys {

namespace {

// The string starting at json[*pos] (a quote), decoded; *pos ends after its closing quote.
// False when it does not close.
bool readString(const QByteArray& json, int* pos, QString* out) {
    QByteArray raw;
    int i = *pos + 1;
    bool escaped = false;
    for (; i < json.size(); ++i) {
        const char c = json[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            break;
        }
    }
    if (i >= json.size()) return false;
    raw = json.mid(*pos + 1, i - *pos - 1);
    *pos = i + 1;
    if (!raw.contains('\\')) {
        *out = QString::fromUtf8(raw);
        return true;
    }
    // Escapes make "a" and "\u0061" one key, as the reader takes them.
    QString text;
    for (int k = 0; k < raw.size(); ++k) {
        if (raw[k] != '\\' || k + 1 >= raw.size()) {
            // Multi-byte UTF-8 sequences are kept whole by decoding the rest in runs.
            int end = raw.indexOf('\\', k);
            if (end < 0) end = raw.size();
            if (end == k) end = k + 1;
            text += QString::fromUtf8(raw.mid(k, end - k));
            k = end - 1;
            continue;
        }
        const char e = raw[++k];
        switch (e) {
            case 'b':
                text += QChar(0x08);
                break;
            case 'f':
                text += QChar(0x0c);
                break;
            case 'n':
                text += QChar(0x0a);
                break;
            case 'r':
                text += QChar(0x0d);
                break;
            case 't':
                text += QChar(0x09);
                break;
            case 'u': {
                bool ok = false;
                const ushort unit = raw.mid(k + 1, 4).toUShort(&ok, 16);
                if (!ok || k + 4 >= raw.size()) return false;
                text += QChar(unit);
                k += 4;
                break;
            }
            default:
                text += QLatin1Char(e);
                break;
        }
    }
    *out = text;
    return true;
}

}  // namespace

bool anyRepeated(const QByteArray& json) {
    // One entry per open container: for an object the keys seen so far; `expectKey` says that
    // the next string in that object is a key.
    struct Level {
        bool object = false;
        bool expectKey = false;
        QSet<QString> keys;
    };
    QVector<Level> stack;
    int pos = 0;
    while (pos < json.size()) {
        const char c = json[pos];
        if (c == '"') {
            QString text;
            if (!readString(json, &pos, &text)) return false;
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                Level& level = stack.last();
                if (level.keys.contains(text)) return true;
                level.keys.insert(text);
                level.expectKey = false;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            stack.append(level);
        } else if (c == '}' || c == ']') {
            if (stack.isEmpty()) return false;
            stack.removeLast();
        } else if (c == ',' && !stack.isEmpty() && stack.last().object) {
            stack.last().expectKey = true;
        }
        ++pos;
    }
    return false;
}

}  // namespace JsonRepeatedKeys
