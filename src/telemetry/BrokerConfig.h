#pragma once

#include <QString>

// Where and as whom a station publishes. The password is held only in memory: whoever fills it
// in (the CLI from LUMIVAR_MQTT_PASSWORD, the window from its dialog) must never log it, show
// it or write it to a profile or data file, and no text this struct makes contains it.
struct BrokerConfig {
    QString host;
    int port = 0;
    bool tls = false;
    QString ca_file;  // empty with TLS: the system's certificate store
    QString user;     // empty: no login
    QString password;
    QString station;

    bool isEmpty() const { return host.isEmpty(); }

    // "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (ports 1883 and 8883 by default), with an
    // optional user name ("mqtt://USER@HOST"). A password in the address is refused: it would
    // be seen in process lists and shell histories. Returns an empty text on success, else
    // what is wrong, for the user; on failure `out` is left as it was.
    static QString parseUrl(const QString& url, BrokerConfig* out);
    // The address again, without password: "mqtts://lab-broker:8883".
    QString url() const;
    // What a log line or a message may say about the broker: the address and the user name.
    QString describe() const;

    // The host name of this computer, the station name when none is given.
    static QString defaultStation();
};
