// The menu bar, its presenter and start-up setting, the About and licence windows, and the menu
// and update check as the main window wires them.

#include "fixtures/HttpServer.h"
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/MenuBarPresenter.h"
#include "tst_gui_modal.h"
#include "util/Defaults.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/dialogs/AboutDialog.h"
#include "views/dialogs/LicenseDialog.h"
#include "widgets/IconFont.h"
#include "widgets/MessageText.h"

#include <QAction>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using fixtures::HttpAnswer;
using fixtures::HttpServer;

namespace {

// The text of a menu, one entry per action, "-" for a separator.
QStringList entries(const QMenu* menu) {
    QStringList list;
    // Texts keep their "&" mnemonic markers and the ellipsis character, which is why the expected
    // lists in menus() contain them.
    for (const QAction* a : menu->actions()) list << (a->isSeparator() ? "-" : a->text());
    return list;
}

// The colour of the fully covered pixels of an icon drawn at 48 px; invalid when it drew
// nothing or in more than one colour.
QColor inkOf(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    // Draws the icon at 48x48 in the given mode and converts it to ARGB32 so pixelColor gives
    // straight alpha; the first fully opaque pixel sets the ink and any opaque pixel of another
    // colour makes the result invalid.
    const QImage image = icon.pixmap(48, 48, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Anti-aliased edge pixels are blended with the background, so only fully covered
            // pixels are compared.
            if (c.alpha() != 255) continue;
            if (ink.isValid() && c != ink) return QColor();
            ink = c;
        }
    return ink;
}

QVariant storedStartUp() {
    // Reads the presenter's key straight from the store that initTestCase redirected; an invalid
    // QVariant means nothing has been written yet.
    return QSettings().value("presenters.MenuBarPresenter/update_on_startup");
}

// Stands in for a tab view: records what MainView prints in it.
// Takes the addresses that would open in a web browser.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // Each address handed to QDesktopServices::openUrl, in order; init() empties it before every
    // test.
    QList<QUrl> opened;
  public slots:
    // Must stay a slot named "open", because setUrlHandler is given that method name and calls it
    // by name.
    void open(const QUrl& url) { opened << url; }
};

// A failing QVERIFY here returns from this helper only; the QFile destructor closes the file, so
// its content is on disk before the licence window reads it.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

// QtTest runs the slots in declaration order and calls init() before each one, so every test
// starts with an empty settings store and no recorded addresses.
class TestMenuBar : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void iconNames_data();
    void iconNames();
    void menus();
    void actions_data();
    void actions();
    void presenterSignals();
    void manualOpensInBrowser();
    void startUpSetting_data();
    void startUpSetting();
    void aboutWindow();
    void licenseWindow_data();
    void licenseWindow();
    void licenseLookupOrder();

    void windowMenuWiring();
    void ctrlQRunsCloseGuard();
    void startUpCheckAcrossRestarts();
    void refusedCloseStoresNothing();
    void closeClosesChildWindows();
    void childWindowsBuiltOnFirstUse();
    void updateMessagesInBothTabs_data();
    void updateMessagesInBothTabs();

    void screenshots();

  private:
    // dir_ holds the user-scope settings files and home_ the tabs' settings profiles; both live as
    // long as the test object.
    QTemporaryDir dir_;
    QTemporaryDir home_;
    UrlRecorder browser_;
};

void TestMenuBar::initTestCase() {
    QVERIFY(dir_.isValid() && home_.isValid());
    fixtures::useTemporaryHome(home_);  // the tabs' settings profiles
    // Sends native-format user settings into dir_, so QSettings() in the tests and in the program
    // reads and writes there; this has to happen before any settings are touched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    // Organization and application names decide where QSettings() stores its values; the licence
    // window's title is also expected to contain them.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    // No proxy, so the update check in updateMessagesInBothTabs reaches the local test server
    // directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    registerResources();
    // Nothing in these tests may start a browser.
    QDesktopServices::setUrlHandler("https", &browser_, "open");
    // Every http or https address opened by the program goes to browser_ instead of a real
    // browser.
    QDesktopServices::setUrlHandler("http", &browser_, "open");
}

