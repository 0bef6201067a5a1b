// `lumivar-cli ivl` and `lumivar-cli lifetime`: run a measurement engine headless, from a
// settings profile or from the tab's first-start values, writing the same files as the tabs.

#include "CliCommon.h"
#include "CliTelemetry.h"
#include "ConsolePlatform.h"
#include "FiguresOutput.h"
#include "PaperFiguresOutput.h"
#include "RunConsole.h"
#include "RunDrive.h"
#include "RunSettings.h"
#include "SpectralRoute.h"
#include "StdinLines.h"
#include "StoredCalibration.h"

#include "analysis/AnalysisFile.h"
#include "analysis/LifetimeEndCondition.h"
#include "analysis/LifetimeProgress.h"
#include "analysis/LifetimeResumeFigures.h"
#include "analysis/LifetimeRunFigures.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "models/LifetimeRunKeeper.h"
#include "models/UnitSerialLock.h"
#include "util/AppErrors.h"
#include "util/FileFunctions.h"
#include "util/FilePathCheck.h"
#include "util/LifetimeResume.h"
#include "util/LifetimeRowWriter.h"
#include "util/LifetimeSummaryFile.h"
#include "util/MeasurementFiles.h"
#include "util/UnitLock.h"
#include "util/Worker.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

enum class Kind { IVL, Lifetime };

// The engine of the run under way, for Ctrl-C: setStop is an atomic store, safe from a signal
// handler and from the console's control thread alike.
std::atomic<MeasurementEngine*> g_engine{nullptr};
static_assert(std::atomic<MeasurementEngine*>::is_always_lock_free, "used from a signal handler");

void stopOnInterrupt() {
    if (MeasurementEngine* engine = g_engine.load()) engine->setStop();
}

QString commandName(Kind kind) {
    return kind == Kind::IVL ? QStringLiteral("ivl") : QStringLiteral("lifetime");
}

QString settingText(const SettingDict& r, const char* section, const char* key) {
    return r.value(QString::fromLatin1(section)).value(QString::fromLatin1(key)).toText();
}
qint64 settingInteger(const SettingDict& r, const char* section, const char* key) {
    return r.value(QString::fromLatin1(section)).value(QString::fromLatin1(key)).toInteger();
}

// A missing folder is named after the tabs' message: a profile or --directory may hold a path
// the user does not see.
QString namingDirectory(const QString& message, const SettingDict& r) {
    if (message != QLatin1String(FilePathCheck::kNoSuchDirectory)) return message;
    return message + QStringLiteral(": ") + settingText(r, "SAVE", "directory");
}

// The tabs' save-field check; empty when the fields are fine.
QString saveFieldProblem(const SettingDict& r) {
    return namingDirectory(MeasurementFiles::saveFieldProblem(r.value(QStringLiteral("SAVE"))), r);
}

// The sweep's data file is written after the run: its folder and name are checked before the
// first command, so that no sweep is measured only to find them refused.
QString ivlSavePathProblem(const SettingDict& r) {
    const QString fields = saveFieldProblem(r);
    if (!fields.isEmpty()) return fields;
    const QString directory = settingText(r, "SAVE", "directory");
    const QString name = MeasurementFiles::ivlDataFileName(settingText(r, "SAVE", "device"));
    const FilePathCheck::CheckResult names = FilePathCheck::validSaveCheck(directory, name);
    if (!names.valid) return namingDirectory(names.message, r);
    const FilePathCheck::CheckResult path = FilePathCheck::validFullPathCheck(
        FilePathCheck::checkExisting(FilePathCheck::joinPath(directory, name)));
    return path.valid ? QString() : path.message;
}

// Everything the run's signals touch, on the main thread.
struct RunState {
    RunConsole console;
    int errorStatus = ExitOk;  // from the kind of a failure the worker reported
    bool filesFailed = false;
    bool haveResult = false;
    bool unanswered = false;  // manual switching got no answer on standard input
    QVariant result;
    QVariant partial;  // what a failed run handed over
    qint64 steps = 0;
    QString lastText;  // the last message or failure, for the lifetime run record
};

// The exit status once the worker has finished; `interruptStatus` is the handler's (0 when
// nothing asked the process to end).
int exitStatus(const RunState& state, MeasurementEngine::RunEnd end, int interruptStatus) {
    if (state.errorStatus != ExitOk) return state.errorStatus;
    switch (end) {
        case MeasurementEngine::RunEnd::LinkFailure:
        case MeasurementEngine::RunEnd::Compliance:
        case MeasurementEngine::RunEnd::Failed:
        case MeasurementEngine::RunEnd::Refused:
            return ExitFailure;
        case MeasurementEngine::RunEnd::None:
        case MeasurementEngine::RunEnd::Completed:
        case MeasurementEngine::RunEnd::Stopped:
            break;
    }
    if (state.filesFailed) return ExitFailure;
    if (interruptStatus != 0) return interruptStatus;
    return state.unanswered ? ExitInterrupted : ExitOk;
}

// The run's last line. A run cut short is not "finished": a system's end (SIGTERM, SIGHUP) is
// "interrupted" (a lifetime run's record stays resumable), the user's own (Ctrl-C, Ctrl-\, or no
// answer left on standard input for manual switching) "aborted".
QString endMessage(int status, int signalled) {
    if (status == ExitFailure || status == ExitUsage) return QStringLiteral("Measurement failed");
    if (signalled == 128 + SIGTERM || signalled == 128 + SIGHUP)
        return QStringLiteral("Measurement interrupted");
    if (signalled != 0 || status == ExitInterrupted) return QStringLiteral("Measurement aborted");
    return QStringLiteral("Measurement finished");
}

