// Cost of one exchange (pause, write, read to the reply's end) over a pseudo-terminal and over
// TCP on loopback, against the floor the protocol itself sets: the 1 ms pause before each
// command, plus on TCP the 0.07 s of silence that ends every reply.

#include "fixtures/VarnalisPeers.h"
#include "varnalis/Device.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using fixtures::PeerAnswer;
using varnalis::Device;
using varnalis::SendOptions;

namespace {

struct Figures {
    double meanMs;
    double medianMs;
    double p95Ms;
};

// Times count exchanges after one untimed warm-up; any reply that is not a matrix ends the whole
// program with status 1. count must be at least 1, since the figures index the sorted times.
Figures measure(Device& dev, int count, const SendOptions& options) {
    std::vector<double> ms;
    ms.reserve(size_t(count));
    dev["smu1"]["oneshot"]({1.0}, options);  // warm-up
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        const varnalis::Reply r = dev["smu1"]["oneshot"]({1.0}, options);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.kind() != varnalis::Reply::Kind::Matrix) {
            std::fprintf(stderr, "unexpected reply %s\n", qPrintable(r.toJson()));
            std::exit(1);
        }
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms) sum += v;
    // The mean comes from the times in measured order, the median and 95th percentile from the
    // sorted copy: with 40 exchanges the p95 is sorted[38], with 500 it is sorted[475].
    return {sum / count, sorted[sorted.size() / 2], sorted[size_t(sorted.size() * 95 / 100)]};
}

// The ratio is mean over floor; a floor of 0 (no pause on the pseudo-terminal) prints 0 instead of
// dividing.
void report(const char* link, const char* what, const Figures& f, double floorMs) {
    std::printf(
        "%-4s %-22s mean %8.3f ms  median %8.3f ms  p95 %8.3f ms  floor %6.3f ms  "
        "ratio(mean) %.3f\n",
        link, what, f.meanMs, f.medianMs, f.p95Ms, floorMs, floorMs > 0 ? f.meanMs / floorMs : 0.0);
}

// Every command gets the same one-row, two-number reply, which measure requires to come back as a
// matrix.
PeerAnswer answer(const QByteArray&) {
    return PeerAnswer::text("[1.0,2.5e-4]\n");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    QCoreApplication app(argc, argv);
    const int ptyCount = argc > 1 ? std::atoi(argv[1]) : 500;
    const int tcpCount = argc > 2 ? std::atoi(argv[2]) : 40;

    SendOptions noPause;
    // Clearing sleep_time drops the pause before each command entirely.
    noPause.sleep_time.reset();

    {
        fixtures::PtyPeer peer(answer);
        if (!peer.ok()) return 1;
        Device dev(peer.slavePath());
        report("PTY", "default (1 ms pause)", measure(dev, ptyCount, SendOptions()), 1.0);
        report("PTY", "no pause", measure(dev, ptyCount, noPause), 0.0);
    }
    {
        fixtures::TcpPeer peer("127.0.0.29", 8888, answer);
        if (!peer.ok()) return 1;
        Device dev = Device::Network(QStringLiteral("127.0.0.29"));
        // 71 ms is the 1 ms pause plus the 70 ms of silence that ends each TCP reply; without the
        // pause, the floor is the silence alone.
        report("TCP", "default (1 ms pause)", measure(dev, tcpCount, SendOptions()), 71.0);
        report("TCP", "no pause", measure(dev, tcpCount, noPause), 70.0);
    }
    std::printf("goals: TCP ratio <= 1.05; PTY under 2 ms per exchange\n");
    return 0;
}
