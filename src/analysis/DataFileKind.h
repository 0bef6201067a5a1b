#pragma once

#include <QByteArray>

// Which of this system's data files a file is, told from its first line: an "IV Data" file
// opens with its "Pixel N" groups, a lifetime pixel file with its column titles. The readers of
// each kind then check the rest.
namespace DataFileKind {

enum class Kind { Empty, IVData, LifetimePixel, Other };

// `head`: the first bytes of the file (its first line, or as much of it as was read).
Kind ofHead(const QByteArray& head);

}  // namespace DataFileKind
