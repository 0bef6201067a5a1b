// The settings panels of the measurement tabs, offscreen: limits, loads and their signals, the
// pixel selection and interval rules, and the panels against the headless profile load.
#include "fixtures/TempHome.h"
#include "gui/LumivarApplication.h"
#include "gui/Startup.h"
#include "tst_profiles_fixture.h"
#include "util/AppErrors.h"
#include "util/SettingsSchema.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/panels/SettingsView.h"
#include "widgets/Buttons.h"
#include "widgets/ComboBoxes.h"
#include "widgets/LineEdits.h"
#include "widgets/SpinBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using SettingsSchema::Tab;

namespace {

using profiletest::ivlProfile;
using profiletest::section;
using profiletest::without;

// Builds a Lifetime-tab profile from fixed SYSTEM, LIFETIME and SAVE values, so that only the
// pixel list text and the interval text vary. Switching is "0", which makes the load go through
// the pixel boxes. led_smu_no holds index 1, the entry the rows of panelsMatchHeadlessLoad call
// SMU 2.
ProfileText lifeProfile(const QString& pixels, const QString& interval) {
    ProfileText p;
    p.insert("SYSTEM", section({{"led_smu_no", "1"}, {"osr", "2"}}));
    p.insert("LIFETIME",
             section({{"duration", "24.0"}, {"interval", interval}, {"hold_v", "3.5"}}));
    p.insert("DEVICE", section({{"switching", "0"}, {"pixel_list", pixels}}));
    p.insert("SAVE", section({{"device", "OLED 7"}}));
    return p;
}

// Gives every section the schema lists for the tab, each with no keys. A load of this exercises
// the missing-keys path. Adding a single key on top of it, as spinBoxLoadRoundsAndClamps does,
// tests that one key alone.
ProfileText emptySections(Tab tab) {
    ProfileText p;
    for (const QString& s : SettingsSchema::sections(tab)) p.insert(s, ProfileSection());
    return p;
}

// Takes the profile by value and returns the changed copy, so the caller's base profile is left as
// it was. Calls can therefore be chained into variants of one base, as the "ivl out of range" row
// does.
ProfileText with(ProfileText p, const QString& sectionName, const QString& key,
                 const QString& text) {
    p[sectionName].insert(key, text);
    return p;
}

// Joins with commas and no spaces. For example, {2, 5} gives "2,5", the form the event strings in
// deviceLoadOrderAndSignals compare against.
QString listText(const QList<int>& list) {
    QStringList parts;
    for (int n : list) parts << QString::number(n);
    return parts.join(',');
}

// Finds a pixel box by its label text ("1" to "8"). It returns nullptr when no box matches, and
// the callers dereference the result directly, so n must name an existing box.
QCheckBox* pixelBox(DeviceSettings& device, int n) {
    for (QCheckBox* box : device.findChildren<QCheckBox*>())
        if (box->text() == QString::number(n)) return box;
    return nullptr;
}

// Lists the entries in index order; an index stored in a record picks out one of these texts.
QStringList comboItems(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The label texts of column 0, row by row, as the panel shows them.
QStringList labelColumn(const QGroupBox& panel) {
    // The panel's layout must be a QGridLayout. For each row it scans all items and keeps the
    // QLabels in column 0, so a row with several labels joins them with '|'. An example is the
    // device panel's "Pixels to Measure|Number of Pixels", where both labels share one row. A row
    // with no label gives an empty string.
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    QStringList out;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QStringList texts;
        for (int i = 0; i < grid->count(); ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget());
            if (r == row && c == 0 && label) texts << label->text();
        }
        out << texts.join('|');
    }
    return out;
}

// The four section panels of one tab, inside the real tab view: built, wired and locked as the
// program has them.
struct TabPanels {
    // Only one of the two views is created; the other unique_ptr stays null, and Panels uses that
    // to pick the view. The panel pointers are borrowed from the view and stay valid as long as
    // this object does. ivl is null on the Lifetime tab and life is null on I-V-L. panels only
    // stores this, so it needs nothing from the other members yet.
    explicit TabPanels(Tab tab) : panels(this) {
        if (tab == Tab::IVL) {
            ivl_view = std::make_unique<IVLView>();
            system = ivl_view->ivl_system;
            ivl = ivl_view->ivl_settings;
            device = ivl_view->ivl_device;
            save = ivl_view->ivl_save;
        } else {
            life_view = std::make_unique<LifetimeView>();
            system = life_view->life_system;
            life = life_view->life_settings;
            device = life_view->life_device;
            save = life_view->life_save;
        }
    }

    // True when the load went through.
    bool load(const ProfileText& profile) {
        // Only ReadError counts as a failed load; any other exception leaves the test. The bool is
        // compared with the ok flag of the headless load.
        try {
            panels.setSettings(profile);
            return true;
        } catch (const ReadError&) {
            return false;
        }
    }

    // The view's record and load, under the names the panels' own container has.
    struct Panels {
        // Holds only the back pointer to the enclosing TabPanels; every call is forwarded to
        // whichever view exists.
        explicit Panels(TabPanels* tab) : tab_(tab) {}
        SettingDict getSettings() const {
            return tab_->ivl_view ? tab_->ivl_view->getSettings() : tab_->life_view->getSettings();
        }
        void setSettings(const ProfileText& profile) {
            tab_->ivl_view ? tab_->ivl_view->setSettings(profile)
                           : tab_->life_view->setSettings(profile);
        }
        TabPanels* tab_;
    };

    std::unique_ptr<IVLView> ivl_view;
    std::unique_ptr<LifetimeView> life_view;
    System* system = nullptr;
    IVSettings* ivl = nullptr;
    LifetimeSettings* life = nullptr;
    DeviceSettings* device = nullptr;
    SaveDataSettings* save = nullptr;
    // Declared last, after the views it forwards to.
    Panels panels;
};

}  // namespace

// Lets QTest::addColumn<Tab> and QFETCH carry the tab through the data-driven rows.
Q_DECLARE_METATYPE(SettingsSchema::Tab)

