// unit-sim: one simulated unit on TCP, the discovery datagram and optionally a pseudo-terminal.

#include "SimServer.h"
#include "unitsim/Optics.h"
#include "unitsim/SimUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

namespace {

// Self-pipe: the signal handler writes its end [1] and a QSocketNotifier watches its end [0], so
// quitting happens on the event loop rather than inside the handler.
int signal_pipe[2] = {-1, -1};

// Only write() is called here, one byte per signal; its result is ignored because the handler
// cannot report anything.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &c, 1);
}

struct IntOption {
    const char* name;
    const char* help;
    long lo, hi;
};

// Ageing as a constant-current lifetime run sees it, with the defaults' numbers: the decay
// depends on charge alone, so at a held current light falls with the efficiency and nothing
// else, and the voltage rises by the turn-on shift.
QString ageingText(const unitsim::SimConfig& c) {
    // With a reference current of 0.01 A and a half-life of 50 h, Q_half = 1800 C.
    const double qhalf = c.reference_current * c.half_life_hours * 3600.0;
    const double i = 20e-3 * c.pixel_area_cm2;  // 20 mA/cm²
    // LT50 in model hours: the time at which the held current has passed Q_half of charge, when f
    // = 2^-1 = 0.5, which is also why dV at LT50 is half of voltage_rise.
    const double lt50 = qhalf / i / 3600.0;     // model hours
    // The bench minutes divide the model hours by a fixed factor of 360, not by c.time_scale.
    return QStringLiteral(
               "Ageing by charge: Q_half = %1 A x %2 h = %3 C; at a held current I the light\n"
               "falls as L/L0 = f = 2^-((I t / Q_half)^%4), t being the clock's time x\n"
               "--time-scale, and the voltage that holds I rises by dV = %5 V x (1 - f):\n"
               "dV at LT50 = %6 V. At 20 mA/cm^2 (%7 A on a pixel of %8 cm^2) LT50 is %9 h of\n"
               "model time, %10 min on the bench at --time-scale 360. A held voltage ages more\n"
               "slowly in charge but loses light faster, as its current falls with the shift.")
        .arg(c.reference_current)
        .arg(c.half_life_hours)
        .arg(qhalf)
        .arg(c.stretch)
        .arg(c.voltage_rise)
        .arg(c.voltage_rise / 2)
        .arg(i)
        .arg(c.pixel_area_cm2)
        .arg(lt50)
        .arg(lt50 * 60.0 / 360.0, 0, 'f', 1);
}