void TestMenuBar::init() {
    QSettings().clear();
    browser_.opened.clear();
}

void TestMenuBar::cleanupTestCase() {
    // The handlers are removed before the test object, and with it browser_, is destroyed.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

void TestMenuBar::iconNames_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("name");
    // A code of 0 means the name lookup must fail, giving an empty glyph and a null icon.
    QTest::addColumn<uint>("code");  // 0: no such icon
    const int mdi5 = int(IconFont::Set::MaterialDesign5),
              mdi6 = int(IconFont::Set::MaterialDesign6), phosphor = int(IconFont::Set::Phosphor);
    QTest::newRow("refresh") << mdi6 << "refresh" << 0xF0450u;
    QTest::newRow("close-thick, version 5") << mdi5 << "close-thick" << 0xF1398u;
    QTest::newRow("arrows-clockwise, bold") << phosphor << "arrows-clockwise-bold" << 0xF3C3u;
    // A name that begins others is still only itself.
    QTest::newRow("arrows-clockwise") << phosphor << "arrows-clockwise" << 0xF045u;
    QTest::newRow("part of a name") << phosphor << "arrows-clock" << 0u;
    QTest::newRow("other set") << mdi6 << "arrows-clockwise-bold" << 0u;
    // Regular-expression characters in the name are taken literally, so "refresh.*" does not match
    // "refresh".
    QTest::newRow("pattern characters") << mdi6 << "refresh.*" << 0u;
}

void TestMenuBar::iconNames() {
    QFETCH(int, set);
    QFETCH(QString, name);
    QFETCH(uint, code);
    const QString glyph = IconFont::glyph(IconFont::Set(set), name);
    // Codes above 0xFFFF take two UTF-16 units in a QString, so the glyph goes through toUcs4 to
    // compare a single code point; an empty glyph counts as 0.
    QCOMPARE(glyph.isEmpty() ? 0u : glyph.toUcs4().value(0), code);
    QCOMPARE(IconFont::icon(IconFont::Set(set), name).isNull(), code == 0);
}

void TestMenuBar::menus() {
    MenuBarView bar;
    // The bar holds exactly three top-level menus, in the order File, Tools, Help.
    QCOMPARE(bar.actions().size(), 3);
    QCOMPARE(bar.actions().at(0), bar.file_menu->menuAction());
    QCOMPARE(bar.actions().at(1), bar.tools_menu->menuAction());
    QCOMPARE(bar.actions().at(2), bar.help_menu->menuAction());
    QCOMPARE(bar.tools_menu->title(), QStringLiteral("&Tools"));
    QCOMPARE(entries(bar.tools_menu),
             (QStringList{"&Photodiode Calibration\u2026", "Lab &Monitoring\u2026"}));
    QCOMPARE(bar.file_menu->title(), QStringLiteral("&File"));
    QCOMPARE(bar.help_menu->title(), QStringLiteral("&Help"));
    QCOMPARE(entries(bar.file_menu),
             (QStringList{"&Search for Test Systems", "&Resume Lifetime Run\u2026", "-",
                          "&Open Data\u2026", "Clear &References", "-", "&Exit"}));
    // Nothing to clear until a file is opened.
    QVERIFY(bar.open_data_action->isEnabled());
    // Clear References starts disabled while Open Data is enabled.
    QVERIFY(!bar.clear_references_action->isEnabled());
    QCOMPARE(entries(bar.help_menu),
             (QStringList{"&User Manual", "-", "Check for updates", "Check for updates on startup",
                          "-", "&View License", "&About"}));
    QCOMPARE(bar.file_menu->actions().first(), bar.search_action);
    QCOMPARE(bar.help_menu->actions().last(), bar.about_action);
}

