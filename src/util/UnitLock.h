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
    // ("an I-V-L sweep"). The address is taken in its normal form (see unitKey), so the same
    // unit typed differently is still one unit.
    UnitLock(const QString& address, const QString& holder, const QString& task);
    ~UnitLock();
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

    // The lock of a unit by its serial number (hexadecimal), taken once the unit has answered:
    // one unit reached at two addresses (a network address and its serial port) is one unit.
    static std::unique_ptr<UnitLock> onSerial(const QString& serial, const QString& holder,
                                              const QString& task);
    // The lock of a lifetime run's record, held by the process that runs it: a second process
    // must not resume a run that is still going on. Within one process the lock is shared: a
    // second request while the first is held gets the same lock.
    static std::shared_ptr<UnitLock> onRunRecord(const QString& record_path);
    // This program's name as other processes see it in a refusal ("lumivar-cli", "lumivar").
    static QString thisProgram();

    bool acquired() const { return fd_ >= 0; }
    // When not acquired: "Unit 127.0.0.5 is in use by lumivar-cli (process 4242, a lifetime
    // run). Start again when that run has ended." or why the lock could not be taken.
    QString refusal() const { return refusal_; }
    // For a refused lock: the holder's words ("lumivar-cli (process 4242, a lifetime run)"),
    // empty when unknown.
    QString holderText() const { return holder_text_; }

    // The normal form of a unit address: a network address in its canonical text, a serial
    // port by its device path with links resolved, anything else trimmed and in lower case.
    static QString unitKey(const QString& address);
    // The folder of the lock files: LUMIVAR_UNIT_LOCK_DIR when set, else one folder of this
    // user's whatever the session's environment (a run from cron, a service or a closed
    // session must meet the same locks as one from a desktop session).
    static QString lockFolder();
    // The lock file of an address (exposed for tests).
    static QString lockPath(const QString& address);

  private:
    struct Key {
        QString file_name;
        QString shown;  // in messages: "Unit 127.0.0.5", "The run record x"
    };
    UnitLock(const Key& key, const QString& holder, const QString& task);
    void take(const Key& key, const QString& holder, const QString& task);

    int fd_ = -1;
    QString refusal_;
    QString holder_text_;
};