// The optics behind K, in the words of --help and --write-optics.
QString opticsText(const unitsim::SimConfig& c) {
    // Fills in the optics parameters of c together with the fraction of light reaching the
    // photodiode and the photodiode's efficiency, both computed from c.
    return QStringLiteral(
               "Optics: the pixels emit a Gaussian spectrum peaking at %1 nm, %2 nm wide (FWHM),\n"
               "with an internal EQE of %3 % (photons out per electron of diode current) when\n"
               "new; a silicon photodiode of %4 mm^2, %5 mm from them on their axis, sees\n"
               "F = %6 of their light and gives %7 A per A of diode current.\n"
               "--write-optics DIR writes the spectrum and the photodiode's responsivity as the\n"
               "files to load for a calibration by spectrum.")
        .arg(c.emission_peak_nm)
        .arg(c.emission_fwhm_nm)
        .arg(c.eqe * 100.0)
        .arg(c.pd_area_mm2)
        .arg(c.pd_distance_mm)
        .arg(unitsim::fractionReaching(c))
        .arg(unitsim::photodiodeEfficiency(c));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("unit-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVAR_VERSION));

    unitsim::SimConfig cfg;
    // Set before the help text is built, so --help describes these values; the parsed --time-scale
    // replaces the value afterwards.
    cfg.time_scale = 360.0;  // a minute on the bench ages a pixel as six hours would
    cfg.keep_trace = false;  // nobody reads it here; --trace writes it to a file
    unitsim::ServerOptions opt;

    QCommandLineParser p;
    // The figures in this text come from cfg before any option is parsed, so they are the
    // defaults, not the values given on the command line.
    p.setApplicationDescription(
        QStringLiteral(
            "A simulated Q-310 source-measure unit with a substrate of OLED pixels, a photodiode "
            "and\n"
            "a pixel-switching board. Listens on TCP port 8888 of --address, answers the "
            "discovery\n"
            "datagram on UDP port 8889, and with --serial-link also serves a pseudo-terminal.\n"
            "Commands end after a short silence (--gap) or a line feed.\n\n"
            "Luminance: the pixels are %1 cm^2 and emit %2 cd/A when new; the photodiode\n"
            "calibration that turns its current back into their luminance is\n"
            "K = %3 cd/m^2 per A, dark current %4 A (Photodiode Calibration, or\n"
            "lumivar-cli ivl --calibration %3 --dark %4, with Pixel Area %1).\n\n"
            "%5\n\n%6")
            .arg(cfg.pixel_area_cm2)
            .arg(unitsim::currentEfficiency(cfg))
            .arg(unitsim::luminanceFactor(cfg))
            .arg(cfg.dark_current)
            .arg(opticsText(cfg))
            .arg(ageingText(cfg)));
    p.addHelpOption();
    p.addVersionOption();
    const QList<QCommandLineOption> options = {
        {"address", "Address to serve on (default 127.0.0.2).", "address", "127.0.0.2"},
        {"port", "TCP port (default 8888).", "port", "8888"},
        {"udp-port", "Discovery UDP port (default 8889).", "port", "8889"},
        {"no-tcp", "Do not listen on TCP."},
        {"no-udp", "Do not answer discovery datagrams."},
        {"allow-remote", "Allow a non-loopback --address and answer non-loopback senders."},
        {"serial-link", "Also serve on a pseudo-terminal, linked from PATH.", "path"},
        {"board-number", "Serial number: board number (default 1).", "n", "1"},
        {"week", "Serial number: week (default 10).", "n", "10"},
        {"year", "Serial number: year after 2000 (default 24).", "n", "24"},
        {"model", "Serial number: model (default 3).", "n", "3"},
        {"product", "Serial number: product (default 310).", "n", "310"},
        {"product-id", "Reply to \"product id\" (default Q-310).", "text", "Q-310"},
        {"riser", "Riser board id: 0, 65, 66, 67 or 69 (default 0).", "n", "0"},
        {"pixels", "Pixels on the substrate, 1..12 (default 8).", "n", "8"},
        {"low-resistance-pixel", "Pixel with a low series resistance, 0 for none (default 8).", "n",
         "8"},
        {"manual-pixel", "Pixel wired to the front connector, 0 for none (default 1).", "n", "1"},
        {"led-channel", "LED channel without a board route: 1, 2, or 0 to follow (default 0).", "n",
         "0"},
        {"seed", "Seed of pixel spread and noise (default 1).", "n", "1"},
        {"no-noise", "Noise-free readings."},
        {"time-scale", "Ageing time factor (default 360).", "k", "360"},
        {"half-life", "Half-life in hours at the reference current (default 50).", "hours", "50"},
        {"reference-current", "Reference current of the half-life, A (default 0.01).", "amperes",
         "0.01"},
        {"emission-peak", "Peak of the emission spectrum, 380..780 nm (default 530).", "nm", "530"},
        {"emission-fwhm", "Width (FWHM) of the emission spectrum, 1..300 nm (default 60).", "nm",
         "60"},
        {"eqe", "External quantum efficiency of a new pixel, 0..100 % (default 1.6).", "percent",
         "1.6"},
        {"pd-area", "Active area of the photodiode in mm^2 (default 100).", "mm2", "100"},
        {"pd-distance", "Distance of the photodiode from the pixels in mm (default 3.35).", "mm",
         "3.35"},
        {"write-optics",
         "Write the emission spectrum and the photodiode's responsivity into DIR, then quit.",
         "dir"},
        {"trace", "Append every command with its time to FILE.", "file"},
        {"gap", "Silence in ms that ends a command (default 3).", "ms", "3"},
        {"reply-delay", "Fault: delay every reply by MS.", "ms", "0"},
        {"garbage", "Fault: replies that no reply format accepts."},
        {"silent-after", "Fault: stop answering after N commands.", "n"},
        {"drop-after", "Fault: close each TCP connection after N commands.", "n"},
        {"answer-twice", "Fault: answer each discovery datagram twice."},
    };
    p.addOptions(options);
    // Handles --help and --version and rejects unknown options by exiting here.
    p.process(app);

    // Every range check adds its message here and parsing goes on, so all bad options are reported
    // together on one line before exiting with status 2.
    QStringList bad;
    // Returns the parsed value even when it is out of range; it is used only if bad stays empty.
    auto integer = [&](const char* name, long lo, long hi) -> long {
        bool ok = false;
        const long v = p.value(name).toLong(&ok);
        if (!ok || v < lo || v > hi)
            bad << QStringLiteral("--%1 must be %2..%3").arg(name).arg(lo).arg(hi);
        return v;
    };
    auto real = [&](const char* name, double lo) -> double {
        bool ok = false;
        const double v = p.value(name).toDouble(&ok);
        // The negated comparison also rejects NaN, which fails every comparison.
        if (!ok || !(v >= lo) || !std::isfinite(v))
            bad << QStringLiteral("--%1 must be a number >= %2").arg(name).arg(lo);
        return v;
    };

    // A hostname or an IPv6 address is rejected; only IPv4 literals are accepted.
    opt.address = QHostAddress(p.value("address"));
    if (opt.address.isNull() || opt.address.protocol() != QAbstractSocket::IPv4Protocol)
        bad << QStringLiteral("--address must be an IPv4 address");
    opt.tcp_port = quint16(integer("port", 1, 65535));
    opt.udp_port = quint16(integer("udp-port", 1, 65535));
    opt.tcp = !p.isSet("no-tcp");
    opt.udp = !p.isSet("no-udp");
    opt.allow_remote = p.isSet("allow-remote");
    opt.serial_link = p.value("serial-link");
    opt.gap_ms = int(integer("gap", 1, 1000));
    opt.reply_delay_ms = int(integer("reply-delay", 0, 600000));
    // Without the option drop_after keeps its default of -1, and silent_after below keeps the
    // SimConfig default.
    if (p.isSet("drop-after")) opt.drop_after = integer("drop-after", 0, 1L << 40);
    opt.answer_twice = p.isSet("answer-twice");

    cfg.board_number = int(integer("board-number", 0, 0xffff));
    cfg.week = int(integer("week", 0, 63));
    cfg.year = int(integer("year", 0, 255));
    cfg.model = int(integer("model", 0, 255));
    cfg.product = int(integer("product", 0, 1023));
    cfg.product_id = p.value("product-id");
    cfg.riser = int(integer("riser", 0, 255));
    cfg.pixels = int(integer("pixels", 1, 12));
    cfg.low_resistance_pixel = int(integer("low-resistance-pixel", 0, 12));
    cfg.manual_pixel = int(integer("manual-pixel", 0, 12));
    cfg.led_channel = int(integer("led-channel", 0, 2));
    // Negative seeds are refused, so the cast to unsigned never wraps.
    cfg.seed = std::uint64_t(integer("seed", 0, std::numeric_limits<long>::max()));
    cfg.noise = !p.isSet("no-noise");
    cfg.time_scale = real("time-scale", 0.0);
    cfg.half_life_hours = real("half-life", 1e-9);
    cfg.reference_current = real("reference-current", 1e-12);
    auto within = [&](const char* name, double lo, double hi) -> double {
        const double v = real(name, lo);
        if (v > hi) bad << QStringLiteral("--%1 must be %2..%3").arg(name).arg(lo).arg(hi);
        return v;
    };
    cfg.emission_peak_nm = within("emission-peak", 380.0, 780.0);
    cfg.emission_fwhm_nm = within("emission-fwhm", 1.0, 300.0);
    // Given in percent on the command line and stored as a fraction: the default 1.6 becomes
    // 0.016.
    cfg.eqe = within("eqe", 1e-6, 100.0) / 100.0;
    cfg.pd_area_mm2 = within("pd-area", 1e-6, 1e6);
    cfg.pd_distance_mm = within("pd-distance", 1e-3, 1e4);
    cfg.garbage = p.isSet("garbage");
    if (p.isSet("silent-after")) cfg.silent_after = integer("silent-after", 0, 1L << 40);
    if (!bad.isEmpty()) {
        std::fprintf(stderr, "unit-sim: %s\n", qPrintable(bad.join(QStringLiteral("; "))));
        return 2;
    }

    // --write-optics only writes the files and prints their first two paths and K; no unit or
    // server is created.
    if (p.isSet("write-optics")) {
        QString error;
        const QStringList written = unitsim::writeOptics(cfg, p.value("write-optics"), &error);
        if (written.isEmpty()) {
            std::fprintf(stderr, "unit-sim: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n%s\nK = %s cd/m^2 per A with Pixel Area %s cm^2\n%s\n",
                    qPrintable(written[0]), qPrintable(written[1]),
                    qPrintable(QString::number(unitsim::luminanceFactor(cfg))),
                    qPrintable(QString::number(cfg.pixel_area_cm2)), qPrintable(opticsText(cfg)));
        return 0;
    }

    // Shared with the server, and still used after server.stop() for the final command count.
    auto unit = std::make_shared<unitsim::SimUnit>(cfg);
    // The trace file opens in append mode, so runs accumulate in one file.
    if (p.isSet("trace") && !unit->setTraceFile(p.value("trace"))) {
        std::fprintf(stderr, "unit-sim: cannot open trace file %s\n", qPrintable(p.value("trace")));
        return 1;
    }

    // The pipe must exist before the handlers are installed, or a signal would write to fd -1.
    if (::pipe(signal_pipe) != 0) return 1;
    // Close-on-exec keeps both pipe ends out of any child process.
    fcntl(signal_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(signal_pipe[1], F_SETFD, FD_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a peer that has closed gives an error on the socket instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Reading the byte clears the notifier; QCoreApplication::quit() then lets app.exec() return,
    // and the normal shutdown path follows.
    QSocketNotifier quit_notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&quit_notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(signal_pipe[0], &c, 1);
        QCoreApplication::quit();
    });

    unitsim::SimServer server(unit, opt);
    QString error;
    // stop() is called even after a failed start to close the listeners that did open and remove a
    // created serial link.
    if (!server.start(&error)) {
        server.stop();
        std::fprintf(stderr, "unit-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The listener lines go to stdout and are flushed before the event loop starts, so a process
    // reading them knows the simulator is ready.
    for (const QString& line : server.listenerLines()) std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);

    const int rc = app.exec();
    // Runs after the loop ends, whether by signal or otherwise, so the serial link is removed on
    // SIGINT and SIGTERM too.
    server.stop();
    std::fprintf(stderr, "unit-sim: stopped after %ld commands\n", unit->commandCount());
    return rc;
}