QString helpText(Kind kind) {
    const bool ivl = kind == Kind::IVL;
    QString text =
        QStringLiteral(
            "Usage: lumivar-cli %1 [--profile PROFILE] [--set SECTION.key=VALUE]...\n"
            "           [--address A] [--directory DIR] [--device LABEL]\n"
            "           [--print-settings] [--mqtt URL [--station NAME]]%2\n")
            .arg(commandName(kind),
                 ivl ? QStringLiteral("\n           [--calibration K [--dark A]]\n           "
                                      "[--spectrum FILE --responsivity FILE --pd-area MM2\n"
                                      "            --distance MM [--dark A]]")
                     : QString());
    if (!ivl)
        text.replace(QStringLiteral("[--print-settings]"),
                     QStringLiteral("[--print-settings] [--end-at LTxx]\n           [--drive "
                                    "voltage|current:J|luminance:L0 [--calibration K [--dark "
                                    "A]]]"));
    text += ivl ? QStringLiteral(
                      "Runs an I-V-L sweep without a window and writes the data and settings\n"
                      "files that the Characterisation tab would write.\n")
                : QStringLiteral(
                      "Runs a lifetime measurement without a window and writes the data and\n"
                      "settings files that the Lifetime tab would write, row by row.\n");
    text += QStringLiteral(
        "The settings start from a profile (an INI file as the tab saves it) or, without\n"
        "--profile, from what the tab shows at a first start; --set and the shortcuts\n"
        "change them, each value checked against the limits of the tab's panels.\n\n"
        "Options:\n"
        "  --profile PROFILE          start from this settings profile: a file, or a\n"
        "                             profile's name as the tab lists it\n"
        "  --set SECTION.key=VALUE    change one setting (repeatable)\n"
        "  --address A                the unit's address (--set SYSTEM.address=A)\n"
        "  --directory DIR            save directory (--set SAVE.directory=DIR)\n"
        "  --device LABEL             device label (--set SAVE.device=LABEL)\n"
        "  --print-settings           print the resulting settings as profile text\n");
    if (ivl)
        text += QStringLiteral(
            "  --calibration K            photodiode calibration, cd/m^2 per A: print the\n"
            "                             figures (turn-on, 1000 cd/m^2, CE, PE) after the run;\n"
            "                             without it, the calibration stored for the unit (the\n"
            "                             window's Photodiode Calibration) when there is one\n"
            "  --dark A                   photodiode dark current in A (default 0)\n"
            "  --spectrum FILE            the emission spectrum (nm, relative power), with\n"
            "  --responsivity FILE        the photodiode's responsivity (nm, A/W),\n"
            "  --pd-area MM2              its active area and\n"
            "  --distance MM              its distance from the pixel: K from the spectrum\n"
            "                             instead of --calibration; EQE, peak, FWHM and CIE\n"
            "                             (x, y) added to the figures and the analysis file\n"
            "                             (Lambertian pixel; needs DEVICE.pixel_area)\n");
    if (!ivl)
        text +=
            QStringLiteral(
                "  --end-at LTxx              end the run normally once every pixel's light has\n"
                "                             fallen to xx % of its first pass (LT95, LT90, LT80,\n"
                "                             LT70 or LT50)\n") +
            RunDrive::helpLines();
    text += CliTelemetry::helpLines();
    text += QStringLiteral(
        "  -h, --help                 show this help\n\n"
        "Settings:\n");
    text += RunSettings::keyTable(ivl ? SettingsSchema::Tab::IVL : SettingsSchema::Tab::Lifetime);
    text += QLatin1Char('\n');
    if (ivl)
        text += QStringLiteral(
            "With manual switching (DEVICE.switching=1) each pixel is asked for on standard\n"
            "error and one line of standard input answers; at the end of the input the run\n"
            "stops and keeps what was measured.\n");
    text += QStringLiteral(
        "Ctrl-C (or Ctrl-\\), SIGTERM and SIGHUP (a closed session) stop the run, switch\n"
        "the unit off and keep what was measured before the program exits.\n");
    if (!ivl)
        text += QStringLiteral(
            "At the end the lifetime table of every pixel is printed on standard output; with\n"
            "saving on, \"Settings/{device} Lifetime Summary.csv\" holds it during the run.\n"
            "\nA saved run keeps its record in \"Settings/{device} Lifetime Run.json\". After a\n"
            "crash, a reboot, a power cut, SIGTERM or SIGHUP (recorded as \"interrupted\"; only\n"
            "Ctrl-C is \"aborted\") the run goes on from it:\n"
            "  lumivar-cli lifetime --resume RUNFILE [--allow-failed] [--force-host]\n"
            "                       [--reconnect MINUTES]\n"
            "on the same unit, appending to the same files on the run's own time origin and\n"
            "ending at its original end time.\n"
            "  --resume RUNFILE           continue the run of this record\n"
            "  --allow-failed             also continue a run whose record says it failed\n"
            "  --force-host               continue a run started on another host (make sure\n"
            "                             it no longer runs there)\n"
            "  --reconnect MINUTES        on a lost link keep trying for up to MINUTES\n"
            "                             (0 to 1440; default 0: the run ends at once)\n\n");
    text +=
        ivl ? QStringLiteral(
                  "Exit status: 0 done, 1 failure (communication, files, unit in use), 2 usage\n"
                  "error or invalid settings, 130 interrupted, 143 terminated, 129 hung up.\n")
            : QStringLiteral(
                  "Exit status: 0 done, 1 failure (communication, files, compliance, unit in\n"
                  "use), 2 usage error or invalid settings, 130 interrupted, 143 terminated,\n"
                  "129 hung up.\n");
    return text;
}

