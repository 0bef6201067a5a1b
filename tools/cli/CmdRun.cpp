// `lumivar-cli ivl` and `lumivar-cli lifetime`: run a measurement engine headless from a
// settings profile, writing the same files as the tabs.

#include "CliCommon.h"
#include "RunConsole.h"

#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "util/AppErrors.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"
#include "util/SettingsSchema.h"
#include "util/Worker.h"
#include "varnalis/Errors.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>
#include <atomic>
#include <csignal>

namespace {

enum class Kind { IVL, Lifetime };

// Ctrl-C: the first asks the engine to stop (an atomic store, safe in a signal handler); the
// second, for a run that does not react, ends the process the default way.
volatile std::sig_atomic_t g_interrupts = 0;
IVLMeasurement* g_ivl = nullptr;
LifeMeasurement* g_life = nullptr;

extern "C" void onInterrupt(int) {
    if (++g_interrupts > 1) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    if (g_ivl) g_ivl->setStop();
    if (g_life) g_life->setStop();
}

class InterruptGuard {
  public:
    InterruptGuard() {
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &old_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &old_, nullptr);
        g_ivl = nullptr;
        g_life = nullptr;
    }

  private:
    struct sigaction old_ {};
};

QString settingText(const SettingDict& r, const char* section, const char* key) {
    return r.value(QString::fromLatin1(section)).value(QString::fromLatin1(key)).toText();
}
qint64 settingInteger(const SettingDict& r, const char* section, const char* key) {
    return r.value(QString::fromLatin1(section)).value(QString::fromLatin1(key)).toInteger();
}

// The tabs' save-field check; empty when the fields are fine.
QString saveFieldProblem(const SettingDict& r) {
    const bool directory = !settingText(r, "SAVE", "directory").isEmpty();
    const bool device = !settingText(r, "SAVE", "device").isEmpty();
    if (!directory && !device) return QStringLiteral("No save directory or device label entered");
    if (!directory) return QStringLiteral("No save directory entered");
    if (!device) return QStringLiteral("No device label entered");
    return {};
}

QString clockText(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Everything the run's signals touch, on the main thread.
struct RunState {
    RunConsole console;
    bool invalid = false;  // set on the pool thread before the error is emitted
    bool failed = false;
    bool communication = false;
    bool filesFailed = false;
    bool haveResult = false;
    bool unanswered = false;  // manual switching got no answer on standard input
    QVariant result;
    qint64 steps = 0;
    double sampleTime = 0.0;
};

int usage(Kind kind, const QString& problem) {
    const QString name = kind == Kind::IVL ? QStringLiteral("ivl") : QStringLiteral("lifetime");
    const QString text =
        QStringLiteral(
            "Usage: lumivar-cli %1 --profile FILE [--address A] [--directory DIR] [--device "
            "LABEL]\n"
            "                  [--print-settings]\n"
            "Runs the %2 from a settings profile (an INI file as the %3 tab saves it)\n"
            "and writes the data and settings files the tab would write.\n\n"
            "  --profile FILE    the settings profile\n"
            "  --address A       the unit's address (default: the profile's SYSTEM address)\n"
            "  --directory DIR   save directory (SAVE directory)\n"
            "  --device LABEL    device label (SAVE device)\n"
            "  --print-settings  print the effective settings as profile text and exit\n\n"
            "Ctrl-C stops the run, switches the unit off and keeps what was measured.\n"
            "Exit status: 0 done, 1 failure, 2 invalid settings or usage, 130 interrupted.\n")
            .arg(name,
                 kind == Kind::IVL ? QStringLiteral("I-V-L sweep")
                                   : QStringLiteral("lifetime measurement"),
                 kind == Kind::IVL ? QStringLiteral("Characterisation")
                                   : QStringLiteral("Lifetime"));
    if (problem.isEmpty()) {
        cliOut(text);
        return ExitOk;
    }
    cliError(QStringLiteral("lumivar-cli %1: %2").arg(name, problem));
    cliError(text.trimmed());
    return ExitUsage;
}

// Manual switching on a terminal: a line on standard input confirms the pixel.
class PixelPrompt {
  public:
    PixelPrompt(RunState& state, IVLMeasurement& engine) : state_(state), engine_(engine) {}

    void ask(int pixel) {
        state_.console.message(QStringLiteral("Connect to pixel %1, then press Enter").arg(pixel));
        waiting_ = true;
        if (!notifier_) {
            notifier_ = new QSocketNotifier(0, QSocketNotifier::Read);
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                             [this] { readInput(); });
        }
        notifier_->setEnabled(true);
    }
    ~PixelPrompt() { delete notifier_; }

  private:
    void readInput() {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            notifier_->setEnabled(false);
            if (waiting_) {
                waiting_ = false;
                state_.unanswered = true;
                state_.console.message(
                    QStringLiteral("No answer on standard input, stopping the measurement"));
                engine_.setStop();
            }
            return;
        }
        if (waiting_ && QByteArray(buffer, int(n)).contains('\n')) {
            waiting_ = false;
            notifier_->setEnabled(false);
            engine_.setSwitchClicked();
        }
    }

    RunState& state_;
    IVLMeasurement& engine_;
    QSocketNotifier* notifier_ = nullptr;
    bool waiting_ = false;
};