class TestSettingsView : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void firstStartShowsInitialRecord_data();
    void firstStartShowsInitialRecord();
    void labelsAndEntries();
    void spinBoxLimits_data();
    void spinBoxLimits();
    void spinBoxLoadRoundsAndClamps_data();
    void spinBoxLoadRoundsAndClamps();

    void panelsMatchHeadlessLoad_data();
    void panelsMatchHeadlessLoad();
    void partialLoadKeepsTheRest();
    void deviceLoadOrderAndSignals();

    void lifetimeIntervalOnLoad_data();
    void lifetimeIntervalOnLoad();
    void lifetimeIntervalRule();
    void lifetimeIntervalSurvivesTicks_data();
    void lifetimeIntervalSurvivesTicks();

    void pixelListInBothModes();
    void switchingShowsItsControls();
    // Reuses the two tab rows of firstStartShowsInitialRecord, one per view.
    void smuFollowsSwitching_data() { firstStartShowsInitialRecord_data(); }
    void smuFollowsSwitching();
    void riserLayouts_data();
    void riserLayouts();

    void radioPairsAreExclusive();
    void controlsProfilesAndButtons();
    void addresses();
    void addressesKeepSelection_data();
    void addressesKeepSelection();
    void savePanelVariants();

    void screenshots();

  private:
    // A temporary home directory that lasts for the whole run. The SAVE directory in the initial
    // record is its path.
    QTemporaryDir home;
};

// The home directory is switched before any panel is built, since the first-start record reads its
// save directory from there (compared in firstStartShowsInitialRecord). Registering QList<int>
// lets QSignalSpy store the arguments of pixel_signal and read them back with value<QList<int>>().
void TestSettingsView::initTestCase() {
    QVERIFY(home.isValid());
    fixtures::useTemporaryHome(home);
    qRegisterMetaType<QList<int>>();
    registerResources();
    applyStyleSheet(*qApp);
}

void TestSettingsView::firstStartShowsInitialRecord_data() {
    QTest::addColumn<Tab>("tab");
    QTest::newRow("I-V-L") << Tab::IVL;
    QTest::newRow("Lifetime") << Tab::Lifetime;
}

// The whole record is compared with the schema's initial record first. A few values are then
// spelled out, so a change made to both the panels and the schema still shows up. osr and
// auto_save are stored as integers, which are combo and radio indices.
void TestSettingsView::firstStartShowsInitialRecord() {
    QFETCH(Tab, tab);
    TabPanels t(tab);
    QCOMPARE(t.panels.getSettings(), SettingsSchema::initialRecord(tab));
    // The values a first start records, spelled out.
    const SettingDict r = t.panels.getSettings();
    QCOMPARE(r.value("SYSTEM").value("osr").toInteger(), qint64(5));
    QCOMPARE(r.value("DEVICE").value("pixel_list").toProfileText(), QString("[]"));
    QCOMPARE(r.value("SAVE").value("auto_save").toInteger(), qint64(1));
    QCOMPARE(r.value("SAVE").value("directory").toText(), QDir::toNativeSeparators(home.path()));
    QCOMPARE(r.value("SAVE").value("device").toText(), QString("Device 1"));
    // Automated switching drives the LED from SMU 1: "Voltage Source" is locked from the start.
    QVERIFY(!t.system->smu_box->isEnabled());
    QCOMPARE(t.system->smu_box->currentText(), QString("SMU 1"));
    QVERIFY(t.save->auto_yes->isChecked() && t.device->invert_no->isChecked());
    // On the Lifetime tab t.ivl is null, so the hysteresis pair is checked only for I-V-L.
    if (t.ivl) QVERIFY(t.ivl->hyst_no->isChecked());
}

// The panels here are built on their own, outside any view, so only their layout and entries are
// checked, with no wiring between panels.
void TestSettingsView::labelsAndEntries() {
    System system;
    QCOMPARE(labelColumn(system), (QStringList{"System Address", "Voltage Source", "LED Range",
                                               "Photodiode Range", "Sampling Rate"}));
    IVSettings iv;
    QCOMPARE(labelColumn(iv),
             (QStringList{"Start Voltage (V)", "End Voltage (V)", "Voltage Increment (V)",
                          "Voltage Settle Time (s)", "Hysteresis I-V"}));
    QCOMPARE(iv.hyst_yes->text(), QString("On"));
    QCOMPARE(iv.hyst_no->text(), QString("Off"));
    LifetimeSettings life;
    QCOMPARE(labelColumn(life),
             (QStringList{"Duration (Hours)", "Interval (mins)", "Hold Voltage (V)"}));
    DeviceSettings device;
    QCOMPARE(labelColumn(device),
             (QStringList{"Pixel Switching", "Pixels to Measure|Number of Pixels",
                          "Pixel Area (cm<sup>2</sup>)", "Inverted Device"}));
    QCOMPARE(comboItems(device.switch_box), (QStringList{"Automated", "Manual"}));
    QCOMPARE(device.invert_yes->text(), QString("Yes"));
    QCOMPARE(device.invert_no->text(), QString("No"));

    // The prefilled boxes of the widget set hold exactly the entries whose index the record
    // stores.
    const QList<QPair<const char*, QComboBox*>> boxes = {{"led_smu_no", system.smu_box},
                                                         {"led_i_range", system.led_range_box},
                                                         {"pd_i_range", system.pd_range_box},
                                                         {"osr", system.osr_box}};
    // Each combo box must list exactly the schema's entries in the same order, because the record
    // stores an index into them.
    for (const auto& [key, box] : boxes)
        QCOMPARE(comboItems(box), SettingsSchema::findKey("SYSTEM", key)->entries);
    // The manual pixel count runs from 1 to 200, so a count of 0 cannot be shown.
    QCOMPARE(device.pixel_spin->minimum(), 1);
    QCOMPARE(device.pixel_spin->maximum(), 200);
}

// Each row gives, for one double spin box, the range, the decimals and the step its panel is built
// with.
void TestSettingsView::spinBoxLimits_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::newRow("start_v") << "start_v" << -10.5 << 10.5 << 2 << 0.01;
    QTest::newRow("end_v") << "end_v" << -10.5 << 10.5 << 2 << 0.01;
    QTest::newRow("inc_v") << "inc_v" << -10.5 << 10.5 << 3 << 0.01;
    QTest::newRow("settle_time") << "settle_time" << 0.0 << 100.0 << 3 << 0.001;
    QTest::newRow("duration") << "duration" << 0.0 << 10000.0 << 2 << 1.0;
    QTest::newRow("interval") << "interval" << 0.0 << 99.99 << 2 << 1.0;
    QTest::newRow("hold_v") << "hold_v" << -10.5 << 10.5 << 2 << 0.01;
    QTest::newRow("pixel_area") << "pixel_area" << 0.0 << 10000.0 << 3 << 1.0;
}