// How the broker is told the run ended, from the same facts as the exit status.
RunTelemetry::Outcome telemetryOutcome(int status, MeasurementEngine::RunEnd end) {
    if (end == MeasurementEngine::RunEnd::Compliance) return RunTelemetry::Outcome::Aborted;
    if (status == ExitOk) return RunTelemetry::Outcome::Finished;
    // Ctrl-C, SIGTERM, SIGHUP: 128 + the signal.
    if (status > 128) return RunTelemetry::Outcome::Aborted;
    return RunTelemetry::Outcome::Failed;
}

// A refused resume in this program's words: what the window asks about, the command line
// names the option that allows it.
QString resumeRefusal(const LifetimeResume::Plan& plan) {
    switch (plan.needs) {
        case LifetimeResume::Plan::Needs::OtherHost:
            return QStringLiteral(
                       "Cannot resume: the run was started on host \"%1\"; it may "
                       "still be going on there. Give --force-host to resume it on "
                       "this host")
                .arg(plan.record.host);
        case LifetimeResume::Plan::Needs::Failed:
            return QStringLiteral(
                       "Cannot resume: the run failed (%1); give --allow-failed to "
                       "resume a failed run")
                .arg(plan.record.message);
        case LifetimeResume::Plan::Needs::Nothing:
            break;
    }
    return plan.message;
}

int usageError(Kind kind, const QString& message) {
    return cliUsageError(commandName(kind), message);
}

// Manual switching: one line of standard input confirms one pixel.
class PixelPrompt {
  public:
    PixelPrompt(RunState& state, IVLMeasurement& engine) : state_(state), engine_(engine) {
        QObject::connect(&input_, &StdinLines::lineRead, &input_,
                         [this] { engine_.setSwitchClicked(); });
        QObject::connect(&input_, &StdinLines::endOfInput, &input_, [this] {
            state_.unanswered = true;
            state_.console.message(
                QStringLiteral("No answer on standard input, stopping the measurement"));
            engine_.setStop();
        });
    }

    void ask(int pixel) {
        state_.console.message(QStringLiteral("Connect to pixel %1, then press Enter").arg(pixel));
        input_.request();
    }

  private:
    RunState& state_;
    IVLMeasurement& engine_;
    StdinLines input_;
};

void connectCommon(Worker* worker, RunState& state, QEventLoop& loop) {
    WorkerSignals* s = worker->workerSignals();
    QObject::connect(s, &WorkerSignals::message, &loop, [&state](const QString& text) {
        state.console.message(text);
        state.lastText = text;
    });
    QObject::connect(
        s, &WorkerSignals::error, &loop,
        [&state](const QString& text, WorkerErrorKind kind, const QVariant& partial) {
            // The tabs' words for a broken link, then its cause; the call chain
            // is in the log.
            if (kind == WorkerErrorKind::Link)
                state.console.message(QStringLiteral("Error communicating with system."));
            state.console.message(text);
            state.lastText = text;
            state.partial = partial;
            switch (kind) {
                case WorkerErrorKind::InvalidSettings:
                    state.errorStatus = ExitUsage;
                    break;
                case WorkerErrorKind::Link:
                case WorkerErrorKind::Other:
                    state.errorStatus = ExitFailure;
                    break;
            }
        });
    QObject::connect(s, &WorkerSignals::result, &loop, [&state](const QVariant& value) {
        state.haveResult = true;
        state.result = value;
    });
    QObject::connect(s, &WorkerSignals::finished, &loop, &QEventLoop::quit);
}

// Runs the worker on a pool of its own until it has finished; the timer's tick tells the user
// that a Ctrl-C was noticed.
void runToEnd(Worker* worker, RunState& state, QEventLoop& loop,
              const ConsolePlatform::InterruptHandler& interrupt, const std::function<void()>& tick,
              int tickMs) {
    QThreadPool pool;
    pool.start(worker);
    QTimer watch;
    bool noticed = false;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (!noticed && interrupt.interrupted()) {
            noticed = true;
            state.console.message(QStringLiteral("Stopping: switching the unit off"));
        }
        if (tick) tick();
    });
    watch.start(tickMs);
    loop.exec();
    pool.waitForDone();
}

// The figures after a calibrated run, and the analysis file beside the data file when the
// area allows one.
struct RunPhotometry {
    bool wanted = false;  // --calibration given, or one stored for the unit
    Photometry::Calibration calibration;
    QString system;  // the unit's board label when the calibration is the one stored for it
    const SpectralRoute* spectral = nullptr;  // K by spectrum: EQE and colour added
};

double pixelArea(const SettingDict& r) {
    return r.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal();
}

