#pragma once

#include <QString>

#include <memory>

// One measurement per unit on this machine. Two runs that drive the same unit at once read each
// other's settings and ranges back, and both would report success with wrong data. A run holds
// an advisory lock on a file named after the unit's address in the user's runtime folder from
// its start to its end; the operating system drops the lock with the process, so a crashed or
// killed run never blocks the unit. The file says who holds it, so a refused start can name
// the other process. The search and single commands take no lock.
class UnitLock {
  public:
    // `holder` names this process's kind ("Lumivar window", "lumivar-cli"), `task` what it runs
    // ("an I-V-L sweep").
    UnitLock(const QString& address, const QString& holder, const QString& task);
    ~UnitLock();
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

    bool acquired() const { return fd_ >= 0; }
    // When not acquired: "Unit 127.0.0.5 is in use by lumivar-cli (process 4242, a lifetime
    // run). Start again when that run has ended." or why the lock could not be taken.
    QString refusal() const { return refusal_; }

    // The lock file of an address (exposed for tests).
    static QString lockPath(const QString& address);

  private:
    int fd_ = -1;
    QString refusal_;
};