void connectCommon(Worker* worker, RunState& state, QEventLoop& loop) {
    WorkerSignals* s = worker->workerSignals();
    QObject::connect(s, &WorkerSignals::message, &loop, [&state](const QString& text) {
        if (text == QLatin1String("Error communicating with system.")) state.communication = true;
        state.console.message(text);
    });
    QObject::connect(s, &WorkerSignals::error, &loop, [&state](const QString& text) {
        state.failed = true;
        state.console.message(text);
    });
    QObject::connect(s, &WorkerSignals::result, &loop, [&state](const QVariant& value) {
        state.haveResult = true;
        state.result = value;
    });
    QObject::connect(s, &WorkerSignals::finished, &loop, &QEventLoop::quit);
}

int finish(RunState& state, bool interrupted) {
    state.console.clearProgress();
    if (state.invalid) return ExitUsage;
    if (state.failed || state.communication || state.filesFailed) return ExitFailure;
    return interrupted || state.unanswered ? ExitInterrupted : ExitOk;
}

int runIVL(const SettingDict& record) {
    RunState state;
    const bool autoSave = settingInteger(record, "SAVE", "auto_save") != 0;
    if (autoSave) {
        const QString problem = saveFieldProblem(record);
        if (!problem.isEmpty()) {
            state.console.message(problem);
            return ExitUsage;
        }
    }
    IVLMeasurement engine;
    InterruptGuard guard;
    g_ivl = &engine;
    const qint64 planned = IVLMeasurement::plannedSteps(record);

    std::atomic<bool> invalid{false};
    auto* worker = new Worker(
        [&engine, &invalid](const SettingDict& settings, const MessageCallback& m,
                            const DataCallback& d, const SwitchCallback& s, const NextCallback& n) {
            try {
                return engine.measurement(settings, m, d, s, n);
            } catch (const InvalidValueError&) {
                invalid = true;
                throw;
            }
        },
        std::make_tuple(record));
    QEventLoop loop;
    PixelPrompt prompt(state, engine);
    connectCommon(worker, state, loop);
    WorkerSignals* s = worker->workerSignals();
    QObject::connect(s, &WorkerSignals::measdata, &loop, [&state, planned](const QVariant&) {
        ++state.steps;
        if (planned > 0)
            state.console.progress(double(state.steps) / double(planned),
                                   QStringLiteral("%1/%2 steps").arg(state.steps).arg(planned));
    });
    QObject::connect(s, &WorkerSignals::switch_, &loop,
                     [&prompt](int pixel) { prompt.ask(pixel); });

    state.console.message(QStringLiteral("Measurement started"));
    QThreadPool pool;
    pool.start(worker);
    QTimer watch;
    int noticed = 0;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (g_interrupts > noticed) {
            noticed = int(g_interrupts);
            state.console.message(QStringLiteral("Stopping: switching the unit off"));
        }
        // A run clears its stop flag as it begins: a Ctrl-C that came just before would be lost.
        if (g_interrupts > 0) engine.setStop();
    });
    watch.start(100);
    loop.exec();
    pool.waitForDone();
    state.invalid = invalid.load();
    const bool interrupted = g_interrupts > 0;

    if (state.haveResult) {
        const IVLResult result = state.result.value<IVLResult>();
        if (autoSave && !result.isEmpty()) {
            const QString directory = settingText(record, "SAVE", "directory");
            const QString device = settingText(record, "SAVE", "device");
            const MeasurementFiles::SaveOutcome data =
                MeasurementFiles::writeIVLData(directory, device, result);
            if (!data.ok) {
                state.console.message(data.message);
                state.filesFailed = true;
            } else {
                const MeasurementFiles::SaveOutcome settings =
                    MeasurementFiles::writeIVLSettings(directory, device, engine.settingDict());
                if (!settings.ok) {
                    state.console.message(settings.message);
                    state.filesFailed = true;
                }
                state.console.message(QStringLiteral("Data saved to %1").arg(directory));
            }
        } else if (autoSave) {
            state.console.message(QStringLiteral("No data to save"));
        } else if (!result.isEmpty()) {
            state.console.message(QStringLiteral("Data not saved: auto_save is off"));
        }
    }
    state.console.message(QStringLiteral("Measurement finished"));
    return finish(state, interrupted);
}