// Writes the sweep where the record says. Checked before the run, the folder can still go
// away or fill up during it: then the data go to the temporary folder, never nowhere.
MeasurementFiles::SaveOutcome writeIVLDataSomewhere(RunState& state, const QString& directory,
                                                    const QString& device,
                                                    const IVLResult& result) {
    const MeasurementFiles::SaveOutcome data =
        MeasurementFiles::writeIVLData(directory, device, result);
    if (data.ok) return data;
    state.console.message(data.message);
    state.filesFailed = true;
    for (const QString& label : {device, QStringLiteral("Lumivar")}) {
        const MeasurementFiles::SaveOutcome rescue =
            MeasurementFiles::writeIVLData(QDir::tempPath(), label, result);
        if (rescue.ok) {
            state.console.message(QStringLiteral("Data written to %1 instead")
                                      .arg(QDir::toNativeSeparators(rescue.path)));
            return rescue;
        }
    }
    state.console.message(
        QStringLiteral("Data could not be written to the temporary folder either"));
    return data;
}

// The engine said "Error communicating with system."; a terminal user needs the cause too.
void sayLinkFailureCause(RunState& state, const MeasurementEngine& engine) {
    const QString cause = engine.linkFailureCause();
    if (!cause.isEmpty()) state.console.message(cause);
}

// `record` is the one the run was created with, so the settings file describes this run.
void saveIVL(RunState& state, const SettingDict& record, const IVLResult& result, bool autoSave,
             const RunPhotometry& photometry) {
    if (autoSave && !result.isEmpty()) {
        const QString directory = settingText(record, "SAVE", "directory");
        const QString device = settingText(record, "SAVE", "device");
        const MeasurementFiles::SaveOutcome data =
            writeIVLDataSomewhere(state, directory, device, result);
        if (!data.ok) return;
        const bool rescued = state.filesFailed;
        // The settings file goes beside the data, wherever they went.
        const MeasurementFiles::SaveOutcome settings = MeasurementFiles::writeIVLSettings(
            rescued ? QDir::tempPath() : directory, device, record);
        if (!settings.ok) {
            state.console.message(settings.message);
            state.filesFailed = true;
        }
        if (pixelArea(record) > 0.0) {
            AnalysisFile::Header header;
            header.area_cm2 = pixelArea(record);
            header.calibration = photometry.calibration;
            header.system = photometry.system;
            if (photometry.spectral) header.spectral = photometry.spectral->source();
            // A rescued file may carry the fallback label; the analysis is named after it.
            const QString label =
                QFileInfo(data.path).fileName().startsWith(device + QStringLiteral(" IV Data"))
                    ? device
                    : QStringLiteral("Lumivar");
            const MeasurementFiles::SaveOutcome analysis =
                AnalysisFile::write(data.path, label, AnalysisFile::sweepsOf(result), header);
            if (!analysis.ok) {
                state.console.message(analysis.message);
                state.filesFailed = true;
            }
        }
        if (!rescued) state.console.message(QStringLiteral("Data saved to %1").arg(directory));
    } else if (autoSave) {
        state.console.message(QStringLiteral("No data to save"));
    } else if (!result.isEmpty()) {
        state.console.message(QStringLiteral("Data not saved: auto_save is off"));
    }
}

int runIVL(const SettingDict& record, const RunPhotometry& photometry, CliTelemetry& telemetry) {
    RunState state;
    // First, before anything can fail: an end voltage off the grid of steps is passed.
    const QString sweep = IVLMeasurement::sweepSummary(record);
    if (!sweep.isEmpty()) state.console.message(sweep);
    const bool autoSave = settingInteger(record, "SAVE", "auto_save") != 0;
    if (autoSave) {
        const QString problem = ivlSavePathProblem(record);
        if (!problem.isEmpty()) {
            state.console.message(problem);
            return ExitUsage;
        }
    }
    IVLMeasurement engine;
    // Once reached, the unit is held by its serial number too, as a lifetime run holds it.
    const UnitSerialLock serialLock;
    engine.setUnitCheck(serialLock.check(QStringLiteral("an I-V-L sweep")));
    // The worker first: creating it clears the stop flag, which a Ctrl-C may set from now on.
    Worker* worker = engine.createWorker(record);
    g_engine.store(&engine);
    ConsolePlatform::InterruptHandler interrupt(stopOnInterrupt);
    const qint64 planned = IVLMeasurement::plannedSteps(record);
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

    telemetry.start(state.console, RunTelemetry::Kind::IVL, record, s, photometry.calibration);
    state.console.message(QStringLiteral("Measurement started"));
    runToEnd(worker, state, loop, interrupt, {}, 100);
    g_engine.store(nullptr);
    sayLinkFailureCause(state, engine);

    // A run that failed late still hands over the pixels it measured; they are saved as a
    // finished run's would be.
    if (state.haveResult || state.partial.canConvert<IVLResult>()) {
        const QVariant& value = state.haveResult ? state.result : state.partial;
        const IVLResult result = value.value<IVLResult>();
        saveIVL(state, record, result, autoSave, photometry);
        if (photometry.wanted && !result.isEmpty()) {
            state.console.clearProgress();
            const auto pixels = AnalysisFile::sweepsOf(result);
            cliOut(FiguresOutput::table(pixels, pixelArea(record), photometry.calibration) +
                   PaperFiguresOutput::table(
                       pixels, pixelArea(record), photometry.calibration,
                       photometry.spectral ? &photometry.spectral->source().calibration : nullptr) +
                   (photometry.spectral ? photometry.spectral->table(pixels, pixelArea(record),
                                                                     photometry.calibration)
                                        : QString()));
        }
    }
    const int status = exitStatus(state, engine.lastRunEnd(), interrupt.exitStatus());
    state.console.message(endMessage(status, interrupt.exitStatus()));
    telemetry.finish(telemetryOutcome(status, engine.lastRunEnd()));
    state.console.clearProgress();
    return status;
}

