#pragma once

#include <QString>

#include <functional>

// How the run drives its pixels. A voltage run holds the settings' hold voltage (nothing below
// applies); the others regulate that voltage between passes so that the LED channel's current
// stays at a target: the unit sources only a voltage, but reads its current at any time.
struct LifeDrive {
    enum class Mode { Voltage, Current, Luminance };
    Mode mode = Mode::Voltage;
    // The LED channel's total current to hold, in A (several pixels share one voltage, so this
    // is n times one pixel's). A luminance start finds it and reports it through `held`.
    double current = 0.0;
    // Luminance start: the luminance (cd/m²) of the first pixel, or the pixels' mean, and the
    // calibration that turns it into a photodiode reading.
    double luminance = 0.0;
    double k = 0.0;     // cd/m² per A of photodiode current
    double dark = 0.0;  // A
    // Where the ramp starts, as a magnitude: 0 for a new run, the last held voltage for a resume.
    double start_voltage = 0.0;
    // Called on the run's thread once the start has settled and after every pass: the current
    // held and the voltage now (magnitudes), for the run record.
    std::function<void(double current, double voltage)> held;
    // Called on the run's thread, once, when the held voltage reaches its limit short of the
    // target (the pixels aged beyond what 10.5 V or compliance can drive): the run goes on at
    // the limit, and whoever keeps its table marks its pixels.
    std::function<void()> at_limit;

    bool regulated() const { return mode != Mode::Voltage; }
};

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

    // Called on the run's thread when a new regulated run has settled at its target: its first
    // pass is its time zero, so the origin moves on by these seconds (the ramp's), as the run
    // record's start must.
    std::function<void(double seconds)> origin_moved;

    // How long, in seconds, to keep trying to reach the unit when a pass fails on a link error
    // (serial port, network, no reply). 0 ends the run at once.
    double reconnect_window = 0.0;

    LifeDrive drive;
};
