#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The data files of a lifetime run, held by the process that appends to them. The run record's
// lock lives in the lock folder, which a process with another LUMIVAR_UNIT_LOCK_DIR does not
// see; this one is an advisory lock on each file itself, so it holds whatever folder, path or
// link another process reaches the files by. Within one process the lock of a file is shared.
class RunFilesLock {
  public:
    // Locks every file that exists; null when another process holds one of them, whose path
    // is then put in `busy`.
    static std::shared_ptr<RunFilesLock> take(const QStringList& files, QString* busy);

  private:
    struct Held;
    std::vector<std::shared_ptr<Held>> held_;
};
