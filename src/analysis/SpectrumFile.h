#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Two-column curves of wavelength: an emission spectrum (relative spectral power, any scale) or
// a photodiode's responsivity (A/W), as spectrometers and datasheets give them.
namespace Spectral {

// A curve over wavelength, linear between its points and absent outside them.
struct Curve {
    QVector<double> nm;     // strictly rising, > 0
    QVector<double> value;  // >= 0, finite
    bool isEmpty() const { return nm.isEmpty(); }
};

}  // namespace Spectral

// The reader of such files: CSV (comma) or whitespace-separated columns, wavelength in nm then
// value; header lines before the first line of two numbers, comment lines starting with '#'
// and blank lines anywhere. Anything else is refused with the line it was found on: wavelengths
// that do not rise, a negative or non-finite value, a third column, text among the data, fewer
// than two points, and wavelengths that are all under 10 (micrometres, not nanometres).
namespace SpectrumFile {

struct Result {
    bool ok = false;
    Spectral::Curve curve;
    int line = 0;     // 1-based line of the problem when !ok (0: the file as a whole)
    QString problem;  // without file or line
};

// `bytes` as the file holds them (UTF-8 or ASCII, CR LF or LF line ends).
Result parse(const QByteArray& bytes);
// Reads the file; message() names the file and line of a refusal.
Result read(const QString& path);
QString message(const QString& path, const Result& result);

}  // namespace SpectrumFile
