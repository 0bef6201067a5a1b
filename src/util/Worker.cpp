/*
 * Runs one bound measurement call on a pool thread and turns its outcome into signals of a
 * WorkerSignals object. The constructor replaces the four callbacks with lambdas that emit on that
 * object, so progress reported by the engine becomes queued signals. run holds the object's mutex
 * for the whole call and emits result on success. On failure it passes the exception through
 * describe, which gives a kind, a text and a log trace; a PartialResult is first unwrapped to the
 * failure nested in it. finished is emitted last.
 */
#include "util/Worker.h"

#include "util/AppErrors.h"
#include "util/MeasurementRecords.h"
#include "varnalis/Errors.h"

#include <QLoggingCategory>

#include <sstream>
#include <typeinfo>

namespace {

Q_LOGGING_CATEGORY(lcWorker, "ThreadWorker")

struct Failure {
    // What describe extracts from a failure: the kind for callers, the text for the error signal
    // and a trace for the log.
    WorkerErrorKind kind = WorkerErrorKind::Other;
    QString text;
    QString trace;  // empty: nothing to log
};

// dynamic_cast also matches subclasses of these three errors, so they count as link failures too.
bool isLinkFailure(const varnalis::Error& e) {
    return dynamic_cast<const varnalis::SerialError*>(&e) ||
           dynamic_cast<const varnalis::NetworkError*>(&e) ||
           dynamic_cast<const varnalis::TimeoutError*>(&e);
}

// The exception is rethrown so that catch clauses sort it. The first matching handler wins, so the
// more specific types must stay above the general ones.
Failure describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidValueError& e) {
        // A user error, expected: no trace.
        return {WorkerErrorKind::InvalidSettings, e.message(), {}};
    } catch (const varnalis::Error& e) {
        std::ostringstream chain;
        chain << e.trace();
        // The kind name and message head the trace, followed by the error's call chain as its own
        // stream output renders it.
        return {isLinkFailure(e) ? WorkerErrorKind::Link : WorkerErrorKind::Other, e.message(),
                QStringLiteral("%1: %2\n%3")
                    .arg(QString::fromUtf8(e.kind()), e.message(),
                         QString::fromStdString(chain.str()))};
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return {WorkerErrorKind::Other, text,
                QStringLiteral("%1: %2").arg(QString::fromUtf8(typeid(e).name()), text)};
    } catch (...) {
        // The text also serves as the trace, so even an unknown failure is logged.
        const QString text = QStringLiteral("Unknown failure in the measurement.");
        return {WorkerErrorKind::Other, text, text};
    }
}

// The failure a PartialResult carries; the PartialResult itself when it carries none.
std::exception_ptr carriedFailure(const Worker::PartialResult& partial) {
    // std::throw_with_nested creates an object deriving from both PartialResult and
    // nested_exception, so the cast finds the failure captured there. A PartialResult thrown bare
    // has none, so the one being handled is reported.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&partial);
    if (nested && nested->nested_ptr()) return nested->nested_ptr();
    return std::current_exception();
}

}  // namespace

void Worker::registerTypes() {
    // A function-local static is initialised only once, even with concurrent callers, so later
    // calls register nothing.
    static const bool done = [] {
        qRegisterMetaType<MeasuredValue>("MeasuredValue");
        qRegisterMetaType<PixelRecord>("PixelRecord");
        qRegisterMetaType<IVLResult>("IVLResult");
        qRegisterMetaType<LifetimeSample>("LifetimeSample");
        qRegisterMetaType<LifetimeBatch>("LifetimeBatch");
        qRegisterMetaType<WorkerErrorKind>("WorkerErrorKind");
        return true;
    }();
    (void)done;
}

Worker::Worker(BoundCall call, WorkerCallbacks named)
    : call_(std::move(call)), callbacks_(std::move(named)), signals_(new WorkerSignals) {
    registerTypes();
    // The lambdas capture the raw signals pointer rather than this; that object is deleted only
    // later, from the destructor.
    WorkerSignals* s = signals_;
    callbacks_.message_callback = [s](const QString& text) { emit s->message(text); };
    callbacks_.data_callback = [s](const QVariant& data) { emit s->measdata(data); };
    callbacks_.switch_callback = [s](int pixel) { emit s->switch_(pixel); };
    callbacks_.next_callback = [s](const QString& pixel) { emit s->next_signal(pixel); };
}

WorkerSignals::~WorkerSignals() {
    // Blocks until a run that still holds the mutex has emitted its last signal.
    std::lock_guard<std::mutex> runOver(emitting_);
}

Worker::~Worker() {
    // The pool deletes the runnable on its own thread; deliveries already queued to receivers
    // come before this deferred delete in the receiving thread's queue.
    signals_->deleteLater();
}

void Worker::run() {
    // Held across every emit of the run, finished included.
    std::lock_guard<std::mutex> emitting(signals_->emitting_);
    std::exception_ptr failure;
    QVariant partial;
    try {
        const QVariant value = call_(callbacks_);
        emit signals_->result(value);
    } catch (const PartialResult& p) {
        // Only this path sets partial; otherwise error carries an invalid QVariant.
        partial = p.value();
        failure = carriedFailure(p);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const Failure f = describe(failure);
        // An empty trace (invalid settings) is reported to the user but not logged.
        if (!f.trace.isEmpty()) qCCritical(lcWorker).noquote() << f.trace;
        emit signals_->error(f.text, f.kind, partial);
    }
    // Reached on every path, once, after result or error.
    emit signals_->finished();
}