int runLifetime(const SettingDict& record) {
    RunState state;
    const bool autoSave = settingInteger(record, "SAVE", "auto_save") != 0;
    QStringList files;
    if (autoSave) {
        const QString problem = saveFieldProblem(record);
        if (!problem.isEmpty()) {
            state.console.message(problem);
            return ExitUsage;
        }
        const QString directory = settingText(record, "SAVE", "directory");
        const QString device = settingText(record, "SAVE", "device");
        for (int pixel : record.value("DEVICE").value("pixel_list").toIntList()) {
            const MeasurementFiles::SaveOutcome made =
                MeasurementFiles::createLifetimeDataFile(directory, device, pixel);
            if (!made.ok) {
                state.console.message(made.message);
                return ExitFailure;
            }
            files << made.path;
        }
        const MeasurementFiles::SaveOutcome settings =
            MeasurementFiles::writeLifetimeSettings(directory, device, record);
        if (!settings.ok) {
            state.console.message(settings.message);
            state.filesFailed = true;
        }
    }

    LifeMeasurement engine;
    InterruptGuard guard;
    g_life = &engine;
    const double duration = record.value("LIFETIME").value("duration").toReal() * 3600;
    // Said before the run, not after it: nothing of a lifetime run is kept in memory.
    if (!autoSave) state.console.message(QStringLiteral("Data not saved: auto_save is off"));

    auto* worker = new Worker(&LifeMeasurement::measurement, std::make_tuple(&engine, record));
    QEventLoop loop;
    connectCommon(worker, state, loop);
    QObject::connect(
        worker->workerSignals(), &WorkerSignals::measdata, &loop, [&](const QVariant& data) {
            const LifetimeBatch batch = data.value<LifetimeBatch>();
            const auto& entries = batch.entries();
            // Files and pixels pair up by position, as in the tab.
            for (int k = 0; k < entries.size() && k < files.size(); ++k) {
                const MeasurementFiles::SaveOutcome row =
                    MeasurementFiles::appendLifetimeSample(files[k], entries[k].second);
                if (!row.ok) {
                    state.console.message(row.message);
                    state.filesFailed = true;
                }
            }
        });

    state.console.message(QStringLiteral("Measurement started"));
    QElapsedTimer elapsed;
    elapsed.start();
    QThreadPool pool;
    pool.start(worker);
    QTimer watch;
    int noticed = 0;
    auto tick = [&] {
        if (g_interrupts > noticed) {
            noticed = int(g_interrupts);
            state.console.message(QStringLiteral("Stopping: switching the unit off"));
        }
        if (g_interrupts > 0) engine.setStop();  // see runIVL
        const qint64 seconds = elapsed.elapsed() / 1000;
        state.console.progress(
            duration > 0 ? double(seconds) / duration : 1.0,
            QStringLiteral("%1 of %2").arg(clockText(seconds), clockText(qint64(duration))));
    };
    QObject::connect(&watch, &QTimer::timeout, &watch, tick);
    watch.start(state.console.isTerminal() ? 500 : 100);
    loop.exec();
    pool.waitForDone();
    return finish(state, g_interrupts > 0);
}

