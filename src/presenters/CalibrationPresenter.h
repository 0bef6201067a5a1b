#pragma once

#include "util/SettingsRecord.h"
#include "util/UnitLock.h"
#include "util/Worker.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CalibrationDialog;
class IVLMeasurement;
class QThreadPool;
class QWidget;
class SpectralCalibrationPresenter;
struct PhotodiodeReadings;

// Runs "Photodiode Calibration" for one test system: shows what is stored for its serial,
// measures the two photodiode readings through the unit or takes them as typed, works K out,
// checks what the user typed and keeps it in the native settings store (CalibrationStore).
//
// A measurement is the I-V-L engine's photodiodeReadings on the shared pool, holding the unit's
// lock as a run does; the dialog stays open and responsive meanwhile, Cancel stops it (outputs
// off), a measurement that takes longer than kMeasureLimitS is stopped with a message, and every
// failure ends as a line in its problem label. Usable readings leave the pixel lit for the meter
// (the lock still held) until Compute K, Switch Off, the dialog's end or kLitLimitS.
class CalibrationPresenter : public QObject {
    Q_OBJECT
  public:
    // `engine` and `pool` are the Characterisation tab's; `runOn` tells whether a run of either
    // tab is on, during which the unit is not to be touched.
    CalibrationPresenter(QWidget* parent_window, IVLMeasurement* engine, QThreadPool* pool,
                         std::function<bool()> runOn, QObject* parent = nullptr);
    ~CalibrationPresenter() override;

    // Modal; true when the stored calibration of `serial` changed (saved or removed).
    // `settings` is the tab's record: SYSTEM names the unit and how to measure, DEVICE the
    // switching and sign, IVL the settle time. An empty serial means no system is selected.
    bool edit(const QString& serial, const SettingDict& settings = {});

    CalibrationDialog* dialog() const { return dialog_; }
    SpectralCalibrationPresenter* spectral() const { return spectral_; }

    static constexpr int kMeasureLimitS = 60;
    static constexpr int kLitLimitS = 300;
    // Tests shorten the limits (milliseconds).
    void setLimits(int measure_ms, int lit_ms);

  private:
    void compute(const QString& dark, const QString& lit, const QString& luminance);
    void measure(int pixel, double voltage);
    void measured(const QVariant& value);
    void measureFailed(const QString& text, WorkerErrorKind kind);
    void measureFinished();
    void cancelMeasure();
    // Switches the lit pixel off (a worker on the pool); `said` goes to the status line.
    void lightOff(const QString& said);
    void waitForLightOff();
    void save(const QString& k, const QString& dark);
    void remove();
    // The unit's address in the record ("" when none is selected).
    QString address() const;
    // K and the dark current to 5 significant digits in the fields; the exact values are kept
    // and saved as long as their fields show what was put there.
    void showValues(std::optional<double> k, std::optional<double> dark);
    double exactOf(const QString& text, const QString& shown, double exact, double typed) const;
    QString shown_k_, shown_dark_;
    double exact_k_ = 0.0, exact_dark_ = 0.0;

    CalibrationDialog* dialog_;
    SpectralCalibrationPresenter* spectral_;  // the route by spectrum, in the same dialog
    IVLMeasurement* engine_;
    QThreadPool* pool_;
    std::function<bool()> run_on_;
    QString serial_;
    // The serial number (hexadecimal) of the unit the first Measure reached; later ones drive
    // only that unit.
    QString unit_serial_;
    SettingDict settings_;
    bool changed_ = false;
    // Held from the start of a measurement to its worker's end.
    std::unique_ptr<UnitLock> unit_lock_;
    QTimer* measure_limit_ = nullptr;
    QTimer* lit_limit_ = nullptr;
    bool timed_out_ = false;
    bool lit_ = false;
    bool light_off_running_ = false;
    int measured_pixel_ = 0;
    double measured_voltage_ = 0.0;
};
