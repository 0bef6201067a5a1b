/*
 * Checks the application's own widgets inside a live application with its style sheet applied. It
 * covers button kinds, colours and sizes, and line edits that filter what is typed and pasted. It
 * covers the read-only message box: timestamps, colours, line limit, scrolling and links. It
 * covers preset combo and spin boxes, and the two-y-axis plot's prefix labels, axes and layout on
 * resize. initTestCase loads resources and the style sheet once, before any widget exists, and
 * main builds LumivarApplication before QTest::qExec runs the cases. Colour checks render a widget
 * to an image and sample one pixel, so the widget must be shown and exposed first.
 */
#include "gui/LumivarApplication.h"
#include "gui/Startup.h"
#include "widgets/Buttons.h"
#include "widgets/ComboBoxes.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/LineEdits.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

// Stands in for the web browser: remembers the addresses it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Every URL passed to open, in call order; the link test expects exactly one entry, the link
    // it clicked.
    QList<QUrl> opened;
    // Q_INVOKABLE so QDesktopServices::setUrlHandler can reach it through the meta-object system
    // by the method name "open" alone.
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

namespace {
// The colour in the middle of the left margin, clear of any label or icon.
QColor backgroundOf(QWidget& w) {
    // grab() renders the widget with its current style, so a colour change after setEnabled shows
    // in the next call without waiting for a repaint.
    const QImage image = w.grab().toImage();
    // x = 3 stays in the left margin; y is the vertical middle, e.g. row 12 of a 25-pixel-high
    // button.
    return image.pixelColor(3, image.height() / 2);
}
}  // namespace

// Each private slot is one QtTest case; a slot with a _data twin runs once per row added there,
// reading the columns by name with QFETCH.
class TestWidgets : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void classNamesMatchStyleSheet();
    void buttonColours_data();
    void buttonColours();
    void buttonSizes();
    void saveLineEditRefusesNineCharacters_data();
    void saveLineEditRefusesNineCharacters();
    void directoryLineEditButton();
    void messageTextLines();
    void messageTextShowsTextAsItStands_data();
    void messageTextShowsTextAsItStands();
    void messageTextScrolling();
    void messageTextKeepsLastLines();
    void messageTextOpensLinks();
    void comboBoxEntries();
    void spinBoxLimits_data();
    void spinBoxLimits();
    void siAxisLabel_data();
    void siAxisLabel();
    void doubleYPlotAxes();
    void doubleYPlotResize();
};

// Every later colour and size check depends on the style sheet being set on qApp before any widget
// is built.
void TestWidgets::initTestCase() {
    registerResources();
    applyStyleSheet(*qApp);
}

// Type selectors in a Qt style sheet match meta-object class names and their base classes, so the
// test checks the names and inheritance the selectors rely on, not only the C++ types.
void TestWidgets::classNamesMatchStyleSheet() {
    RefreshButton refresh;
    DeleteButton del;
    QCOMPARE(refresh.metaObject()->className(), "RefreshButton");
    QVERIFY(refresh.inherits("BlueButton") && refresh.inherits("RegularButton"));
    QVERIFY(del.inherits("RedButton") && del.inherits("RegularButton"));
    QVERIFY(!refresh.icon().isNull() && !del.icon().isNull());
    QCOMPARE(refresh.iconSize(), QSize(15, 15));
    // An icon-only button: no text beside the 15×15 icon.
    QCOMPARE(refresh.text(), QString());
    QCOMPARE(del.toolTip(), QStringLiteral("Delete the currently selected option"));
    QCOMPARE(refresh.cursor().shape(), Qt::PointingHandCursor);
}

// Each row pairs a button kind with its expected enabled background; the disabled background and
// text colour are the same grey for all three.
void TestWidgets::buttonColours_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("enabled");
    QTest::newRow("blue") << "blue" << QColor("#39499C");
    QTest::newRow("green") << "green" << QColor("#009639");
    QTest::newRow("red") << "red" << QColor("#AC1B2C");
}

void TestWidgets::buttonColours() {
    QFETCH(QString, kind);
    QFETCH(QColor, enabled);
    // Held through the common base so one body serves every row; only the three kinds named in the
    // rows create a button.
    std::unique_ptr<RegularButton> button;
    if (kind == "blue") button = std::make_unique<BlueButton>("Measure");
    if (kind == "green") button = std::make_unique<GreenButton>("Measure");
    if (kind == "red") button = std::make_unique<RedButton>("Measure");
    button->show();
    // Sampling waits for exposure so the colour comes from the polished, styled widget.
    QVERIFY(QTest::qWaitForWindowExposed(button.get()));
    QCOMPARE(backgroundOf(*button), enabled);
    button->setEnabled(false);
    QCOMPARE(backgroundOf(*button), QColor("#CCCCCC"));
    QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
             QColor("#808080"));  // CSS grey
    // Enabling again shows the colour is restored after a state change, not only set at
    // construction.
    button->setEnabled(true);
    QCOMPARE(backgroundOf(*button), enabled);
}

