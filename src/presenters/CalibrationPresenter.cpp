/*
 * Drives the photodiode calibration dialog. edit() shows the stored K and dark current for a
 * serial and runs the dialog modally; its signals reach measure, compute, save, remove and
 * cancelMeasure. measure takes the address's UnitLock and starts a calibration worker on the pool,
 * whose result, error and finished signals return to measured, measureFailed and measureFinished,
 * while a single-shot timer stops a run that outlasts its limit. Readings that keep the pixel lit
 * leave the lock held and start a second timer; lightOff starts a worker that switches the pixel
 * off and drops the lock when it ends.
 */
#include "presenters/CalibrationPresenter.h"

#include "analysis/Calibration.h"
#include "models/IVLMeasurement.h"
#include "presenters/SpectralCalibrationPresenter.h"
#include "varnalis/NumberText.h"
#include "views/dialogs/CalibrationDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QThreadPool>

#include <QMessageBox>

#include <cmath>

namespace {

// The text is trimmed first; a parse that succeeds but yields an infinite or NaN value still
// counts as not a number.
bool number(const QString& text, double* value) {
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

const QString kNoSystem = QStringLiteral(
    "No test system selected: choose one under System Address (each test system keeps its own "
    "photodiode calibration).");

// Up to 12 significant digits with no trailing zeros, so 3.5 shows as "3.5".
QString volts(double v) {
    return QString::number(v, 'g', 12);
}

}  // namespace

CalibrationPresenter::CalibrationPresenter(QWidget* parent_window, IVLMeasurement* engine,
                                           QThreadPool* pool, std::function<bool()> runOn,
                                           QObject* parent)
    : QObject(parent),
      dialog_(new CalibrationDialog(parent_window)),
      spectral_(new SpectralCalibrationPresenter(dialog_, this)),
      engine_(engine),
      pool_(pool),
      run_on_(std::move(runOn)) {
    connect(dialog_, &CalibrationDialog::compute_signal, this, &CalibrationPresenter::compute);
    connect(dialog_, &CalibrationDialog::measure_signal, this, &CalibrationPresenter::measure);
    connect(dialog_, &CalibrationDialog::save_signal, this, &CalibrationPresenter::save);
    connect(dialog_, &CalibrationDialog::remove_signal, this, &CalibrationPresenter::remove);
    connect(dialog_, &CalibrationDialog::cancel_signal, this, &CalibrationPresenter::cancelMeasure);
    connect(dialog_, &CalibrationDialog::light_off_signal, this,
            [this] { lightOff(QStringLiteral("The pixel is off.")); });
    measure_limit_ = new QTimer(this);
    measure_limit_->setSingleShot(true);
    // Seconds to milliseconds: 60 s gives 60000 ms.
    measure_limit_->setInterval(kMeasureLimitS * 1000);
    connect(measure_limit_, &QTimer::timeout, this, [this] {
        // Set before the stop so that measured() can tell a time-out from Cancel when the
        // cancelled result arrives.
        timed_out_ = true;
        if (engine_) engine_->setStop();
    });
    lit_limit_ = new QTimer(this);
    lit_limit_->setSingleShot(true);
    lit_limit_->setInterval(kLitLimitS * 1000);
    connect(lit_limit_, &QTimer::timeout, this, [this] {
        // The interval is in milliseconds: 300000 ms shows as "5" minutes.
        lightOff(QStringLiteral("The pixel was switched off after %1 min lit: Measure lights it "
                                "again.")
                     .arg(lit_limit_->interval() / 60000.0));
    });
}

void CalibrationPresenter::setLimits(int measure_ms, int lit_ms) {
    measure_limit_->setInterval(measure_ms);
    lit_limit_->setInterval(lit_ms);
}

CalibrationPresenter::~CalibrationPresenter() {
    // With a parent window, Qt's parent deletes the dialog; only a parentless one is deleted here.
    if (!dialog_->parent()) delete dialog_;
}

bool CalibrationPresenter::edit(const QString& serial, const SettingDict& settings) {
    serial_ = serial;
    unit_serial_.clear();
    settings_ = settings;
    changed_ = false;
    dialog_->setSystem(serial, address());
    // A switching of 0 lets the dialog choose the pixel; any other value is manual switching,
    // which gets the hint.
    const bool board =
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("switching")).toInteger() ==
        0;
    dialog_->setPixelChoice(
        board, board ? QString()
                     : QStringLiteral("Pixel Switching is Manual: connect the pixel to the unit "
                                      "by hand before Measure."));
    // Without a stored calibration both fields show empty and the kept exact values are 0.
    const auto stored = CalibrationStore::load(serial);
    showValues(stored ? std::optional<double>(stored->k) : std::nullopt,
               stored ? std::optional<double>(stored->dark) : std::nullopt);
    dialog_->dark_reading_line->clear();
    dialog_->lit_reading_line->clear();
    dialog_->luminance_line->clear();
    dialog_->showStatus(QString());
    dialog_->showProblem(serial.isEmpty() ? kNoSystem : QString());
    dialog_->setLit(false);
    spectral_->show(
        serial,
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal());
    // Blocks until the dialog closes; the dialog's signals reach the slots meanwhile.
    dialog_->exec();
    // Closed with the pixel lit: off before the window goes on.
    lightOff(QString());
    // Spins the event loop until the light-off worker has finished, so the unit lock is dropped
    // before edit returns.
    waitForLightOff();
    return changed_;
}

