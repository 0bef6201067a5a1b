#pragma once

#include <QThread>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace varnalis {

// The private thread of one connection. A Qt port or socket belongs to the thread that created
// it, while a handle's exchanges may come from any thread (a pool thread, the background thread
// of a send with a callback). So the connection creates, uses and destroys its port only in
// here, and every operation is handed over and waited for. The thread runs no event loop:
// ports are driven with Qt's blocking waitFor... calls.
class IoThread : public QThread {
  public:
    IoThread();
    ~IoThread() override;  // stops the thread; tasks handed over before run first

    // Runs `task` on this thread and waits for it; an exception it throws is rethrown here.
    void call(const std::function<void()>& task);

  protected:
    void run() override;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> task_;  // guarded by mutex_
    std::exception_ptr error_;    // guarded by mutex_
    bool pending_ = false;        // guarded by mutex_
    bool done_ = false;           // guarded by mutex_
    bool quit_ = false;           // guarded by mutex_
};

}  // namespace varnalis