// All four buttons get Expanding policies in a 1600-pixel-wide row, so any size that stays put
// comes from limits set on the widgets or in the style sheet, not from lack of room.
void TestWidgets::buttonSizes() {
    QWidget panel;
    auto* layout = new QHBoxLayout(&panel);
    auto* wide = new GreenButton("Measure");
    auto* narrow = new BlueButton("Go");
    auto* refresh = new RefreshButton;
    auto* del = new DeleteButton;
    // The casts give the initializer list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(wide), static_cast<QWidget*>(narrow),
                       static_cast<QWidget*>(refresh), static_cast<QWidget*>(del)}) {
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(w);
    }
    panel.resize(1600, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(refresh->size(), QSize(25, 25));
    QCOMPARE(del->size(), QSize(25, 25));
    QCOMPARE(wide->width(), 180);
    panel.resize(200, 100);
    // The layout reacts to the resize through posted events, so the width is polled until it
    // reaches the 75-pixel floor, for up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(narrow->width(), 75, 30000);
    QVERIFY(narrow->height() >= 25);
}

// One row per refused character, named by the character itself.
void TestWidgets::saveLineEditRefusesNineCharacters_data() {
    QTest::addColumn<QString>("character");
    for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

// Typed and pasted input are filtered, but text set from code is not, so the three paths are
// checked in turn.
void TestWidgets::saveLineEditRefusesNineCharacters() {
    QFETCH(QString, character);
    SaveLineEdit edit("device");
    QCOMPARE(edit.toolTip(),
             QStringLiteral("Cannot contain any of the following:\n\\ / : * ? \" < > |"));
    edit.show();
    edit.setFocus();
    // end(false) puts the cursor after "device" without selecting, so the key clicks append.
    edit.end(false);
    QTest::keyClicks(&edit, character);
    QCOMPARE(edit.text(), QStringLiteral("device"));
    QTest::keyClicks(&edit, " A1");
    QCOMPARE(edit.text(), QStringLiteral("device A1"));
    // The clipboard holds allowed letters around the refused character; the text stays "device
    // A1", not "device A1xy", so a paste is refused whole rather than stripped.
    QApplication::clipboard()->setText("x" + character + "y");
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("device A1"));
    // Text set by the program, e.g. from a profile, is kept as it is.
    edit.setText("a" + character + "b");
    QCOMPARE(edit.text(), "a" + character + "b");
}

// The open action must sit among the line edit's own actions; triggering it emits triggered
// exactly once and leaves the text as it was.
void TestWidgets::directoryLineEditButton() {
    DirectoryLineEdit edit("/data");
    QVERIFY(edit.open);
    QVERIFY(!edit.open->icon().isNull());
    QVERIFY(edit.actions().contains(edit.open));
    QSignalSpy spy(edit.open, &QAction::triggered);
    edit.open->trigger();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(edit.text(), QStringLiteral("/data"));
}

// Each addText gives one paragraph that starts with "hh:mm: ". A second argument picks a colour:
// "r" and "g" are checked against the same hex values as the red and green buttons.
void TestWidgets::messageTextLines() {
    MessageText box;
    QVERIFY(box.isReadOnly());
    box.addText("Measurement started");
    box.addText("Compliance reached", "r");
    box.addText("Saved", "g");
    box.addText("Idle");
    const QStringList lines = box.toPlainText().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].contains(QRegularExpression("^\\d\\d:\\d\\d: Measurement started$")));
    QVERIFY(lines[1].contains(QRegularExpression("^\\d\\d:\\d\\d: Compliance reached$")));
    // The colour is on the message only, not on the time.
    QTextCursor cursor(box.document()->findBlockByNumber(1));
    // charFormat reports the format of the character before the cursor, so one step right reads
    // the first digit of the time.
    cursor.movePosition(QTextCursor::Right);
    QVERIFY(cursor.charFormat().foreground().color() != QColor("#AC1B2C"));
    // At the block's end the format is that of the message's last character.
    cursor.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor("#AC1B2C"));
    cursor = QTextCursor(box.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor("#009639"));
    // A plain line after a coloured one does not take on its colour.
    cursor = QTextCursor(box.document()->findBlockByNumber(3));
    cursor.movePosition(QTextCursor::EndOfBlock);
    QVERIFY(cursor.charFormat().foreground().color() != QColor("#009639"));
}