void TestMenuBar::actions_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("statusTip");
    // True means the icon uses the ButtonText colour the bar read at construction; false means
    // IconFont's default colour.
    QTest::addColumn<bool>("paletteColour");  // else the icon font's default
    QTest::addColumn<bool>("hasIcon");

    QTest::newRow("search") << "search_action"
                            << ""
                            << "Search for connected LED Measurement Systems over USB and Ethernet"
                            << false << true;
    QTest::newRow("exit") << "exit_action"
                          << "Ctrl+Q"
                          << "Exit application" << false << true;
    QTest::newRow("manual") << "manual_action"
                            << ""
                            << "Open a browser to view the user manual" << true << true;
    QTest::newRow("update") << "update_action"
                            << ""
                            << "Check for updates to the software" << true << true;
    // The start-up row is the only one without an icon, and it is the only checkable action, as
    // checked in actions().
    QTest::newRow("start-up") << "start_up_action"
                              << ""
                              << "Set the software to automatically check for updates on startup"
                              << false << false;
    QTest::newRow("license") << "license_action"
                             << ""
                             << "View the software license" << true << true;
    QTest::newRow("about") << "about_action"
                           << ""
                           << "View software information" << true << true;
}

void TestMenuBar::actions() {
    QFETCH(QString, member);
    QFETCH(QString, shortcut);
    QFETCH(QString, statusTip);
    QFETCH(bool, paletteColour);
    QFETCH(bool, hasIcon);

    // A button-text colour unlike the font's default, to tell the two apart.
    const QPalette saved = QApplication::palette();
    // The special colour is set only while the bar is built and restored right after, so
    // icon_colour proves the bar read the palette at construction; later tests still see the
    // original palette.
    QPalette palette = saved;
    palette.setColor(QPalette::ButtonText, QColor(0x12, 0x80, 0xC0));
    QApplication::setPalette(palette);
    MenuBarView bar;
    QApplication::setPalette(saved);
    QCOMPARE(bar.icon_colour, QColor(0x12, 0x80, 0xC0));

    const QMap<QString, QAction*> byName{
        {"search_action", bar.search_action},     {"exit_action", bar.exit_action},
        {"manual_action", bar.manual_action},     {"update_action", bar.update_action},
        {"start_up_action", bar.start_up_action}, {"license_action", bar.license_action},
        {"about_action", bar.about_action}};
    // A name not in the map gives a null pointer, which the next check catches.
    QAction* action = byName.value(member);
    QVERIFY(action);
    // An empty string makes an empty QKeySequence, so rows with "" assert that the action has no
    // shortcut.
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->statusTip(), statusTip);
    QCOMPARE(action->isCheckable(), member == "start_up_action");
    QCOMPARE(action->icon().isNull(), !hasIcon);
    // Without an icon there is no ink to compare.
    if (!hasIcon) return;
    QCOMPARE(inkOf(action->icon()), paletteColour ? bar.icon_colour : IconFont::defaultColour());
    // Disabled icons use IconFont's disabled colour whether or not the palette colour is used for
    // the normal state.
    QCOMPARE(inkOf(action->icon(), QIcon::Disabled), IconFont::disabledColour());
}

void TestMenuBar::presenterSignals() {
    MenuBarView bar;
    MenuBarPresenter presenter(&bar);
    QSignalSpy search(&presenter, &MenuBarPresenter::search_signal);
    QSignalSpy exit(&presenter, &MenuBarPresenter::exit_signal);
    QSignalSpy update(&presenter, &MenuBarPresenter::update_signal);
    // All three spy counts are taken together, so each trigger shows both its own signal and the
    // absence of the other two.
    auto counts = [&] { return QList<int>{search.count(), exit.count(), update.count()}; };

    bar.search_action->trigger();
    QCOMPARE(counts(), (QList<int>{1, 0, 0}));
    bar.exit_action->trigger();
    QCOMPARE(counts(), (QList<int>{1, 1, 0}));
    bar.update_action->trigger();
    QCOMPARE(counts(), (QList<int>{1, 1, 1}));
    // Checking the start-up setting does nothing else.
    bar.start_up_action->trigger();
    QCOMPARE(counts(), (QList<int>{1, 1, 1}));
    // Ticking the start-up option changes only the presenter's in-memory value to 1; nothing
    // reaches QSettings until the setting is written out.
    QCOMPARE(presenter.getUpdateOnStartup(), 1);
    QVERIFY(!storedStartUp().isValid());

    // Both ways to the licence show the one licence window; the windows are not modal.
    QVERIFY(!presenter.licenseView()->isVisible() && !presenter.aboutView()->isVisible());
    bar.about_action->trigger();
    QVERIFY(presenter.aboutView()->isVisible());
    QVERIFY(!presenter.aboutView()->isModal());
    presenter.aboutView()->license_button->click();
    QVERIFY(presenter.licenseView()->isVisible());
    presenter.licenseView()->close_button->click();
    QVERIFY(!presenter.licenseView()->isVisible());
    bar.license_action->trigger();
    QVERIFY(presenter.licenseView()->isVisible());
    // The About window's licence button and the menu action open one and the same licence window,
    // so exactly one LicenseDialog exists among the top-level widgets.
    int licenseWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        licenseWindows += qobject_cast<LicenseDialog*>(w) ? 1 : 0;
    QCOMPARE(licenseWindows, 1);
}

