#include "util/Worker.h"

#include "util/AppErrors.h"
#include "util/MeasurementRecords.h"
#include "varnalis/Errors.h"

#include <cstdio>
#include <sstream>
#include <typeinfo>

namespace {
void writeToStandardError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
}  // namespace

void Worker::registerTypes() {
    static const bool done = [] {
        qRegisterMetaType<MeasuredValue>("MeasuredValue");
        qRegisterMetaType<PixelRecord>("PixelRecord");
        qRegisterMetaType<IVLResult>("IVLResult");
        qRegisterMetaType<LifetimeSample>("LifetimeSample");
        qRegisterMetaType<LifetimeBatch>("LifetimeBatch");
        return true;
    }();
    (void)done;
}

Worker::Worker(BoundCall call, WorkerCallbacks named)
    : call_(std::move(call)), callbacks_(std::move(named)), signals_(new WorkerSignals) {
    registerTypes();
    WorkerSignals* s = signals_;
    callbacks_.message_callback = [s](const QString& text) { emit s->message(text); };
    callbacks_.data_callback = [s](const QVariant& data) { emit s->measdata(data); };
    callbacks_.switch_callback = [s](int pixel) { emit s->switch_(pixel); };
    callbacks_.next_callback = [s](const QString& pixel) { emit s->next_signal(pixel); };
}

Worker::~Worker() {
    // The pool deletes the runnable on its own thread; deliveries already queued to receivers
    // come before this deferred delete in the receiving thread's queue.
    signals_->deleteLater();
}

void Worker::run() {
    try {
        const QVariant value = call_(callbacks_);
        emit signals_->result(value);
    } catch (const InvalidValueError& e) {
        emit signals_->error(e.message());
    } catch (const varnalis::Error& e) {
        std::ostringstream trace;
        trace << e.trace();
        writeToStandardError(QStringLiteral("%1: %2\n%3")
                                 .arg(QString::fromUtf8(e.kind()), e.message(),
                                      QString::fromStdString(trace.str())));
        emit signals_->error(e.message());
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        writeToStandardError(
            QStringLiteral("%1: %2\n").arg(QString::fromUtf8(typeid(e).name()), text));
        emit signals_->error(text);
    } catch (...) {
        const QString text = QStringLiteral("Unknown failure in the measurement.");
        writeToStandardError(text + QLatin1Char('\n'));
        emit signals_->error(text);
    }
    emit signals_->finished();
}