// Messages name files and folders: what looks like markup is shown as it stands, in both
// colours.
void TestWidgets::messageTextShowsTextAsItStands_data() {
    // An empty colour means a plain line; only "r" rows get the extra colour check.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    const QString forbidden =
        QStringLiteral("File name not valid, cannot contain \\ / : * ? \" < > |");
    QTest::newRow("forbidden characters, error") << forbidden << "r";
    QTest::newRow("forbidden characters, plain") << forbidden << "";
    QTest::newRow("folder named like a tag") << "Data saved to /data/<b>run</b> & co"
                                             << "";
    // An entity must appear as the characters typed, not be resolved.
    QTest::newRow("entity") << "Device &lt;1&gt;"
                            << "r";
    // Without a "<" the escaped text alone does not read as markup.
    QTest::newRow("quotes, plain") << "Image not saved: \"/data/a.png\" already exists."
                                   << "";
    QTest::newRow("ampersand, plain") << "Data saved to /data/R&D"
                                      << "";
    QTest::newRow("link markup") << "<a href=\"http://x\">x</a>"
                                 << "g";
}

void TestWidgets::messageTextShowsTextAsItStands() {
    QFETCH(QString, text);
    QFETCH(QString, colour);
    MessageText box;
    box.addText(text, colour);
    const QString line = box.toPlainText();
    // indexOf finds the ": " after the minutes, since the colon between hours and minutes is
    // followed by a digit. Any later ": " in the message stays in the compared text, so any
    // escaping, entity resolution or tag stripping fails the row.
    QCOMPARE(line.mid(line.indexOf(": ") + 2), text);
    QTextCursor cursor(box.document()->findBlockByNumber(0));
    if (colour == "r") {
        cursor.movePosition(QTextCursor::EndOfBlock);
        QCOMPARE(cursor.charFormat().foreground().color(), QColor("#AC1B2C"));
    }
}

// Fifty lines overflow a 120-pixel-high box, so the bar gets a range. New lines keep the view at
// the bottom only while the bar is at its maximum; a position scrolled to mid-way is held.
void TestWidgets::messageTextScrolling() {
    MessageText box;
    box.resize(300, 120);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (int i = 0; i < 50; ++i) box.addText(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = box.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const int held = bar->value();
    box.addText("while reading");
    QCOMPARE(bar->value(), held);
    bar->setValue(bar->maximum());
    box.addText("at the end");
    QCOMPARE(bar->value(), bar->maximum());
}

namespace {
// Lines seen by the handler while it is installed; cleared at the start of the test.
QStringList g_logged;
// Only the one category is kept, so other log output during the test does not change the count.
void keepMessageLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (QLatin1String(context.category) == QLatin1String("Lumivar.Messages")) g_logged << text;
}
}  // namespace

// A run of weeks writes millions of lines: the box keeps the last ones, the log all of them.
void TestWidgets::messageTextKeepsLastLines() {
    MessageText box;
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessageLog);
    // 5010 plain lines plus one coloured line make 5011. The box keeps 5000 paragraphs and drops
    // pixels 0 to 10, so its first line is pixel 11, while the log gets all 5011.
    const int kept = 5000;
    const int total = kept + 10;
    for (int i = 0; i < total; ++i) box.addText(QStringLiteral("Measuring pixel %1").arg(i));
    box.addText("<b>bold</b> stays as written", "r");
    // Restored before the checks, so a failing QCOMPARE, which returns at once, does not leave
    // this handler catching later tests' output.
    qInstallMessageHandler(previous);
    QCOMPARE(box.document()->blockCount(), kept);
    QVERIFY(box.document()->firstBlock().text().endsWith(": Measuring pixel 11"));
    QVERIFY(box.document()->lastBlock().text().endsWith(": <b>bold</b> stays as written"));
    QCOMPARE(g_logged.size(), total + 1);
    QCOMPARE(g_logged.first(), QString("Measuring pixel 0"));
    QCOMPARE(g_logged.last(), QString("<b>bold</b> stays as written"));
}