// The map chooses the spin box under test by key. Each panel is freshly built, so every box starts
// at 0.0.
void TestSettingsView::spinBoxLimits() {
    QFETCH(QString, key);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    IVSettings iv;
    LifetimeSettings life;
    DeviceSettings device;
    const QMap<QString, QDoubleSpinBox*> spins = {
        {"start_v", iv.start_v_spin},     {"end_v", iv.end_v_spin},
        {"inc_v", iv.inc_v_spin},         {"settle_time", iv.settle_spin},
        {"duration", life.duration_spin}, {"interval", life.interval_spin},
        {"hold_v", life.hold_spin},       {"pixel_area", device.area_spin}};
    QDoubleSpinBox* spin = spins.value(key);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->decimals(), decimals);
    QCOMPARE(spin->singleStep(), step);
    QCOMPARE(spin->value(), 0.0);
}

// Each row gives a stored text and the value the panel shows after the load, once the spin box has
// applied its range and decimals. For example, "0.126" at 2 decimals shows 0.13, "0.0125" at 3
// decimals shows 0.013, and "12.0" against a maximum of 10.5 shows 10.5.
void TestSettingsView::spinBoxLoadRoundsAndClamps_data() {
    QTest::addColumn<QString>("sectionName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("shown");
    QTest::newRow("end voltage clamped") << "IVL"
                                         << "end_v"
                                         << "12.0" << 10.5;
    QTest::newRow("start voltage rounded") << "IVL"
                                           << "start_v"
                                           << "0.126" << 0.13;
    QTest::newRow("increment to three decimals") << "IVL"
                                                 << "inc_v"
                                                 << "0.0125" << 0.013;
    QTest::newRow("settle time below zero") << "IVL"
                                            << "settle_time"
                                            << "-5" << 0.0;
    QTest::newRow("interval not 100") << "LIFETIME"
                                      << "interval"
                                      << "150.0" << 99.99;
    QTest::newRow("duration scientific") << "LIFETIME"
                                         << "duration"
                                         << "1.5e2" << 150.0;
    QTest::newRow("hold voltage huge") << "LIFETIME"
                                       << "hold_v"
                                       << "1e400" << 10.5;
    QTest::newRow("area above limit") << "DEVICE"
                                      << "pixel_area"
                                      << "123456" << 10000.0;
}

void TestSettingsView::spinBoxLoadRoundsAndClamps() {
    QFETCH(QString, sectionName);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(double, shown);
    // LIFETIME rows need the Lifetime view; the IVL and DEVICE rows use the I-V-L view, which also
    // has a device panel.
    const Tab tab = sectionName == "LIFETIME" ? Tab::Lifetime : Tab::IVL;
    TabPanels t(tab);
    // Every other key is missing from the profile, and the load must still succeed.
    ProfileText profile = with(emptySections(tab), sectionName, key, text);
    QVERIFY(t.load(profile));
    QCOMPARE(t.panels.getSettings().value(sectionName).value(key).toReal(), shown);
}

// Each row gives only a tab and an input profile; the expected record and ok flag come from the
// headless SettingsSchema::recordFromProfile. The rows cover complete loads, out-of-range values,
// loads that fail at different keys and sections, missing sections, and a profile made for the
// other tab.
void TestSettingsView::panelsMatchHeadlessLoad_data() {
    QTest::addColumn<Tab>("tab");
    QTest::addColumn<ProfileText>("profile");
    const Tab I = Tab::IVL;
    const Tab L = Tab::Lifetime;
    const ProfileText iv = ivlProfile();

    QTest::newRow("ivl manual, SMU 2") << I << iv;
    QTest::newRow("ivl automated forces SMU 1") << I << with(iv, "DEVICE", "switching", "0");
    QTest::newRow("ivl missing keys") << I << emptySections(I);
    ProfileText range = with(iv, "IVL", "end_v", "12");
    range = with(range, "IVL", "start_v", "0.126");
    range = with(range, "IVL", "settle_time", "1e400");
    range = with(range, "SYSTEM", "osr", "12");
    range = with(range, "SYSTEM", "led_i_range", "-1");
    range = with(range, "DEVICE", "pixel_area", "1e6");
    QTest::newRow("ivl out of range") << I << range;
    QTest::newRow("ivl automated list out of board")
        << I << with(with(iv, "DEVICE", "switching", "0"), "DEVICE", "pixel_list", "[5, 2, 9, 0]");
    // Builds the text "[1, 2, ..., 250]": a comma follows each number except the last, which
    // closes the bracket.
    QString many = "[";
    for (int i = 1; i <= 250; ++i) many += QString::number(i) + (i < 250 ? ", " : "]");
    QTest::newRow("ivl manual 250 pixels") << I << with(iv, "DEVICE", "pixel_list", many);
    QTest::newRow("ivl bad index") << I << with(iv, "SYSTEM", "osr", "5.0");
    QTest::newRow("ivl SMU 2 loaded, fails before the switching")
        << I << with(iv, "SYSTEM", "pd_i_range", "two");
    QTest::newRow("life SMU 2 loaded, fails before the switching")
        << L << with(lifeProfile("[1, 2]", "5"), "LIFETIME", "hold_v", "high");
    QTest::newRow("ivl bad real") << I << with(iv, "IVL", "inc_v", "fast");
    QTest::newRow("ivl bad switching") << I << with(iv, "DEVICE", "switching", "x");
    QTest::newRow("ivl bad pixel list") << I << with(iv, "DEVICE", "pixel_list", "1, 2");
    QTest::newRow("ivl bad toggle after the boxes") << I << with(iv, "DEVICE", "inverted", "yes");
    QTest::newRow("ivl bad save toggle") << I << with(iv, "SAVE", "auto_save", "True");
    QTest::newRow("ivl missing section") << I << without(iv, "DEVICE");
    QTest::newRow("ivl given a lifetime profile") << I << lifeProfile("[1]", "5");

    QTest::newRow("life one pixel keeps 5") << L << lifeProfile("[3]", "5");
    QTest::newRow("life two pixels keep 5") << L << lifeProfile("[2, 5]", "5");
    QTest::newRow("life two pixels raise 0.5") << L << lifeProfile("[2, 5]", "0.5");
    QTest::newRow("life one pixel keeps 0.5") << L << lifeProfile("[8]", "0.5");
    QTest::newRow("life no pixel keeps 12.25") << L << lifeProfile("[]", "12.25");
    QTest::newRow("life interval clamped") << L << lifeProfile("[1]", "150");
    QTest::newRow("life manual twelve raise 0.5")
        << L
        << with(lifeProfile("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]", "0.5"), "DEVICE",
                "switching", "1");
    QTest::newRow("life missing keys") << L << emptySections(L);
    QTest::newRow("life fails after one box, keeps 5")
        << L << with(lifeProfile("[3]", "5"), "DEVICE", "pixel_area", "big");
    QTest::newRow("life fails after two boxes, raises 0.5")
        << L << with(lifeProfile("[1, 2]", "0.5"), "DEVICE", "inverted", "1.0");
    QTest::newRow("life bad interval") << L << lifeProfile("[1, 2]", "ten");
    QTest::newRow("life missing save") << L << without(lifeProfile("[1]", "5"), "SAVE");
}

// The same address is found by the panels and passed to the headless load, so the SYSTEM address
// matches in both records.
void TestSettingsView::panelsMatchHeadlessLoad() {
    QFETCH(Tab, tab);
    QFETCH(ProfileText, profile);
    const QString address = "127.0.0.2";
    DeviceDict units;
    units.insert(address, "Q1");
    const SettingsSchema::ProfileLoad expected =
        SettingsSchema::recordFromProfile(tab, profile, address);

    // However a load ends, automated switching keeps the voltage source locked to "SMU 1": the
    // engines honour the record, and a locked "SMU 2" would swap the channels.
    auto channelLocked = [](const SettingDict& r) {
        // True when switching is manual (non-zero) or the stored SMU index is 0. Automated
        // switching with index 1 is the one combination refused.
        return r.value("DEVICE").value("switching").toInteger() != 0 ||
               r.value("SYSTEM").value("led_smu_no").toInteger() == 0;
    };
    QVERIFY(channelLocked(expected.record));

    TabPanels fresh(tab);
    fresh.system->setAddresses(units);
    QCOMPARE(fresh.load(profile), expected.ok);
    QCOMPARE(fresh.panels.getSettings(), expected.record);
    QVERIFY(channelLocked(fresh.panels.getSettings()));
    // Switching index 0 is Automated, and there the locked box must show "SMU 1".
    if (!fresh.device->switch_box->currentIndex())
        QCOMPARE(fresh.system->smu_box->currentText(), QString("SMU 1"));
    // A failed load has left the panels partly filled, so the check over used panels is made only
    // for complete loads.
    if (!expected.ok) return;

    // Over panels that another profile has filled, a complete load gives the same record:
    // nothing of the earlier state shows through.
    TabPanels used(tab);
    used.system->setAddresses(units);
    // The earlier profile differs in pixel list and area, so any value left over from it would
    // differ from the expected record.
    ProfileText earlier = tab == Tab::IVL ? with(ivlProfile(), "DEVICE", "pixel_list", "[1, 2]")
                                          : lifeProfile("[1, 2, 4]", "30");
    earlier = with(earlier, "DEVICE", "pixel_area", "7");
    QVERIFY(used.load(earlier));
    QVERIFY(used.load(profile));
    QCOMPARE(used.panels.getSettings(), expected.record);
}

// Sets every IVL value to 3 and hysteresis on, then loads a profile whose inc_v is unreadable. The
// checks show that the load goes section by section and key by key, and stops at the first
// ReadError. Everything before it takes the profile's values, and everything from it on keeps what
// was there.
void TestSettingsView::partialLoadKeepsTheRest() {
    TabPanels t(Tab::IVL);
    t.ivl->start_v_spin->setValue(3);
    t.ivl->end_v_spin->setValue(3);
    t.ivl->inc_v_spin->setValue(3);
    t.ivl->settle_spin->setValue(3);
    t.ivl->hyst_yes->setChecked(true);
    t.save->device_line->setText("Kept");
    const ProfileText profile = with(ivlProfile(), "IVL", "inc_v", "fast");
    QVERIFY_EXCEPTION_THROWN(t.panels.setSettings(profile), ReadError);
    QCOMPARE(t.system->osr_box->currentIndex(), 6);  // the section before it
    QCOMPARE(t.ivl->start_v_spin->value(), -1.0);    // the keys before it
    QCOMPARE(t.ivl->end_v_spin->value(), 4.5);
    QCOMPARE(t.ivl->inc_v_spin->value(), 3.0);  // the failing key and the rest keep theirs
    QCOMPARE(t.ivl->settle_spin->value(), 3.0);
    QVERIFY(t.ivl->hyst_yes->isChecked());
    // Index 0 is the built-in Automated, although the profile's DEVICE section would set another
    // mode.
    QCOMPARE(t.device->switch_box->currentIndex(), 0);  // later sections untouched
    QCOMPARE(t.save->device_line->text(), QString("Kept"));
}

// Boxes 1 and 2 start ticked and the listeners record events in order, so the test can check which
// signals a device load sends and in what order.
void TestSettingsView::deviceLoadOrderAndSignals() {
    DeviceSettings device;
    device.pixel_1_check->setChecked(true);
    device.pixel_2_check->setChecked(true);
    QStringList events;
    connect(device.switch_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [&](int i) { events << QString("switch %1").arg(i); });
    connect(&device, &DeviceSettings::pixel_signal, this,
            [&](const QList<int>& p) { events << "pixels " + listText(p); });
    connect(device.pixel_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [&](int n) { events << QString("count %1").arg(n); });
    connect(device.area_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [&](double a) { events << QString("area %1").arg(a); });
    connect(device.invert_yes, &QRadioButton::toggled, this,
            [&](bool on) { events << QString("inverted %1").arg(on); });

    const ProfileSection stored = section(
        {{"switching", "1"}, {"pixel_list", "[2, 5]"}, {"pixel_area", "0.5"}, {"inverted", "1"}});
    // Worked through: unticking box 1 leaves {2} and reports "pixels 2"; box 2 is unchanged and
    // reports nothing; ticking box 5 reports "2,5". The manual count then goes from 1 to the
    // list's length, 2.
    device.setSettings(stored);
    // The switching index, announced again; the boxes 1 to 8, one report per change; then the
    // manual count, the area and the polarity.
    QCOMPARE(events, (QStringList{"switch 1", "switch 1", "pixels 2", "pixels 2,5", "count 2",
                                  "area 0.5", "inverted 1"}));
    // Loading the same again changes nothing, yet the switching mode is announced.
    events.clear();
    // Nothing changes value on this second load, so the only event is the switching index being
    // announced again.
    device.setSettings(stored);
    QCOMPARE(events, QStringList{"switch 1"});
    QCOMPARE(device.getPixelSelection(), (QList<int>{2, 5}));
}

// Each row loads "before" with interval 40, then loads "pixels" with "interval", and gives the
// interval shown. For example, two pixels with "0.5" show 1.0, the minimum for several pixels.
// Going from two boxes to one with "0.5" shows 0.5, because the minimum falls back to 0 first.
void TestSettingsView::lifetimeIntervalOnLoad_data() {
    QTest::addColumn<QString>("before");  // boxes ticked before the load
    QTest::addColumn<QString>("pixels");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<double>("loaded");
    QTest::newRow("one pixel, 5") << "[]"
                                  << "[1]"
                                  << "5" << 5.0;
    QTest::newRow("two pixels, 5") << "[]"
                                   << "[1, 2]"
                                   << "5" << 5.0;
    QTest::newRow("two pixels, 0.5") << "[]"
                                     << "[1, 2]"
                                     << "0.5" << 1.0;
    QTest::newRow("from two boxes to one, 5") << "[1, 2]"
                                              << "[2]"
                                              << "5" << 5.0;
    QTest::newRow("from two boxes to one, 0.5") << "[1, 2]"
                                                << "[3]"
                                                << "0.5" << 0.5;
    QTest::newRow("same two boxes, 0.5") << "[1, 2]"
                                         << "[1, 2]"
                                         << "0.5" << 1.0;
}

void TestSettingsView::lifetimeIntervalOnLoad() {
    QFETCH(QString, before);
    QFETCH(QString, pixels);
    QFETCH(QString, interval);
    QFETCH(double, loaded);
    TabPanels t(Tab::Lifetime);
    QVERIFY(t.load(lifeProfile(before, "40")));
    QVERIFY(t.load(lifeProfile(pixels, interval)));
    QCOMPARE(t.life->interval_spin->value(), loaded);
    // A comma in the list text means two or more pixels, which is when the interval's minimum is
    // 1.
    QCOMPARE(t.life->interval_spin->minimum(), pixels.count(',') > 0 ? 1.0 : 0.0);
    // Once loaded, the boxes follow the interactive rule again.
    const QList<int> ticked = t.device->getPixelSelection();
    // With several pixels ticked, all but the first are unticked and the loaded text comes back
    // (for example 0.5 after showing 1.0). Otherwise a second box is ticked (8, or 7 when 8 is the
    // one ticked), which raises the interval to at least 1.
    if (ticked.size() > 1) {
        // Back to one pixel: the loaded interval again, the raise for several pixels undone.
        for (int n : ticked.mid(1)) pixelBox(*t.device, n)->setChecked(false);
        QCOMPARE(t.life->interval_spin->value(), interval.toDouble());
    } else {
        pixelBox(*t.device, ticked.value(0) == 8 ? 7 : 8)->setChecked(true);
        QCOMPARE(t.life->interval_spin->value(), qMax(loaded, 1.0));
    }
}

// Walks the interactive rule step by step. With a second pixel, 0.5 is raised to 1.0 and the
// minimum becomes 1. A value above 1 is left alone. Typing below the minimum is clamped by the
// spin box. Going back to one pixel shows the last typed value, 30.
void TestSettingsView::lifetimeIntervalRule() {
    TabPanels t(Tab::Lifetime);
    t.device->pixel_1_check->setChecked(true);
    t.life->interval_spin->setValue(0.5);
    t.device->pixel_2_check->setChecked(true);
    QCOMPARE(t.life->interval_spin->value(), 1.0);
    QCOMPARE(t.life->interval_spin->minimum(), 1.0);
    t.life->interval_spin->setValue(30);
    t.device->pixel_3_check->setChecked(true);
    QCOMPARE(t.life->interval_spin->value(), 30.0);  // above the minimum: kept
    t.life->interval_spin->setValue(0.2);
    QCOMPARE(t.life->interval_spin->value(), 1.0);  // the minimum holds against typing
    t.life->interval_spin->setValue(30);
    t.device->pixel_3_check->setChecked(false);
    t.device->pixel_2_check->setChecked(false);
    QCOMPARE(t.life->interval_spin->value(), 30.0);  // what the user typed stays
    QCOMPARE(t.life->interval_spin->minimum(), 0.0);
    // Only the boxes run the rule: the manual pixel count does not.
    t.life->interval_spin->setValue(12);
    t.device->switch_box->setCurrentIndex(1);
    t.device->pixel_spin->setValue(5);
    QCOMPARE(t.life->interval_spin->value(), 12.0);
    QCOMPARE(t.life->interval_spin->minimum(), 0.0);
    // A load that fails in the device section still ends the hold on the loaded interval.
    QVERIFY(!t.load(with(lifeProfile("[1]", "20"), "DEVICE", "inverted", "x")));
    QCOMPARE(t.life->interval_spin->value(), 20.0);
    t.device->pixel_6_check->setChecked(true);
    t.device->pixel_6_check->setChecked(false);
    QCOMPARE(t.life->interval_spin->value(), 20.0);
    // The panel loaded on its own, outside a whole load, holds nothing: the rule goes on.
    t.life->setSettings(section({{"duration", "2"}, {"interval", "40"}, {"hold_v", "3"}}));
    QCOMPARE(t.life->interval_spin->value(), 40.0);
    t.device->pixel_6_check->setChecked(true);
    t.device->pixel_7_check->setChecked(true);
    QCOMPARE(t.life->interval_spin->value(), 40.0);
    t.device->pixel_7_check->setChecked(false);
    t.device->pixel_6_check->setChecked(false);
    QCOMPARE(t.life->interval_spin->value(), 40.0);
}

// The interval a user typed survives any sequence of pixel ticks: several pixels show it raised
// to 1 min (and say so), one pixel or none shows it again (and says so); it never becomes 0 on
// its own.
void TestSettingsView::lifetimeIntervalSurvivesTicks_data() {
    // Each row starts with only box 6 ticked and the typed interval. It lists the tick steps, the
    // value shown after each step, and how many raise and restore signals follow. For example, in
    // "a second pixel and back": +7 raises to 1.0, -7 restores 0.05, +7 raises, -6 restores, -7
    // leaves no pixel and sends nothing, and +6 shows 0.05. That makes 2 raises and 2 restores.
    QTest::addColumn<double>("typed");
    QTest::addColumn<QString>("ticks");        // +n ticks pixel n, -n unticks it
    QTest::addColumn<QList<double>>("shown");  // after each tick
    QTest::addColumn<int>("raised");
    QTest::addColumn<int>("restored");
    QTest::newRow("untick and tick the only pixel")
        << 0.05 << "-6 +6" << QList<double>{0.05, 0.05} << 0 << 0;
    QTest::newRow("a second pixel and back")
        << 0.05 << "+7 -7 +7 -6 -7 +6" << QList<double>{1.0, 0.05, 1.0, 0.05, 0.05, 0.05} << 2 << 2;
    QTest::newRow("above the minimum")
        << 12.5 << "+7 +8 -7 -8 -6" << QList<double>{12.5, 12.5, 12.5, 12.5, 12.5} << 0 << 0;
    QTest::newRow("none typed") << 0.0 << "+7 -7" << QList<double>{1.0, 0.0} << 1 << 1;
}

void TestSettingsView::lifetimeIntervalSurvivesTicks() {
    QFETCH(double, typed);
    QFETCH(QString, ticks);
    QFETCH(QList<double>, shown);
    QFETCH(int, raised);
    QFETCH(int, restored);
    TabPanels t(Tab::Lifetime);
    // Only box 6 is ticked, and this is done before the spies exist, so the setup ticks are not
    // counted.
    for (int n = 1; n <= 8; ++n) pixelBox(*t.device, n)->setChecked(n == 6);
    t.life->interval_spin->setValue(typed);
    QSignalSpy raises(t.life, &LifetimeSettings::interval_raised_signal);
    QSignalSpy restores(t.life, &LifetimeSettings::interval_restored_signal);
    const QStringList steps = ticks.split(QLatin1Char(' '));
    for (int k = 0; k < steps.size(); ++k) {
        // "+7" gives 7 and "-6" gives 6; the sign decides between ticking and unticking.
        const int n = steps[k].mid(1).toInt();
        pixelBox(*t.device, n)->setChecked(steps[k].startsWith(QLatin1Char('+')));
        QCOMPARE(t.life->interval_spin->value(), shown[k]);
    }
    QCOMPARE(raises.size(), raised);
    QCOMPARE(restores.size(), restored);
    // Each restore carries the typed value as its first argument.
    for (const QList<QVariant>& r : restores) QCOMPARE(r.value(0).toDouble(), typed);
    // The panel's record reports the value shown after the last step, not the value hidden behind
    // a raise.
    QCOMPARE(t.life->getSettings().value("interval").toReal(), shown.last());
}

// In Automated mode the pixel list is the ticked boxes in ascending order, {2, 5} even though 5
// was ticked first. In Manual mode it is 1 up to the count, whatever the boxes say.
// getPixelSelection reports the boxes in both modes.
void TestSettingsView::pixelListInBothModes() {
    DeviceSettings device;
    auto pixelList = [&] { return device.getSettings().value("pixel_list").toIntList(); };
    QCOMPARE(pixelList(), QList<int>{});
    device.pixel_5_check->setChecked(true);
    device.pixel_2_check->setChecked(true);
    QCOMPARE(pixelList(), (QList<int>{2, 5}));
    QCOMPARE(device.getPixelSelection(), (QList<int>{2, 5}));
    device.switch_box->setCurrentIndex(1);
    device.pixel_spin->setValue(3);
    QCOMPARE(pixelList(), (QList<int>{1, 2, 3}));
    device.pixel_2_check->setChecked(false);
    QCOMPARE(pixelList(), (QList<int>{1, 2, 3}));
    QCOMPARE(device.getPixelSelection(), QList<int>{5});  // hidden boxes keep their states
    device.switch_box->setCurrentIndex(0);
    QCOMPARE(pixelList(), QList<int>{5});
    QSignalSpy spy(&device, &DeviceSettings::pixel_signal);
    // The panel must be shown and exposed before a mouse click reaches box 7.
    device.show();
    QVERIFY(QTest::qWaitForWindowExposed(&device));
    QTest::mouseClick(device.pixel_7_check, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // The click reports the whole new selection once: box 5 was already ticked, so the report is
    // {5, 7}.
    QCOMPARE(spy.at(0).at(0).value<QList<int>>(), (QList<int>{5, 7}));
}

// Visibility is only meaningful once the panel is shown. The lambda returns false for a label text
// it cannot find.
void TestSettingsView::switchingShowsItsControls() {
    DeviceSettings device;
    device.show();
    QVERIFY(QTest::qWaitForWindowExposed(&device));
    auto shown = [&](const char* text) {
        for (QLabel* l : device.findChildren<QLabel*>())
            if (l->text() == text) return l->isVisible();
        return false;
    };
    QVERIFY(shown("Pixels to Measure") && !shown("Number of Pixels"));
    QVERIFY(device.pixel_1_check->isVisible() && !device.pixel_spin->isVisible());
    device.pixel_3_check->setChecked(true);
    device.switch_box->setCurrentIndex(1);
    QVERIFY(!shown("Pixels to Measure") && shown("Number of Pixels"));
    QVERIFY(!device.pixel_8_check->isVisible() && device.pixel_spin->isVisible());
    device.switch_box->setCurrentIndex(0);
    // Switching back to Automated shows the boxes again, with their ticks kept from before.
    QVERIFY(device.pixel_3_check->isVisible() && device.pixel_3_check->isChecked());
}

// Manual switching frees the voltage source. Going back to Automated resets it to "SMU 1" and
// locks it, even after the user picked SMU 2. setSMUEnabled(true) keeps whatever index is current.
void TestSettingsView::smuFollowsSwitching() {
    QFETCH(Tab, tab);
    TabPanels t(tab);
    QVERIFY(!t.system->smu_box->isEnabled());  // as built: Automated
    QCOMPARE(t.system->smu_box->currentText(), QString("SMU 1"));
    t.device->switch_box->setCurrentIndex(1);
    QVERIFY(t.system->smu_box->isEnabled());
    t.system->smu_box->setCurrentIndex(1);
    t.device->switch_box->setCurrentIndex(0);
    QVERIFY(!t.system->smu_box->isEnabled());
    QCOMPARE(t.system->smu_box->currentText(), QString("SMU 1"));
    t.system->setSMUEnabled(true);  // enabling keeps the choice
    QCOMPARE(t.system->smu_box->currentIndex(), 0);
    t.system->smu_box->setCurrentIndex(1);
    t.system->setSMUEnabled(true);
    QCOMPARE(t.system->smu_box->currentIndex(), 1);
}

// Each riser number maps to the switching index expected afterwards and the number of boxes left
// selectable. The rows none, unknown and negative leave Manual and the boxes as they were.
void TestSettingsView::riserLayouts_data() {
    QTest::addColumn<int>("riser");
    QTest::addColumn<int>("switching");
    QTest::addColumn<int>("selectable");  // -1: boxes as they were
    QTest::newRow("none") << 0 << 1 << -1;
    QTest::newRow("65") << 65 << 0 << 6;
    QTest::newRow("66") << 66 << 0 << 8;
    QTest::newRow("67") << 67 << 0 << 6;
    QTest::newRow("69") << 69 << 0 << 4;
    QTest::newRow("unknown") << 68 << 1 << -1;
    QTest::newRow("negative") << -1 << 1 << -1;
}

void TestSettingsView::riserLayouts() {
    QFETCH(int, riser);
    QFETCH(int, switching);
    QFETCH(int, selectable);
    TabPanels t(Tab::IVL);
    // Start from Manual with boxes 1, 5 and 7 ticked and box 2 disabled by an earlier riser.
    t.device->switch_box->setCurrentIndex(1);
    for (QCheckBox* box :
         {t.device->pixel_1_check, t.device->pixel_5_check, t.device->pixel_7_check})
        box->setChecked(true);
    t.device->pixel_2_check->setEnabled(false);
    const QList<int> before = t.device->getPixelSelection();
    // The spy is attached after the setup, so it counts only switches made by setRiserPixels.
    QSignalSpy switches(t.device->switch_box, qOverload<int>(&QComboBox::currentIndexChanged));

    t.device->setRiserPixels(riser);
    QCOMPARE(t.device->switch_box->currentIndex(), switching);
    // A known riser moves Manual to Automated, which is exactly one index change. The rows that
    // stay Manual change nothing and emit nothing.
    QCOMPARE(switches.size(), switching == 1 ? 0 : 1);
    QCOMPARE(t.system->smu_box->isEnabled(), switching == 1);  // the view's wiring ran
    const QList<QCheckBox*> boxes = t.device->findChildren<QCheckBox*>();
    QCOMPARE(boxes.size(), 8);
    // For an unknown riser, nothing changes: the selection is the same, and box 2 stays disabled
    // from the earlier riser.
    if (selectable < 0) {
        QCOMPARE(t.device->getPixelSelection(), before);
        for (QCheckBox* box : boxes) QCOMPARE(box->isEnabled(), box->text() != "2");
        return;
    }
    // For a known riser, ticked boxes above the limit are dropped. For example, 69 keeps {1} of
    // {1, 5, 7} and enables boxes 1 to 4, including box 2.
    QList<int> expected;
    for (int n : before)
        if (n <= selectable) expected << n;
    QCOMPARE(t.device->getPixelSelection(), expected);
    for (QCheckBox* box : boxes) QCOMPARE(box->isEnabled(), box->text().toInt() <= selectable);
}

// Only the IV panel is shown, because only its buttons are clicked; the other pairs are checked
// through their state.
void TestSettingsView::radioPairsAreExclusive() {
    IVSettings iv;
    DeviceSettings device;
    SaveDataSettings save(Tab::IVL);
    iv.show();
    QVERIFY(QTest::qWaitForWindowExposed(&iv));
    const QList<QPair<QRadioButton*, QRadioButton*>> pairs = {{iv.hyst_yes, iv.hyst_no},
                                                              {device.invert_yes, device.invert_no},
                                                              {save.auto_yes, save.auto_no}};
    // Exactly one button of each pair starts checked.
    for (const auto& pair : pairs) QVERIFY(pair.first->isChecked() != pair.second->isChecked());
    QTest::mouseClick(iv.hyst_yes, Qt::LeftButton);
    QVERIFY(iv.hyst_yes->isChecked() && !iv.hyst_no->isChecked());
    QTest::mouseClick(iv.hyst_yes, Qt::LeftButton);  // clicking the checked one keeps it
    QVERIFY(iv.hyst_yes->isChecked() && !iv.hyst_no->isChecked());
    // A stored 0 switches back to "Off"/"No", a non-zero value to "On"/"Yes".
    iv.setSettings(section({{"hysteresis", "0"}}));
    QVERIFY(!iv.hyst_yes->isChecked() && iv.hyst_no->isChecked());
    // Any non-zero stored value, here -3, selects "Yes".
    device.setSettings(section({{"inverted", "-3"}}));
    QVERIFY(device.invert_yes->isChecked() && !device.invert_no->isChecked());
    save.setSettings(section({{"auto_save", "0"}}));
    QVERIFY(!save.auto_yes->isChecked() && save.auto_no->isChecked());
    QCOMPARE(save.getSettings().value("auto_save").toInteger(), qint64(0));
}

// setProfiles puts "Last Used" first, then the rest in the given order. A current name that is not
// in the list falls back to the first item, and an empty list leaves the box empty.
void TestSettingsView::controlsProfilesAndButtons() {
    Controls controls;
    QSignalSpy picked(&controls, &Controls::profile_signal);
    QSignalSpy deleted(&controls, &Controls::delete_signal);
    controls.setProfiles({"Alpha", "Last Used", "Beta"}, "Beta");
    QCOMPARE(comboItems(controls.settings_box), (QStringList{"Last Used", "Alpha", "Beta"}));
    QCOMPARE(controls.settings_box->currentText(), QString("Beta"));
    controls.setProfiles({"Gamma", "Alpha"}, "Missing");
    QCOMPARE(comboItems(controls.settings_box), (QStringList{"Gamma", "Alpha"}));
    QCOMPARE(controls.settings_box->currentText(), QString("Gamma"));
    controls.setProfiles({}, "Last Used");
    QCOMPARE(controls.settings_box->count(), 0);
    QCOMPARE(picked.size(), 0);  // refilling never reports a pick

    controls.setProfiles({"Last Used", "Alpha"}, "Last Used");
    controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&controls));
    controls.settings_box->setFocus();
    // A key press on the focused box moves to the next item. That is a pick by the user, so
    // profile_signal carries "Alpha".
    QTest::keyClick(controls.settings_box, Qt::Key_Down);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.at(0).at(0).toString(), QString("Alpha"));
    // Delete reports the profile currently shown, which is still "Alpha".
    QTest::mouseClick(controls.delete_btn, Qt::LeftButton);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.at(0).at(0).toString(), QString("Alpha"));

    // Disabling the UI leaves only the stop button usable, so a running measurement can be
    // aborted.
    controls.enableUI(false);
    QVERIFY(!controls.start_btn->isEnabled() && !controls.save_set_btn->isEnabled());
    QVERIFY(!controls.settings_box->isEnabled() && !controls.delete_btn->isEnabled());
    QVERIFY(controls.stop_btn->isEnabled());
    controls.enableUI(true);
    // enableStart affects the start button alone; the other controls keep the state enableUI gave
    // them.
    controls.enableStart(false);
    QVERIFY(!controls.start_btn->isEnabled());
    QVERIFY(controls.save_set_btn->isEnabled() && controls.settings_box->isEnabled());
    QCOMPARE(controls.start_btn->text(), QString("Measure"));
    QCOMPARE(controls.stop_btn->text(), QString("Abort"));
    QCOMPARE(controls.save_set_btn->text(), QString("Save Settings"));
}

