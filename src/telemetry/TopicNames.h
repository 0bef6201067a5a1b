#pragma once

#include <QByteArray>
#include <QString>

// The topics a station publishes under "lumivar/<station>/...". Station and device names are
// one topic level each: "/" would split them, "+" and "#" are the subscription wildcards and
// "%" is the escape itself, so these four (and control characters, which a topic must not
// hold) are written as %XX of their UTF-8 bytes.
namespace TopicNames {

QString encodeName(const QString& name);
// The name again; `ok` is false for a malformed escape (then the escape is kept as it stands).
QString decodeName(const QString& level, bool* ok = nullptr);

QByteArray status(const QString& station);
QByteArray lifetimePixel(const QString& station, const QString& device, int pixel);
QByteArray ivlPixel(const QString& station, const QString& device, int pixel);

// Every station's status, for a subscriber.
QByteArray allStatuses();
// The station of a status topic ("lumivar/<station>/status"); false when the topic is not one.
bool stationOfStatusTopic(const QString& topic, QString* station);

}  // namespace TopicNames