QString CalibrationPresenter::address() const {
    return settings_.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address")).toText();
}

void CalibrationPresenter::measure(int pixel, double voltage) {
    if (dialog_->isBusy()) return;
    dialog_->showStatus(QString());
    if (serial_.isEmpty() || address().isEmpty()) {
        dialog_->showProblem(kNoSystem);
        return;
    }
    // An empty runOn function counts as no run being on.
    if (!engine_ || !pool_ || (run_on_ && run_on_())) {
        dialog_->showProblem(
            QStringLiteral("A measurement is running: measure the calibration when it has "
                           "ended."));
        return;
    }
    // Taken on the address before any worker starts; another holder's refusal is shown and nothing
    // is sent to the unit.
    auto lock = std::make_unique<UnitLock>(address(), QStringLiteral("the Lumivar window"),
                                           QStringLiteral("a photodiode calibration"));
    if (!lock->acquired()) {
        dialog_->showProblem(lock->refusal());
        return;
    }
    // Kept as a member so the lock lives until measureFinished, or until the light-off if the
    // pixel stays lit.
    unit_lock_ = std::move(lock);
    measured_pixel_ = pixel;
    measured_voltage_ = voltage;
    dialog_->showProblem(QString());
    dialog_->setBusy(true);
    timed_out_ = false;
    measure_limit_->start();
    Worker* worker = engine_->createCalibrationWorker(
        settings_, pixel, voltage, true, unit_serial_.isEmpty() ? serial_ : unit_serial_);
    const WorkerSignals* s = worker->workerSignals();
    connect(s, &WorkerSignals::result, this, &CalibrationPresenter::measured);
    connect(s, &WorkerSignals::error, this,
            [this](const QString& text, WorkerErrorKind kind) { measureFailed(text, kind); });
    connect(s, &WorkerSignals::finished, this, &CalibrationPresenter::measureFinished);
    pool_->start(worker);
}

void CalibrationPresenter::measured(const QVariant& value) {
    const PhotodiodeReadings r = value.value<PhotodiodeReadings>();
    if (r.other_unit) {
        dialog_->showStatus(QString());
        dialog_->showProblem(
            QStringLiteral("The unit now answering at %1 has serial number %2, not %3: nothing "
                           "was switched on.")
                .arg(address(), r.serial, unit_serial_.isEmpty() ? serial_ : unit_serial_));
        return;
    }
    // The unit's full serial number: the system's name alone does not tell a unit put in its
    // place at the same address.
    if (unit_serial_.isEmpty()) unit_serial_ = r.serial;
    if (r.cancelled) {
        // A time-out clears the status and explains itself in the problem line; a Cancel only says
        // so in the status.
        dialog_->showStatus(timed_out_ ? QString()
                                       : QStringLiteral("Cancelled: the outputs are off."));
        if (timed_out_)
            dialog_->showProblem(
                QStringLiteral("The measurement took longer than %1 s and was stopped; the "
                               "outputs are off. Check the unit and the System panel's "
                               "ranges, then measure again.")
                    .arg(measure_limit_->interval() / 1000.0));
        return;
    }
    if (r.compliance) {
        dialog_->showStatus(QString());
        dialog_->showProblem(
            QStringLiteral("Current compliance reached on pixel %1 at %2 V: the readings are "
                           "not usable. Choose a lower voltage or a larger current range.")
                .arg(measured_pixel_)
                .arg(volts(measured_voltage_)));
        return;
    }
    dialog_->setReadings(varnalis::formatReal(r.dark), varnalis::formatReal(r.lit));
    dialog_->showProblem(QString());
    const QString said = QStringLiteral("Pixel %1 at %2 V drew %3 A.")
                             .arg(measured_pixel_)
                             .arg(volts(measured_voltage_))
                             .arg(QString::number(r.led_current, 'g', 4));
    if (r.kept_lit) {
        // measureFinished reads lit_ to decide whether to keep the unit lock for the lit pixel.
        lit_ = true;
        dialog_->setLit(true);
        lit_limit_->start();
    }
    dialog_->showStatus(said);
}

void CalibrationPresenter::measureFailed(const QString& text, WorkerErrorKind kind) {
    dialog_->showStatus(QString());
    switch (kind) {
        case WorkerErrorKind::Link:
            dialog_->showProblem(QStringLiteral("Error communicating with system. %1").arg(text));
            break;
        case WorkerErrorKind::InvalidSettings:
            dialog_->showProblem(text);
            break;
        case WorkerErrorKind::Other:
            dialog_->showProblem(QStringLiteral("The measurement failed: %1").arg(text));
            break;
    }
}

void CalibrationPresenter::measureFinished() {
    measure_limit_->stop();
    // A lit pixel keeps the unit until it is switched off.
    if (!lit_) unit_lock_.reset();
    dialog_->setBusy(false);
}

