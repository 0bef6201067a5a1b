#pragma once

#include <memory>

// Monotonic time and sleeping, behind one interface so that a day-long run can be replayed in
// milliseconds of test time. The real clock is the default everywhere.
class Clock {
  public:
    virtual ~Clock();
    // Seconds since an arbitrary, fixed origin; never goes backwards.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;

    // The process-wide real clock (steady clock and thread sleeps).
    static std::shared_ptr<Clock> real();
};

// Used where a caller passes no clock.
inline std::shared_ptr<Clock> clockOrReal(std::shared_ptr<Clock> clock) {
    return clock ? std::move(clock) : Clock::real();
}
