#include "presenters/CalibrationPresenter.h"

#include "analysis/Calibration.h"
#include "varnalis/NumberText.h"
#include "views/dialogs/CalibrationDialog.h"

#include <QLineEdit>

#include <cmath>

namespace {

bool number(const QString& text, double* value) {
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

}  // namespace

CalibrationPresenter::CalibrationPresenter(QWidget* parent_window, QObject* parent)
    : QObject(parent), dialog_(new CalibrationDialog(parent_window)) {
    connect(dialog_, &CalibrationDialog::compute_signal, this, &CalibrationPresenter::compute);
    connect(dialog_, &CalibrationDialog::save_signal, this, &CalibrationPresenter::save);
    connect(dialog_, &CalibrationDialog::remove_signal, this, &CalibrationPresenter::remove);
}

CalibrationPresenter::~CalibrationPresenter() {
    if (!dialog_->parent()) delete dialog_;
}

bool CalibrationPresenter::edit(const QString& serial) {
    serial_ = serial;
    changed_ = false;
    dialog_->setSystem(serial);
    const auto stored = CalibrationStore::load(serial);
    dialog_->setValues(stored ? varnalis::formatReal(stored->k) : QString(),
                       stored ? varnalis::formatReal(stored->dark) : QString());
    dialog_->dark_reading_line->clear();
    dialog_->lit_reading_line->clear();
    dialog_->luminance_line->clear();
    dialog_->showProblem(QString());
    dialog_->exec();
    return changed_;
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
    dialog_->setValues(varnalis::formatReal(cal->k), varnalis::formatReal(cal->dark));
    dialog_->showProblem(QString());
}

void CalibrationPresenter::save(const QString& k, const QString& dark) {
    double kv = 0, darkv = 0;
    if (!number(k, &kv)) {
        dialog_->showProblem(QStringLiteral("The calibration factor must be a positive number."));
        return;
    }
    if (!dark.trimmed().isEmpty() && !number(dark, &darkv)) {
        dialog_->showProblem(QStringLiteral("The dark current must be a number."));
        return;
    }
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
    CalibrationStore::remove(serial_);
    changed_ = true;
    dialog_->accept();
}
