#include "ColourMatching.h"

#include <QFile>
#include <QList>
#include <QtGlobal>

// The resource lives in a static library: its registration has to be asked for by name, or
// the linker would leave it out.
static void registerDataResource() {
    Q_INIT_RESOURCE(LumivarData);
}

namespace ColourMatching {

namespace {

Table load() {
    registerDataResource();
    QFile file(QStringLiteral(":/data/cie-1931-2deg.csv"));
    // The table is part of the build: failing to read it is a broken build, not a user error.
    if (!file.open(QIODevice::ReadOnly)) qFatal("the compiled-in CIE 1931 table is missing");
    Table t;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || !(line[0] >= '0' && line[0] <= '9')) continue;
        const QList<QByteArray> f = line.split(',');
        bool ok[4] = {false, false, false, false};
        const double v[4] = {f.value(0).toDouble(&ok[0]), f.value(1).toDouble(&ok[1]),
                             f.value(2).toDouble(&ok[2]), f.value(3).toDouble(&ok[3])};
        if (f.size() != 4 || !(ok[0] && ok[1] && ok[2] && ok[3]))
            qFatal("the compiled-in CIE 1931 table has a bad line: %s", line.constData());
        t.nm << v[0];
        t.x << v[1];
        t.y << v[2];
        t.z << v[3];
    }
    if (t.nm.size() < 2) qFatal("the compiled-in CIE 1931 table is empty");
    return t;
}

}  // namespace

const Table& cie1931() {
    static const Table table = load();
    return table;
}

}  // namespace ColourMatching
