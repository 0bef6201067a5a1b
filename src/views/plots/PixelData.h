#pragma once

#include <QVector>

// What the lifetime plot holds for one pixel: elapsed hours and the two currents, point by
// point.
struct PixelData {
    QVector<double> t;
    QVector<double> i_led;
    QVector<double> i_pd;
};
