#include "CliLog.h"

#include "util/Defaults.h"
#include "varnalis/Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

std::mutex logMutex;  // guards the file and keeps records from interleaving
#ifdef Q_OS_WIN
QFile* logFile = nullptr;
#else
int logFd = -1;

// The temporary folder is shared by every user: a name there may be a link planted to make us
// write into someone else's file, or a FIFO that would block the open forever.
int openLog(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid() || (st.st_size > kMaxBytes && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
#endif

void writeRecord(const QByteArray& line) {
#ifdef Q_OS_WIN
    if (logFile) {
        logFile->write(line);
        logFile->flush();
        return;
    }
#else
    // One write per record: with O_APPEND, records of processes sharing the file stay whole.
    if (logFd >= 0 && ::write(logFd, line.constData(), size_t(line.size())) == line.size()) return;
#endif
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// LOG set: the user asked for the instrument library's records, on standard error as the
// library itself writes them.
const bool echoLibrary = !qEnvironmentVariableIsEmpty("LOG");

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category;
    const char* logger = category && std::strcmp(category, "default") != 0 ? category : "root";
    if (echoLibrary && std::strcmp(logger, "Varnalis") == 0) {
        const QByteArray line =
            QByteArray(varnalis::levelName(type)) + ':' + logger + ':' + message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    if (type != QtDebugMsg) {
        QByteArray line = QDateTime::currentDateTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"))
                              .toUtf8();
        line += " - " + QByteArray::number(QCoreApplication::applicationPid()) + " - " + logger +
                " - " + varnalis::levelName(type) + " - " + message.toUtf8() + '\n';
        std::lock_guard<std::mutex> lock(logMutex);
        writeRecord(line);
    }
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

namespace CliLog {

QString path() {
    QString folder = QDir::tempPath();
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(
        QStringLiteral("%1 lumivar-cli.log").arg(Defaults::organisationName()));
}

void install() {
    varnalis::setHostLogHandlerInstalled();
    {
        std::lock_guard<std::mutex> lock(logMutex);
#ifdef Q_OS_WIN
        logFile = new QFile(path());
        if (logFile->size() > kMaxBytes) logFile->resize(0);
        if (!logFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
            delete logFile;
            logFile = nullptr;
        }
#else
        logFd = openLog(path());
#endif
    }
    qInstallMessageHandler(handler);
}

}  // namespace CliLog
