#pragma once

#include <QColor>
#include <QFileInfo>
#include <QString>

// How both plots draw the curves of earlier runs opened from their files: thin lines in a
// lighter tint of the colour the pixel would have, under the run's own curves, each named after
// its file and pixel.
namespace ReferenceStyle {

constexpr int pen_width = 1;
// The layer the reference curves are drawn on, below the live curves' "main".
inline const char* layerName() {
    return "references";
}

// The same hue, washed out: told apart from a live curve at a glance, yet still the pixel's.
inline QColor tint(const QColor& colour) {
    // A colour without a hue (black) becomes a mid grey: washed out to 235 it would vanish.
    if (colour.hsvSaturation() < 30) return QColor(170, 170, 170);
    return QColor::fromHsv(colour.hsvHue(), colour.hsvSaturation() * 2 / 5, 235);
}
// For a curve without a pixel number.
inline QColor grey() {
    return QColor(150, 150, 150);
}

// "{file stem} Pixel n"; a stem that already names its pixel ("Dev Pixel 3", "Dev Pixel 3 (2)")
// stands alone, and so does one without a pixel (pixel 0).
inline QString name(const QString& path, int pixel) {
    const QString stem = QFileInfo(path).completeBaseName();
    if (pixel <= 0) return stem;
    const QString own = QStringLiteral(" Pixel %1").arg(pixel);
    if (stem.endsWith(own) || stem.contains(own + QStringLiteral(" ("))) return stem;
    return stem + own;
}

}  // namespace ReferenceStyle
