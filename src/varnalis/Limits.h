#pragma once

#include <QString>

namespace varnalis {

// Limits on the waits that the unit's protocol itself leaves open. Without them a unit that
// never answers (or a network peer that never accepts) would hang a run, and with it the close
// of the main window.

// Seconds to wait for the first byte of an awaited reply before failing with TimeoutError.
// Default 10 s; the environment variable LUMIVAR_REPLY_TIMEOUT (seconds) overrides the default,
// and setReplyTimeout() overrides both.
double replyTimeout();
void setReplyTimeout(double seconds);

// Seconds a TCP connect may take before failing with NetworkError. Default 3 s.
double connectTimeout();
void setConnectTimeout(double seconds);

// The most bytes one reply may hold before the read fails (SerialError or NetworkError). A reply
// ends only when the unit pauses, so a peer that keeps sending would otherwise hold a read (and
// the search, which runs on the GUI thread) for ever; no reply of the unit comes near the
// default of 1 MiB. setReplyByteLimit() changes it (0 or less restores the default).
qint64 replyByteLimit();
void setReplyByteLimit(qint64 bytes);
// The text of the failure past that limit, for the link described by `link`.
QString replyLimitMessage(const QString& link);

// The longest a discovery listens, in seconds, however many answers keep restarting its window
// (never less than one window).
constexpr double kDiscoveryLimit = 3.0;

}  // namespace varnalis
