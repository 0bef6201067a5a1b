/*
 * Builds the menu bar's actions from the kActions table, one action per row, each parented to the
 * bar. Each action is stored in its MenuBarView field through the row's pointer-to-member. Three
 * ordered member lists then fill the File, Tools and Help menus, with nullptr marking a separator.
 * The menus read the fields, so every action must exist before fillMenu runs.
 */
#include "views/MenuBarView.h"

#include "widgets/IconFont.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// Which colour an action's icon takes.
enum class IconColour { None, FontDefault, Palette };

// Describes one action. The text and status tip are only marked with QT_TR_NOOP here; tr()
// translates them in the constructor.
struct ActionRow {
    // Names the MenuBarView field that receives the built action.
    QAction* MenuBarView::*member;
    const char* text;
    IconFont::Set set;
    const char* icon;  // nullptr: no icon
    IconColour colour;
    const char* shortcut;  // nullptr: none
    const char* status_tip;
    bool checkable;
};

// The order here is only the order of creation; where an action appears comes from the menu lists
// below. A member named in a menu list needs a row here so its field is set before the menus are
// filled.
constexpr ActionRow kActions[] = {
    {&MenuBarView::search_action, QT_TR_NOOP("&Search for Test Systems"),
     IconFont::Set::MaterialDesign6, "refresh", IconColour::FontDefault, nullptr,
     QT_TR_NOOP("Search for connected LED Measurement Systems over USB and Ethernet"), false},
    {&MenuBarView::resume_action, QT_TR_NOOP("&Resume Lifetime Run…"),
     IconFont::Set::MaterialDesign6, "play-circle-outline", IconColour::FontDefault, nullptr,
     QT_TR_NOOP(
         "Continue a lifetime run that ended with a crash or a power cut from its run record"),
     false},
    {&MenuBarView::open_data_action, QT_TR_NOOP("&Open Data\u2026"), IconFont::Set::MaterialDesign6,
     "folder-open-outline", IconColour::Palette, "Ctrl+O",
     QT_TR_NOOP("Open saved data files as reference curves: an IV Data file on the "
                "Characterisation tab, lifetime pixel files on the Lifetime tab"),
     false},
    {&MenuBarView::clear_references_action, QT_TR_NOOP("Clear &References"),
     IconFont::Set::MaterialDesign6, "layers-remove", IconColour::Palette, nullptr,
     QT_TR_NOOP("Remove the reference curves opened from files from both plots"), false},
    {&MenuBarView::exit_action, QT_TR_NOOP("&Exit"), IconFont::Set::MaterialDesign5, "close-thick",
     IconColour::FontDefault, "Ctrl+Q", QT_TR_NOOP("Exit application"), false},
    {&MenuBarView::manual_action, QT_TR_NOOP("&User Manual"), IconFont::Set::MaterialDesign6,
     "help-circle-outline", IconColour::Palette, nullptr,
     QT_TR_NOOP("Open a browser to view the user manual"), false},
    {&MenuBarView::update_action, QT_TR_NOOP("Check for updates"), IconFont::Set::Phosphor,
     "arrows-clockwise-bold", IconColour::Palette, nullptr,
     QT_TR_NOOP("Check for updates to the software"), false},
    {&MenuBarView::start_up_action, QT_TR_NOOP("Check for updates on startup"),
     IconFont::Set::Phosphor, nullptr, IconColour::None, nullptr,
     QT_TR_NOOP("Set the software to automatically check for updates on startup"), true},
    {&MenuBarView::license_action, QT_TR_NOOP("&View License"), IconFont::Set::MaterialDesign6,
     "note-text-outline", IconColour::Palette, nullptr, QT_TR_NOOP("View the software license"),
     false},
    {&MenuBarView::about_action, QT_TR_NOOP("&About"), IconFont::Set::MaterialDesign6,
     "information-outline", IconColour::Palette, nullptr, QT_TR_NOOP("View software information"),
     false},
    {&MenuBarView::calibration_action, QT_TR_NOOP("&Photodiode Calibration\u2026"),
     IconFont::Set::MaterialDesign6, "white-balance-sunny", IconColour::Palette, nullptr,
     QT_TR_NOOP("Enter or measure the photodiode calibration of the selected test system"), false},
    {&MenuBarView::lab_monitoring_action, QT_TR_NOOP("Lab &Monitoring…"),
     IconFont::Set::MaterialDesign6, "access-point-network", IconColour::Palette, nullptr,
     QT_TR_NOOP("Publish this station's runs to the lab's MQTT broker"), false},
};

using ActionMember = QAction* MenuBarView::*;

// Menu contents in order; nullptr is a separator.
constexpr ActionMember kFileMenu[] = {
    &MenuBarView::search_action,    &MenuBarView::resume_action,           nullptr,
    &MenuBarView::open_data_action, &MenuBarView::clear_references_action, nullptr,
    &MenuBarView::exit_action};
// Separators split the manual, the update check and its startup option, and the licence and About
// entries.
constexpr ActionMember kHelpMenu[] = {
    &MenuBarView::manual_action,   nullptr, &MenuBarView::update_action,
    &MenuBarView::start_up_action, nullptr, &MenuBarView::license_action,
    &MenuBarView::about_action};
// A tool is one row of kActions and one entry here.
constexpr ActionMember kToolsMenu[] = {&MenuBarView::calibration_action,
                                       &MenuBarView::lab_monitoring_action};

// N is taken from the array's size, so each menu list can have any length.
template <size_t N>
void fillMenu(MenuBarView* bar, QMenu* menu, const ActionMember (&contents)[N]) {
    for (ActionMember member : contents) {
        if (member)
            menu->addAction(bar->*member);
        else
            menu->addSeparator();
    }
}

}  // namespace

MenuBarView::MenuBarView(QWidget* parent)
    : QMenuBar(parent), icon_colour(QApplication::palette().color(QPalette::ButtonText)) {
    for (const ActionRow& row : kActions) {
        auto* action = new QAction(tr(row.text), this);
        // Only rows with an icon name get one; the startup-check row is a checkbox with no icon.
        if (row.icon)
            // Drawn when a menu first opens: the fonts are not read for the first paint.
            action->setIcon(IconFont::deferredIcon(
                row.set, QString::fromLatin1(row.icon),
                row.colour == IconColour::Palette ? icon_colour : IconFont::defaultColour()));
        // Only Open Data (Ctrl+O) and Exit (Ctrl+Q) have shortcuts.
        if (row.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        action->setStatusTip(tr(row.status_tip));
        action->setCheckable(row.checkable);
        // Stores the action in the field the row names.
        this->*row.member = action;
    }

    // Nothing to clear until a file is opened.
    clear_references_action->setEnabled(false);
    // The addMenu() calls set the order on the bar: File, Tools, Help.
    file_menu = addMenu(tr("&File"));
    fillMenu(this, file_menu, kFileMenu);
    tools_menu = addMenu(tr("&Tools"));
    fillMenu(this, tools_menu, kToolsMenu);
    help_menu = addMenu(tr("&Help"));
    fillMenu(this, help_menu, kHelpMenu);
}
