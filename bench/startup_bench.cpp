// Start-up time of the application: from launching the process to the first paint of the main
// window, without the search for test systems. Runs `lumivar` several times with
// LUMIVAR_STARTUP_BENCH set (it then prints its own figures on first paint and quits) and reports
// the wall-clock time seen from outside as well.
//
// Usage: startup-bench [runs] [path/to/lumivar]   (runs: 10; lumivar: beside this program)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
struct Stats {
    double min, median, max;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    const QString program =
        args.size() > 2 ? args[2] : QDir(app.applicationDirPath()).filePath("lumivar");

    QTemporaryDir home;  // fresh settings store and log folder: the first-start path
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMIVAR_STARTUP_BENCH", "1");
    env.insert("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("LOCALAPPDATA", home.filePath("profiles"));  // the tabs' "Last Used" profiles
    env.insert("TMPDIR", home.path());
    if (!env.contains("DISPLAY") && !env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

    const QRegularExpression line(
        "main window shown: ([0-9.]+) ms after main\\(\\), ([0-9.-]+) ms after process start");
    std::vector<double> outside, inside, sinceStart;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QFileInfo(program).absolutePath());
        QElapsedTimer timer;
        timer.start();
        p.start(program, QStringList());
        QByteArray out;
        double seen = -1;
        while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            if (seen < 0 && out.contains("main window shown")) seen = timer.nsecsElapsed() / 1e6;
            if (timer.elapsed() > 60000) {
                p.kill();
                std::fprintf(stderr, "run %d: no main window within 60 s\n", i + 1);
                return 1;
            }
        }
        const auto m = line.match(QString::fromUtf8(out));
        if (!m.hasMatch() || seen < 0) {
            std::fprintf(stderr, "run %d: unexpected output:\n%s%s\n", i + 1, out.constData(),
                         p.readAllStandardError().constData());
            return 1;
        }
        outside.push_back(seen);
        inside.push_back(m.captured(1).toDouble());
        sinceStart.push_back(m.captured(2).toDouble());
    }
    const Stats o = stats(outside), in = stats(inside), s = stats(sinceStart);
    std::printf("start-up to main window shown, %d runs (min / median / max, ms)\n", runs);
    std::printf("  seen from launch:        %7.1f / %7.1f / %7.1f\n", o.min, o.median, o.max);
    std::printf("  since process start:     %7.1f / %7.1f / %7.1f\n", s.min, s.median, s.max);
    std::printf("  since main():            %7.1f / %7.1f / %7.1f\n", in.min, in.median, in.max);
    std::printf("goal: under 500 ms -> %s\n", o.median < 500 ? "met" : "NOT met");
    return 0;
}