int runCommand(Kind kind, const QStringList& args) {
    QCommandLineParser p;
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption profileOpt(QStringLiteral("profile"), QString(),
                                        QStringLiteral("FILE"));
    const QCommandLineOption addressOpt(QStringLiteral("address"), QString(), QStringLiteral("A"));
    const QCommandLineOption directoryOpt(QStringLiteral("directory"), QString(),
                                          QStringLiteral("DIR"));
    const QCommandLineOption deviceOpt(QStringLiteral("device"), QString(),
                                       QStringLiteral("LABEL"));
    const QCommandLineOption printOpt(QStringLiteral("print-settings"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOptions({profileOpt, addressOpt, directoryOpt, deviceOpt, printOpt, helpOpt});
    if (!p.parse(QStringList{QStringLiteral("lumivar-cli")} + args))
        return usage(kind, p.errorText());
    if (p.isSet(helpOpt)) return usage(kind, {});
    if (!p.positionalArguments().isEmpty())
        return usage(
            kind, QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(profileOpt)) return usage(kind, QStringLiteral("--profile is required"));

    const SettingsSchema::Tab tab =
        kind == Kind::IVL ? SettingsSchema::Tab::IVL : SettingsSchema::Tab::Lifetime;
    SettingDict record;
    try {
        const ProfileText profile = FileFunctions::readProfileFile(p.value(profileOpt));
        const QString address =
            p.isSet(addressOpt)
                ? p.value(addressOpt)
                : profile.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address"));
        record = SettingsSchema::loadRecord(tab, profile, address);
    } catch (const varnalis::Error& e) {
        cliError(QStringLiteral("lumivar-cli: cannot load profile '%1': %2")
                     .arg(p.value(profileOpt), e.message()));
        return ExitUsage;
    }
    if (p.isSet(directoryOpt))
        record["SAVE"].insert(QStringLiteral("directory"), p.value(directoryOpt));
    if (p.isSet(deviceOpt)) record["SAVE"].insert(QStringLiteral("device"), p.value(deviceOpt));

    if (p.isSet(printOpt)) {
        cliOut(FileFunctions::profileText(record));
        return ExitOk;
    }
    if (settingText(record, "SYSTEM", "address").isEmpty()) {
        cliError(QStringLiteral(
            "lumivar-cli: no unit address: give --address or an address in the profile's SYSTEM "
            "section"));
        return ExitUsage;
    }
    return kind == Kind::IVL ? runIVL(record) : runLifetime(record);
}

const CliCommandRegistration ivlCommand(
    {QStringLiteral("ivl"), QStringLiteral("run an I-V-L sweep from a profile"),
     [](const QStringList& args) { return runCommand(Kind::IVL, args); }});
const CliCommandRegistration lifetimeCommand(
    {QStringLiteral("lifetime"), QStringLiteral("run a lifetime measurement from a profile"),
     [](const QStringList& args) { return runCommand(Kind::Lifetime, args); }});

}  // namespace
