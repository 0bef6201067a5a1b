// The lifetime run's answer to a lost link: the reconnect window, and the unit check that makes
// sure a run goes on on its own unit.

#include "models/LifeMeasurement.h"

#include "varnalis/Device.h"
#include "varnalis/Errors.h"

#include <algorithm>
#include <cmath>

namespace {
// Between attempts: a unit that restarts is usually back within seconds, a network switch in
// tens of seconds; the wait doubles up to a bound so that neither is kept waiting long.
constexpr double kFirstRetryWait = 2.0;
constexpr double kLongestRetryWait = 15.0;
}  // namespace

bool LifeMeasurement::isLinkError(const varnalis::Error& error) {
    return dynamic_cast<const varnalis::SerialError*>(&error) ||
           dynamic_cast<const varnalis::NetworkError*>(&error) ||
           dynamic_cast<const varnalis::TimeoutError*>(&error);
}

QString LifeMeasurement::readSerial() {
    std::unique_ptr<varnalis::Device> dev = ranging_.open();
    return QString::number(dev->serial().value(), 16);
}

double LifeMeasurement::dueAtOrAfter(double elapsed) const {
    if (!(interval > 0)) return elapsed;
    // A hair of tolerance, so that a time that is a whole number of intervals stays on its slot.
    const double since = std::max(0.0, elapsed - schedule_origin_);
    return schedule_origin_ + std::ceil(since / interval - 1e-9) * interval;
}

LifeMeasurement::Reconnect LifeMeasurement::reconnect(double lost_at, const QString& lost_text,
                                                      double window,
                                                      const MessageCallback& message_callback,
                                                      bool single) {
    auto say = [&](const QString& text) {
        if (message_callback) message_callback(text);
    };
    if (!(window > 0)) return Reconnect::GaveUp;
    // The window runs from the first loss: a unit that connects but never measures (silent,
    // or lost again at every pass) does not keep the run alive by reconnecting.
    const double give_up = lost_at + window;
    double wait = kFirstRetryWait;
    const auto gaveUp = [&] {
        say(QStringLiteral("Link not restored within %1 min, ending the run").arg(window / 60.0));
        return Reconnect::GaveUp;
    };
    for (int attempt = 1;; ++attempt) {
        if (stop_.load()) {
            switchOffQuietly();
            return Reconnect::Stopped;
        }
        if (clock_->now() >= give_up) return gaveUp();
        say(QStringLiteral("Link lost at %1, retrying (%2)\u2026").arg(lost_text).arg(attempt));
        try {
            // The serial number is the first command and needs a reply: a unit that accepts a
            // connection but does not answer is not back, and another unit at the address is
            // never set up or switched on.
            const QString serial = readSerial();
            if (!unit_serial_.isEmpty() && serial.compare(unit_serial_, Qt::CaseInsensitive) != 0) {
                say(QStringLiteral("The unit now answering at %1 has serial number %2, not the "
                                   "run's %3: nothing was switched on it; ending the run")
                        .arg(address, serial, unit_serial_));
                return Reconnect::OtherUnit;
            }
            // Set up again as at a start: a unit that restarted has forgotten its outputs,
            // ranges and board.
            initialiseDevice();
            if (single) {
                if (!pixelOn(pixel_list.first()))
                    throw varnalis::SerialError(QStringLiteral("the board did not switch"));
                bool compliance = false;
                if (ranging_.led.auto_range) compliance = ranging_.resetRangeLED(hold_v);
                if (ranging_.pd.auto_range) compliance = ranging_.resetRangePD() || compliance;
                if (compliance) return Reconnect::Compliance;
            }
            say(QStringLiteral("Link restored after %1 attempt(s); the run goes on with the next "
                               "scheduled pass")
                    .arg(attempt));
            return Reconnect::Restored;
        } catch (const varnalis::Error& e) {
            if (!isLinkError(e)) throw;
        }
        const double wake = std::min(clock_->now() + wait, give_up);
        while (clock_->now() < wake) {
            if (stop_.load()) {
                switchOffQuietly();
                return Reconnect::Stopped;
            }
            clock_->sleep(kPoll);
        }
        if (clock_->now() >= give_up) return gaveUp();
        wait = std::min(wait * 2, kLongestRetryWait);
    }
}
