/*
 * Holds the state the measurement tabs share: the view, the thread pool, the address map, and the
 * unit lock taken for a run.
 */
#include "presenters/TabPresenter.h"

#include "presenters/LabMonitoringPresenter.h"

TabPresenter::TabPresenter(QWidget* view, QThreadPool* pool, QObject* parent)
    : QObject(parent), view_(view), pool_(pool) {}

void TabPresenter::setEnabled(bool enabled) {
    // view_ is a QPointer, so a view that has been destroyed is skipped.
    if (view_) view_->setEnabled(enabled);
}

void TabPresenter::stopMeasurement() {}

void TabPresenter::setDeviceAddresses(const DeviceDict& devices) {
    devices_ = devices;
}

QString TabPresenter::takeUnit(const SettingDict& settings, const QString& task) {
    const QString address =
        settings.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address")).toText();
    auto lock = std::make_unique<UnitLock>(address, QStringLiteral("the Lumivar window"), task);
    // On a refusal the new lock is dropped at return, and any lock already held stays.
    if (!lock->acquired()) return lock->refusal();
    unit_lock_ = std::move(lock);
    return QString();
}

void TabPresenter::setLabMonitoring(LabMonitoringPresenter* lab_monitoring) {
    lab_monitoring_ = lab_monitoring;
}