// setAddresses returns true when units are found. The first address found is the one selected.
void TestSettingsView::addresses() {
    System system;
    DeviceDict units;
    units.insert("COM4", "Q7");
    units.insert("127.0.0.3", "Q215");
    QVERIFY(system.setAddresses(units));
    QCOMPARE(comboItems(system.address_box), (QStringList{"COM4", "127.0.0.3"}));
    QCOMPARE(system.getSettings().value("address").toText(), QString("COM4"));
    system.address_box->setCurrentIndex(1);
    // A profile does not choose the unit.
    system.setSettings(section({{"address", "COM4"}}));
    QCOMPARE(system.getSettings().value("address").toText(), QString("127.0.0.3"));
    // An empty search returns false, clears the box and leaves the address empty.
    QVERIFY(!system.setAddresses(DeviceDict()));
    QCOMPARE(system.address_box->count(), 0);
    QCOMPARE(system.getSettings().value("address").toText(), QString());
}

// A new search (every profile load starts one) keeps the unit the user picked while it is
// still found; otherwise the list shows its first unit.
void TestSettingsView::addressesKeepSelection_data() {
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("shown");
    QTest::newRow("{A,B} keeps B") << QStringList{"127.0.0.160", "127.0.0.161"} << "127.0.0.161";
    QTest::newRow("{A} shows A") << QStringList{"127.0.0.160"} << "127.0.0.160";
    QTest::newRow("{B,C} keeps B") << QStringList{"127.0.0.161", "127.0.0.162"} << "127.0.0.161";
    QTest::newRow("{C,B} keeps B") << QStringList{"127.0.0.162", "127.0.0.161"} << "127.0.0.161";
}

