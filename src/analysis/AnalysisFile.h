#pragma once

#include "analysis/Photometry.h"
#include "analysis/SpectralFigures.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// "{device} IVL Analysis.csv": the photometry of a saved I-V-L run, beside its data file. A
// header block (area, calibration, test system), then five columns per pixel (V, J, L, CE, PE
// for every point, empty where a value cannot be formed), then the figures table, one row per
// pixel. Each block goes through the column writer, so numbers read as in the data files.
namespace AnalysisFile {

using PixelSweep = QPair<int, Photometry::Sweep>;

struct Header {
    double area_cm2 = 0.0;
    Photometry::Calibration calibration;
    QString system;  // the test system's serial; empty when unknown
    // A calibration by spectrum: its source in the header, EQE per point and in the figures.
    std::optional<SpectralFigures::Source> spectral;
};

FileFunctions::ColumnTable headerColumns(const Header& header);
FileFunctions::ColumnTable pointColumns(const QVector<PixelSweep>& pixels, const Header& header);
FileFunctions::ColumnTable figureColumns(const QVector<PixelSweep>& pixels, const Header& header);

// The analysis file's name for the data file at `dataPath`: the data file's numbering kept
// ("X IV Data (2).csv" -> "X IVL Analysis (2).csv").
QString nameFor(const QString& dataPath, const QString& device);

// Writes the file beside the data file (numbered again only if that name is taken). The
// outcome's message is the user's ("Error saving data." or the save check's).
MeasurementFiles::SaveOutcome write(const QString& dataPath, const QString& device,
                                    const QVector<PixelSweep>& pixels, const Header& header);

QVector<PixelSweep> sweepsOf(const IVLResult& result);

// The analysis file a run wrote beside the "IV Data" file at `dataPath` ("X IV Data (2).csv"
// -> "X IVL Analysis (2).csv"); empty when the name is not a data file's.
QString pathBeside(const QString& dataPath);
// The header block of an analysis file's first bytes: the area and calibration its figures
// were formed with. nullopt unless the four header rows are there with a usable area (more
// than 0) and either no calibration or a usable one (CalibrationStore::problem).
std::optional<Header> parseHeader(const QByteArray& head);
// The header of the analysis file beside the data file at `dataPath`, when there is one.
std::optional<Header> headerBeside(const QString& dataPath);

}  // namespace AnalysisFile
