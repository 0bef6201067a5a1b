/*
 * Decodes bytes as UTF-8 with Qt's codec and gives nothing when the converter counted any invalid
 * bytes or an unfinished trailing sequence.
 */
#include "varnalis/TextDecode.h"

#include <QTextCodec>

namespace varnalis {

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes) {
    QTextCodec* codec = QTextCodec::codecForMib(106);  // UTF-8
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0) return std::nullopt;
    return text;
}

}  // namespace varnalis