void TestSettingsView::addressesKeepSelection() {
    QFETCH(QStringList, found);
    QFETCH(QString, shown);
    System system;
    DeviceDict first;
    first.insert("127.0.0.160", "Q1");
    first.insert("127.0.0.161", "Q2");
    QVERIFY(system.setAddresses(first));
    system.address_box->setCurrentIndex(1);
    DeviceDict again;
    for (const QString& address : found) again.insert(address, "Q");
    QVERIFY(system.setAddresses(again));
    // The box lists the new search in its found order; the pick is kept only if its address is
    // still among them.
    QCOMPARE(comboItems(system.address_box), found);
    QCOMPARE(system.getSettings().value("address").toText(), shown);
}

// The Lifetime variant has no save button (save_btn is null) and a different save label. The I-V-L
// variant has the button below the device line.
void TestSettingsView::savePanelVariants() {
    SaveDataSettings iv(Tab::IVL);
    SaveDataSettings life(Tab::Lifetime);
    QVERIFY(!life.save_btn);
    for (QPushButton* b : life.findChildren<QPushButton*>()) QVERIFY(b->text() != "Save Data");
    auto labels = [](const QWidget& w) {
        QStringList out;
        for (QLabel* l : w.findChildren<QLabel*>()) out << l->text();
        return out;
    };
    QVERIFY(labels(iv).contains("Save After Measurement"));
    QVERIFY(labels(life).contains("Save During Measurement"));
    QVERIFY(!labels(life).contains("Save After Measurement"));

    iv.show();
    QVERIFY(QTest::qWaitForWindowExposed(&iv));
    QVERIFY(iv.save_btn->isVisible());
    QVERIFY(iv.save_btn->geometry().top() > iv.device_line->geometry().bottom());
    QSignalSpy saved(&iv, &SaveDataSettings::save_data_signal);
    QTest::mouseClick(iv.save_btn, Qt::LeftButton);
    QCOMPARE(saved.size(), 1);

    QSignalSpy folder(&iv, &SaveDataSettings::directory_signal);
    // Triggering the line's open action reports the typed text as the directory.
    iv.direct_line->setText("/data/typed");
    iv.direct_line->open->trigger();
    QCOMPARE(folder.size(), 1);
    QCOMPARE(folder.at(0).at(0).toString(), QString("/data/typed"));
    // setDirectory sets the value the record stores.
    iv.setDirectory("/data/chosen");
    QCOMPARE(iv.getSettings().value("directory").toText(), QString("/data/chosen"));
    // Text from a profile is not filtered; typing is.
    iv.setSettings(section({{"device", "a/b"}}));
    QCOMPARE(iv.device_line->text(), QString("a/b"));
}

