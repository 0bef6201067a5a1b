/*
 * Turns a user's broker address into host, port, TLS flag and user name, refusing anything but a
 * bare mqtt or mqtts address, and writes the address back without a password. parseUrl sets only
 * those four fields, leaving password, CA file and station to their callers.
 */
#include "telemetry/BrokerConfig.h"

#include <QHostAddress>
#include <QSysInfo>
#include <QUrl>

namespace {
constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
}  // namespace

QString BrokerConfig::parseUrl(const QString& url, BrokerConfig* out) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        u.host().isEmpty())
        return QStringLiteral(
                   "'%1' is not a broker address: expected mqtt://HOST[:PORT] or "
                   "mqtts://HOST[:PORT]")
            .arg(url);
    if (!u.password().isEmpty())
        return QStringLiteral(
            "the broker address must not hold a password: give it in "
            "LUMIVAR_MQTT_PASSWORD");
    if (!u.path().isEmpty() && u.path() != QLatin1String("/"))
        return QStringLiteral("'%1' is not a broker address: it has a path").arg(url);
    if (u.hasQuery() || u.hasFragment())
        return QStringLiteral("'%1' is not a broker address: it has a query or fragment").arg(url);
    const bool tls = scheme == QLatin1String("mqtts");
    // Nothing is written to `out` before every check has passed.
    out->host = u.host();
    out->port = u.port(tls ? kTlsPort : kPlainPort);
    out->tls = tls;
    out->user = u.userName();
    return {};
}

QString BrokerConfig::url() const {
    if (isEmpty()) return {};
    QUrl u;
    u.setScheme(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    u.setHost(host);
    u.setPort(port);
    if (!user.isEmpty()) u.setUserName(user);
    return u.toString();
}

QString BrokerConfig::describe() const {
    return url();
}

QString BrokerConfig::defaultStation() {
    const QString name = QSysInfo::machineHostName();
    // Falls back to "station" when the system reports no host name, so the result is never empty.
    return name.isEmpty() ? QStringLiteral("station") : name;
}
