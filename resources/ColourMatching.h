#pragma once

#include <QVector>

// The CIE 1931 2° standard observer as published (360-830 nm in 1 nm steps), compiled in from
// cie-1931-2deg.csv: x̄, ȳ, z̄ give a spectrum's chromaticity, and ȳ is the photopic luminous
// efficiency V(λ).
namespace ColourMatching {

struct Table {
    QVector<double> nm;  // rising
    QVector<double> x, y, z;
};

// Read once, on first use; the same table for every thread.
const Table& cie1931();

}  // namespace ColourMatching
