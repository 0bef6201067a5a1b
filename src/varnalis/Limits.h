#pragma once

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

}  // namespace varnalis
