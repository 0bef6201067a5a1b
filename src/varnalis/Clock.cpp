/*
 * Provides the real Clock, one process-wide instance, built on the steady clock and thread sleeps.
 */
#include "varnalis/Clock.h"

#include <chrono>
#include <thread>

namespace varnalis {

Clock::~Clock() = default;

namespace {
class RealClock final : public Clock {
  public:
    double now() override {
        using namespace std::chrono;
        // The steady clock's epoch is arbitrary but fixed, which matches the contract of now().
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        // A zero or negative pause returns at once.
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};
}  // namespace

std::shared_ptr<Clock> Clock::real() {
    // Created on first use; static initialisation is thread-safe.
    static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace varnalis
