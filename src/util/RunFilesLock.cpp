#include "util/RunFilesLock.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

struct RunFilesLock::Held {
    int fd = -1;
    ~Held() {
#ifndef Q_OS_WIN
        if (fd >= 0) ::close(fd);
#endif
    }
};

std::shared_ptr<RunFilesLock> RunFilesLock::take(const QStringList& files, QString* busy) {
    auto lock = std::make_shared<RunFilesLock>();
#ifndef Q_OS_WIN
    // flock conflicts between two descriptors of one process too: a file this process holds
    // already (a resume prepared twice) shares its lock.
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<Held>> taken;
    std::lock_guard<std::mutex> guard(mutex);
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists()) continue;
        const QString path = info.canonicalFilePath();
        if (std::shared_ptr<Held> existing = taken[path].lock()) {
            lock->held_.push_back(existing);
            continue;
        }
        auto held = std::make_shared<Held>();
        held->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (held->fd < 0) continue;  // unreadable: the resume's own checks say why
        if (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
            if (busy) *busy = file;
            return nullptr;
        }
        taken[path] = held;
        lock->held_.push_back(held);
    }
#else
    Q_UNUSED(files);
    Q_UNUSED(busy);
#endif
    return lock;
}
