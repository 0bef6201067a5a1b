#pragma once

#include <QString>

#include <functional>
#include <memory>

// The second half of the one-run-per-unit lock. The address lock is taken before a run starts;
// once the run has reached its unit it also holds the lock of the unit's serial number, so that
// one unit reached two ways (its serial port and its network address) still takes one run.
//
// Threads: made and released on the caller's thread; the check runs on the run's thread.
class UnitSerialLock {
  public:
    using Check = std::function<QString(const QString& serial)>;

    // The check to hand an engine: takes the lock of the serial number it is given and holds it
    // until release(); returns the refusal (naming the process that has the unit) when another
    // process holds it, else the empty text. `task` is what this process runs ("an I-V-L
    // sweep").
    Check check(const QString& task) const;
    void release();

    UnitSerialLock();

  private:
    struct Held;
    std::shared_ptr<Held> held_;
};
