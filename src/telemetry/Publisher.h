#pragma once

#include "telemetry/BrokerConfig.h"
#include "telemetry/StationStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// A station's link to the lab broker (libmosquitto). Nothing here can hold up or fail a run:
// publish() and setStatus() only put a message in a bounded queue and return; a thread of the
// publisher's own connects, reconnects (backing off up to 30 s), and hands the queue to the
// broker in order, QoS 1, a few messages in flight at a time. When the queue is full the oldest
// message is dropped; the drops are counted, logged and reported once the broker is back.
//
// The status is retained and only the latest one matters: it is kept apart from the queue
// (at most one copy waits there, at the place of its latest change) and is published again
// after every connect, since a restarted broker has forgotten it. The broker publishes
// {"state":"offline"} as the station's status (last will) when the link dies without a
// goodbye.
class Publisher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kQueueLimit = 50000;

    struct Counts {
        qint64 delivered = 0;  // acknowledged by the broker
        qint64 dropped = 0;    // pushed out of the full queue
        qint64 waiting = 0;    // queued or in flight
        bool connected = false;
        bool ever_connected = false;
    };

    explicit Publisher(const BrokerConfig& config, int queue_limit = kQueueLimit,
                       QObject* parent = nullptr);
    // Closes without waiting for the queue (close(0)) when close() was not called.
    ~Publisher() override;

    const BrokerConfig& config() const { return config_; }
    // Starts the publisher's thread; connect to `notice` first, so no notice is missed.
    void start();

    // Not retained, QoS 1.
    void publish(const QByteArray& topic, const QByteArray& payload);
    // Retained, QoS 1, for state a newcomer needs (a curve so far, a table): only the latest
    // payload of a topic matters, so a newer one replaces one still queued. The latest of each
    // topic is sent again after every reconnect, as the status is.
    void publishRetained(const QByteArray& topic, const QByteArray& payload);
    // Retained, QoS 1; the station's `dropped` count is filled in when it is sent.
    void setStatus(const StationStatus& status);
    StationStatus status() const;

    // Stops taking messages, waits up to `flush_ms` while connected for the queue to be
    // acknowledged, and says goodbye to the broker (so the last will is not published).
    // Returns the counts at the end; waiting > 0 means messages were not delivered.
    Counts close(int flush_ms);
    Counts counts() const;

  signals:
    // What a user should hear about the link (always without the password). Emitted from the
    // publisher's thread; reaches receivers on their own thread, queued.
    void notice(const QString& text, bool problem);

  private:
    struct Core;
    BrokerConfig config_;
    std::shared_ptr<Core> core_;
};
