/*
 * Keeps the serial-number lock in a shared Held block, so that the check closure on the run's
 * thread and release() on the caller's thread reach one lock under one mutex. A lock that is
 * refused is dropped at once and its refusal returned.
 */
#include "models/UnitSerialLock.h"

#include "util/UnitLock.h"

#include <mutex>

struct UnitSerialLock::Held {
    std::mutex mutex;
    std::unique_ptr<UnitLock> lock;
};

UnitSerialLock::UnitSerialLock() : held_(std::make_shared<Held>()) {}

UnitSerialLock::Check UnitSerialLock::check(const QString& task) const {
    const std::shared_ptr<Held> held = held_;
    return [held, task](const QString& serial) -> QString {
        std::lock_guard<std::mutex> guard(held->mutex);
        held->lock = UnitLock::onSerial(serial, UnitLock::thisProgram(), task);
        if (held->lock->acquired()) return QString();
        const QString refusal = held->lock->refusal();
        held->lock.reset();
        return refusal;
    };
}

void UnitSerialLock::release() {
    std::lock_guard<std::mutex> guard(held_->mutex);
    held_->lock.reset();
}
