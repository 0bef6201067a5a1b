#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Reads back a lifetime pixel file ("{device} Pixel {pixel}.csv": the header row
// Time (s),V (V),I LED (A),I PD (A) and one row of four numbers per pass). What a crash during a
// write leaves, a last row without its line end, is skipped with a warning; anything else that
// is not such a file fails with the file's name and the line.
namespace LifetimePixelFile {

struct Contents {
    QVector<double> seconds;  // elapsed time of each pass
    QVector<double> pd;       // photodiode current of each pass
    QStringList warnings;     // "{name}, line {n}: …"
};

// `name` only labels the messages. Throws ReadError.
Contents parse(const QByteArray& data, const QString& name);
// Throws NotFoundError when the file is missing, ReadError when it cannot be read or parsed.
Contents read(const QString& path);

}  // namespace LifetimePixelFile
