#include "widgets/IconFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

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

constexpr FontFiles kFonts[] = {
    {IconFont::Set::MaterialDesign5, ":/fonts/materialdesignicons5-webfont.ttf",
     ":/fonts/materialdesignicons5-webfont-charmap.json"},
    {IconFont::Set::MaterialDesign6, ":/fonts/materialdesignicons6-webfont.ttf",
     ":/fonts/materialdesignicons6-webfont-charmap.json"},
    {IconFont::Set::Phosphor, ":/fonts/phosphor.ttf", ":/fonts/phosphor-charmap.json"},
};

struct LoadedFont {
    QString family;
    QHash<QString, uint> codes;
};

// Fonts are loaded on first use and kept: the font database needs the GUI application object,
// and the character maps are large enough not to parse twice.
const LoadedFont& loaded(IconFont::Set set) {
    static QHash<int, LoadedFont> fonts;
    const int key = static_cast<int>(set);
    auto found = fonts.constFind(key);
    if (found != fonts.constEnd()) return *found;

    static const bool registered = (initIconFontResources(), true);
    (void)registered;
    LoadedFont font;
    for (const FontFiles& files : kFonts) {
        if (files.set != set) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(files.font));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) font.family = families.first();
        QFile charmap(QString::fromLatin1(files.charmap));
        if (charmap.open(QIODevice::ReadOnly)) {
            const QJsonObject map = QJsonDocument::fromJson(charmap.readAll()).object();
            for (auto it = map.begin(); it != map.end(); ++it)
                font.codes.insert(it.key(), it.value().toString().toUInt(nullptr, 16));
        }
        if (font.family.isEmpty() || font.codes.isEmpty())
            qCWarning(lcIcons) << "icon font not available:" << files.font;
    }
    return *fonts.insert(key, font);
}

class GlyphIconEngine : public QIconEngine {
  public:
    GlyphIconEngine(QString family, QString glyph, QColor colour)
        : family_(std::move(family)), glyph_(std::move(glyph)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QFont font(family_);
        font.setPixelSize(rect.height());
        font.setStyleStrategy(QFont::PreferAntialias);
        painter->save();
        painter->setFont(font);
        painter->setPen(mode == QIcon::Disabled ? IconFont::disabledColour() : colour_);
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

  private:
    QString family_;
    QString glyph_;
    QColor colour_;
};

}  // namespace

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
    const uint code = loaded(set).codes.value(name, 0);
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