void TestWidgets::messageTextOpensLinks() {
    UrlCatcher browser;
    // The handler replaces the system browser for https, so the click lands in browser.opened; it
    // is unset before the checks so that a failure cannot leave it registered.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    MessageText box;
    box.resize(400, 120);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.addHtml("Version 2.0 is available <a href=\"https://example.invalid/get\">here</a>.");
    // Kept to show that clicking the link does not change the document.
    const QString shown = box.toHtml();
    QTextCursor link = box.document()->find("here");
    QVERIFY(!link.isNull());
    // find selects the whole word; collapsing to one character inside it gives a point over the
    // link text to click.
    link.setPosition(link.selectionStart() + 1);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.cursorRect(link).center());
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://example.invalid/get")});
    QCOMPARE(box.toHtml(), shown);
}

// Checks the preset entries and the default selection of each box.
void TestWidgets::comboBoxEntries() {
    SMUComboBox smu;
    RangeComboBox range;
    OSRComboBox osr;
    auto items = [](QComboBox& box) {
        QStringList out;
        for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
        return out;
    };
    QCOMPARE(items(smu), (QStringList{"SMU 1", "SMU 2"}));
    QCOMPARE(items(range),
             (QStringList{"Autorange", "200 mA", "20 mA", QString::fromUtf8("2000 μA"),
                          QString::fromUtf8("200 μA"), QString::fromUtf8("20 μA")}));
    // "2000 μA" must carry the micro sign U+03BC at index 5; a look-alike character would pass a
    // visual check but fail here.
    QCOMPARE(items(range)[3].at(5), QChar(0x03BC));
    QCOMPARE(items(osr),
             (QStringList{"128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768"}));
    QCOMPARE(smu.currentIndex(), 0);
    QCOMPARE(range.currentIndex(), 0);
    // The OSR box starts at index 5, the entry "4096".
    QCOMPARE(osr.currentIndex(), 5);
    QCOMPARE(osr.currentText(), QStringLiteral("4096"));
}

// voltShown is the value clamped to ±10.50 and shown with two decimals: 11 → 10.50, 1.236 → 1.24.
// countShown is the integer clamped to 1..200: -11 → 1, 500 → 200.
void TestWidgets::spinBoxLimits_data() {
    QTest::addColumn<double>("given");
    QTest::addColumn<QString>("voltShown");
    QTest::addColumn<int>("countShown");
    QTest::newRow("above") << 11.0 << "10.50" << 11;
    QTest::newRow("below") << -11.0 << "-10.50" << 1;
    QTest::newRow("rounded") << 1.236 << "1.24" << 1;
    QTest::newRow("zero") << 0.0 << "0.00" << 1;
    QTest::newRow("large count") << 500.0 << "10.50" << 200;
}

void TestWidgets::spinBoxLimits() {
    QFETCH(double, given);
    QFETCH(QString, voltShown);
    QFETCH(int, countShown);
    VoltSpinBox volt(given);
    // static_cast truncates: 1.236 gives 1, and -11.0 gives -11, which the box raises to 1.
    MinOneSpinBox count(static_cast<int>(given));
    // The box shows locale-formatted text, so the expectation is formatted through QLocale too;
    // "1.24" becomes "1,24" under a comma locale.
    QCOMPARE(volt.text(), QLocale().toString(voltShown.toDouble(), 'f', 2));
    QCOMPARE(volt.singleStep(), 0.01);
    QCOMPARE(count.value(), countShown);
    QCOMPARE(MinOneSpinBox().value(), 1);
    QCOMPARE(VoltSpinBox().value(), 0.0);
}

// scale is the factor that goes with the prefix in the label. An exact power such as 1e-3 takes
// that prefix. A zero-width range or an empty unit keeps factor 1 and no prefix. The label name is
// always the first argument and the unit the second, as the "volts" row shows.
void TestWidgets::siAxisLabel_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("scale");
    const QString mu(QChar(0x03BC));
    QTest::newRow("milliamperes") << "A" << 0.0 << 0.0015 << "Current (mA)" << 1e-3;
    QTest::newRow("microamperes") << "A" << -2e-5 << 1e-6 << "Current (" + mu + "A)" << 1e-6;
    QTest::newRow("volts") << "V" << -3.0 << 2.0 << "Current (V)" << 1.0;
    QTest::newRow("exactly one milli") << "A" << 0.0 << 1e-3 << "Current (mA)" << 1e-3;
    QTest::newRow("kiloseconds") << "s" << 0.0 << 5000.0 << "Current (ks)" << 1e3;
    QTest::newRow("empty range") << "A" << 0.0 << 0.0 << "Current (A)" << 1.0;
    QTest::newRow("no unit: no prefix") << "" << 0.0 << 0.0015 << "Current" << 1.0;
}