// `resume`: the plan of a run to continue, whose files exist already (its dark current is the
// record's). `dark`: the photodiode's dark current of a new run.
int runLifetime(const SettingDict& record, int end_level, double reconnectMinutes,
                const LifetimeResume::Plan* resume, CliTelemetry& telemetry,
                const LifetimeRunRecord::Drive& drive = {}, double dark = 0.0) {
    RunState state;
    const QList<int> pixels = record.value("DEVICE").value("pixel_list").toIntList();
    LifetimeRunFigures figures;
    figures.reset(pixels, dark);
    QString summary;  // the run's summary file, once made
    const bool autoSave = settingInteger(record, "SAVE", "auto_save") != 0;
    QStringList files;
    LifetimeRunKeeper keeper;
    if (resume) {
        // The files as the checks resolved them.
        for (const LifetimeResume::DataFile& f : resume->files) files << f.path;
        keeper.startResume(*resume);
        // The passes on disk stay the run's: its reference, crossings, count and summary.
        const LifetimeResumeFigures::Restored restored =
            LifetimeResumeFigures::restore(*resume, figures, resume->record.dark);
        for (const QString& text : restored.messages) state.console.message(text);
        state.steps = restored.passes;
        summary = restored.summary;
    } else if (autoSave) {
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
                state.console.message(namingDirectory(made.message, record));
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
        const MeasurementFiles::SaveOutcome made = LifetimeSummaryFile::create(
            directory, device, LifetimeReport::summaryColumns(figures.rows()));
        if (made.ok) {
            summary = made.path;
        } else {
            state.console.message(made.message);
            state.filesFailed = true;
        }
        QString error;
        if (!keeper.startNew(record, files, settings.ok ? settings.path : QString(), &error,
                             summary))
            state.console.message(
                QStringLiteral("Error saving the run record: this run cannot be resumed"));
        else if (drive.regulated())
            keeper.setDrive(drive);
        keeper.setFigures(end_level, dark);
    }

    LifeMeasurement engine;
    std::shared_ptr<LifetimeEndCondition> end_condition;
    if (end_level > 0) {
        end_condition = figures.endCondition(end_level);
        engine.setEndCondition(
            [end_condition](const LifetimeBatch& batch) { return end_condition->pass(batch); });
    }
    QEventLoop loop;
    // The run's thread tells the user through the loop, on this thread.
    const LifetimeRunKeeper::Notify notify = [&loop, &state](const QString& text, bool) {
        QMetaObject::invokeMethod(
            &loop, [&state, text] { state.console.message(text); }, Qt::QueuedConnection);
    };
    LifeRunOptions options = keeper.options(notify, reconnectMinutes * 60);
    // A run without its record (nothing saved) still drives as asked.
    if (!keeper.active() && drive.regulated())
        options.drive = LifetimeRunKeeper::engineDrive(
            drive, pixels.size(), record.value("DEVICE").value("pixel_area").toReal(), false);
    // A held current lost at the voltage limit marks the table and the summary from then on.
    if (options.drive.regulated())
        options.drive.at_limit = [&loop, &figures] {
            QMetaObject::invokeMethod(
                &loop, [&figures] { figures.markVoltageLimit(); }, Qt::QueuedConnection);
        };
    engine.setRunOptions(std::move(options));
    Worker* worker = engine.createWorker(record);  // before Ctrl-C can set the stop flag
    g_engine.store(&engine);
    ConsolePlatform::InterruptHandler interrupt(stopOnInterrupt);
    const double duration = record.value("LIFETIME").value("duration").toReal() * 3600;
    // Said before the run, not after it: nothing of a lifetime run is kept in memory.
    if (!autoSave) state.console.message(QStringLiteral("Data not saved: auto_save is off"));

    connectCommon(worker, state, loop);
    // Rows the disk refuses are kept and retried; once none could be written for the reconnect
    // window (10 minutes without one) the run ends rather than age the sample unrecorded.
    LifetimeRowWriter rows(
        files, reconnectMinutes > 0 ? reconnectMinutes * 60 : LifetimeRowWriter::kDefaultGiveUp);
    QString rowsGaveUp;        // why the run was ended for its files
    double last_pass = -1.0;   // time of the last pass taken, from the start
    bool rowsRefused = false;  // a row was refused at some pass, perhaps written later
    LifetimeSummaryFile::Writer summaryWriter;
    summaryWriter.setPath(summary);
    QObject::connect(worker->workerSignals(), &WorkerSignals::measdata, &loop,
                     [&](const QVariant& data) {
                         const LifetimeBatch batch = data.value<LifetimeBatch>();
                         const LifetimeRowWriter::Outcome written = rows.addPass(batch);
                         for (const QString& text : written.messages) {
                             state.console.message(text);
                             telemetry.message(text);
                         }
                         // Rows the disk refuses are kept and retried: the run fails only for
                         // rows that never reach their file (see rows.complete() at the end).
                         if (!written.messages.isEmpty()) rowsRefused = true;
                         if (written.give_up && rowsGaveUp.isEmpty()) {
                             rowsGaveUp = written.messages.last();
                             engine.setStop();
                         }
                         ++state.steps;
                         if (!batch.isEmpty())
                             last_pass = batch.entries().first().second.time.value();
                         figures.addPass(batch);
                         const LifetimeSummaryFile::Writer::Outcome table =
                             summaryWriter.replace(LifetimeReport::summaryColumns(figures.rows()));
                         if (!table.message.isEmpty()) {
                             state.console.message(table.message);
                             telemetry.message(table.message);
                         }
                     });

    if (resume) telemetry.setResumed(ResumedRun::of(*resume, figures, state.steps));
    telemetry.setOrigin([&keeper] { return keeper.origin(); });
    telemetry.start(state.console, RunTelemetry::Kind::Lifetime, record, worker->workerSignals());
    state.console.message(resume ? QStringLiteral("Measurement resumed")
                                 : QStringLiteral("Measurement started"));
    QElapsedTimer elapsed;
    elapsed.start();
    const double behind = resume ? resume->elapsed_now : 0.0;
    const double interval = record.value("LIFETIME").value("interval").toReal() * 60;
    const auto progress = [&] {
        const LifetimeProgress::State now{state.steps, behind + elapsed.elapsed() / 1000.0,
                                          duration, interval, last_pass};
        state.console.progress(LifetimeProgress::fraction(now), LifetimeProgress::text(now));
    };
    runToEnd(worker, state, loop, interrupt, progress, state.console.isTerminal() ? 500 : 100);
    g_engine.store(nullptr);
    for (const QString& text : rows.finish(QDir::tempPath())) {
        state.console.message(text);
        telemetry.message(text);
    }
    // A failure the run recovered from lost nothing: the run ends as its own ending says, and
    // the failure is recalled beside it.
    if (!rows.complete() || !rowsGaveUp.isEmpty() || summaryWriter.failing())
        state.filesFailed = true;
    else if (rowsRefused)
        state.console.message(QStringLiteral(
            "Rows could not be saved for a while during the run; every row was written"));
    if (!summaryWriter.failing() && summaryWriter.everFailed())
        state.console.message(
            QStringLiteral("The lifetime summary could not be saved for a "
                           "while during the run; it was saved again"));
    // SIGTERM and SIGHUP (a shutdown, a closed session) leave the run resumable; Ctrl-C is the
    // user's own end.
    const int signalled = interrupt.exitStatus();
    if (signalled == 128 + SIGTERM || signalled == 128 + SIGHUP) LifetimeRunKeeper::noteSystemEnd();
    const QString unrecorded =
        !rowsGaveUp.isEmpty() && engine.lastRunEnd() == MeasurementEngine::RunEnd::Stopped
            ? keeper.finish(MeasurementEngine::RunEnd::Failed, rowsGaveUp)
            : keeper.finish(engine.lastRunEnd(), state.lastText);
    if (!unrecorded.isEmpty()) {
        state.console.message(unrecorded);
        state.filesFailed = true;
    }
    sayLinkFailureCause(state, engine);
    const int status = exitStatus(state, engine.lastRunEnd(), interrupt.exitStatus());
    if (end_condition && end_condition->met())
        state.console.message(QStringLiteral("Every pixel reached LT%1").arg(end_level));
    state.console.message(endMessage(status, signalled));
    telemetry.finish(telemetryOutcome(status, engine.lastRunEnd()));
    state.console.clearProgress();
    cliOut(LifetimeReport::text(figures.rows(), QStringLiteral("Pixel")));
    return status;
}

