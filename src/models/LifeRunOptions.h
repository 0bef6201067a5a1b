#pragma once

#include <QString>

#include <functional>

// What a lifetime run may be given besides its settings record, for one run only. Every field
// left as it is keeps the run exactly as it always was.
struct LifeRunOptions {
    // Called on the run's thread with the unit's serial number (hexadecimal), read before
    // anything else is sent to the unit. A non-empty answer refuses the run: the text is shown,
    // nothing is switched on, and the run ends as RunEnd::Refused. Set it to stamp a run record
    // with its unit, or to make sure a resumed run is on the unit it started on.
    std::function<QString(const QString& serial)> check_unit;

    // Called as the run clock starts: the seconds already behind the run (a resumed run goes on
    // on its original time origin). The schedule continues with the next pass due at or after
    // that time; passes due while no program ran are absent.
    std::function<double()> resumed_elapsed;

    // How long, in seconds, to keep trying to reach the unit when a pass fails on a link error
    // (serial port, network, no reply). 0 ends the run at once.
    double reconnect_window = 0.0;
};