// With LUMIVAR_SCREENSHOT_DIR set, each panel is drawn with the application style sheet on the
// main window's background and saved there as a PNG.
void TestSettingsView::screenshots() {
    const QString dir = qEnvironmentVariable("LUMIVAR_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("LUMIVAR_SCREENSHOT_DIR is not set");
    // Each panel goes into a frame that the window owns, and is destroyed with the window when the
    // lambda ends. A failed QVERIFY in here returns from this lambda only.
    auto shoot = [&](QWidget* panel, const QString& name) {
        QMainWindow window;
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->addWidget(panel);
        window.setCentralWidget(frame);
        // The width is fixed at 300 and the height comes from the window's size hint, so each PNG
        // fits its panel's height.
        window.resize(300, window.sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(dir + "/" + name + ".png"));
    };
    // Controls is shown with a profile list and the start button disabled.
    auto* controls = new Controls;
    controls->setProfiles({"Alpha", "Last Used"}, "Last Used");
    controls->enableStart(false);
    shoot(controls, "controls");
    auto* system = new System;
    DeviceDict units;
    units.insert("127.0.0.2", "Q1");
    system->setAddresses(units);
    shoot(system, "system");
    shoot(new IVSettings, "ivsettings");
    shoot(new LifetimeSettings, "lifetimesettings");
    auto* device = new DeviceSettings;
    device->pixel_2_check->setChecked(true);
    device->pixel_5_check->setChecked(true);
    shoot(device, "devicesettings");
    shoot(new SaveDataSettings(Tab::IVL), "savedata-iv");
    shoot(new SaveDataSettings(Tab::Lifetime), "savedata-life");
}

// The test object runs under the program's own application class, created before any widget and
// living for the whole run.
int main(int argc, char** argv) {
    LumivarApplication app(argc, argv);
    TestSettingsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsview.moc"
