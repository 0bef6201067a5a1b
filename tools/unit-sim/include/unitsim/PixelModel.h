#pragma once

namespace unitsim {

// One LED/OLED pixel: a diode with ideality factor, series and shunt resistance, a light
// efficiency, and an ageing state (the charge it has passed).
//
//   I = Is * (exp((V - dV - I*Rs) / (n*Vt)) - 1) + (V - I*Rs) / Rsh
//   light current (photodiode) = eta * f * Id, Id being the diode (first) term only
//   f  = 2^-((Q / Qhalf)^beta), Qhalf = reference current * half-life
//   dV = voltage_rise * (1 - f)
struct PixelParams {
    double is = 1.2e-17;  // saturation current, A
    double n = 4.0;       // ideality factor
    double rs = 100.0;    // series resistance, ohm
    double rsh = 1e8;     // shunt resistance, ohm
    double eta = 0.01;    // photodiode current per diode current
};

class PixelModel {
  public:
    PixelModel() = default;
    explicit PixelModel(const PixelParams& params) : p_(params) {}

    const PixelParams& params() const { return p_; }

    // Terminal current at voltage v with the present ageing state.
    double current(double v) const;
    // The part of current(v) that recombines in the diode, the part that gives light.
    double diodeCurrent(double v) const;

    // Relative efficiency, 1 when new.
    double efficiency() const { return efficiency_; }
    double charge() const { return charge_; }
    // Passes `coulombs` (scaled) through the pixel; qhalf and beta set the decay law.
    void age(double coulombs, double qhalf, double beta, double voltage_rise);

  private:
    // Solves the implicit diode equation for the terminal current.
    double solve(double v) const;
    double shiftedDiode(double v, double i) const;

    PixelParams p_;
    double charge_ = 0.0;
    double efficiency_ = 1.0;
    double shift_ = 0.0;
};

}  // namespace unitsim
