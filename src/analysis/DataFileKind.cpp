#include "analysis/DataFileKind.h"

namespace DataFileKind {

Kind ofHead(const QByteArray& head) {
    QByteArray line = head;
    if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
    if (line.isEmpty()) return Kind::Empty;
    const int eol = line.indexOf('\n');
    if (eol >= 0) line.truncate(eol);
    if (line.endsWith('\r')) line.chop(1);
    if (line == "Time (s),V (V),I LED (A),I PD (A)") return Kind::LifetimePixel;
    if (line.startsWith("Pixel ")) return Kind::IVData;
    return Kind::Other;
}

}  // namespace DataFileKind