int runCommand(Kind kind, const QStringList& args) {
    QCommandLineParser p;
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption profileOpt(QStringLiteral("profile"), QString(),
                                        QStringLiteral("PROFILE"));
    const QCommandLineOption setOpt(QStringLiteral("set"), QString(),
                                    QStringLiteral("SECTION.key=VALUE"));
    const QCommandLineOption addressOpt(QStringLiteral("address"), QString(), QStringLiteral("A"));
    const QCommandLineOption directoryOpt(QStringLiteral("directory"), QString(),
                                          QStringLiteral("DIR"));
    const QCommandLineOption deviceOpt(QStringLiteral("device"), QString(),
                                       QStringLiteral("LABEL"));
    const QCommandLineOption printOpt(QStringLiteral("print-settings"));
    const QCommandLineOption endAtOpt(QStringLiteral("end-at"), QString(), QStringLiteral("LTxx"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOptions({profileOpt, setOpt, addressOpt, directoryOpt, deviceOpt, printOpt, helpOpt});
    const QCommandLineOption calibrationOpt(QStringLiteral("calibration"), QString(),
                                            QStringLiteral("K"));
    const QCommandLineOption darkOpt(QStringLiteral("dark"), QString(), QStringLiteral("A"));
    const QCommandLineOption driveOpt(QStringLiteral("drive"), QString(), QStringLiteral("DRIVE"));
    p.addOptions({calibrationOpt, darkOpt});
    SpectralRoute spectral(kind == Kind::IVL ? &p : nullptr);
    if (kind == Kind::Lifetime) p.addOption(driveOpt);
    if (kind == Kind::Lifetime) p.addOption(endAtOpt);
    p.addOptions(CliTelemetry::options());
    const QCommandLineOption resumeOpt(QStringLiteral("resume"), QString(),
                                       QStringLiteral("RUNFILE"));
    const QCommandLineOption allowFailedOpt(QStringLiteral("allow-failed"));
    const QCommandLineOption forceHostOpt(QStringLiteral("force-host"));
    const QCommandLineOption reconnectOpt(QStringLiteral("reconnect"), QString(),
                                          QStringLiteral("MINUTES"));
    if (kind == Kind::Lifetime)
        p.addOptions({resumeOpt, allowFailedOpt, forceHostOpt, reconnectOpt});
    if (!p.parse(QStringList{QStringLiteral("lumivar-cli")} + args))
        return usageError(kind, p.errorText());
    if (p.isSet(helpOpt)) {
        cliOut(helpText(kind));
        return ExitOk;
    }
    int end_level = 0;
    if (kind == Kind::Lifetime && p.isSet(endAtOpt)) {
        const QString v = p.value(endAtOpt);
        const int level =
            v.startsWith(QLatin1String("LT"), Qt::CaseInsensitive) ? v.mid(2).toInt() : 0;
        if (LifetimeFigures::levelIndex(level) < 0)
            return usageError(kind, QStringLiteral("--end-at takes LT95, LT90, LT80, LT70 or "
                                                   "LT50, not '%1'")
                                        .arg(v));
        end_level = level;
    }
    if (!p.positionalArguments().isEmpty())
        return usageError(
            kind, QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    RunPhotometry photometry;
    {
        photometry.wanted = kind == Kind::IVL && (p.isSet(calibrationOpt) || spectral.requested(p));
        // The spectrum route reads its options once the settings give the pixel area.
        const QString problem = spectral.requested(p)
                                    ? QString()
                                    : FiguresOutput::calibrationOptions(p, calibrationOpt, darkOpt,
                                                                        &photometry.calibration);
        if (!problem.isEmpty()) return usageError(kind, problem);
    }
    LifetimeRunRecord::Drive drive;
    // A luminance drive without --calibration takes the unit's stored one, once the unit has
    // told its serial number; its text is checked now all the same.
    const bool storedDrive = kind == Kind::Lifetime && p.isSet(driveOpt) &&
                             !p.isSet(calibrationOpt) &&
                             p.value(driveOpt).startsWith(QLatin1String("luminance"));
    if (kind == Kind::Lifetime) {
        if (p.isSet(calibrationOpt) && !p.isSet(driveOpt))
            return usageError(kind, QStringLiteral("--calibration is for --drive luminance:L0"));
        if (p.isSet(driveOpt)) {
            if (p.isSet(resumeOpt))
                return usageError(kind, QStringLiteral("--resume drives as the run record says; "
                                                       "--drive cannot change it"));
            const QString problem =
                RunDrive::parse(p.value(driveOpt), storedDrive ? 1.0 : photometry.calibration.k,
                                photometry.calibration.dark, &drive);
            if (!problem.isEmpty()) return usageError(kind, problem);
        }
    }

    double reconnectMinutes = 0.0;
    if (kind == Kind::Lifetime && p.isSet(reconnectOpt)) {
        bool number = false;
        reconnectMinutes = p.value(reconnectOpt).toDouble(&number);
        if (!number || !(reconnectMinutes >= 0 && reconnectMinutes <= 1440))
            return usageError(kind, QStringLiteral("--reconnect takes minutes from 0 to 1440"));
    }
    if (kind == Kind::Lifetime && p.isSet(resumeOpt)) {
        // The record holds the whole run; nothing of it may be changed on the way.
        for (const QCommandLineOption* o :
             {&profileOpt, &setOpt, &addressOpt, &directoryOpt, &deviceOpt, &printOpt})
            if (p.isSet(*o))
                return usageError(kind, QStringLiteral("--resume takes the settings from the run "
                                                       "record; --%1 cannot change them")
                                            .arg(o->names().first()));
        LifetimeResume::Allow allow;
        allow.failed = p.isSet(allowFailedOpt);
        allow.other_host = p.isSet(forceHostOpt);
        const auto prepare = [&] {
            return LifetimeResume::prepare(p.value(resumeOpt), allow,
                                           QDateTime::currentDateTimeUtc());
        };
        LifetimeResume::Plan plan = prepare();
        if (!plan.ok) {
            RunConsole console;
            console.message(resumeRefusal(plan));
            return ExitFailure;
        }
        const UnitLock lock(settingText(plan.record.settings, "SYSTEM", "address"),
                            QStringLiteral("lumivar-cli"), QStringLiteral("a lifetime run"));
        if (!lock.acquired()) {
            cliError(QStringLiteral("lumivar-cli %1: %2").arg(commandName(kind), lock.refusal()));
            return ExitFailure;
        }
        // Read again under the lock: a run of this record that has just ended has changed
        // its files and its state.
        plan = prepare();
        if (!plan.ok) {
            RunConsole console;
            console.message(resumeRefusal(plan));
            return ExitFailure;
        }
        CliTelemetry telemetry;
        const QString brokerProblem = telemetry.configure(p);
        if (!brokerProblem.isEmpty()) return usageError(kind, brokerProblem);
        // The level the run was started with, unless one is given now; one given now is the
        // run's from here on (kept in its record once the unit is confirmed, for a later resume).
        if (end_level == 0) end_level = std::max(0, plan.record.end_level);
        plan.record.end_level = end_level;
        return runLifetime(plan.record.settings, end_level, reconnectMinutes, &plan, telemetry);
    }
    if (kind == Kind::Lifetime && p.isSet(allowFailedOpt))
        return usageError(kind, QStringLiteral("--allow-failed needs --resume"));
    if (kind == Kind::Lifetime && p.isSet(forceHostOpt))
        return usageError(kind, QStringLiteral("--force-host needs --resume"));

    RunSettings settings(kind == Kind::IVL ? SettingsSchema::Tab::IVL
                                           : SettingsSchema::Tab::Lifetime);
    bool ok = !p.isSet(profileOpt) || settings.loadProfile(p.value(profileOpt));
    for (const QString& assignment : p.values(setOpt)) ok = ok && settings.assign(assignment);
    const struct {
        const QCommandLineOption& option;
        const char* section;
        const char* key;
    } shortcuts[] = {{addressOpt, "SYSTEM", "address"},
                     {directoryOpt, "SAVE", "directory"},
                     {deviceOpt, "SAVE", "device"}};
    for (const auto& s : shortcuts)
        if (ok && p.isSet(s.option))
            ok = settings.assign(QLatin1String(s.section), QLatin1String(s.key), p.value(s.option));
    SettingDict record;
    if (!ok || !settings.record(&record)) return usageError(kind, settings.problem());
    {
        RunConsole console;
        for (const QString& notice : settings.notices(record)) console.message(notice);
    }

    if (p.isSet(printOpt)) {
        cliOut(FileFunctions::profileText(record));
        return ExitOk;
    }
    if (settingText(record, "SYSTEM", "address").isEmpty())
        return usageError(kind, QStringLiteral("no unit address: give --address A or an address "
                                               "in the profile's SYSTEM section"));
    const QString refusal = settings.refusal(record);
    // A current density becomes a current through the pixels' area.
    if (drive.mode == QLatin1String("current") &&
        !(record.value("DEVICE").value("pixel_area").toReal() > 0))
        return usageError(kind, QStringLiteral("--drive current:J needs the pixel area: give "
                                               "--set DEVICE.pixel_area=CM2"));
    if (!refusal.isEmpty()) return usageError(kind, refusal);
    if (spectral.requested(p)) {
        const SpectralRoute::Outcome o =
            spectral.load(p, calibrationOpt, darkOpt, pixelArea(record), &photometry.calibration,
                          QStringLiteral("--set DEVICE.pixel_area=CM2"));
        if (o.exit == ExitUsage) return usageError(kind, o.message);
        if (o.exit != ExitOk) {
            cliError(QStringLiteral("lumivar-cli %1: %2").arg(commandName(kind), o.message));
            return o.exit;
        }
        photometry.spectral = &spectral;
    }
    const QString address = settingText(record, "SYSTEM", "address");
    const UnitLock lock(
        address, QStringLiteral("lumivar-cli"),
        kind == Kind::IVL ? QStringLiteral("an I-V-L sweep") : QStringLiteral("a lifetime run"));
    if (!lock.acquired()) {
        cliError(QStringLiteral("lumivar-cli %1: %2").arg(commandName(kind), lock.refusal()));
        return ExitFailure;
    }
    CliTelemetry telemetry;
    const QString brokerProblem = telemetry.configure(p);
    if (!brokerProblem.isEmpty()) return usageError(kind, brokerProblem);
    // Not a command to the unit before the save fields pass: the run refuses them first.
    const bool autoSave = settingInteger(record, "SAVE", "auto_save") != 0;
    const bool savable = !autoSave || (kind == Kind::IVL ? ivlSavePathProblem(record).isEmpty()
                                                         : saveFieldProblem(record).isEmpty());
    if (!p.isSet(calibrationOpt) && !photometry.spectral && savable) {
        const StoredCalibration::Found stored = StoredCalibration::lookup(address);
        if (stored.calibration) {
            photometry.wanted = kind == Kind::IVL;
            photometry.calibration = *stored.calibration;
            photometry.system = stored.system;
            RunConsole().message(StoredCalibration::describe(stored));
        }
        if (storedDrive) {
            if (!stored.calibration)
                return usageError(kind, StoredCalibration::missing(stored, address));
            RunDrive::parse(p.value(driveOpt), stored.calibration->k, stored.calibration->dark,
                            &drive);
        }
    }
    return kind == Kind::IVL ? runIVL(record, photometry, telemetry)
                             : runLifetime(record, end_level, reconnectMinutes, nullptr, telemetry,
                                           drive, photometry.calibration.dark);
}

const CliCommandRegistration ivlCommand(
    {QStringLiteral("ivl"), QStringLiteral("run an I-V-L sweep"),
     [](const QStringList& args) { return runCommand(Kind::IVL, args); }});
const CliCommandRegistration lifetimeCommand(
    {QStringLiteral("lifetime"), QStringLiteral("run a lifetime measurement"),
     [](const QStringList& args) { return runCommand(Kind::Lifetime, args); }});

}  // namespace