void TestMenuBar::manualOpensInBrowser() {
    MenuBarView bar;
    MenuBarPresenter presenter(&bar);
    bar.manual_action->trigger();
    // The manual address goes through QDesktopServices, which initTestCase routed to browser_, so
    // exactly one address is recorded and no browser starts.
    QCOMPARE(browser_.opened, QList<QUrl>{QUrl(Defaults::MANUAL_PAGE)});
}

void TestMenuBar::startUpSetting_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("checked");
    // Absent or 0 means unchecked; any other number, or text that converts to a number such as
    // "1", means checked.
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("any other number") << QVariant(2) << true;
    QTest::newRow("text 1") << QVariant("1") << true;
}

void TestMenuBar::startUpSetting() {
    QFETCH(QVariant, stored);
    QFETCH(bool, checked);
    if (stored.isValid())
        QSettings().setValue("presenters.MenuBarPresenter/update_on_startup", stored);
    MenuBarView bar;
    MenuBarPresenter presenter(&bar);
    // The action is first set to the opposite state, so the next checks prove that readMenuConfig
    // set it rather than leaving its default.
    bar.start_up_action->setChecked(!checked);
    QCOMPARE(presenter.readMenuConfig(), checked);
    QCOMPARE(bar.start_up_action->isChecked(), checked);
    QCOMPARE(presenter.getUpdateOnStartup(), checked ? 1 : 0);

    // Flips the value and stores it as 0 or 1: the row that stored 2 reads as checked, so 0 is
    // written back.
    presenter.setUpdateOnStartup(!checked);
    presenter.writeMenuConfig();
    QCOMPARE(storedStartUp().toInt(), checked ? 0 : 1);

    // setEnabled turns the whole menu bar view on or off.
    presenter.setEnabled(false);
    QVERIFY(!bar.isEnabled());
    presenter.setEnabled(true);
    QVERIFY(bar.isEnabled());
}

