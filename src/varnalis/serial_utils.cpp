/*
 * Lists serial ports and opens them for talking to units. serial_ports takes names from
 * serial_port_candidates, which reads LUMIVAR_SERIAL_PORTS or the platform's rule, and keeps only
 * the names that open at 9600 baud. openUnitPort is the separate path that sets a port to the
 * units' line settings and raises its control lines before use. devicePaths filters the /dev
 * entries by a regular expression.
 */
#include "varnalis/serial_utils.h"

#include "varnalis/Connection.h"
#include "varnalis/Errors.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSerialPort>

namespace varnalis {

namespace {
// Matches each entry's bare file name but returns the full path; the \A anchor ties the pattern to
// the start of the name, so ttyS0 passes the Linux pattern and a name like console does not.
QStringList devicePaths(const QString& pattern) {
    // QDirIterator walks in the order the directory gives.
    const QRegularExpression re(pattern);
    QStringList paths;
    QDirIterator it(QStringLiteral("/dev"), QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (re.match(it.fileName()).hasMatch()) paths << it.filePath();
    }
    return paths;
}
}  // namespace

QStringList serial_port_candidates() {
    const QString fromEnvironment = qEnvironmentVariable("LUMIVAR_SERIAL_PORTS");
    // The set test, not emptiness, decides: a variable that is set but empty gives an empty list
    // rather than the platform's candidates. Blank items and surrounding spaces are dropped, e.g.
    // " COM3, ,COM4" gives COM3 and COM4.
    if (qEnvironmentVariableIsSet("LUMIVAR_SERIAL_PORTS")) {
        QStringList names;
        for (const QString& name : fromEnvironment.split(QLatin1Char(',')))
            if (!name.trimmed().isEmpty()) names << name.trimmed();
        return names;
    }
#if defined(Q_OS_WIN)
    QStringList names;
    for (int i = 1; i <= 256; ++i) names << QStringLiteral("COM%1").arg(i);
    return names;
#elif defined(Q_OS_MACOS)
    return devicePaths(QStringLiteral("\\Atty\\.usb"));
#elif defined(Q_OS_LINUX) || defined(Q_OS_CYGWIN)
    return devicePaths(QStringLiteral("\\Atty[A-Za-z0-9]"));
#else
    throw UnsupportedPlatformError(QStringLiteral("Unsupported platform"));
#endif
}

bool openUnitPort(QSerialPort& port, const QString& name) {
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) return false;
    // A control line that cannot be raised is only logged, and its error is cleared so it does not
    // stand as the port's error after a successful open.
    if (!port.setDataTerminalReady(true)) {
        qCDebug(lcVarnalis) << "DTR not raised on" << name << ":" << port.errorString();
        port.clearError();
    }
    if (!port.setRequestToSend(true)) {
        qCDebug(lcVarnalis) << "RTS not raised on" << name << ":" << port.errorString();
        port.clearError();
    }
    // Bytes left over from before the open (another program, an earlier session) are no reply
    // to anything we send.
    port.clear(QSerialPort::Input);
    return true;
}

QStringList serial_ports() {
    QStringList result;
    for (const QString& name : serial_port_candidates()) {
        // Created and closed right here, on the calling thread.
        QSerialPort port;
        port.setPortName(name);
        port.setBaudRate(QSerialPort::Baud9600);
        // Only the open is tested, not the line settings or a reply; the port is closed again at
        // once, and a name that fails is logged with the reason.
        if (port.open(QIODevice::ReadWrite)) {
            port.close();
            result << name;
        } else {
            qCDebug(lcVarnalis) << "port" << name << "left out:" << port.errorString();
        }
    }
    return result;
}

}  // namespace varnalis
