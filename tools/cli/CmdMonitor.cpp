// `lumivar-cli monitor`: every station's status on the lab broker, one line per station, live
// or once (for scripts and alerting).

#include "CliCommon.h"
#include "CliTelemetry.h"
#include "ConsolePlatform.h"

#include "telemetry/JsonText.h"
#include "telemetry/StationStatus.h"
#include "telemetry/StatusSubscriber.h"
#include "telemetry/TopicNames.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kConnectMs = 5000;
constexpr int kCatchUpMs = 5000;
// An I-V-L sweep has no passes; a step never takes this long.
constexpr double kIvlStaleS = 60.0;
// Clocks of two computers differ a little; no station is stale before this.
constexpr double kLeastStaleS = 10.0;

std::atomic<bool> g_stop{false};
void stopOnInterrupt() {
    g_stop.store(true);
}

bool stdoutIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

struct Station {
    StationStatus status;
    bool readable = true;  // the payload was a JSON object
};

std::optional<double> ageOf(const StationStatus& s, const QDateTime& now) {
    const QDateTime t = s.updatedTime();
    if (!t.isValid()) return std::nullopt;
    return double(t.msecsTo(now)) / 1000.0;
}

// A running station that has lost the link to its unit keeps sending messages ("Link lost at
// 14:02, retrying (3)…") but measures nothing: it is shown as retrying.
bool isRetrying(const StationStatus& s) {
    return s.state == QLatin1String("running") && s.message.startsWith(QLatin1String("Link lost"));
}

// Older than three passes (or, for a sweep, than a generous step) while running. For a lifetime
// run the passes count, not the messages: a station whose last measured pass lies more than
// three intervals back on its own clock is stale however often it still speaks.
bool isStale(const StationStatus& s, const std::optional<double>& age) {
    if (s.state != QLatin1String("running") || !age) return false;
    double limit = kIvlStaleS;
    if (s.kind == QLatin1String("lifetime")) {
        const double interval = s.interval_s.value_or(0.0);
        double period = interval;
        if (s.pass && *s.pass > 0 && s.elapsed_s)
            period = std::max(period, *s.elapsed_s / double(*s.pass));
        limit = std::max(3.0 * period, kLeastStaleS);
        if (isRetrying(s) && interval > 0.0 && s.pass && *s.pass > 0 && s.elapsed_s) {
            // While retrying, the messages keep coming but the passes do not: the last pass was
            // due at (pass - 1) intervals (a late one came later still). The interval alone
            // sets the limit: the mean period grows with the outage itself.
            const double since_pass =
                *s.elapsed_s + std::max(*age, 0.0) - double(*s.pass - 1) * interval;
            if (since_pass > std::max(3.0 * interval, kLeastStaleS)) return true;
        }
    }
    return *age > limit;
}

