/*
 * Bundled icon fonts are registered with the font database on first use, each with its character
 * map read as raw JSON text, and loaded() caches them per set. glyph() finds a name's code point
 * with a regular expression over that text. icon() wraps the character in GlyphIconEngine at once,
 * while deferredIcon() returns DeferredGlyphIconEngine, which does the same lookup on its first
 * paint. Both engines render pixmaps through PaintedIconEngine, so only their paint() differs.
 */
#include "widgets/IconFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initIconFontResources() {
    Q_INIT_RESOURCE(icon_fonts);
}

namespace {
Q_LOGGING_CATEGORY(lcIcons, "Lumivar.IconFont")

struct FontFiles {
    IconFont::Set set;
    const char* font;
    const char* charmap;
};

// Resource paths of each set's font and character map; loaded() scans this table for entries whose
// set matches.
constexpr FontFiles kFonts[] = {
    {IconFont::Set::MaterialDesign5, ":/fonts/materialdesignicons5-webfont.ttf",
     ":/fonts/materialdesignicons5-webfont-charmap.json"},
    {IconFont::Set::MaterialDesign6, ":/fonts/materialdesignicons6-webfont.ttf",
     ":/fonts/materialdesignicons6-webfont-charmap.json"},
    {IconFont::Set::Phosphor, ":/fonts/phosphor.ttf", ":/fonts/phosphor-charmap.json"},
};

struct LoadedFont {
    QString family;
    QString charmap;  // JSON text: name -> "0x" code point
};

// Fonts are loaded on first use and kept: the font database needs the GUI application object.
// The character maps hold thousands of names of which the menu needs a handful, so a name is
// looked up in the text rather than by parsing the whole map (which costs tens of milliseconds
// at start-up).
const LoadedFont& loaded(IconFont::Set set) {
    // Keyed by the set's integer value. An entry is stored even when its font or map failed to
    // load, so a missing font is tried and logged only once.
    static QHash<int, LoadedFont> fonts;
    const int key = static_cast<int>(set);
    auto found = fonts.constFind(key);
    if (found != fonts.constEnd()) return *found;

    // A function-local static is initialised once, so this comma expression registers the
    // resources on the first cache miss and never again.
    static const bool registered = (initIconFontResources(), true);
    (void)registered;
    LoadedFont font;
    for (const FontFiles& files : kFonts) {
        if (files.set != set) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(files.font));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) font.family = families.first();
        QFile charmap(QString::fromLatin1(files.charmap));
        if (charmap.open(QIODevice::ReadOnly)) font.charmap = QString::fromUtf8(charmap.readAll());
        if (font.family.isEmpty() || font.charmap.isEmpty())
            qCWarning(lcIcons) << "icon font not available:" << files.font;
    }
    return *fonts.insert(key, font);
}

// An engine whose pixmaps are its painting on a transparent ground.
class PaintedIconEngine : public QIconEngine {
  public:
    // The fill comes first so that everything around the glyph stays clear, since paint() draws
    // only the text.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
};

class GlyphIconEngine : public PaintedIconEngine {
  public:
    GlyphIconEngine(QString family, QString glyph, QColor colour)
        : family_(std::move(family)), glyph_(std::move(glyph)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QFont font(family_);
        // The glyph's pixel size follows the rectangle's height, so a 16×16 request draws a
        // 16-pixel glyph centred in it.
        font.setPixelSize(rect.height());
        font.setStyleStrategy(QFont::PreferAntialias);
        painter->save();
        painter->setFont(font);
        painter->setPen(mode == QIcon::Disabled ? IconFont::disabledColour() : colour_);
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

  private:
    QString family_;
    QString glyph_;
    QColor colour_;
};

// Looks the glyph up on the first paint, then draws as GlyphIconEngine does.
class DeferredGlyphIconEngine : public PaintedIconEngine {
  public:
    DeferredGlyphIconEngine(IconFont::Set set, QString name, QColor colour)
        : set_(set), name_(std::move(name)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        if (!resolved_) {
            // This is set before the lookup, so a missing name is logged once per engine rather
            // than on every repaint.
            resolved_ = true;
            const QString character = IconFont::glyph(set_, name_);
            const QString family = IconFont::family(set_);
            if (character.isEmpty() || family.isEmpty())
                qCWarning(lcIcons) << "no icon" << name_ << "in set" << static_cast<int>(set_);
            else
                engine_ = std::make_unique<GlyphIconEngine>(family, character, colour_);
        }
        if (engine_) engine_->paint(painter, rect, mode, state);
    }

    QIconEngine* clone() const override {
        // A clone starts unresolved and does its own lookup on its first paint.
        return new DeferredGlyphIconEngine(set_, name_, colour_);
    }

  private:
    IconFont::Set set_;
    QString name_;
    QColor colour_;
    bool resolved_ = false;
    std::unique_ptr<GlyphIconEngine> engine_;
};

}  // namespace

QIcon IconFont::deferredIcon(Set set, const QString& name, const QColor& colour) {
    return QIcon(new DeferredGlyphIconEngine(set, name, colour));
}

QColor IconFont::defaultColour() {
    return QColor(50, 50, 50);
}

QColor IconFont::disabledColour() {
    return QColor(150, 150, 150);
}

QString IconFont::family(Set set) {
    return loaded(set).family;
}

QString IconFont::glyph(Set set, const QString& name) {
    // This matches an entry such as "name": "0xF01D9" in the map text. The closing quote keeps
    // "arrow" from matching "arrow-left", escaping stops "." or "+" acting as pattern syntax, and
    // only the first match counts.
    const QRegularExpression entry(QStringLiteral("\"%1\"\\s*:\\s*\"0x([0-9a-fA-F]+)\"")
                                       .arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch m = entry.match(loaded(set).charmap);
    // The digits are read in base 16, so "F01D9" gives 983513, which fromUcs4 turns into a
    // two-unit surrogate pair. No match or a zero code gives an empty string.
    const uint code = m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
    return code ? QString::fromUcs4(&code, 1) : QString();
}

QIcon IconFont::icon(Set set, const QString& name, const QColor& colour) {
    const QString character = glyph(set, name);
    if (character.isEmpty() || family(set).isEmpty()) {
        qCWarning(lcIcons) << "no icon" << name << "in set" << static_cast<int>(set);
        return QIcon();
    }
    return QIcon(new GlyphIconEngine(family(set), character, colour));
}
