#include "unitsim/PixelModel.h"

#include <algorithm>
#include <cmath>

namespace unitsim {

namespace {
constexpr double kThermalVoltage = 0.025852;  // kT/q at 300 K
}

double PixelModel::shiftedDiode(double v, double i) const {
    // The exponent is capped so that absurd voltages give huge currents, never inf - inf.
    const double x = std::min((v - shift_ - i * p_.rs) / (p_.n * kThermalVoltage), 700.0);
    return p_.is * std::expm1(x);
}

double PixelModel::solve(double v) const {
    // f(i) = diode(v, i) + shunt(v, i) - i falls monotonically in i, and changes sign between
    // 0 and v/Rs, so bisection always converges.
    auto f = [&](double i) { return shiftedDiode(v, i) + (v - i * p_.rs) / p_.rsh - i; };
    double lo = std::min(0.0, v / p_.rs);
    double hi = std::max(0.0, v / p_.rs);
    if (lo == hi) return 0.0;
    for (int k = 0; k < 200 && hi - lo > 1e-18; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (f(mid) > 0)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double PixelModel::current(double v) const {
    return solve(v);
}

double PixelModel::diodeCurrent(double v) const {
    const double i = solve(v);
    return std::max(0.0, shiftedDiode(v, i));
}

void PixelModel::age(double coulombs, double qhalf, double beta, double voltage_rise) {
    if (!(coulombs > 0) || !(qhalf > 0)) return;
    charge_ += coulombs;
    efficiency_ = std::exp2(-std::pow(charge_ / qhalf, beta));
    shift_ = voltage_rise * (1.0 - efficiency_);
}

}  // namespace unitsim
