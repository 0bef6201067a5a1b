#pragma once

#include "analysis/AnalysisFile.h"
#include "analysis/SpectralCalibration.h"

#include <QString>

// The other figures papers report (analysis/PaperFigures) as lumivar-cli prints them: added to
// each pixel's object of the figures JSON, and as a second table with a "Mean ± SD" row over the
// pixels (none without a calibration: every figure needs L). `spectral`: the calibration by
// spectrum when given (EQE roll-off), else null.
namespace PaperFiguresOutput {

// Adds at_100 {v, j_ma_cm2, ce_cd_a, pe_lm_w}, max_l {cd_m2, v}, max_pe {lm_w, v} and
// roll_off {ce, eqe} (null where a figure cannot be formed) to each object of `figures`.
QString json(const QString& figures, const QVector<AnalysisFile::PixelSweep>& pixels,
             double area_cm2, const Photometry::Calibration& calibration,
             const Spectral::Calibration* spectral);
QString table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
              const Photometry::Calibration& calibration, const Spectral::Calibration* spectral);

}  // namespace PaperFiguresOutput
