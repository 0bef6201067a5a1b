#pragma once

#include "analysis/Photometry.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// The reader of saved "IV Data" files: three columns per pixel ("Pixel {p}" over
// "V (V)", "I LED (A)", "I PD (A)"), the groups side by side, a pixel cut short padded with
// empty cells. Anything else is refused with the line it was found on.
namespace IVDataReader {

using PixelSweep = QPair<int, Photometry::Sweep>;

struct Result {
    bool ok = false;
    QVector<PixelSweep> pixels;  // in file order
    int line = 0;                // 1-based line of the problem when !ok (0: the file itself)
    QString problem;             // without file or line
};

// `bytes` as the file holds them (ASCII, CR LF or LF line ends).
Result parse(const QByteArray& bytes);
// Reads the file; a failure's message names the file and line ("FILE:LINE: problem").
Result read(const QString& path);
QString message(const QString& path, const Result& result);

// The fields of one CSV line of the writers' dialect (a field in double quotes may hold
// commas and doubled quotes). False for a quote that never closes.
bool splitCsvLine(const QString& line, QStringList* fields);

}  // namespace IVDataReader
