/*
 * Implements all-or-nothing appends and data syncs on raw POSIX descriptors. A failed append is
 * undone by truncating the file back to its earlier size, and a newly created file can have its
 * folder entry synced. Where Q_OS_WIN is defined, appendWhole runs on QFile without syncing, and
 * the sync functions just return true.
 */
#include "util/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DurableFile {

#ifndef Q_OS_WIN
// Declared ahead because appendWhole calls it; its definition is shared by both platform branches
// and comes after them.
bool syncFolderOf(const QString& path);

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link, instead of
// following it. The loop retries only when a signal interrupted the call.
int openNoFollow(const QString& path, int flags) {
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool appendWhole(const QString& path, const QByteArray& bytes, bool sync, QString* error,
                 bool create) {
    int fd = openNoFollow(path, O_WRONLY | O_APPEND);
    bool created = false;
    // The O_EXCL retry does not take over a file that another process made between the two opens;
    // that race fails with EEXIST and returns false.
    if (fd < 0 && errno == ENOENT && create) {
        fd = openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
        created = fd >= 0;
    }
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        *error = stated ? QStringLiteral("not a regular file") : systemError(errno);
        ::close(fd);
        return false;
    }
    // This earlier size is the point ftruncate cuts back to when any part of the append fails.
    const off_t before = st.st_size;
    qint64 done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero would make the loop spin forever, so it is counted as a
            // full disk (ENOSPC).
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (failure == 0 && sync && ::fdatasync(fd) != 0) failure = errno;
    if (failure != 0) {
        // A row cut in its middle would merge with the next one written: take back what went in.
        if (done > 0 && ::ftruncate(fd, before) != 0)
            *error = QStringLiteral("%1, and the file could not be cut back (%2)")
                         .arg(systemError(failure), systemError(errno));
        else
            *error = systemError(failure);
        ::close(fd);
        return false;
    }
    // A close interrupted by a signal is taken as success. Any other close failure returns false
    // even though the bytes are already in the file.
    if (::close(fd) != 0 && errno != EINTR) {
        // The data went in; a close failure on a local file says a delayed write failed.
        *error = systemError(errno);
        return false;
    }
    // The folder is synced only for a file this call created, and only when sync was requested;
    // the result of that sync is ignored.
    if (created && sync) syncFolderOf(path);
    return true;
}

bool syncFile(const QString& path, QString* error) {
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    const bool ok = ::fdatasync(fd) == 0;
    if (!ok) *error = systemError(errno);
    ::close(fd);
    return ok;
}

bool syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
#else
bool appendWhole(const QString& path, const QByteArray& bytes, bool, QString* error, bool) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        // The same cut back to the earlier size undoes a short write in this branch.
        file.resize(before);
        return false;
    }
    return true;
}

bool syncFile(const QString&, QString*) {
    return true;
}

bool syncFolder(const QString&) {
    return true;
}
#endif

bool syncFolderOf(const QString& path) {
    return syncFolder(QFileInfo(path).absolutePath());
}

}  // namespace DurableFile
