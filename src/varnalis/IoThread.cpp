#include "varnalis/IoThread.h"

namespace varnalis {

IoThread::IoThread() {
    setObjectName(QStringLiteral("varnalis-io"));
    start();
}

IoThread::~IoThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    wait();
    // QThread::wait() learns of the end under Qt's own lock, which thread checkers cannot see;
    // run() lets go of mutex_ last, so taking it here orders the thread's end before the
    // members are destroyed in a way they can.
    std::lock_guard<std::mutex> lock(mutex_);
}

void IoThread::call(const std::function<void()>& task) {
    if (QThread::currentThread() == this) {
        task();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // One caller at a time: a handle never overlaps exchanges, but be safe for stray callers.
    wake_.wait(lock, [this] { return !pending_; });
    task_ = task;
    error_ = nullptr;
    done_ = false;
    pending_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
    std::exception_ptr error = error_;
    error_ = nullptr;
    pending_ = false;
    task_ = nullptr;
    wake_.notify_all();
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void IoThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (pending_ && !done_); });
        if (pending_ && !done_) {
            std::function<void()> task = task_;
            lock.unlock();
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            error_ = error;
            done_ = true;
            wake_.notify_all();
            continue;
        }
        if (quit_) return;
    }
}

}  // namespace varnalis
