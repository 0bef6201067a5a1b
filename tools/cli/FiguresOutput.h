#pragma once

#include "analysis/AnalysisFile.h"

#include <QString>

class QCommandLineOption;
class QCommandLineParser;

// The figures of I-V-L sweeps as lumivar-cli prints them: a text table for people, a JSON array
// (one object per pixel, in file order) for scripts. `analyse ivl` and `ivl` share them.
namespace FiguresOutput {

QString table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
              const Photometry::Calibration& calibration);
QString json(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
             const Photometry::Calibration& calibration);

// Rows as a text table: the first column left-aligned, the others right-aligned, each as wide
// as its widest cell.
QString aligned(const QVector<QStringList>& rows);

// Reads a number option: empty when fine, else the usage message.
QString numberOption(const QString& name, const QString& text, bool positive, bool zeroAllowed,
                     double* value);

// Reads --calibration K and --dark A into `calibration` (K more than 0, the dark current any
// number, and --dark only beside --calibration): empty when fine, else the usage message.
QString calibrationOptions(const QCommandLineParser& parser, const QCommandLineOption& k,
                           const QCommandLineOption& dark, Photometry::Calibration* calibration);

}  // namespace FiguresOutput