void TestMenuBar::aboutWindow() {
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QVERIFY(!about.windowIcon().isNull());
    QVERIFY(about.isWindow());
    QCOMPARE(about.title_text->text(), QStringLiteral("Lumivar v2.2.2"));
    QCOMPARE(about.title_text->font().weight(), int(QFont::DemiBold));
    QCOMPARE(about.title_text->styleSheet(), QStringLiteral("font-size: 18pt;"));
    QCOMPARE(about.about_text->text(),
             QStringLiteral("Application for perform current-voltage characterisation and "
                            "lifetime measurements of LEDs."));
    for (QLabel* label : {about.about_text, about.attribution_text, about.copyright_text})
        QVERIFY(label->wordWrap());
    for (const char* credit : {"C++", "Qt", "Material Design Icons", "Phosphor", "license"})
        QVERIFY2(about.attribution_text->text().contains(credit), credit);
    QVERIFY(about.copyright_text->text().contains("Kestrine"));
    QVERIFY(about.svg_logo->renderer()->isValid());
    QCOMPARE(about.svg_logo->renderer()->aspectRatioMode(), Qt::KeepAspectRatio);
    QCOMPARE(about.license_button->text(), QStringLiteral("License"));
    QCOMPARE(about.close_button->text(), QStringLiteral("Close"));

    // The About window lays out its widgets in one grid; cell gives each widget's row, column, row
    // span and column span.
    auto* grid = qobject_cast<QGridLayout*>(about.layout());
    QVERIFY(grid);
    auto cell = [grid](QWidget* w) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return QList<int>{row, column, rowSpan, columnSpan};
    };
    // The logo spans rows 0 to 3 in column 0, and the four texts stack in column 1, which takes
    // the extra width.
    QCOMPARE(cell(about.svg_logo), (QList<int>{0, 0, 4, 1}));
    QCOMPARE(cell(about.title_text), (QList<int>{0, 1, 1, 1}));
    QCOMPARE(cell(about.about_text), (QList<int>{1, 1, 1, 1}));
    QCOMPARE(cell(about.attribution_text), (QList<int>{2, 1, 1, 1}));
    QCOMPARE(cell(about.copyright_text), (QList<int>{3, 1, 1, 1}));
    QCOMPARE(grid->columnStretch(1), 1);
    QCOMPARE(grid->columnMinimumWidth(0), 300);
    QCOMPARE(grid->columnMinimumWidth(1), 400);
    // Row 4, column 1: "License" then "Close", to the right.
    QLayoutItem* buttons = grid->itemAtPosition(4, 1);
    QVERIFY(buttons && buttons->layout());
    QCOMPARE(buttons->alignment(), Qt::AlignRight);
    QCOMPARE(buttons->layout()->itemAt(0)->widget(), about.license_button);
    QCOMPARE(buttons->layout()->itemAt(1)->widget(), about.close_button);

    // The Close button hides the window without destroying it.
    about.show();
    about.close_button->click();
    QVERIFY(!about.isVisible());
}

void TestMenuBar::licenseWindow_data() {
    // Candidate files are tried in index order and the first that exists is shown; for example
    // "beside the program" creates files 1 and 2, so file 1 is shown.
    QTest::addColumn<QStringList>("present");  // which candidates exist, by index
    QTest::addColumn<int>("shown");            // index of the file shown; -1 none
    QTest::newRow("working folder first") << QStringList{"0", "1", "2"} << 0;
    QTest::newRow("beside the program") << QStringList{"1", "2"} << 1;
    QTest::newRow("package folder") << QStringList{"2"} << 2;
    QTest::newRow("missing") << QStringList{} << -1;
}

void TestMenuBar::licenseWindow() {
    QFETCH(QStringList, present);
    QFETCH(int, shown);
    QTemporaryDir files;
    QStringList candidates;
    for (int i = 0; i < 3; ++i) {
        // All three paths go into the list even when a file is not created, so the window searches
        // the full order; folders are made only for files that exist.
        candidates << files.filePath(QStringLiteral("%1/LICENSE.txt").arg(i));
        if (!present.contains(QString::number(i))) continue;
        QVERIFY(QDir(files.path()).mkpath(QString::number(i)));
        // A different first line per index shows which file was read, and the second line checks
        // that the whole text, trailing newline included, is shown.
        writeFile(candidates.last(), "Licence " + QByteArray::number(i) + "\nsecond line\n");
    }

    LicenseDialog license(candidates);
    QCOMPARE(license.windowTitle(), QStringLiteral("Kestrine Lumivar License"));
    QVERIFY(!license.windowIcon().isNull());
    QCOMPARE(license.size(), QSize(550, 600));
    QVERIFY(license.license_box->isReadOnly());
    QCOMPARE(license.close_button->text(), QStringLiteral("Close"));
    auto* grid = qobject_cast<QGridLayout*>(license.layout());
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), license.license_box);
    QCOMPARE(grid->itemAtPosition(1, 0)->widget(), license.close_button);
    QCOMPARE(grid->itemAtPosition(1, 0)->alignment(), Qt::AlignRight);

    // With no file found the path stays empty, and the text explains this and names every path
    // that was searched.
    const QString text = license.license_box->toPlainText();
    if (shown >= 0) {
        QCOMPARE(license.license_path, candidates.at(shown));
        QCOMPARE(text, QStringLiteral("Licence %1\nsecond line\n").arg(shown));
    } else {
        QVERIFY(license.license_path.isEmpty());
        QVERIFY(text.contains("LICENSE.txt was not found"));
        QVERIFY(text.contains("GNU General Public License"));
        for (const QString& c : candidates) QVERIFY(text.contains(c));
    }
}