QString clockText(double seconds) {
    const qint64 s = qint64(std::floor(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ageText(const std::optional<double>& age) {
    if (!age) return QStringLiteral("-");
    if (*age < 60) return QStringLiteral("%1s").arg(qint64(std::max(*age, 0.0)));
    if (*age < 3600) return QStringLiteral("%1m").arg(qint64(*age / 60));
    return QStringLiteral("%1h").arg(qint64(*age / 3600));
}

// Names and states come from whoever publishes to the broker.
QString printable(const QString& text) {
    return cliPrintable(text);
}

QString pixelsText(const QVector<int>& pixels) {
    QStringList parts;
    for (int p : pixels) parts << QString::number(p);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QLatin1Char(','));
}

QString line(const QString& name, const Station& st, const QDateTime& now) {
    const StationStatus& s = st.status;
    const std::optional<double> age = ageOf(s, now);
    QString time = QStringLiteral("-");
    // A running station's clock goes on between its messages (a retry may be minutes away):
    // its elapsed time is the last one it sent plus the age of that message.
    const double running_for =
        s.state == QLatin1String("running") && age ? std::max(*age, 0.0) : 0.0;
    if (s.elapsed_s)
        time = clockText(*s.elapsed_s + running_for) +
               (s.duration_s ? QStringLiteral(" / ") + clockText(*s.duration_s) : QString());
    const std::optional<double> worst = s.worstRatio();
    const QString state = !st.readable        ? QStringLiteral("unreadable")
                          : isRetrying(s)     ? QStringLiteral("retrying")
                          : s.state.isEmpty() ? QStringLiteral("?")
                                              : s.state;
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8%9")
               .arg(printable(name), -16)
               .arg(printable(state), -9)
               .arg(s.kind.isEmpty() ? QStringLiteral("-") : printable(s.kind), -8)
               .arg(s.device.isEmpty() ? QStringLiteral("-") : printable(s.device), -14)
               .arg(pixelsText(s.pixels), -12)
               .arg(time, -21)
               .arg(worst ? QString::number(*worst, 'f', 3) : QStringLiteral("-"), -6)
               .arg(ageText(age), -5)
               .arg(isStale(s, age) ? QStringLiteral(" STALE") : QString()) +
           (isRetrying(s) ? QStringLiteral("  ") + printable(s.message) : QString());
}

QString header() {
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(QStringLiteral("STATION"), -16)
        .arg(QStringLiteral("STATE"), -9)
        .arg(QStringLiteral("KIND"), -8)
        .arg(QStringLiteral("DEVICE"), -14)
        .arg(QStringLiteral("PIXELS"), -12)
        .arg(QStringLiteral("ELAPSED / DURATION"), -21)
        .arg(QStringLiteral("WORST"), -6)
        .arg(QStringLiteral("AGE"))
        .trimmed();
}

QByteArray jsonOf(const QString& name, const Station& st, const QDateTime& now) {
    const std::optional<double> age = ageOf(st.status, now);
    JsonText j;
    j.text("station", name);
    if (age)
        j.real("age_s", *age);
    else
        j.null("age_s");
    j.raw("stale", isStale(st.status, age) ? "true" : "false");
    j.raw("status", st.readable ? st.status.toJson() : QByteArray("null"));
    return j.finish();
}

// Whatever a broker holds, the output stays readable: lines of a bounded length, a bounded
// number of them, and the rest counted.
constexpr int kMaxLine = 200;
constexpr int kMaxShown = 500;
// Stations kept in memory; statuses of further ones are counted, not kept.
constexpr int kMaxStations = 10000;

QString bounded(const QString& text) {
    return text.size() <= kMaxLine ? text : text.left(kMaxLine - 1) + QChar(0x2026);
}

QString table(const QMap<QString, Station>& stations, const QDateTime& now, int unkept) {
    QString text = header() + QLatin1Char('\n');
    int shown = 0;
    for (auto it = stations.begin(); it != stations.end() && shown < kMaxShown; ++it, ++shown)
        text += bounded(line(it.key(), it.value(), now).trimmed()) + QLatin1Char('\n');
    const int left = stations.size() - shown + unkept;
    if (left > 0) text += QStringLiteral("(%1 more stations not shown)\n").arg(left);
    return text;
}

QString helpText() {
    return QStringLiteral(
        "Usage: lumivar-cli monitor [--mqtt URL] [--mqtt-ca FILE] [--once] [--json]\n"
        "Shows every station publishing to the lab broker, one line each: station, state,\n"
        "kind of run, device, pixels, elapsed / duration, the worst pixel's L/L0 and the\n"
        "age of its last message. A running station whose last message, or (lifetime) last\n"
        "measured pass, is older than three passes is marked STALE; one that has lost the\n"
        "link to its unit shows \"retrying\" and the station's message. Without --once the\n"
        "lines follow the stations live until Ctrl-C.\n\n"
        "Options:\n"
        "  --mqtt URL       the broker (mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; default:\n"
        "                   the one set in the window's Lab Monitoring, else mqtt://localhost);\n"
        "                   a user as mqtt://USER@HOST, the password in LUMIVAR_MQTT_PASSWORD\n"
        "  --mqtt-ca FILE   CA certificate of an mqtts:// broker (default: the system's store)\n"
        "  --once           print the statuses the broker holds and exit\n"
        "  --json           JSON: with --once one array, else one object per line and change\n"
        "  -h, --help       show this help\n\n"
        "Exit status: 0 done, 1 the broker cannot be reached, 2 usage error.\n");
}

// The broker of the window's Lab Monitoring dialog, shared through the settings store.
QString defaultBroker() {
    QSettings settings;
    const QString url =
        settings.value(QStringLiteral("telemetry.LabMonitoring/broker")).toString().trimmed();
    return url.isEmpty() ? QStringLiteral("mqtt://localhost") : url;
}

int runMonitor(const QStringList& args) {
    const QString command = QStringLiteral("monitor");
    QCommandLineParser p;
    const QCommandLineOption mqttOpt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption caOpt(QStringLiteral("mqtt-ca"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption onceOpt(QStringLiteral("once"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOptions({mqttOpt, caOpt, onceOpt, jsonOpt, helpOpt});
    if (!p.parse(QStringList{QStringLiteral("lumivar-cli")} + args))
        return cliUsageError(command, p.errorText());
    if (p.isSet(helpOpt)) {
        cliOut(helpText());
        return ExitOk;
    }
    if (!p.positionalArguments().isEmpty())
        return cliUsageError(
            command,
            QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    BrokerConfig config;
    const QString problem = cliBrokerConfig(p.isSet(mqttOpt) ? p.value(mqttOpt) : defaultBroker(),
                                            p.value(caOpt), &config);
    if (!problem.isEmpty()) return cliUsageError(command, problem);
    const bool once = p.isSet(onceOpt);
    const bool json = p.isSet(jsonOpt);

    StatusSubscriber subscriber(config);
    if (!subscriber.open(kConnectMs)) {
        cliError(QStringLiteral("lumivar-cli monitor: %1").arg(subscriber.error()));
        return ExitFailure;
    }
    QMap<QString, Station> stations;
    QSet<QString> unkept;  // stations beyond kMaxStations, by name only
    bool changed = false;
    QStringList liveJson;
    const StatusSubscriber::Handler handler = [&](const QString& topic, const QByteArray& payload) {
        QString name;
        if (!TopicNames::stationOfStatusTopic(topic, &name)) return;
        Station st;
        if (payload.isEmpty()) {  // a cleared retained status: the station is gone
            stations.remove(name);
            unkept.remove(name);
            changed = true;
            return;
        }
        if (!stations.contains(name) && stations.size() >= kMaxStations) {
            if (unkept.size() < kMaxStations * 10) unkept.insert(name);
            changed = true;
            return;
        }
        const std::optional<StationStatus> parsed = StationStatus::parse(payload);
        st.readable = parsed.has_value();
        if (parsed) st.status = *parsed;
        stations.insert(name, st);
        changed = true;
        if (json && !once)
            liveJson << QString::fromUtf8(jsonOf(name, st, QDateTime::currentDateTimeUtc()));
    };

    if (once) {
        QElapsedTimer t;
        t.start();
        while (!subscriber.caughtUp() && t.elapsed() < kCatchUpMs)
            if (!subscriber.poll(50, handler)) {
                cliError(QStringLiteral("lumivar-cli monitor: %1").arg(subscriber.error()));
                return ExitFailure;
            }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (json) {
            QStringList items;
            for (auto it = stations.begin(); it != stations.end(); ++it)
                items << QString::fromUtf8(jsonOf(it.key(), it.value(), now));
            cliOut(QLatin1Char('[') + items.join(QLatin1Char(',')) + QStringLiteral("]\n"));
        } else {
            cliOut(table(stations, now, unkept.size()));
        }
        return ExitOk;
    }

    ConsolePlatform::InterruptHandler interrupt(stopOnInterrupt);
    const bool terminal = stdoutIsTerminal();
    QElapsedTimer redraw;
    redraw.start();
    bool linked = true;
    while (!g_stop.load()) {
        if (!linked) {
            for (int i = 0; i < 20 && !g_stop.load(); ++i) QThread::msleep(100);
            if (g_stop.load()) break;
            linked = subscriber.open(kConnectMs);
            if (linked) cliError(QStringLiteral("lumivar-cli monitor: reading the broker again"));
            continue;
        }
        if (!subscriber.poll(250, handler)) {
            cliError(
                QStringLiteral("lumivar-cli monitor: %1; trying again").arg(subscriber.error()));
            linked = false;
            continue;
        }
        if (json) {
            for (const QString& l : liveJson) cliOut(l + QLatin1Char('\n'));
            liveJson.clear();
            continue;
        }
        // Ages move on: a terminal is redrawn every second, a pipe gets a table per change.
        if (changed || (terminal && redraw.elapsed() >= 1000)) {
            const QString text = table(stations, QDateTime::currentDateTimeUtc(), unkept.size());
            cliOut(terminal ? QStringLiteral("\x1b[H\x1b[2J") + text
                            : QStringLiteral("-- %1\n").arg(QDateTime::currentDateTime().toString(
                                  QStringLiteral("HH:mm:ss"))) +
                                  text);
            changed = false;
            redraw.restart();
        }
    }
    return ExitOk;
}

const CliCommandRegistration monitorCommand(
    {QStringLiteral("monitor"), QStringLiteral("show every station's status on the lab broker"),
     runMonitor});

}  // namespace
