#pragma once

#include "analysis/Photometry.h"
#include "analysis/SpectralFigures.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"

#include <QPair>
#include <QString>
#include <QVector>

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

}  // namespace AnalysisFile
