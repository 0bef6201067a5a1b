// Times findDevices() with 32 serial candidates that never answer (pseudo-terminals nobody
// reads) and 4 simulated units on loopback addresses. Probing one silent port after the other
// costs 0.1 s each; the search probes them all at once.
//
//   bench_search [--runs N] [--sequential]
//
// --sequential also times the 32 probes made one after the other, for comparison.
#include "util/FindDevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
constexpr int silentPorts = 32;
const char* const unitAddresses[] = {"127.0.0.75", "127.0.0.76", "127.0.0.77", "127.0.0.78"};

bool waitForTcp(const QString& address) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QTcpSocket s;
        s.connectToHost(address, 8888);
        if (s.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    // Never let a benchmark broadcast beyond this machine.
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    QCoreApplication app(argc, argv);
    int runs = 10;
    bool sequential = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
        if (args[i] == "--sequential") sequential = true;
    }

    // The silent candidates: we hold the master side of each and never answer.
    std::vector<int> masters;
    QStringList ports;
    for (int i = 0; i < silentPorts; ++i) {
        const int fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
            std::fprintf(stderr, "cannot create a pseudo-terminal\n");
            return 1;
        }
        masters.push_back(fd);
        ports << QString::fromLocal8Bit(ptsname(fd));
    }
    qputenv("LUMIVAR_SERIAL_PORTS", ports.join(',').toLocal8Bit());

    const QString sim = QCoreApplication::applicationDirPath() + "/unit-sim";
    std::vector<std::unique_ptr<QProcess>> units;
    int board = 1;
    for (const char* address : unitAddresses) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(sim, {"--address", address, "--board-number", QString::number(board++)});
        units.push_back(std::move(p));
    }
    for (const char* address : unitAddresses)
        if (!waitForTcp(address)) {
            std::fprintf(stderr, "unit-sim on %s did not start (is %s built?)\n", address,
                         qPrintable(sim));
            return 1;
        }

    std::vector<double> times;
    DeviceDict found;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        found = FindDevices::findDevices();
        times.push_back(t.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    std::printf("found %d units:", found.size());
    for (const auto& e : found.entries())
        std::printf(" %s=%s", qPrintable(e.first), qPrintable(e.second));
    std::printf("\nsearch with %d silent serial candidates and %zu network units, %d runs:\n",
                silentPorts, units.size(), runs);
    std::printf("  min %.3f s  median %.3f s  max %.3f s  (goal < 0.350 s)\n", times.front(),
                times[times.size() / 2], times.back());

    if (sequential) {
        QElapsedTimer t;
        t.start();
        for (const QString& port : ports) FindDevices::probeSerialPort(port);
        std::printf("  the same 32 probes one after the other: %.3f s\n", t.nsecsElapsed() / 1e9);
    }

    for (auto& p : units) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
    }
    for (int fd : masters) close(fd);
    return found.size() == int(units.size()) ? 0 : 1;
}
