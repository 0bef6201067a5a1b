#include "util/UnitLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcLock, "UnitLock")

#ifndef Q_OS_WIN
// A folder in a place every user writes to must be ours, or someone else chose what we lock.
bool folderIsOurs(const QString& folder) {
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}
#endif

// Keys become file names: a serial port's path keeps only its letters and digits.
QString fileNameOf(const QString& key) {
    QString name;
    for (QChar c : key)
        name += c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    return name + QStringLiteral(".lock");
}

#ifndef Q_OS_WIN
QByteArray readAll(int fd) {
    QByteArray out;
    char buffer[512];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && out.size() < 4096)
        out.append(buffer, int(n));
    return out;
}
#endif

}  // namespace

QString UnitLock::lockFolder() {
    const QString chosen = qEnvironmentVariable("LUMIVAR_UNIT_LOCK_DIR");
    if (!chosen.isEmpty()) return chosen;
#ifdef Q_OS_WIN
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("Lumivar units"));
#else
    // Neither the session's runtime folder nor TMPDIR: both differ between a desktop session,
    // cron, a service and a closed session, and each difference would be a second lock.
    return QStringLiteral("/tmp/lumivar-units-%1").arg(::geteuid());
#endif
}

QString UnitLock::unitKey(const QString& address) {
    const QString trimmed = address.trimmed();
    QHostAddress host;
    if (host.setAddress(trimmed)) {
        // "127.0.0.202" and "::ffff:127.0.0.202" are one unit.
        bool v4 = false;
        const quint32 ipv4 = host.toIPv4Address(&v4);
        return v4 ? QHostAddress(ipv4).toString() : host.toString().toLower();
    }
    const QFileInfo port(trimmed);
    if (port.isAbsolute() && port.exists()) return port.canonicalFilePath();
    return trimmed.toLower();
}

QString UnitLock::lockPath(const QString& address) {
    return QDir(lockFolder()).filePath(fileNameOf(unitKey(address)));
}

std::unique_ptr<UnitLock> UnitLock::onSerial(const QString& serial, const QString& holder,
                                             const QString& task) {
    return std::unique_ptr<UnitLock>(
        new UnitLock(Key{fileNameOf(QStringLiteral("serial-") + serial.trimmed().toLower()),
                         QStringLiteral("Unit with serial number %1").arg(serial.trimmed())},
                     holder, task));
}

std::shared_ptr<UnitLock> UnitLock::onRunRecord(const QString& record_path) {
    const QFileInfo info(record_path);
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString name =
        QStringLiteral("run-%1.lock")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1)
                    .toHex()));
    // flock conflicts between two descriptors of one process too: a process that holds the
    // record already (a resume reads the record twice) shares its lock.
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<UnitLock>> held;
    std::lock_guard<std::mutex> guard(mutex);
    if (std::shared_ptr<UnitLock> existing = held[name].lock()) return existing;
    std::shared_ptr<UnitLock> lock(
        new UnitLock(Key{name, QStringLiteral("The run of %1").arg(QDir::toNativeSeparators(path))},
                     thisProgram(), QStringLiteral("a lifetime run")));
    if (lock->acquired()) held[name] = lock;
    return lock;
}

QString UnitLock::thisProgram() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return program.isEmpty() ? QStringLiteral("Lumivar") : program;
}

UnitLock::UnitLock(const QString& address, const QString& holder, const QString& task) {
    take(Key{fileNameOf(unitKey(address)), QStringLiteral("Unit %1").arg(address.trimmed())},
         holder, task);
}

UnitLock::UnitLock(const Key& key, const QString& holder, const QString& task) {
    take(key, holder, task);
}

void UnitLock::take(const Key& key, const QString& holder, const QString& task) {
    const QString& address = key.shown;
    const QString path = QDir(lockFolder()).filePath(key.file_name);
    const QString who = QStringLiteral("%1\n%2\n%3\n")
                            .arg(holder)
                            .arg(QCoreApplication::applicationPid())
                            .arg(task);
#ifdef Q_OS_WIN
    QDir().mkpath(lockFolder());
    // Not built on this project's machines: LockFileEx on a handle the system closes with the
    // process gives the same advisory lock there.
    const std::wstring name = path.toStdWString();
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        refusal_ = QStringLiteral("Cannot take the lock of %1 (%2).").arg(address, path);
        return;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        refusal_ = QStringLiteral("%1 is in use by another Lumivar process.").arg(address);
        return;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    const QByteArray bytes = who.toUtf8();
    _chsize(fd_, 0);
    _write(fd_, bytes.constData(), unsigned(bytes.size()));
#else
    if (!folderIsOurs(lockFolder())) {
        refusal_ = QStringLiteral(
                       "Cannot take the lock of %1: the folder %2 is not this "
                       "user's own.")
                       .arg(address, lockFolder());
        return;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        refusal_ = QStringLiteral("Cannot take the lock of %1: %2 (%3).")
                       .arg(address, QString::fromLocal8Bit(std::strerror(errno)), path);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const QStringList other = QString::fromUtf8(readAll(fd)).split(QLatin1Char('\n'));
        ::close(fd);
        if (error != EWOULDBLOCK) {
            refusal_ = QStringLiteral("Cannot take the lock of %1: %2 (%3).")
                           .arg(address, QString::fromLocal8Bit(std::strerror(error)), path);
            return;
        }
        // The holder writes its lines right after locking; a start in that instant finds them
        // not yet there.
        if (other.size() >= 3 && !other[1].isEmpty())
            holder_text_ = QStringLiteral("%1 (process %2, %3)").arg(other[0], other[1], other[2]);
        refusal_ = !holder_text_.isEmpty()
                       ? QStringLiteral("%1 is in use by %2. Start again when that run has ended.")
                             .arg(address, holder_text_)
                       : QStringLiteral(
                             "%1 is in use by another Lumivar process. Start again when that "
                             "run has ended.")
                             .arg(address);
        return;
    }
    const QByteArray bytes = who.toUtf8();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) < 0)
        qCWarning(lcLock).noquote() << "Could not name this process in" << path;
    fd_ = fd;
#endif
}

UnitLock::~UnitLock() {
    if (fd_ < 0) return;
#ifdef Q_OS_WIN
    _chsize(fd_, 0);
    _close(fd_);
#else
    // Emptied, not removed: removing a locked file lets a third process lock a new file of the
    // same name while a second one still waits on the old.
    if (::ftruncate(fd_, 0) != 0) qCDebug(lcLock) << "Could not empty the lock file";
    ::close(fd_);
#endif
}