void CalibrationPresenter::cancelMeasure() {
    if (!dialog_->isBusy() || !engine_) return;
    engine_->setStop();
    dialog_->showStatus(QStringLiteral("Cancelling: switching the outputs off\u2026"));
}

void CalibrationPresenter::lightOff(const QString& said) {
    // Returns when nothing is lit, so Switch Off, the lit limit, Compute K and the dialog's end
    // start at most one light-off worker per lit pixel.
    if (!lit_) return;
    lit_ = false;
    lit_limit_->stop();
    dialog_->setLit(false);
    // Set before the worker starts, so that waitForLightOff waits for it.
    light_off_running_ = true;
    Worker* worker = engine_->createLightOffWorker();
    const WorkerSignals* s = worker->workerSignals();
    connect(s, &WorkerSignals::error, this,
            [this](const QString& text, WorkerErrorKind kind) { measureFailed(text, kind); });
    connect(s, &WorkerSignals::finished, this, [this] {
        light_off_running_ = false;
        // The lock is dropped when the light-off worker ends, also after it has reported an error.
        unit_lock_.reset();
    });
    if (!said.isEmpty()) dialog_->showStatus(said);
    pool_->start(worker);
}

void CalibrationPresenter::waitForLightOff() {
    // Bounded by the library's reply time limit: a unit that does not answer ends the worker.
    while (light_off_running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void CalibrationPresenter::compute(const QString& dark, const QString& lit,
                                   const QString& luminance) {
    double d = 0, l = 0, lum = 0;
    if (!number(dark, &d) || !number(lit, &l) || !number(luminance, &lum)) {
        dialog_->showProblem(
            QStringLiteral("Enter the two photodiode currents and the luminance "
                           "as numbers."));
        return;
    }
    // An empty result means the values cannot give a calibration; the message names luminance not
    // above 0 and equal dark and lit currents.
    const auto cal = CalibrationStore::fromMeasurement(d, l, lum);
    if (!cal) {
        dialog_->showProblem(
            QStringLiteral("The luminance must be above 0 and the photodiode "
                           "current must differ between LED off and on."));
        return;
    }
    showValues(cal->k, cal->dark);
    dialog_->showProblem(QString());
    // The meter has been read.
    lightOff(QStringLiteral("The pixel is off."));
}

void CalibrationPresenter::showValues(std::optional<double> k, std::optional<double> dark) {
    auto shown = [](std::optional<double> v) {
        return v ? QString::number(*v, 'g', 5) : QString();
    };
    shown_k_ = shown(k);
    shown_dark_ = shown(dark);
    // An absent value is kept as 0 but shown empty, and exactOf ignores the kept value when its
    // shown text is empty.
    exact_k_ = k.value_or(0.0);
    exact_dark_ = dark.value_or(0.0);
    dialog_->setValues(shown_k_, shown_dark_);
}

double CalibrationPresenter::exactOf(const QString& text, const QString& shown, double exact,
                                     double typed) const {
    // If K was 0.001234567 it shows as "0.0012346"; while the field still reads exactly that, the
    // full value is saved, and any edit saves the typed number instead.
    return !shown.isEmpty() && text.trimmed() == shown ? exact : typed;
}

void CalibrationPresenter::save(const QString& k, const QString& dark) {
    if (serial_.isEmpty()) {
        dialog_->showProblem(kNoSystem);
        return;
    }
    double kv = 0, darkv = 0;
    // Only the parse is checked here; whether the value is in range is left to
    // CalibrationStore::problem below.
    if (!number(k, &kv)) {
        dialog_->showProblem(QStringLiteral("The calibration factor must be a positive number."));
        return;
    }
    // An empty dark field is allowed and leaves darkv at 0.
    if (!dark.trimmed().isEmpty() && !number(dark, &darkv)) {
        dialog_->showProblem(QStringLiteral("The dark current must be a number."));
        return;
    }
    // Untouched fields stand for the exact values they show rounded.
    kv = exactOf(k, shown_k_, exact_k_, kv);
    darkv = exactOf(dark, shown_dark_, exact_dark_, darkv);
    const QString problem = CalibrationStore::problem(kv, darkv);
    if (!problem.isEmpty()) {
        dialog_->showProblem(problem);
        return;
    }
    // Accepting closes the dialog, and edit() then returns changed_ as true.
    CalibrationStore::save(serial_, {kv, darkv});
    changed_ = true;
    dialog_->accept();
}

void CalibrationPresenter::remove() {
    if (serial_.isEmpty()) {
        dialog_->showProblem(kNoSystem);
        return;
    }
    const auto answer = QMessageBox::question(
        dialog_, QStringLiteral("Remove Calibration?"),
        QStringLiteral("Remove the photodiode calibration of test system %1? The J\u2013V\u2013L "
                       "and Efficiency views need one.")
            .arg(serial_),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Any answer but Yes leaves the stored calibration as it is; No is the default button.
    if (answer != QMessageBox::Yes) return;
    CalibrationStore::remove(serial_);
    changed_ = true;
    dialog_->accept();
}
