#pragma once

#include <memory>

namespace varnalis {

// Monotonic time and sleeping, behind one interface so that a day-long run can be replayed in
// milliseconds of test time. Every pause of a handle (the one before each write, the waits of
// the board drivers) and of the engines goes through a clock; the real one is the default.
class Clock {
  public:
    virtual ~Clock();
    // Seconds since an arbitrary, fixed origin; never goes backwards.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;

    // The process-wide real clock (steady clock and thread sleeps).
    static std::shared_ptr<Clock> real();
    // `clock`, or the real clock where a caller passes none.
    static std::shared_ptr<Clock> orReal(std::shared_ptr<Clock> clock) {
        return clock ? std::move(clock) : real();
    }
};

}  // namespace varnalis
