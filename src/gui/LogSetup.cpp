#include "gui/LogSetup.h"

#include "util/Defaults.h"
#include "varnalis/Logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::mutex logMutex;  // guards logFd/logFile and keeps records from interleaving
QtMessageHandler previousHandler = nullptr;
bool handlerInstalled = false;
QString configuredPath;
#ifdef Q_OS_WIN
QFile* logFile = nullptr;
#else
int logFd = -1;
#endif

void writeAll(const QByteArray& bytes) {
#ifdef Q_OS_WIN
    if (logFile) {
        logFile->write(bytes);
        logFile->flush();
        return;
    }
#else
    if (logFd >= 0) {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(logFd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= n;
        }
        return;
    }
#endif
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg) {
        const QByteArray record =
            formatLogRecord(QDateTime::currentDateTime(), context.category, type, message);
        std::lock_guard<std::mutex> lock(logMutex);
        writeAll(record);
    }
    if (type == QtFatalMsg) std::abort();
}

void closeLocked() {
#ifdef Q_OS_WIN
    delete logFile;
    logFile = nullptr;
#else
    if (logFd >= 0) ::close(logFd);
    logFd = -1;
#endif
}

#ifndef Q_OS_WIN
// The temporary folder is shared by every user: a name there may be a link planted to make us
// empty someone else's file, or a FIFO that would block the open forever.
int openLogFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
#endif

// Opens `path` for this run's records; false leaves nothing open.
bool openLocked(const QString& path) {
    closeLocked();
#ifdef Q_OS_WIN
    logFile = new QFile(path);
    const bool opened = logFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) closeLocked();
    return opened;
#else
    logFd = openLogFile(path);
    return logFd >= 0;
#endif
}

QString userName() {
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QFile::decodeName(pw->pw_name);
    return QString::number(::geteuid());
#endif
}

}  // namespace

QString userLogFilePath(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString name = info.completeBaseName() + QLatin1Char('-') + userName();
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    return info.dir().filePath(name);
}

QString logFilePath() {
    QString folder = QDir::tempPath();
    // Qt reports an empty path when the folder named by the environment (TMPDIR) does not
    // exist; a bare file name would put the log in whatever folder the program started from and
    // the crash dialog could not name its full path.
    if (folder.isEmpty()) {
#ifdef Q_OS_UNIX
        folder = QStringLiteral("/tmp");
#else
        folder = QDir::homePath();
#endif
    }
    return QDir(folder).filePath(
        QStringLiteral("%1 %2.log").arg(Defaults::organisationName(), Defaults::applicationName()));
}

QByteArray formatLogRecord(const QDateTime& time, const char* category, QtMsgType type,
                           const QString& message) {
    const char* logger = category && std::strcmp(category, "default") != 0 ? category : "root";
    QByteArray line = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toUtf8();
    line += " - ";
    line += logger;
    line += " - ";
    line += varnalis::levelName(type);
    line += " - ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

bool setupLogging(const QString& path) {
    // The instrument library installs a stderr destination of its own unless told not to.
    varnalis::setHostLogHandlerInstalled();
    // In a temporary folder shared by every user, the common name may belong to someone else:
    // then this user's own name is tried, under the same checks.
    const QString fallback = userLogFilePath(path);
    configuredPath.clear();
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (openLocked(path))
            configuredPath = path;
        else if (openLocked(fallback))
            configuredPath = fallback;
    }
    const bool opened = !configuredPath.isEmpty();
    if (!handlerInstalled) {
        previousHandler = qInstallMessageHandler(messageHandler);
        handlerInstalled = true;
    }
    if (!opened) {
        const QByteArray why = QStringLiteral(
                                   "Cannot open the log file %1 nor %2; logging to standard "
                                   "error instead.\n")
                                   .arg(path, fallback)
                                   .toUtf8();
        std::fwrite(why.constData(), 1, static_cast<size_t>(why.size()), stderr);
    } else if (configuredPath != path) {
        qInfo().noquote() << QStringLiteral("Cannot open the log file %1; logging to %2 instead.")
                                 .arg(path, configuredPath);
    }
    return opened;
}

QString currentLogPath() {
    return configuredPath;
}

void shutdownLogging() {
    if (handlerInstalled) {
        qInstallMessageHandler(previousHandler);
        handlerInstalled = false;
    }
    std::lock_guard<std::mutex> lock(logMutex);
    closeLocked();
}
