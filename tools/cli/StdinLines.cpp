#include "StdinLines.h"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

// Owned jointly by the object and its reader thread. The thread can be blocked in a read when
// the object goes, and a blocked read cannot be cancelled portably, so the thread is detached
// and outlives the object: it only posts to the object while `owner` is set, under the lock.
// What a read gave travels in `outcomes`, under the same lock; the posted call only wakes the
// object, so nothing of the reader's crosses threads through the event queue.
struct StdinLines::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    int requests = 0;
    std::deque<bool> outcomes;  // per answered request: true when the input had ended
    StdinLines* owner = nullptr;
    bool started = false;

    void readLoop() {
        bool ended = false;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return requests > 0 || !owner; });
                if (!owner) return;
            }
            if (!ended) {
                std::string line;
                ended = !std::getline(std::cin, line) && line.empty();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!owner) return;
            --requests;
            outcomes.push_back(ended);
            QMetaObject::invokeMethod(owner, "deliver", Qt::QueuedConnection);
        }
    }
};

StdinLines::StdinLines(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

StdinLines::~StdinLines() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->wake.notify_all();
}

void StdinLines::deliver() {
    bool ended;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->outcomes.empty()) return;
        ended = shared_->outcomes.front();
        shared_->outcomes.pop_front();
    }
    if (ended)
        emit endOfInput();
    else
        emit lineRead();
}

void StdinLines::request() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->requests;
    if (!shared_->started) {
        shared_->started = true;
        std::thread([shared = shared_] { shared->readLoop(); }).detach();
    }
    shared_->wake.notify_all();
}
