#include "telemetry/StatusSubscriber.h"

#include "telemetry/StationStatus.h"
#include "telemetry/TopicNames.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUuid>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {
constexpr int kKeepAliveS = 15;
// The largest packet this reader takes, told to the broker when connecting (MQTT v5): a larger
// status, retained by a broken or hostile station, never leaves the broker. Statuses up to
// this size still arrive and are said to be unreadable beyond StationStatus::kMaxPayload.
constexpr std::uint32_t kMaxPacketBytes = 4 * StationStatus::kMaxPayload;
std::once_flag g_libraryInit;

// libmosquitto's v5 connect waits for the TCP connection as long as the system lets it: minutes
// against a host that drops the request (switched off, behind a firewall). The host is tried
// first within this reader's own bound; false only when it gave no answer in that time. Any
// other outcome (connected, refused, unknown) is left to the library, which says it at once.
bool answersWithin(const QString& host, int port, int timeout_ms) {
    QTcpSocket probe;
    probe.connectToHost(host, quint16(port));
    if (probe.waitForConnected(std::max(1, timeout_ms))) {
        probe.abort();
        return true;
    }
    return probe.error() != QAbstractSocket::SocketTimeoutError;
}
}  // namespace

StatusSubscriber::StatusSubscriber(const BrokerConfig& config) : config_(config) {
    std::call_once(g_libraryInit, [] { mosquitto_lib_init(); });
    // Our own message on a topic of our own comes after the retained statuses the broker sends
    // on subscribing, so it marks the end of them.
    sync_topic_ = "lumivar-monitor/" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

StatusSubscriber::~StatusSubscriber() {
    if (mosq_) {
        if (connected_) mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
    }
}

void StatusSubscriber::onConnect(struct mosquitto* mosq, void* obj, int rc) {
    auto* self = static_cast<StatusSubscriber*>(obj);
    self->refusal_ = rc;
    if (rc != 0) return;
    self->connected_ = true;
    mosquitto_subscribe(mosq, nullptr, TopicNames::allStatuses().constData(), 1);
    mosquitto_subscribe(mosq, nullptr, self->sync_topic_.constData(), 1);
}

void StatusSubscriber::onSubscribe(struct mosquitto* mosq, void* obj, int, int, const int*) {
    auto* self = static_cast<StatusSubscriber*>(obj);
    if (self->subscribed_) {
        // Both subscriptions stand: the mark follows the retained statuses.
        mosquitto_publish(mosq, nullptr, self->sync_topic_.constData(), 1, "1", 1, false);
        return;
    }
    self->subscribed_ = true;
}

void StatusSubscriber::onMessage(struct mosquitto*, void* obj, const struct mosquitto_message* m) {
    auto* self = static_cast<StatusSubscriber*>(obj);
    const QByteArray topic(m->topic);
    if (topic == self->sync_topic_) {
        self->caught_up_ = true;
        return;
    }
    if (!self->handler_) return;
    // An oversized status is handed on as its first bytes only: the reader refuses it as
    // unreadable without a copy of all of it.
    const int length = std::min(m->payloadlen, StationStatus::kMaxPayload + 1);
    (*self->handler_)(QString::fromUtf8(topic),
                      QByteArray(static_cast<const char*>(m->payload), length));
}

void StatusSubscriber::onLog(struct mosquitto*, void* obj, int, const char* line) {
    if (std::strncmp(line, "OpenSSL Error", 13) != 0) return;
    const QString text = QString::fromUtf8(line);
    static_cast<StatusSubscriber*>(obj)->tls_error_ =
        text.mid(text.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
}

QString StatusSubscriber::describe(int rc) const {
    QString reason;
    if (rc == MOSQ_ERR_CONN_REFUSED && refusal_ != 0)
        reason = QStringLiteral("the broker refused the login (%1)")
                     .arg(QString::fromUtf8(mosquitto_reason_string(refusal_)).toLower());
    else if (rc == MOSQ_ERR_TLS && !tls_error_.isEmpty())
        reason = QStringLiteral("TLS failed: %1").arg(tls_error_);
    else if (rc == MOSQ_ERR_ERRNO)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else
        reason = QString::fromUtf8(mosquitto_strerror(rc));
    return QStringLiteral("cannot read from %1: %2").arg(config_.describe(), reason);
}

QString StatusSubscriber::noAnswer(int timeout_ms) const {
    return QStringLiteral("cannot read from %1: no answer within %2 s")
        .arg(config_.describe())
        .arg(timeout_ms / 1000);
}

bool StatusSubscriber::open(int timeout_ms) {
    if (mosq_) mosquitto_destroy(mosq_);
    connected_ = subscribed_ = caught_up_ = false;
    refusal_ = 0;
    tls_error_.clear();
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_) {
        error_ = QStringLiteral("cannot create the broker client");
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &StatusSubscriber::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &StatusSubscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &StatusSubscriber::onMessage);
    mosquitto_log_callback_set(mosq_, &StatusSubscriber::onLog);
    int rc = MOSQ_ERR_SUCCESS;
    if (!config_.user.isEmpty() || !config_.password.isEmpty()) {
        const QByteArray user = config_.user.toUtf8();
        const QByteArray password = config_.password.toUtf8();
        rc = mosquitto_username_pw_set(mosq_, user.constData(),
                                       password.isEmpty() ? nullptr : password.constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && config_.tls) {
        if (config_.ca_file.isEmpty()) {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = config_.ca_file.toLocal8Bit();
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                error_ = QStringLiteral("cannot use the CA file '%1'").arg(config_.ca_file);
                return false;
            }
        }
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    QElapsedTimer t;
    t.start();
    if (rc == MOSQ_ERR_SUCCESS && !answersWithin(config_.host, config_.port, timeout_ms)) {
        error_ = noAnswer(timeout_ms);
        return false;
    }
    mosquitto_property* connect = nullptr;
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_property_add_int32(&connect, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
    // The CONNECT properties need the v5 connect, which waits for the TCP connection itself;
    // the answer is still waited for within the time-out below.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_bind_v5(mosq_, config_.host.toUtf8().constData(), config_.port,
                                       kKeepAliveS, nullptr, connect);
    mosquitto_property_free_all(&connect);
    while (rc == MOSQ_ERR_SUCCESS && !subscribed_ && t.elapsed() < timeout_ms)
        rc = mosquitto_loop(mosq_, 50, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        error_ = describe(rc);
        return false;
    }
    if (!subscribed_) {
        error_ = noAnswer(timeout_ms);
        return false;
    }
    return true;
}

bool StatusSubscriber::poll(int ms, const Handler& handler) {
    if (!mosq_) return false;
    handler_ = &handler;
    QElapsedTimer t;
    t.start();
    int rc = MOSQ_ERR_SUCCESS;
    do {
        rc = mosquitto_loop(mosq_, std::max(1, std::min(50, ms - int(t.elapsed()))), 1);
    } while (rc == MOSQ_ERR_SUCCESS && t.elapsed() < ms);
    handler_ = nullptr;
    if (rc != MOSQ_ERR_SUCCESS) {
        connected_ = false;
        error_ = describe(rc);
        return false;
    }
    return true;
}
