#include "presenters/CalibrationPresenter.h"

#include "analysis/Calibration.h"
#include "models/IVLMeasurement.h"
#include "presenters/SpectralCalibrationPresenter.h"
#include "varnalis/NumberText.h"
#include "views/dialogs/CalibrationDialog.h"

#include <QLineEdit>
#include <QThreadPool>

#include <QMessageBox>

#include <cmath>

namespace {

bool number(const QString& text, double* value) {
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

const QString kNoSystem = QStringLiteral(
    "No test system selected: choose one under System Address (each test system keeps its own "
    "photodiode calibration).");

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
}

CalibrationPresenter::~CalibrationPresenter() {
    if (!dialog_->parent()) delete dialog_;
}

bool CalibrationPresenter::edit(const QString& serial, const SettingDict& settings) {
    serial_ = serial;
    settings_ = settings;
    changed_ = false;
    dialog_->setSystem(serial, address());
    const bool board =
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("switching")).toInteger() ==
        0;
    dialog_->setPixelChoice(
        board, board ? QString()
                     : QStringLiteral("Pixel Switching is Manual: connect the pixel to the unit "
                                      "by hand before Measure."));
    const auto stored = CalibrationStore::load(serial);
    showValues(stored ? std::optional<double>(stored->k) : std::nullopt,
               stored ? std::optional<double>(stored->dark) : std::nullopt);
    dialog_->dark_reading_line->clear();
    dialog_->lit_reading_line->clear();
    dialog_->luminance_line->clear();
    dialog_->showStatus(QString());
    dialog_->showProblem(serial.isEmpty() ? kNoSystem : QString());
    spectral_->show(
        serial,
        settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal());
    dialog_->exec();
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
    if (!engine_ || !pool_ || (run_on_ && run_on_())) {
        dialog_->showProblem(
            QStringLiteral("A measurement is running: measure the calibration when it has "
                           "ended."));
        return;
    }
    auto lock = std::make_unique<UnitLock>(address(), QStringLiteral("the Lumivar window"),
                                           QStringLiteral("a photodiode calibration"));
    if (!lock->acquired()) {
        dialog_->showProblem(lock->refusal());
        return;
    }
    unit_lock_ = std::move(lock);
    measured_pixel_ = pixel;
    measured_voltage_ = voltage;
    dialog_->showProblem(QString());
    dialog_->setBusy(true);
    Worker* worker = engine_->createCalibrationWorker(settings_, pixel, voltage);
    const WorkerSignals* s = worker->workerSignals();
    connect(s, &WorkerSignals::result, this, &CalibrationPresenter::measured);
    connect(s, &WorkerSignals::error, this,
            [this](const QString& text, WorkerErrorKind kind) { measureFailed(text, kind); });
    connect(s, &WorkerSignals::finished, this, &CalibrationPresenter::measureFinished);
    pool_->start(worker);
}

void CalibrationPresenter::measured(const QVariant& value) {
    const PhotodiodeReadings r = value.value<PhotodiodeReadings>();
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
    dialog_->showStatus(QStringLiteral("Pixel %1 at %2 V drew %3 A.")
                            .arg(measured_pixel_)
                            .arg(volts(measured_voltage_))
                            .arg(QString::number(r.led_current, 'g', 4)));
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
    unit_lock_.reset();
    dialog_->setBusy(false);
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
    const auto cal = CalibrationStore::fromMeasurement(d, l, lum);
    if (!cal) {
        dialog_->showProblem(
            QStringLiteral("The luminance must be above 0 and the photodiode "
                           "current must differ between LED off and on."));
        return;
    }
    showValues(cal->k, cal->dark);
    dialog_->showProblem(QString());
}

void CalibrationPresenter::showValues(std::optional<double> k, std::optional<double> dark) {
    auto shown = [](std::optional<double> v) {
        return v ? QString::number(*v, 'g', 5) : QString();
    };
    shown_k_ = shown(k);
    shown_dark_ = shown(dark);
    exact_k_ = k.value_or(0.0);
    exact_dark_ = dark.value_or(0.0);
    dialog_->setValues(shown_k_, shown_dark_);
}

double CalibrationPresenter::exactOf(const QString& text, const QString& shown, double exact,
                                     double typed) const {
    return !shown.isEmpty() && text.trimmed() == shown ? exact : typed;
}

void CalibrationPresenter::save(const QString& k, const QString& dark) {
    if (serial_.isEmpty()) {
        dialog_->showProblem(kNoSystem);
        return;
    }
    double kv = 0, darkv = 0;
    if (!number(k, &kv)) {
        dialog_->showProblem(QStringLiteral("The calibration factor must be a positive number."));
        return;
    }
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
    if (answer != QMessageBox::Yes) return;
    CalibrationStore::remove(serial_);
    changed_ = true;
    dialog_->accept();
}
