#include "analysis/DataFileKind.h"

#include "analysis/IVDataReader.h"

#include <QStringList>

namespace DataFileKind {

Kind ofHead(const QByteArray& head) {
    QByteArray line = head;
    if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
    if (line.isEmpty()) return Kind::Empty;
    const int eol = line.indexOf('\n');
    if (eol >= 0) line.truncate(eol);
    if (line.endsWith('\r')) line.chop(1);
    if (line == "Time (s),V (V),I LED (A),I PD (A)") return Kind::LifetimePixel;
    // The first cell as the IV Data reader sees it, quoted or not ("Pixel 1" after a re-save).
    QStringList fields;
    if (IVDataReader::splitCsvLine(QString::fromUtf8(line), &fields) && !fields.isEmpty() &&
        fields.first().startsWith(QLatin1String("Pixel ")))
        return Kind::IVData;
    return Kind::Other;
}

}  // namespace DataFileKind
