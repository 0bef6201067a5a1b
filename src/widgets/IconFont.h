#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Icons drawn from the icon fonts compiled into the resources, looked up by their names in each
// font's character map and drawn in one colour at whatever size they are shown.
class IconFont {
  public:
    enum class Set {
        MaterialDesign5,  // Material Design Icons, version 5 names
        MaterialDesign6,  // Material Design Icons, version 6 names
        Phosphor,         // weights are separate names: "arrows-clockwise-bold"
    };

    // The colour an icon takes when none is given, and the one a disabled icon is drawn in.
    static QColor defaultColour();
    static QColor disabledColour();

    // A null icon (and a log line) when the set has no icon of that name.
    static QIcon icon(Set set, const QString& name, const QColor& colour = defaultColour());

    // The same icon, with the font read when the icon is first drawn rather than now: for icons
    // that start-up makes but seldom shows (a menu's). Never null; a name the set does not
    // have draws nothing and logs when drawn.
    static QIcon deferredIcon(Set set, const QString& name, const QColor& colour = defaultColour());

    // The character that draws `name` in the set's font, and that font's family; empty when
    // the name or the font is not there.
    static QString glyph(Set set, const QString& name);
    static QString family(Set set);
};
