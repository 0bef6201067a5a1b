#pragma once

#include "telemetry/BrokerConfig.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct mosquitto;

// Reads every station's status from the broker, for `lumivar-cli monitor`. Runs on the
// caller's thread: open() connects and subscribes, poll() turns the network for a while and
// hands over what arrived.
class StatusSubscriber {
  public:
    using Handler = std::function<void(const QString& topic, const QByteArray& payload)>;

    explicit StatusSubscriber(const BrokerConfig& config);
    ~StatusSubscriber();
    StatusSubscriber(const StatusSubscriber&) = delete;
    StatusSubscriber& operator=(const StatusSubscriber&) = delete;

    // Connects and subscribes within `timeout_ms`; false with error() otherwise.
    bool open(int timeout_ms);
    // Serves the link for about `ms`, calling `handler` for each status. False when the link
    // broke (error() says why); open() may be called again.
    bool poll(int ms, const Handler& handler);
    // True once every retained status the broker held at the subscription has arrived.
    bool caughtUp() const { return caught_up_; }
    QString error() const { return error_; }

  private:
    static void onConnect(struct mosquitto*, void* obj, int rc);
    static void onSubscribe(struct mosquitto*, void* obj, int mid, int count, const int* granted);
    static void onMessage(struct mosquitto*, void* obj, const struct mosquitto_message* m);
    static void onLog(struct mosquitto*, void* obj, int level, const char* line);
    QString describe(int rc) const;
    QString noAnswer(int timeout_ms) const;  // "cannot read from ...: no answer within 5 s"

    BrokerConfig config_;
    struct mosquitto* mosq_ = nullptr;
    QByteArray sync_topic_;
    bool connected_ = false;
    bool subscribed_ = false;
    bool caught_up_ = false;
    int refusal_ = 0;
    QString tls_error_;
    QString error_;
    const Handler* handler_ = nullptr;
};
