#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace unitsim {

// Everything that makes one simulated unit what it is. The defaults give a believable
// eight-pixel OLED substrate behind a first-generation board; pixel 8 has a low series
// resistance so that a sweep to 8 V runs it past the largest current range.
struct SimConfig {
    // Identity: the serial number fields are written into the eeprom at start-up.
    QString product_id = QStringLiteral("Q-310");
    int board_number = 1;  // 16 bits
    int week = 10;         // 6 bits
    int year = 24;         // 8 bits, years after 2000
    int model = 3;         // 8 bits
    int product = 310;     // 10 bits
    int riser = 0;         // second-generation riser id: 0 (none), 65, 66, 67, 69

    // Substrate.
    int pixels = 8;                // 1..12
    int low_resistance_pixel = 8;  // 0: none
    // Pixel wired to the front connector, seen by the LED channel while no board route is on.
    int manual_pixel = 1;  // 0: nothing wired
    // LED channel on the front connector and behind the first-generation board's "ext": 1 or
    // 2, or 0 to follow the channel that last had a non-zero voltage applied (so either
    // "Voltage Source" choice of the application works).
    int led_channel = 0;
    std::uint64_t seed = 1;
    bool noise = true;

    // Light: a new pixel sends `eqe` photons out of its front per electron of diode current,
    // Lambertian, in a Gaussian spectrum (peak, full width at half maximum). A silicon
    // photodiode of `pd_area_mm2` on the emission axis, `pd_distance_mm` from the pixels, sees
    // every pixel alike (Optics.h), so one factor turns its current back into luminance for
    // all of them (luminanceFactor). The defaults give the photodiode 0.01 A per A of diode
    // current and the pixels about 6 cd/A.
    double eqe = 0.016;  // 1.6 %
    double emission_peak_nm = 530.0;
    double emission_fwhm_nm = 60.0;
    double pd_area_mm2 = 100.0;
    double pd_distance_mm = 3.35;
    double dark_current = 50e-12;
    double pixel_area_cm2 = 0.1;  // the area the luminance is spread over

    // Ageing: efficiency halves after the charge that reference_current carries in
    // half_life_hours; time_scale multiplies the clock's seconds for ageing only.
    double half_life_hours = 50.0;
    double reference_current = 0.01;
    double time_scale = 1.0;
    double stretch = 0.7;       // exponent of the stretched-exponential decay
    double voltage_rise = 0.4;  // volts added to the diode's turn-on at full decay

    // Fault injection, also honoured in-process.
    bool garbage = false;    // every reply replaced by text that no reply format accepts
    long silent_after = -1;  // replies stop after this many commands (-1: never)
    long drop_after = -1;    // a connection closes after this many commands (-1: never)

    // The in-memory trace; a long-running server writes its trace to a file instead, since
    // days of commands would otherwise pile up in memory.
    bool keep_trace = true;

    // Seconds on a monotonic clock; unset: the steady clock from the unit's creation.
    std::function<double()> clock;
};

// The optics that follow from the light settings (Optics.cpp):
// photodiode A per A of a new pixel's diode current,
double photodiodeEfficiency(const SimConfig& c);
// the luminance of a new pixel of pixel_area_cm2 per A of its diode current [cd/A],
double currentEfficiency(const SimConfig& c);
// and K [cd/m² per A of photodiode current above the dark current]: L = K · (I_pd − dark). A
// pixel whose own efficiency differs from the base one (the spread, ageing) differs in light and
// photodiode current alike, so K holds for every pixel.
double luminanceFactor(const SimConfig& c);

}  // namespace unitsim
