#pragma once

#include "analysis/Photometry.h"
#include "analysis/SpectralCalibration.h"

#include <QColor>
#include <QList>
#include <QObject>

#include <optional>

class DoubleYPlot;
class QCPAxis;
class QCPCurve;
class QCPLayer;

// The "EQE (%)" curves of the I-V-L plot's efficiency modes: one dotted curve per pixel against
// J (or L), on an axis of their own at the far right, drawn only while the test system's K comes
// from the spectrum (which alone gives EQE). The plot tells it the mode and hands it each pixel's
// record as it grows; it follows the data's range itself.
class EqeOverlay : public QObject {
  public:
    EqeOverlay(DoubleYPlot* plot, QObject* parent);

    // The area and calibration the photometry uses, and the spectrum's (none: no curves).
    void setCalibration(double area_cm2, const Photometry::Calibration& calibration,
                        const std::optional<Spectral::Calibration>& spectral);
    // Whether the plot shows the efficiencies, with x on a log axis, and against L (the
    // roll-off) rather than J.
    void setMode(bool efficiency, bool log_x, bool against_l = false);
    // The curve of the `index`-th pixel of the run, on `layer` in `colour`.
    void update(int index, const PixelRecord& record, const QColor& colour, QCPLayer* layer);
    void clear();

    QCPAxis* axis() const { return axis_; }
    bool shown() const;

  private:
    void follow();

    DoubleYPlot* plot_;
    QCPAxis* axis_;
    QList<QCPCurve*> curves_;
    double area_ = 0.0;
    Photometry::Calibration calibration_;
    std::optional<Spectral::Calibration> spectral_;
    bool efficiency_ = false;
    bool log_x_ = false;
    bool against_l_ = false;
};
