#include "presenters/TabPresenter.h"

#include "presenters/LabMonitoringPresenter.h"

TabPresenter::TabPresenter(QWidget* view, QThreadPool* pool, QObject* parent)
    : QObject(parent), view_(view), pool_(pool) {}

void TabPresenter::setEnabled(bool enabled) {
    if (view_) view_->setEnabled(enabled);
}

void TabPresenter::stopMeasurement() {}

void TabPresenter::setDeviceAddresses(const DeviceDict& devices) {
    devices_ = devices;
}

void TabPresenter::setLabMonitoring(LabMonitoringPresenter* lab_monitoring) {
    lab_monitoring_ = lab_monitoring;
}
