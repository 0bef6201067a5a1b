#include "util/VersionFile.h"

#include "varnalis/TextDecode.h"

namespace {

std::optional<QString> decodeUtf16(const QByteArray& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    int start = 0;
    bool bigEndian = false;
    if (bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        bigEndian = true;
        start = 2;
    } else if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        start = 2;
    }

    QString text;
    text.reserve((bytes.size() - start) / 2);
    bool pendingHigh = false;  // the last unit was a high surrogate, still waiting for its pair
    for (int i = start; i < bytes.size(); i += 2) {
        const QChar c(bigEndian ? char16_t(data[i] << 8 | data[i + 1])
                                : char16_t(data[i] | data[i + 1] << 8));
        // Every high surrogate must be followed by a low one, and a low one never stands alone.
        if (c.isLowSurrogate() != pendingHigh) return std::nullopt;
        pendingHigh = c.isHighSurrogate();
        text.append(c);
    }
    if (pendingHigh) return std::nullopt;
    return text;
}

}  // namespace

namespace VersionFile {

std::optional<QString> decode(const QByteArray& bytes) {
    std::optional<QString> text = decodeUtf16(bytes);
    if (!text) text = varnalis::decodeStrictUtf8(bytes);
    if (!text) return std::nullopt;
    return text->trimmed();
}

}  // namespace VersionFile
