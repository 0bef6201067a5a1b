#pragma once

#include "analysis/AnalysisFile.h"
#include "analysis/Photometry.h"
#include "analysis/SpectralCalibration.h"
#include "analysis/SpectralFigures.h"

#include <QCommandLineOption>
#include <QString>
#include <QVector>

class QCommandLineParser;

// The calibration by spectrum on the command line: --spectrum FILE --responsivity FILE
// --pd-area MM2 --distance MM (with --dark A) instead of --calibration K. The K it gives
// feeds the photometry unchanged; EQE, the spectrum's peak, width and colour are added to the
// figures.
class SpectralRoute {
  public:
    // Adds the four options to `parser`; a null parser: a command without the route.
    explicit SpectralRoute(QCommandLineParser* parser);

    // Any of the four given.
    bool requested(const QCommandLineParser& parser) const;

    struct Outcome {
        int exit = 0;     // 0, or the exit status: ExitUsage for the options, ExitFailure for
                          // a file or a calibration that cannot be formed
        QString message;  // without the command's name
    };
    // Checks the options (the four together, --calibration not beside them, the pixel area
    // above 0, else `areaHint` says how to give it), reads the files and calibrates; on success
    // sets `calibration` (K from the spectrum, the dark current from --dark).
    Outcome load(const QCommandLineParser& parser, const QCommandLineOption& calibrationOption,
                 const QCommandLineOption& darkOption, double area_cm2,
                 Photometry::Calibration* calibration,
                 const QString& areaHint = QStringLiteral("--area more than 0"));

    // What the analysis file's header says of the route, once loaded.
    const SpectralFigures::Source& source() const { return source_; }

    // The figures JSON array of FiguresOutput::json with, per pixel, peak_nm, fwhm_nm, cie_x,
    // cie_y, eqe_max {percent, j_ma_cm2} and eqe_percent in each at_<level> object.
    QString json(const QString& figures, const QVector<AnalysisFile::PixelSweep>& pixels,
                 double area_cm2, const Photometry::Calibration& calibration) const;
    // Lines for under the figures table: the spectrum, F and K, and each pixel's EQE.
    QString table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
                  const Photometry::Calibration& calibration) const;

  private:
    QCommandLineOption spectrum_, responsivity_, pdArea_, distance_;
    bool offered_ = false;  // the options are the command's
    SpectralFigures::Source source_;
};