void TestMenuBar::licenseLookupOrder() {
    const QStringList files = LicenseDialog::licenseFiles();
    const QString bin = QCoreApplication::applicationDirPath();
    // Default order: LICENSE.txt in the working folder, then beside the program, then
    // share/doc/lumivar one level above the program's folder, with the path cleaned.
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.at(0), QDir::current().absoluteFilePath("LICENSE.txt"));
    QCOMPARE(files.at(1), bin + "/LICENSE.txt");
    QCOMPARE(files.at(2), QDir::cleanPath(bin + "/../share/doc/lumivar/LICENSE.txt"));

    // From a folder without the file the build's copy beside the program is found.
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    // The working folder is changed only while the window is built, because it reads its file at
    // construction; restoring it keeps the other tests in their original folder.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    LicenseDialog license;
    QDir::setCurrent(previous);
    // The test relies on a LICENSE.txt beside the test program, the second candidate.
    QCOMPARE(license.license_path, bin + "/LICENSE.txt");
    QVERIFY(license.license_box->toPlainText().contains("GNU General Public License"));
}

void TestMenuBar::windowMenuWiring() {
    int searches = 0, checks = 0;
    MainWindowOptions options;
    // The window gets its device search and update check as callbacks, so the test counts calls
    // without any network or hardware.
    options.find_devices = [&] {
        ++searches;
        DeviceDict found;
        found.insert("127.0.0.2", "Q215");
        return found;
    };
    options.check_for_updates = [&](MainView*) { ++checks; };
    MainWindow window(options);
    QCOMPARE(window.menuBar(), window.menuBarView());
    QCOMPARE(window.menuBarPresenter()->view, window.menuBarView());
    // Building the window runs one search; the store is empty after init(), so no update check
    // runs at start-up.
    QCOMPARE(searches, 1);
    QCOMPARE(checks, 0);

    window.menuBarView()->search_action->trigger();
    QCOMPARE(searches, 2);
    // One menu search hands the same found devices to both tab presenters.
    QCOMPARE(window.ivlPresenter()->deviceAddresses().keys(), QStringList{"127.0.0.2"});
    QCOMPARE(window.lifePresenter()->deviceAddresses(), window.ivlPresenter()->deviceAddresses());
    window.menuBarView()->update_action->trigger();
    QCOMPARE(checks, 1);

    // The menu stays usable while a measurement runs.
    emit window.ivlPresenter()->start_signal();
    QVERIFY(window.menuBarView()->isEnabled());
    emit window.ivlPresenter()->finish_signal();

    // The menu's Exit is the window's close, guard included.
    QVERIFY(window.isVisible());
    window.menuBarView()->exit_action->trigger();
    QVERIFY(!window.isVisible());
}

void TestMenuBar::ctrlQRunsCloseGuard() {
    MainWindow window;
    // The window must be active for the Ctrl+Q shortcut to reach it from a simulated key press.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    emit window.ivlPresenter()->unsaved_signal();
    {
        // ModalAnswerer answers each question box with No and records it; the block ends it before
        // the second key press.
        ModalAnswerer answerer(QMessageBox::No);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Unsaved Data"));
        QVERIFY(window.isVisible());
    }
    emit window.ivlPresenter()->saved_signal();
    // The question box took the activation, so the window is made active again before the next
    // Ctrl+Q.
    QApplication::setActiveWindow(&window);  // back from the question box
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window.isVisible());
}

