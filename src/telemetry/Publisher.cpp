#include "telemetry/Publisher.h"

#include "telemetry/TopicNames.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// Quiet below warnings: what the user must hear goes out as notices, which the receiver logs
// or prints once.
Q_LOGGING_CATEGORY(lcTelemetry, "Lumivar.Telemetry", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveS = 15;
constexpr int kInFlight = 20;  // also libmosquitto's default send maximum
constexpr int kLoopWaitMs = 50;
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 30000;
// A close that cannot finish in time (a name lookup or a TLS handshake stuck on a dead
// network) leaves the thread to end on its own rather than holding up the program.
constexpr int kCloseGraceMs = 3000;

const QByteArray kOfflineStatus = QByteArrayLiteral("{\"state\":\"offline\"}");

std::once_flag g_libraryInit;

struct Message {
    QByteArray topic;
    QByteArray payload;
    bool is_status = false;  // the payload is made from the latest status when it is sent
    bool retain = false;
};

}  // namespace

// Everything the publisher's thread touches. Shared with the thread, so that a thread left to
// finish on its own never sees freed memory.
struct Publisher::Core {
    BrokerConfig config;
    QByteArray status_topic;
    int queue_limit = Publisher::kQueueLimit;

    mutable std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex`:
    std::deque<Message> queue;
    StationStatus status;
    bool have_status = false;
    qint64 dropped = 0;
    qint64 dropped_reported = 0;
    qint64 delivered = 0;
    int in_flight = 0;
    bool connected = false;
    bool ever_connected = false;
    bool closing = false;
    bool started = false;
    bool thread_done = false;
    // The latest retained payload of each topic: a broker restarted without persistence has
    // lost them, and a page opened then would find no curve until the next one. A window open
    // for many runs keeps only the newest few MiB (the runs' own curves first).
    struct Retained {
        qint64 order = 0;
        QByteArray payload;
    };
    static constexpr qint64 kRetainedKeepBytes = 8 * 1024 * 1024;
    std::map<QByteArray, Retained> retained;
    qint64 retained_bytes = 0;
    qint64 retained_order = 0;

    void keepRetainedLocked(const QByteArray& topic, const QByteArray& payload) {
        Retained& r = retained[topic];
        retained_bytes += payload.size() - r.payload.size();
        r = {++retained_order, payload};
        while (retained_bytes > kRetainedKeepBytes && retained.size() > 1) {
            auto oldest = retained.begin();
            for (auto it = retained.begin(); it != retained.end(); ++it)
                if (it->second.order < oldest->second.order) oldest = it;
            retained_bytes -= oldest->second.payload.size();
            retained.erase(oldest);
        }
    }
    // The statuses sent last: another program's status on our topic is told from their echo.
    std::deque<QByteArray> sent_statuses;
    Clock::time_point flush_until;
    Publisher* owner = nullptr;  // cleared before the publisher goes; notices need it

    // The publisher's thread only:
    struct mosquitto* mosq = nullptr;
    QString last_tls_error;
    int refusal = 0;            // CONNACK code of the last refused login
    bool failure_said = false;  // one notice per outage
    bool clash_said = false;    // another program under our station name, told once

    void say(const QString& text, bool problem) {
        std::lock_guard<std::mutex> lock(mutex);
        if (owner) emit owner->notice(text, problem);
    }

    void enqueueLocked(Message m) {
        if (int(queue.size()) >= queue_limit) {
            // The oldest data go first; the one status entry is never the one dropped.
            auto victim = queue.begin();
            if (victim->is_status && queue.size() > 1) ++victim;
            queue.erase(victim);
            if (dropped == dropped_reported)
                qCInfo(lcTelemetry) << "publishing queue full, dropping the oldest messages";
            ++dropped;
        }
        queue.push_back(std::move(m));
    }

    void queueStatusLocked() {
        for (auto it = queue.begin(); it != queue.end(); ++it)
            if (it->is_status) {
                queue.erase(it);
                break;
            }
        enqueueLocked({status_topic, {}, true});
    }

    // Every retained payload not queued already, again (a broker that kept them just gets the
    // same again).
    void requeueRetainedLocked() {
        for (const auto& r : retained) {
            bool queued = false;
            for (const Message& m : queue) queued = queued || (m.retain && m.topic == r.first);
            if (!queued) enqueueLocked({r.first, r.second.payload, false, true});
        }
    }

    QString describeFailure(int rc) {
        if (rc == MOSQ_ERR_CONN_REFUSED && refusal != 0)
            return QStringLiteral("the broker refused the login (%1)")
                .arg(QString::fromUtf8(mosquitto_connack_string(refusal))
                         .remove(QStringLiteral("Connection Refused: "))
                         .remove(QLatin1Char('.')));
        if (rc == MOSQ_ERR_TLS && !last_tls_error.isEmpty())
            return QStringLiteral("TLS failed: %1").arg(last_tls_error);
        if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
        return QString::fromUtf8(mosquitto_strerror(rc));
    }

    void failed(int rc) {
        const int saved_errno = errno;
        {
            std::lock_guard<std::mutex> lock(mutex);
            connected = false;
        }
        errno = saved_errno;
        const QString reason = describeFailure(rc);
        if (failure_said) return;
        failure_said = true;
        const bool ever = counts().ever_connected;
        say(ever ? QStringLiteral("Lab monitoring: lost %1 (%2); the run goes on, publishing "
                                  "resumes when the broker is back")
                       .arg(config.describe(), reason)
                 : QStringLiteral("Lab monitoring: cannot publish to %1 (%2); the run goes on "
                                  "without it, trying again in the background")
                       .arg(config.describe(), reason),
            true);
    }

    Publisher::Counts counts() const {
        std::lock_guard<std::mutex> lock(mutex);
        Publisher::Counts c;
        c.delivered = delivered;
        c.dropped = dropped;
        c.waiting = qint64(queue.size()) + in_flight;
        c.connected = connected;
        c.ever_connected = ever_connected;
        return c;
    }

    // Callbacks, called by libmosquitto on the publisher's thread.
    static void onConnect(struct mosquitto*, void* obj, int rc) {
        auto* core = static_cast<Core*>(obj);
        if (rc != 0) {
            core->refusal = rc;
            return;  // the loop reports it as a failure
        }
        core->refusal = 0;
        qint64 lost = 0;
        bool again = false;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            again = core->ever_connected;
            core->connected = true;
            core->ever_connected = true;
            // What libmosquitto still holds is sent again by itself; those acknowledgements
            // must not count twice against the limit.
            core->in_flight = 0;
            lost = core->dropped - core->dropped_reported;
            core->dropped_reported = core->dropped;
            if (core->have_status) core->queueStatusLocked();
            if (again) core->requeueRetainedLocked();
        }
        // Our own topic, to hear another program publishing under the same station name.
        mosquitto_subscribe(core->mosq, nullptr, core->status_topic.constData(), 0);
        const bool said = core->failure_said;
        core->failure_said = false;
        if (!again || said)
            core->say(QStringLiteral("Lab monitoring: publishing to %1 as station '%2'")
                          .arg(core->config.describe(), core->config.station),
                      false);
        if (lost > 0)
            core->say(QStringLiteral("Lab monitoring: %1 messages were dropped while the "
                                     "broker was away")
                          .arg(lost),
                      true);
    }

    // Two programs under one station name (two runs on one computer, both named after it)
    // take turns on every dashboard, each wiping the other's run from view: both users are
    // told. A retained status is an earlier run's, the last will an ended program's, and our
    // own statuses come back too.
    static void onMessage(struct mosquitto*, void* obj, const struct mosquitto_message* msg) {
        auto* core = static_cast<Core*>(obj);
        if (msg->retain || core->clash_said) return;
        const QByteArray payload(static_cast<const char*>(msg->payload), msg->payloadlen);
        if (payload == kOfflineStatus) return;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            for (const QByteArray& sent : core->sent_statuses)
                if (sent == payload) return;
        }
        core->clash_said = true;
        core->say(QStringLiteral("Lab monitoring: another program also publishes as station '%1': "
                                 "dashboards mix the two runs; give each a station name of its "
                                 "own (--station, or in Tools → Lab Monitoring…)")
                      .arg(core->config.station),
                  true);
    }

    static void onPublish(struct mosquitto*, void* obj, int) {
        auto* core = static_cast<Core*>(obj);
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            if (core->in_flight > 0) --core->in_flight;
            ++core->delivered;
        }
        core->wake.notify_all();
    }

    static void onLog(struct mosquitto*, void* obj, int, const char* line) {
        // OpenSSL's reasons reach us only through the log: "OpenSSL Error[0]: error:0A000086:
        // SSL routines::certificate verify failed".
        if (std::strncmp(line, "OpenSSL Error", 13) != 0) return;
        QString text = QString::fromUtf8(line);
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        static_cast<Core*>(obj)->last_tls_error = text.mid(colon + 1).trimmed();
    }

    // Hands queued messages to libmosquitto while few are in flight.
    void pump() {
        for (;;) {
            Message m;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!connected || queue.empty() || in_flight >= kInFlight) return;
                m = std::move(queue.front());
                queue.pop_front();
                if (m.is_status) {
                    StationStatus s = status;
                    s.dropped = dropped;
                    m.payload = s.toJson();
                    sent_statuses.push_back(m.payload);
                    if (sent_statuses.size() > 16) sent_statuses.pop_front();
                }
                ++in_flight;
            }
            const int rc = mosquitto_publish(mosq, nullptr, m.topic.constData(), m.payload.size(),
                                             m.payload.constData(), 1, m.is_status || m.retain);
            if (rc == MOSQ_ERR_SUCCESS) continue;
            std::lock_guard<std::mutex> lock(mutex);
            --in_flight;
            if (rc == MOSQ_ERR_NO_CONN) {
                queue.push_front(std::move(m));
                connected = false;
                return;
            }
            // A topic the broker would never take (too long, not UTF-8): this one only.
            ++dropped;
            qCWarning(lcTelemetry)
                << "message to" << m.topic << "not published:" << mosquitto_strerror(rc);
        }
    }

    bool setUp() {
        std::call_once(g_libraryInit, [] { mosquitto_lib_init(); });
        mosq = mosquitto_new(nullptr, true, this);
        if (!mosq) {
            say(QStringLiteral("Lab monitoring: cannot create the broker client"), true);
            return false;
        }
        mosquitto_connect_callback_set(mosq, &Core::onConnect);
        mosquitto_publish_callback_set(mosq, &Core::onPublish);
        mosquitto_message_callback_set(mosq, &Core::onMessage);
        mosquitto_log_callback_set(mosq, &Core::onLog);
        int rc = mosquitto_will_set(mosq, status_topic.constData(), kOfflineStatus.size(),
                                    kOfflineStatus.constData(), 1, true);
        if (rc == MOSQ_ERR_SUCCESS && (!config.user.isEmpty() || !config.password.isEmpty())) {
            const QByteArray user = config.user.toUtf8();
            const QByteArray password = config.password.toUtf8();
            rc = mosquitto_username_pw_set(mosq, user.constData(),
                                           password.isEmpty() ? nullptr : password.constData());
        }
        if (rc == MOSQ_ERR_SUCCESS && config.tls) {
            if (config.ca_file.isEmpty()) {
                rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            } else {
                const QByteArray ca = config.ca_file.toLocal8Bit();
                rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
                if (rc != MOSQ_ERR_SUCCESS) {
                    say(QStringLiteral("Lab monitoring: cannot use the CA file '%1'; nothing "
                                       "is published")
                            .arg(config.ca_file),
                        true);
                    return false;
                }
            }
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            say(QStringLiteral("Lab monitoring: cannot set up %1 (%2); nothing is published")
                    .arg(config.describe(), QString::fromUtf8(mosquitto_strerror(rc))),
                true);
            return false;
        }
        return true;
    }

    // The publisher's thread.
    void run() {
        if (setUp()) serve();
        if (mosq) mosquitto_destroy(mosq);
        mosq = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            thread_done = true;
            connected = false;
        }
        wake.notify_all();
    }

    void serve() {
        const QByteArray host = config.host.toUtf8();
        bool active = false;  // a socket is open or opening
        bool tried = false;
        int retry_ms = kFirstRetryMs;
        Clock::time_point next_try = Clock::now();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (closing) {
                    const bool unsent = !queue.empty() || in_flight > 0;
                    if (!connected || !unsent || Clock::now() >= flush_until) break;
                }
                if (!active) {
                    wake.wait_until(lock, next_try, [&] { return closing; });
                    if (closing) break;
                }
            }
            if (!active) {
                last_tls_error.clear();
                refusal = 0;
                const int rc = tried ? mosquitto_reconnect_async(mosq)
                                     : mosquitto_connect_async(mosq, host.constData(), config.port,
                                                               kKeepAliveS);
                tried = true;
                if (rc != MOSQ_ERR_SUCCESS) {
                    failed(rc);
                    next_try = Clock::now() + std::chrono::milliseconds(retry_ms);
                    retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
                    continue;
                }
                active = true;
            }
            const int rc = mosquitto_loop(mosq, kLoopWaitMs, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                active = false;
                failed(rc);
                next_try = Clock::now() + std::chrono::milliseconds(retry_ms);
                retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
                continue;
            }
            if (counts().connected) retry_ms = kFirstRetryMs;
            pump();
        }
        if (active && counts().connected) {
            mosquitto_disconnect(mosq);
            // Lets the DISCONNECT packet leave before the socket closes.
            for (int i = 0; i < 4 && mosquitto_want_write(mosq); ++i) mosquitto_loop(mosq, 10, 1);
        }
    }
};

Publisher::Publisher(const BrokerConfig& config, int queue_limit, QObject* parent)
    : QObject(parent), config_(config), core_(std::make_shared<Core>()) {
    if (config_.station.isEmpty()) config_.station = BrokerConfig::defaultStation();
    core_->config = config_;
    core_->status_topic = TopicNames::status(config_.station);
    core_->queue_limit = std::max(queue_limit, 2);
    core_->owner = this;
}

void Publisher::start() {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->started || core_->closing) return;
    core_->started = true;
    std::thread([core = core_] { core->run(); }).detach();
}

Publisher::~Publisher() {
    close(0);
}

void Publisher::publish(const QByteArray& topic, const QByteArray& payload) {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->closing) return;
        core_->enqueueLocked({topic, payload, false});
    }
}

void Publisher::publishRetained(const QByteArray& topic, const QByteArray& payload) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->closing) return;
    auto& queue = core_->queue;
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->retain && it->topic == topic) {
            queue.erase(it);
            break;
        }
    core_->keepRetainedLocked(topic, payload);
    core_->enqueueLocked({topic, payload, false, true});
}

void Publisher::setStatus(const StationStatus& status) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->closing) return;
    core_->status = status;
    core_->have_status = true;
    core_->queueStatusLocked();
}

StationStatus Publisher::status() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->status;
}

Publisher::Counts Publisher::counts() const {
    return core_->counts();
}

Publisher::Counts Publisher::close(int flush_ms) {
    std::unique_lock<std::mutex> lock(core_->mutex);
    if (!core_->closing) {
        core_->closing = true;
        core_->flush_until = Clock::now() + std::chrono::milliseconds(std::max(flush_ms, 0));
        core_->wake.notify_all();
    }
    core_->wake.wait_until(lock, core_->flush_until + std::chrono::milliseconds(kCloseGraceMs),
                           [&] { return core_->thread_done; });
    core_->owner = nullptr;
    lock.unlock();
    return core_->counts();
}