void TestWidgets::siAxisLabel() {
    QFETCH(QString, unit);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QString, label);
    QFETCH(double, scale);
    // siLabel returns the label text and the factor as a pair.
    const auto [text, factor] = DoubleYPlot::siLabel("Current", unit, lower, upper);
    QCOMPARE(text, label);
    QCOMPARE(factor, scale);
}

// A resize lays the plot out at once (axes and corner controls where the next question about
// them expects them); what is painted afterwards is drawn at the new size.
void TestWidgets::doubleYPlotResize() {
    // The checks run straight after resize with no event-loop turn, so they pass only if the
    // resize lays the plot out at once.
    QWidget box;
    auto* plot = new DoubleYPlot("Voltage", "V", "LED Current", "A", "Photodiode Current", "A");
    auto* control = new QPushButton(QStringLiteral("Reset View"));
    // placeWithControls puts the plot and its control into box; the control's place is then
    // checked against the axis rect.
    plot->placeWithControls(&box, {control});
    box.resize(500, 350);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.resize(900, 650);
    QVERIFY(plot->width() > 850 && plot->height() > 600);
    // The view follows at once: it ends within the right axis' labels of the plot's new edge.
    const QRect view = plot->axisRect()->rect();
    QVERIFY(plot->width() - view.right() < 150 && plot->height() - view.bottom() < 150);
    // mapTo gives the control's top-left corner in plot coordinates.
    const QRect corner(control->mapTo(plot, QPoint(0, 0)), control->size());
    QCOMPARE(corner.top(), view.top() + DoubleYPlot::controls_inset);
    QVERIFY(view.right() - corner.right() >= DoubleYPlot::controls_inset);
    // The painted frame has the new size: the axes' frame runs to the new right edge.
    const QImage image = plot->grab().toImage();
    // Multiplying by devicePixelRatio keeps the size check valid on high-DPI screens.
    QCOMPARE(image.size(), plot->size() * image.devicePixelRatio());
    // Scans three columns around the axis rect's right edge at mid-height; a lightness under 160
    // means the frame line was painted at the new edge. The darkest value is printed on failure.
    int darkest = 255;
    for (int x = view.right() - 1; x <= view.right() + 1; ++x)
        darkest = qMin(darkest, image.pixelColor(x, view.center().y()).lightness());
    QVERIFY2(darkest < 160, qPrintable(QString::number(darkest)));
}

void TestWidgets::doubleYPlotAxes() {
    DoubleYPlot plot("Voltage", "V", "LED Current", "A", "Photodiode Current", "A");
    QCOMPARE(plot.contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(plot.right_axis, plot.yAxis2);
    QVERIFY(plot.right_axis->visible() && plot.right_axis->tickLabels());
    QVERIFY(plot.xAxis2->visible() && !plot.xAxis2->tickLabels());

    // LED on the left axis, photodiode on the right, both on the shared xAxis.
    QCPGraph* led = plot.addGraph(plot.xAxis, plot.yAxis);
    QCPGraph* pd = plot.addGraph(plot.xAxis, plot.right_axis);
    led->setData({0, 1, 2}, {0, 0.001, 0.002});
    pd->setData({0, 1, 4}, {0, 1e-8, 3e-8});
    plot.yAxis->setRange(0, 0.002);
    // The right axis, rescaled to the photodiode's 1e-8..3e-8 data, reads nA, while the left axis,
    // set to 0..0.002, reads mA.
    pd->rescaleValueAxis();
    QCOMPARE(plot.yAxis->label(), QStringLiteral("LED Current (mA)"));
    QCOMPARE(plot.right_axis->label(), QStringLiteral("Photodiode Current (nA)"));
    // Each y axis keeps its own range; x is shared.
    QCOMPARE(plot.yAxis->range(), QCPRange(0, 0.002));
    // Rescaling the key axis to the photodiode's keys widens the shared x axis to 4, while the
    // left y range stays 0..0.002.
    pd->rescaleKeyAxis();
    QCOMPARE(led->keyAxis(), pd->keyAxis());
    QCOMPARE(plot.xAxis->range().upper, 4.0);
    // Tick labels are scaled with the prefix.
    auto* ticker = static_cast<SiAxisTicker*>(plot.yAxis->ticker().data());
    QCOMPARE(ticker->scale, 1e-3);
}

int main(int argc, char** argv) {
    // The application object has to exist before any widget is built; argc and argv go to both it
    // and qExec.
    LumivarApplication app(argc, argv);
    TestWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui_widgets.moc"
