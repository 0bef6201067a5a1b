#pragma once

#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

// The four ways a running measurement reports back. An engine that has no use for one accepts
// it and ignores it; any of them may be empty when an engine is called without a worker.
using MessageCallback = std::function<void(const QString& text)>;
using DataCallback = std::function<void(const QVariant& data)>;  // PixelRecord or LifetimeBatch
using SwitchCallback = std::function<void(int pixel)>;
using NextCallback = std::function<void(const QString& pixel)>;

// The named arguments of a measurement function.
struct WorkerCallbacks {
    MessageCallback message_callback;
    DataCallback data_callback;
    SwitchCallback switch_callback;
    NextCallback next_callback;
};

// What kind of failure ended a run, so that callers decide without reading the text.
enum class WorkerErrorKind {
    InvalidSettings,  // the settings failed validation; the text is meant for the user
    Link,             // the link to the unit failed (serial port, network, no reply in time)
    Other,            // anything else (an unexpected reply, a pixel without a switch, a bug)
};

// Created on the thread that receives the signals (the GUI thread), so that everything emitted
// from the pool thread arrives there queued, in order of emission.
class WorkerSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~WorkerSignals() override;

  Q_SIGNALS:
    void finished();
    // `text` first, so that a slot taking only the text (a tab's message handler) can be
    // connected directly. `partial` is what the run had measured before it failed, when it
    // hands anything over (I-V-L: an IVLResult with the pixels measured so far, the one cut
    // short included), else an invalid QVariant. It is never followed by `result`.
    void error(const QString& text, WorkerErrorKind kind, const QVariant& partial);
    void result(const QVariant& value);
    void measdata(const QVariant& data);
    void message(const QString& text);
    void switch_(int pixel);  // "switch" is a C++ keyword
    void next_signal(const QString& pixel);

  private:
    friend class Worker;
    // Held by the pool thread for the whole run, the only time it touches this object. The
    // deferred delete that ends it arrives after the run through Qt's event queue, whose lock
    // thread checkers cannot see; the destructor takes this mutex too, which orders the run
    // before the delete in a way they can.
    std::mutex emitting_;
};

// Runs one call of a measurement function on a QThreadPool thread:
//     fn(positional..., message_callback, data_callback, switch_callback, next_callback)
// then emits result + finished, or error + finished. `finished` is always last, exactly once.
// Invalid settings (InvalidValueError) are a user error and leave no trace; any other
// failure also logs its kind, message and call chain (category "ThreadWorker").
//
// A measurement that fails after measuring something worth keeping hands it over with the
// failure: it throws the failure nested in a PartialResult,
//     std::throw_with_nested(Worker::PartialResult(QVariant::fromValue(result)));
// inside its catch handler, and the worker reports the nested failure's kind and text with the
// value as `partial` of the error signal.
class Worker : public QRunnable {
  public:
    class PartialResult : public std::exception {
      public:
        explicit PartialResult(QVariant value) : value_(std::move(value)) {}
        const QVariant& value() const { return value_; }
        const char* what() const noexcept override { return "partial result of a failed run"; }

      private:
        QVariant value_;
    };

    // `fn` is any callable, a member function pointer included (then the engine object is the
    // first positional argument). The four callbacks of `named` are replaced by the worker's own.
    template <typename Fn, typename... Args>
    Worker(Fn fn, std::tuple<Args...> positional, WorkerCallbacks named = {})
        : Worker(bind(std::move(fn), std::move(positional)), std::move(named)) {}

    using BoundCall = std::function<QVariant(const WorkerCallbacks&)>;
    explicit Worker(BoundCall call, WorkerCallbacks named = {});
    ~Worker() override;

    void run() override;

    WorkerSignals* workerSignals() const { return signals_; }
    const WorkerCallbacks& callbacks() const { return callbacks_; }

    // Registers the payload types with Qt's meta-type system (idempotent).
    static void registerTypes();

  private:
    template <typename Fn, typename... Args>
    static BoundCall bind(Fn fn, std::tuple<Args...> positional) {
        return [fn = std::move(fn), positional = std::move(positional)](const WorkerCallbacks& cb) {
            return std::apply(
                [&](const auto&... args) -> QVariant {
                    using R = std::invoke_result_t<const Fn&, const Args&..., MessageCallback,
                                                   DataCallback, SwitchCallback, NextCallback>;
                    if constexpr (std::is_void_v<R>) {
                        std::invoke(fn, args..., cb.message_callback, cb.data_callback,
                                    cb.switch_callback, cb.next_callback);
                        return QVariant();
                    } else if constexpr (std::is_same_v<std::decay_t<R>, QVariant>) {
                        return std::invoke(fn, args..., cb.message_callback, cb.data_callback,
                                           cb.switch_callback, cb.next_callback);
                    } else {
                        return QVariant::fromValue(std::invoke(fn, args..., cb.message_callback,
                                                               cb.data_callback, cb.switch_callback,
                                                               cb.next_callback));
                    }
                },
                positional);
        };
    }

    BoundCall call_;
    WorkerCallbacks callbacks_;
    WorkerSignals* signals_;  // deleted later on its own thread, after every queued delivery
};

Q_DECLARE_METATYPE(WorkerErrorKind)
