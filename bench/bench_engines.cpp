// Measures, against the unit-sim executable over a pseudo-terminal:
//  1. the wall time of a one-pixel, 21-step I-V-L sweep divided by the floor its waits impose
//     (every fixed wait, the handle's 1 ms pauses, and the unit's own reply time as a bare
//     client sees it); goal <= 1.05;
//  2. the CPU a lifetime run uses while it waits between samples; goal < 1 % of one core.
// Usage: bench_engines [--address 127.0.0.97]

#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A bare client: raw POSIX I/O on the PTY, timing from the write to the reply's line feed.
double bareReplyTime(const QString& pty, const QByteArray& command, int repeats) {
    const int fd = ::open(pty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (::write(fd, command.constData(), size_t(command.size())) != command.size()) break;
        QByteArray reply;
        while (!reply.contains('\n')) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            reply.append(buf, int(n));
        }
        times.push_back(timer.nsecsElapsed() / 1e9);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    std::sort(times.begin(), times.end());
    return times.empty() ? -1 : times[times.size() / 2];
}

SettingDict baseRecord(const QString& address) {
    SettingDict d;
    d["SYSTEM"].insert("address", address);
    d["SYSTEM"].insert("led_smu_no", 0);
    d["SYSTEM"].insert("led_i_range", 1);
    d["SYSTEM"].insert("pd_i_range", 1);
    d["SYSTEM"].insert("osr", 0);
    d["DEVICE"].insert("switching", 0);
    d["DEVICE"].insert("pixel_list", QList<int>{1});
    d["DEVICE"].insert("pixel_area", 1.0);
    d["DEVICE"].insert("inverted", 0);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qputenv("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    QString address = QStringLiteral("127.0.0.97");
    const QStringList args = app.arguments();
    const int a = args.indexOf("--address");
    if (a > 0 && a + 1 < args.size()) address = args[a + 1];

    QTemporaryDir dir;
    const QString link = dir.filePath("tty");
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + "/unit-sim",
              {"--address", address, "--no-udp", "--no-noise", "--serial-link", link});
    QByteArray out;
    while (out.count('\n') < 2 && sim.waitForReadyRead(10000)) out += sim.readAllStandardOutput();
    const QString pty = QFileInfo(link).symLinkTarget();
    if (pty.isEmpty()) {
        std::fprintf(stderr, "bench_engines: unit-sim did not start\n%s", out.constData());
        return 1;
    }

    // --- 1. I-V-L sweep over the PTY ---
    const double oneshot = bareReplyTime(pty, "smu1 oneshot 1.0", 31);
    const double measurei = bareReplyTime(pty, "smu2 measurei", 31);

    SettingDict ivl = baseRecord(pty);
    ivl["IVL"].insert("start_v", 0.0);
    ivl["IVL"].insert("end_v", 2.0);
    ivl["IVL"].insert("inc_v", 0.1);
    ivl["IVL"].insert("settle_time", 0.0);
    ivl["IVL"].insert("hysteresis", 0);
    const int steps = 21;
    // Fixed waits: initialisation 4 x 50 ms, board reset 200 ms + 3 x 50 ms, enables 50 ms +
    // 1 s; two switch-offs of 3 x 50 ms + a 200 ms board reset each.
    const double fixedWaits = 0.2 + 0.2 + 0.15 + 0.05 + 1.0 + 2 * (0.15 + 0.2);
    const int sendsWithoutReply = 16 + 2 * 11;
    const int exchanges = steps * 3;  // first oneshot, final oneshot, measurei
    const double floor =
        fixedWaits + 0.001 * (sendsWithoutReply + exchanges) + steps * (2 * oneshot + measurei);

    IVLMeasurement engine;
    QElapsedTimer wall;
    wall.start();
    const IVLResult result = engine.measurement(ivl, {});
    const double ivlWall = wall.nsecsElapsed() / 1e9;
    std::printf("ivl sweep: %d steps recorded, wall %.4f s\n", result.value(1).size(), ivlWall);
    std::printf("  bare reply time: oneshot %.5f s, measurei %.5f s\n", oneshot, measurei);
    std::printf("  floor %.4f s (waits %.3f s, pauses %.3f s, replies %.4f s)\n", floor, fixedWaits,
                0.001 * (sendsWithoutReply + exchanges), steps * (2 * oneshot + measurei));
    std::printf("  ratio %.4f (goal <= 1.05)\n", ivlWall / floor);

    // --- 2. lifetime idle CPU between samples ---
    SettingDict life = baseRecord(pty);
    life["LIFETIME"].insert("duration", 1.0);
    life["LIFETIME"].insert("interval", 10.0);
    life["LIFETIME"].insert("hold_v", 4.0);
    LifeMeasurement lifetime;
    std::atomic<int> batches{0};
    std::thread runner(
        [&] { lifetime.measurement(life, {}, [&](const QVariant&) { ++batches; }); });
    while (batches.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = idle.nsecsElapsed() / 1e9;
    lifetime.setStop();
    runner.join();
    std::printf("lifetime idle: %.4f s CPU in %.2f s = %.3f %% of one core (goal < 1 %%)\n", cpu,
                seconds, 100.0 * cpu / seconds);

    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
