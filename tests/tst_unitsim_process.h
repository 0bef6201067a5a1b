#pragma once

// Runs build/bin/unit-sim for a test and talks to it over raw TCP.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

inline QString unitSimPath() {
    const QString dir =
        qEnvironmentVariable("LUMIVAR_BIN_DIR", QCoreApplication::applicationDirPath());
    return dir + QStringLiteral("/unit-sim");
}

class SimProcess {
  public:
    SimProcess() { proc_.setProgram(unitSimPath()); }
    ~SimProcess() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    // Starts the simulator and waits until it has printed `lines` listener lines. An address
    // still held by another run of these tests on the same machine is waited for, not failed.
    bool start(const QStringList& args, int lines = 1) {
        QElapsedTimer busy;
        busy.start();
        for (;;) {
            if (startOnce(args, lines)) return true;
            if (proc_.state() != QProcess::NotRunning || busy.elapsed() > 60000) return false;
            if (!proc_.readAllStandardError().contains("already in use")) return false;
            out_.clear();
            QTest::qWait(500);
        }
    }
    QStringList lines() const { return QString::fromUtf8(out_).split('\n', Qt::SkipEmptyParts); }
    qint64 pid() const { return proc_.processId(); }
    bool running() const { return proc_.state() == QProcess::Running; }
    QProcess& process() { return proc_; }

    // Sends `sig` and waits for a clean exit; returns the exit code (-1 when it did not stop).
    int stop(int sig = SIGTERM) {
        if (proc_.state() == QProcess::NotRunning) return proc_.exitCode();
        ::kill(pid_t(proc_.processId()), sig);
        if (!proc_.waitForFinished(10000)) return -1;
        if (proc_.exitStatus() != QProcess::NormalExit) return -2;
        return proc_.exitCode();
    }

  private:
    bool startOnce(const QStringList& args, int lines) {
        proc_.setArguments(args);
        proc_.start();
        if (!proc_.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (out_.count('\n') < lines && t.elapsed() < 20000) {
            if (proc_.state() == QProcess::NotRunning) break;
            proc_.waitForReadyRead(200);
            out_ += proc_.readAllStandardOutput();
        }
        out_ += proc_.readAllStandardOutput();
        return out_.count('\n') >= lines;
    }

    QProcess proc_;
    QByteArray out_;
};

// A TCP client that reads a reply the way the application does: everything until 70 ms of
// silence, waiting up to `first` ms for the first byte.
class RawClient {
  public:
    bool connect(const QString& address, quint16 port = 8888) {
        sock_.setProxy(QNetworkProxy::NoProxy);
        sock_.connectToHost(QHostAddress(address), port);
        return sock_.waitForConnected(10000);
    }
    void write(const QByteArray& bytes) {
        sock_.write(bytes);
        sock_.waitForBytesWritten(5000);
    }
    QByteArray read(int first = 10000) {
        QByteArray out;
        if (sock_.bytesAvailable() == 0) sock_.waitForReadyRead(first);
        out += sock_.readAll();
        while (!out.isEmpty() && sock_.waitForReadyRead(70)) out += sock_.readAll();
        return out;
    }
    QByteArray ask(const QByteArray& cmd, int first = 10000) {
        write(cmd);
        return read(first);
    }
    QTcpSocket& socket() { return sock_; }

  private:
    QTcpSocket sock_;
};