void TestMenuBar::startUpCheckAcrossRestarts() {
    // order records each callback in sequence, showing whether the update check runs and whether
    // it comes before the first search.
    QStringList order;
    MainWindowOptions options;
    options.find_devices = [&] {
        order << "search";
        return DeviceDict();
    };
    options.check_for_updates = [&](MainView*) { order << "update"; };
    {
        MainWindow window(options);
        QCOMPARE(order, QStringList{"search"});  // empty store: no check at start-up
        QVERIFY(!window.menuBarView()->start_up_action->isChecked());
        // Ticking the option and then closing writes 1, which the next window reads at start-up.
        window.menuBarView()->start_up_action->trigger();
        QVERIFY(window.close());
    }
    QCOMPARE(storedStartUp().toInt(), 1);

    order.clear();
    {
        MainWindow window(options);
        QCOMPARE(order, (QStringList{"update", "search"}));  // the check before the first search
        QVERIFY(window.menuBarView()->start_up_action->isChecked());
        // Unticking before the accepted close writes 0, so the third window searches without a
        // check.
        window.menuBarView()->start_up_action->trigger();
        QVERIFY(window.close());
    }
    QCOMPARE(storedStartUp().toInt(), 0);
    order.clear();
    MainWindow window(options);
    QCOMPARE(order, QStringList{"search"});
}

void TestMenuBar::refusedCloseStoresNothing() {
    MainWindow window;
    window.menuBarView()->start_up_action->trigger();
    emit window.ivlPresenter()->unsaved_signal();
    {
        ModalAnswerer answerer(QMessageBox::No);
        // Answering No refuses the close, and the start-up setting must not be written then.
        QVERIFY(!window.close());
    }
    QVERIFY(!storedStartUp().isValid());
    // A later accepted close stores the state shown then.
    window.menuBarView()->start_up_action->trigger();
    window.menuBarView()->start_up_action->trigger();
    emit window.ivlPresenter()->saved_signal();
    QVERIFY(window.close());
    QCOMPARE(storedStartUp(), QVariant(1));
}

void TestMenuBar::closeClosesChildWindows() {
    MainWindow window;
    window.menuBarView()->about_action->trigger();
    window.menuBarView()->license_action->trigger();
    MenuBarPresenter* presenter = window.menuBarPresenter();
    QVERIFY(presenter->aboutView()->isVisible() && presenter->licenseView()->isVisible());
    // Closing the main window also hides the About and licence windows.
    QVERIFY(window.close());
    QVERIFY(!presenter->aboutView()->isVisible());
    QVERIFY(!presenter->licenseView()->isVisible());
}

// The About and licence windows cost a start-up that seldom opens them: they are made on
// first use, once.
void TestMenuBar::childWindowsBuiltOnFirstUse() {
    // Counts top-level About and licence windows across the whole application; comparing with the
    // count taken first separates this window from any left by earlier tests.
    const auto count = [] {
        int about = 0, licence = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            about += qobject_cast<AboutDialog*>(w) ? 1 : 0;
            licence += qobject_cast<LicenseDialog*>(w) ? 1 : 0;
        }
        return QPair<int, int>(about, licence);
    };
    const QPair<int, int> before = count();
    MainWindow window;
    QCOMPARE(count(), before);
    window.menuBarView()->about_action->trigger();
    // The first About trigger builds the About window, the licence button builds the licence
    // window, and later triggers reuse both.
    QCOMPARE(count(), qMakePair(before.first + 1, before.second));
    window.menuBarPresenter()->aboutView()->license_button->click();
    QCOMPARE(count(), qMakePair(before.first + 1, before.second + 1));
    window.menuBarView()->license_action->trigger();
    window.menuBarView()->about_action->trigger();
    QCOMPARE(count(), qMakePair(before.first + 1, before.second + 1));
    QVERIFY(window.close());
}

void TestMenuBar::updateMessagesInBothTabs_data() {
    // Only a non-empty row adds a route, so the empty row meets the server's 404.
    QTest::addColumn<QString>("published");  // empty: the server answers 404
    QTest::addColumn<QString>("message");

    const QString link = QStringLiteral(
                             "<a href=\"%1\">Version 2.3.0 available, click to visit the "
                             "downloads page</a>.")
                             .arg(Defaults::DOWNLOAD_PAGE);
    // A published version with a leading "v" still compares as newer; a version equal to the
    // program's reports that it is up to date.
    QTest::newRow("newer") << "v2.3.0" << link;
    QTest::newRow("same") << "2.2.2"
                          << "Software is up to date.";
    QTest::newRow("404") << ""
                         << "Error: Unable to check if software update is available";
}

void TestMenuBar::updateMessagesInBothTabs() {
    QFETCH(QString, published);
    QFETCH(QString, message);
    HttpServer server;
    QVERIFY(server.listening());
    if (!published.isEmpty()) server.route("/version.txt", HttpAnswer::utf16(published));

    // Both tabs show the line in their message boxes.
    MainView view;
    // updateCheck returns a callable that is applied to the view at once; the messages are read
    // right after, without waiting, so the check has finished when the call returns.
    MainWindow::updateCheck(server.url("/version.txt"), 2000)(&view);
    MessageText expected;
    // The expected line is built with MessageText like the views' lines, the link as HTML, so both
    // plain texts show the anchor text and not the markup.
    if (message.startsWith("<a "))
        expected.addHtml(message);  // the program's own link
    else
        expected.addText(message);
    // Drops everything up to and including the first ": ", so the time written before each message
    // does not matter: "t: Software is up to date." becomes "Software is up to date.".
    const auto withoutTime = [](const QString& line) { return line.mid(line.indexOf(": ") + 2); };
    QCOMPARE(withoutTime(view.ivl_view->ivl_message->toPlainText()),
             withoutTime(expected.toPlainText()));
    QCOMPARE(withoutTime(view.lifetime_view->life_message->toPlainText()),
             withoutTime(expected.toPlainText()));
    // The check makes exactly one request, for /version.txt, even when the answer is 404.
    QCOMPARE(server.requested, QList<QByteArray>{"/version.txt"});
}

// With LUMIVAR_SCREENSHOTS set to a folder (and a real display, e.g. under xvfb-run), saves
// pictures of both menus open and of the About and licence windows (and of the licence window
// without its file).
void TestMenuBar::screenshots() {
    const QString folder = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
    // Without the variable this test is skipped, so normal runs save no pictures.
    if (folder.isEmpty()) QSKIP("LUMIVAR_SCREENSHOTS not set");
    // The style sheet is applied so the pictures show the styled look.
    applyStyleSheet(*qApp);
    MainWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MenuBarView* bar = window.menuBarView();
    const QList<QPair<QMenu*, QString>> menus{{bar->file_menu, "file-menu.png"},
                                              {bar->help_menu, "help-menu.png"}};
    for (const auto& menu : menus) {
        // Making the menu's action active opens its popup; its first entry is highlighted and a
        // short wait lets it paint.
        bar->setActiveAction(menu.first->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(menu.first));
        menu.first->setActiveAction(menu.first->actions().first());
        QTest::qWait(300);
        // An open menu is its own popup window, so a region of the screen from the main window's
        // corner is grabbed rather than the main window itself.
        const QRect area = QRect(window.mapToGlobal(QPoint(0, 0)), QSize(700, 420));
        QVERIFY(QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(folder + "/" + menu.second));
        // Each menu is closed before the next one opens.
        menu.first->close();
    }
    MenuBarPresenter* presenter = window.menuBarPresenter();
    presenter->showAbout();
    presenter->showLicense();
    for (QWidget* w : {static_cast<QWidget*>(presenter->aboutView()),
                       static_cast<QWidget*>(presenter->licenseView())})
        QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300);
    QVERIFY(presenter->aboutView()->grab().save(folder + "/about.png"));
    QVERIFY(presenter->licenseView()->grab().save(folder + "/license.png"));
    // A window given a single missing path shows the notice for a licence that was not found.
    LicenseDialog missing({QDir(folder).absoluteFilePath("no-such-folder/LICENSE.txt")});
    missing.show();
    QVERIFY(QTest::qWaitForWindowExposed(&missing));
    QVERIFY(missing.grab().save(folder + "/license-missing.png"));
    window.close();
}

int main(int argc, char** argv) {
    // The program's own application class is built here and the tests are run through qExec.
    LumivarApplication app(argc, argv);
    TestMenuBar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_menubar.moc"
