// The preferences window on its real form, offscreen: which tab opens, every field's range and
// fallback, what refreshes the documents (a fake refresher counts the codes), the sizing
// popups, the tab look-ups, the TeX bin folder (list, sheet and the editor asked on a private
// bus) and the two reports.
#include "AppTestSupport.h"

#include "TeXBinFolders.h"
#include "TestApp.h"
#include "TestFiles.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBColorWell.h"
#include "ZBFrameAutosave.h"
#include "ZBFileDropView.h"
#include "ZBPrintPrefWindow.h"
#include "ZBHugeCursor.h"
#include "ZBReportWindow.h"
#include "ZBTabViewCtrlOwner.h"
#include "ZBTeXBinPathPanel.h"
#include "ZBTypesetter.h"
#include "ZError.h"
#include "ZMatrix.h"
#include "ZPreviewPrefFile.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZSelection.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

// Puts itself in as the presenter for as long as it lives and collects the text of modal and sheet
// alerts alike, so no alert blocks the test. The destructor sets null and not the presenter that
// was there before, so two of these must not be nested.
class RecordingAlerts : public ZAlertPresenter {
public:
    RecordingAlerts() { setAlertPresenter(this); }
    ~RecordingAlerts() override { setAlertPresenter(nullptr); }
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { texts.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { texts.push_back(text); }
    void appendAppConsoleText(const QString&, bool) override {}
    std::vector<QString> texts;
};

// The preference values, the shared window, the refresher and the time-outs are all process-wide,
// so each test starts from values made new and leaves none of its own behind. The refresher writes
// the codes it gets into a vector, in order, and the tests compare that vector.
class PrefWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs on an
        // application that did not launch.
        ASSERT_TRUE(app.launched());
        previewPrefs() = ZPreviewPrefValues();
        ZBPrintPrefWindow::setDocumentRefresher([this](uint32_t flags) { refreshes.push_back(flags); });
    }
    void TearDown() override
    {
        ZBPrintPrefWindow::releaseShared();
        // The refresher captured this fixture, so it has to go before the fixture is destroyed.
        ZBPrintPrefWindow::setDocumentRefresher(nullptr);
        // A test may shorten these time-outs, and they are static, so the long ones are set again
        // for the next test. The first limits asking the editor, the second the fonts diagnosis.
        ZBPrintPrefWindow::setChildTimeouts(10000, 60000);
        previewPrefs() = ZPreviewPrefValues();
    }

    // Opens the shared window and then selects the tab, which also fills the tab if it has not
    // been shown yet. The caller does not own the window; TearDown releases it.
    ZBPrintPrefWindow* open(int tab)
    {
        ZBPrintPrefWindow* w = ZBPrintPrefWindow::openPrefDialog();
        w->tabView()->setCurrentIndex(tab);
        return w;
    }

    // Types the text into the field and sends its action, as Return does.
    static void typeIn(ZBPrintPrefWindow* w, long tag, const QString& text)
    {
        auto* field = qobject_cast<QLineEdit*>(w->ctrlWithTag(tag));
        // A failed assertion returns from this helper only; the calling test goes on. The same
        // holds for the two helpers below.
        ASSERT_NE(field, nullptr) << tag;
        field->setText(text);
        // setText() alone never emits this signal, so without it the window would not learn of the
        // new text.
        emit field->editingFinished();
    }

    static void click(ZBPrintPrefWindow* w, long tag)
    {
        auto* button = qobject_cast<QAbstractButton*>(w->ctrlWithTag(tag));
        ASSERT_NE(button, nullptr) << tag;
        // click() toggles a checkable button and emits its signals as a mouse click would, but
        // does nothing when the button is disabled.
        button->click();
    }

    // itemTag is the tag of the menu item, not its index: 75 is the item for 75 %, while -1, -2
    // and -3 are special entries.
    static void choose(ZBPrintPrefWindow* w, long tag, long itemTag)
    {
        auto* popup = qobject_cast<QComboBox*>(w->ctrlWithTag(tag));
        ASSERT_NE(popup, nullptr) << tag;
        const int i = menuItemWithTag(popup, itemTag);
        ASSERT_GE(i, 0) << itemTag;
        popup->setCurrentIndex(i);
        // Selecting an index from code does not emit activated(), which Qt sends only for a choice
        // by the user, so it is sent by hand.
        emit popup->activated(i);
    }

    // Members are built in this order and destroyed in reverse, so the configuration home exists
    // before the application launches and until after it has gone.
    TestConfigHome home;
    LaunchedApp app;
    std::vector<uint32_t> refreshes;
};

TEST_F(PrefWindowTest, TheStoredTabOpensAndOnlyItIsFilled)
{
    // Must be set before the window opens, because opening is when the stored index is used.
    previewPrefs().prefPanelIndex = 3;
    ZBPrintPrefWindow* w = ZBPrintPrefWindow::openPrefDialog();
    EXPECT_EQ(w->tabView()->count(), 7);
    EXPECT_EQ(w->tabView()->currentIndex(), 3);
    // The flags hold one bit per tab that has been filled: 8 for tab 3 alone, and 8 | 32 = 40 once
    // tab 5 has been shown too.
    EXPECT_EQ(w->initedFlags(), 1u << 3);
    w->tabView()->setCurrentIndex(5);
    EXPECT_EQ(previewPrefs().prefPanelIndex, 5);
    EXPECT_EQ(w->initedFlags(), (1u << 3) | (1u << 5));
    // Releasing makes the next openPrefDialog() build a new window, which looks at the stored
    // index again.
    ZBPrintPrefWindow::releaseShared();

    // An index out of range opens the first tab and is stored back.
    for (int64_t index : {int64_t(9), int64_t(-1)}) {
        // With seven tabs the valid indexes are 0 to 6, so 9 lies above the range and -1 below it.
        previewPrefs().prefPanelIndex = index;
        w = ZBPrintPrefWindow::openPrefDialog();
        EXPECT_EQ(w->tabView()->currentIndex(), 0) << index;
        EXPECT_EQ(previewPrefs().prefPanelIndex, 0) << index;
        ZBPrintPrefWindow::releaseShared();
    }
}

// The window has children of its own (its shortcuts) before its frame is watched: the frame
// is still stored when it moves, and once only a watcher is installed.
TEST_F(PrefWindowTest, TheWindowsFrameIsStoredWhenItMoves)
{
    ZBPrintPrefWindow* w = ZBPrintPrefWindow::openPrefDialog();
    QWidget* window = w->window();
    ASSERT_NE(window, nullptr);
    // This is the precondition of the test: without direct children that are shortcuts, the case
    // described above would not be exercised.
    ASSERT_FALSE(window->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    setFrameAutosaveName(window, QStringLiteral("Preferences"));
    window->show();
    window->setGeometry(QRect(40, 50, 600, 400));
    // Lets pending move and resize events be delivered before the stored frame is looked up.
    QCoreApplication::processEvents();
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("WindowFrame Preferences"));
    ASSERT_NE(stored.string(), nullptr);
    // The frame is stored as a string under "WindowFrame " plus the autosave name, in the form
    // that rectFromString() reads.
    EXPECT_EQ(rectFromString(*stored.string()).toRect(), window->geometry());
    // Counts the direct children that carry the watcher's object name; two would mean that it had
    // been installed twice.
    int savers = 0;
    for (QObject* child : window->children())
        savers += child->objectName() == QLatin1String("zbFrameSaver") ? 1 : 0;
    EXPECT_EQ(savers, 1);
    ZBPrintPrefWindow::releaseShared();
}

TEST_F(PrefWindowTest, EveryFieldKeepsItsRangeAndFallsBack)
{
    struct Case {
        const char* name;
        int tab;
        long tag;
        const char* typed;
        double stored;  // the value kept afterwards
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // read the value from where it is kept.
        double (*read)();
    };
    // A value out of range is replaced by the field's fallback and not by the nearest limit: a
    // rule width of 4.5 becomes 0.0, not 4. Scales are typed in percent and kept as factors, so
    // 250% is 2.5 and 0.1% is 0.001. Limits differ between fields: 0.05% is too small for the
    // graphics scale, while 0.1% is accepted for the text scale.
    const Case cases[] = {
        {"rule width in range", 1, 240, "2.5", 2.5, [] { return previewPrefs().prefRuleMinWidth; }},
        {"rule width above 4", 1, 240, "4.5", 0.0, [] { return previewPrefs().prefRuleMinWidth; }},
        {"rule width negative", 1, 240, "-1", 0.0, [] { return previewPrefs().prefRuleMinWidth; }},
        {"copy dpi too small", 4, 330, "0.5", 300.0, [] { return previewPrefs().prefCopyGraphDPI; }},
        {"copy dpi 10000", 4, 330, "10000", 10000.0, [] { return previewPrefs().prefCopyGraphDPI; }},
        {"copy graphics scale 250%", 4, 331, "250%", 2.5, [] { return previewPrefs().prefCopyGraphScale; }},
        {"copy graphics scale 0.05%", 4, 331, "0.05%", 1.0, [] { return previewPrefs().prefCopyGraphScale; }},
        {"copy text scale too big", 4, 340, "200000%", 1.0, [] { return previewPrefs().prefCopyTextScale; }},
        {"copy text scale 0.1%", 4, 340, "0.1%", 0.001, [] { return previewPrefs().prefCopyTextScale; }},
        {"glass below 1", 2, 665, "0.5", 4.0, [] { return previewPrefs().prefGlassMag; }},
        {"glass 100", 2, 665, "100", 100.0, [] { return previewPrefs().prefGlassMag; }},
        {"scroll height 200", 3, 730, "200", 16.0, [] { return previewPrefs().prefScrollHeight; }},
        {"scroll height 1", 3, 730, "1", 1.0, [] { return previewPrefs().prefScrollHeight; }},
        {"menu timing 20", 6, 530, "20", 1.0, [] { return previewPrefs().prefContextualMenuTiming; }},
        {"menu timing 0.1", 6, 530, "0.1", 0.1, [] { return previewPrefs().prefContextualMenuTiming; }},
        {"not a number", 6, 530, "soon", 1.0, [] { return previewPrefs().prefContextualMenuTiming; }},
        {"cascade x -2000", 5, 414, "-2000", 0.0,
         [] {
             QPointF step;
             // Null for the ratio tells the getter that only the cascade step is wanted.
             getDefaultWindowFrameRatio(nullptr, &step);
             return step.x();
         }},
        {"cascade y 12", 5, 415, "12", 12.0,
         [] {
             QPointF step;
             getDefaultWindowFrameRatio(nullptr, &step);
             return step.y();
         }},
        {"manual dpi 5", 5, 433, "5", 100.0,
         [] {
             bool manual = false;
             double dpi = 0;
             getManualScreenResolution(&manual, &dpi);
             return dpi;
         }},
        {"manual dpi 1000", 5, 433, "1000", 1000.0,
         [] {
             bool manual = false;
             double dpi = 0;
             getManualScreenResolution(&manual, &dpi);
             return dpi;
         }},
        {"DVI custom scale 4%", 2, 611, "4%", 1.0, [] { return defaultSizingRec(true).sizingScale; }},
        {"DVI custom scale 10000%", 2, 611, "10000%", 100.0, [] { return defaultSizingRec(true).sizingScale; }},
        {"other custom scale 3%", 2, 621, "3%", 1.0, [] { return defaultSizingRec(false).sizingScale; }},
        {"other custom scale 80%", 2, 621, "80%", 0.8, [] { return defaultSizingRec(false).sizingScale; }},
    };
    // All rows share one window, so each field starts from whatever the row before it left there.
    ZBPrintPrefWindow* w = ZBPrintPrefWindow::openPrefDialog();
    for (const Case& c : cases) {
        // The tab is selected before typing, because showing it for the first time fills its
        // fields.
        w->tabView()->setCurrentIndex(c.tab);
        typeIn(w, c.tag, QString::fromLatin1(c.typed));
        EXPECT_NEAR(c.read(), c.stored, 1e-9) << c.name;
        // The field shows what was kept.
        EXPECT_NEAR(w->doubleForTag(c.tag), c.stored, 1e-9) << c.name;
    }
    // A custom scale is a scale sizing.
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingScale);
    // The last dpi row left 1000 behind.
    setManualScreenResolution(false, 100.0);
}

TEST_F(PrefWindowTest, OnlyChangesThatShowRefreshTheDocuments)
{
    // The fresh values show colour and links (3) and print colour only (1); the clicks below flip
    // these bits one at a time.
    ZBPrintPrefWindow* w = open(1);
    // Printed colour specials do not redraw anything; shown ones do, once per change.
    click(w, 211);
    EXPECT_EQ(previewPrefs().linkPrintFlags & 1, 0);
    EXPECT_TRUE(refreshes.empty());
    click(w, 210);
    EXPECT_EQ(previewPrefs().linkShowFlags & 1, 0);
    // Code 1 is the request that goes with changes to how links and colours are shown.
    EXPECT_EQ(refreshes, std::vector<uint32_t>{1});
    w->myAction(210);  // the same state again: no change, no redraw
    EXPECT_EQ(refreshes.size(), 1u);
    click(w, 213);
    // Bit 1 goes on for printed links. As with printed colour, no refresh is added.
    EXPECT_EQ(previewPrefs().linkPrintFlags & 2, 2);
    EXPECT_EQ(refreshes.size(), 1u);
    click(w, 212);
    EXPECT_EQ(previewPrefs().linkShowFlags & 2, 0);
    EXPECT_EQ(refreshes.size(), 2u);
    click(w, 216);
    EXPECT_FALSE(previewPrefs().hyperLinkLineUsesColor);
    EXPECT_EQ(refreshes.size(), 3u);

    // A colour well redraws only when the colour moved by more than a thousandth.
    auto* well = dynamic_cast<ZBColorWell*>(w->ctrlWithTag(215));
    ASSERT_NE(well, nullptr);
    refreshes.clear();
    const ZColor before = hyperLinkCharColor();
    // Only the alpha differs, at 0.5 instead of 1.0. It does not count as a change of colour, and
    // the stored colour stays opaque.
    well->takeChosenColor(QColor::fromRgbF(float(before.red), float(before.green), float(before.blue), 0.5f));
    EXPECT_TRUE(refreshes.empty());
    EXPECT_DOUBLE_EQ(hyperLinkCharColor().alpha, 1.0);
    well->takeChosenColor(QColor(200, 30, 40));
    EXPECT_EQ(refreshes, std::vector<uint32_t>{1});
    // The well's 0 to 255 component is kept as a fraction, so 200 becomes about 0.784.
    EXPECT_NEAR(hyperLinkCharColor().red, 200 / 255.0, 1e-3);

    // Screen resolution: switching to manual refreshes (3) even with the same number; a
    // number that moves less than a thousandth does not.
    w->tabView()->setCurrentIndex(5);
    refreshes.clear();
    setManualScreenResolution(false, 96.0);
    // The open window was made before the resolution was set, so it is released and a new one
    // picks up 96.
    ZBPrintPrefWindow::releaseShared();
    w = open(5);
    // Buttons 430 and 432 work as a pair, automatic and manual, and clicking one clears the other.
    EXPECT_TRUE(w->boolForTag(430));
    click(w, 432);
    EXPECT_FALSE(w->boolForTag(430));
    EXPECT_TRUE(w->boolForTag(432));
    bool manual = false;
    double dpi = 0;
    getManualScreenResolution(&manual, &dpi);
    EXPECT_TRUE(manual);
    EXPECT_DOUBLE_EQ(dpi, 96.0);
    EXPECT_EQ(refreshes, std::vector<uint32_t>{3});
    // Moves by 0.0004, below the limit of 0.001, so the vector still holds a single entry.
    typeIn(w, 433, QStringLiteral("96.0004"));
    EXPECT_EQ(refreshes.size(), 1u);
    typeIn(w, 433, QStringLiteral("120"));
    EXPECT_EQ(refreshes, (std::vector<uint32_t>{3, 3}));
    // Going back to automatic is checked through the setting itself, not through the refresh
    // codes.
    click(w, 430);
    getManualScreenResolution(&manual, &dpi);
    EXPECT_FALSE(manual);
    setManualScreenResolution(false, 100.0);
}

TEST_F(PrefWindowTest, SizingPopupsStoreTheDefaultSizings)
{
    // The two defaults are set before the tab is filled, one to a scale the popup offers and one
    // to a scale it does not.
    setDefaultSizingRec(true, kSizingScale, 1.0);
    setDefaultSizingRec(false, kSizingScale, 1.33);
    ZBPrintPrefWindow* w = open(2);
    auto* dviField = qobject_cast<QLineEdit*>(w->ctrlWithTag(611));
    auto* otherField = qobject_cast<QLineEdit*>(w->ctrlWithTag(621));
    ASSERT_TRUE(dviField && otherField);
    // 100 % is an item of the popup; 133 % is not, so the custom item shows the scale.
    EXPECT_EQ(w->selectedSubTagForTag(610), 100);
    EXPECT_TRUE(dviField->isHidden());
    EXPECT_EQ(w->selectedSubTagForTag(620), -3);
    EXPECT_FALSE(otherField->isHidden());
    EXPECT_NEAR(w->doubleForTag(621), 1.33, 1e-9);

    choose(w, 610, 75);
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingScale);
    // The tag 75 is divided by 100 to give the factor.
    EXPECT_DOUBLE_EQ(defaultSizingRec(true).sizingScale, 0.75);
    EXPECT_TRUE(dviField->isHidden());

    choose(w, 610, kTagFitToWidth);
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingFitToWidth);
    // Fitting changes only the kind of sizing; the scale chosen before stays stored beside it.
    EXPECT_DOUBLE_EQ(defaultSizingRec(true).sizingScale, 0.75);

    choose(w, 610, -3);
    EXPECT_FALSE(dviField->isHidden());
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingScale);
    // The custom item starts at 1.0 here and does not take over the 0.75 from the earlier choice.
    EXPECT_DOUBLE_EQ(defaultSizingRec(true).sizingScale, 1.0);

    choose(w, 620, kTagFitToWindow);
    EXPECT_EQ(defaultSizingRec(false).sizing, kSizingFitToWindow);
    EXPECT_TRUE(otherField->isHidden());
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingScale) << "the DVI sizing stays";
    setDefaultSizingRec(true, kSizingScale, 1.0);
    setDefaultSizingRec(false, kSizingScale, 1.0);
}

TEST_F(PrefWindowTest, ControlsReachTheirOwnersAndKeys)
{
    ZBPrintPrefWindow* w = open(2);
    // The secondary selection colour: a type without colour, then the well's colour.
    auto* matrix = qobject_cast<ZMatrix*>(w->ctrlWithTag(661));
    ASSERT_NE(matrix, nullptr);
    // The cells of the matrix carry the selection types as tags, and cell 2 is the one with red
    // and blue exchanged.
    matrix->cellWithTag(2)->click();
    uint8_t type = 0;
    selectionColor2(&type);
    EXPECT_EQ(type, kSelColorReverseRedBlue);
    auto* well = dynamic_cast<ZBColorWell*>(w->ctrlWithTag(660));
    ASSERT_NE(well, nullptr);
    // Taking a colour from the well also switches the type, so the matrix moves to cell 3 without
    // being clicked.
    well->takeChosenColor(QColor(10, 200, 10));
    const ZColor chosen = selectionColor2(&type);
    EXPECT_EQ(type, kSelColorOther);
    EXPECT_EQ(w->selectedSubTagForTag(661), 3);
    EXPECT_NEAR(chosen.green, 200 / 255.0, 1e-3);
    matrix->cellWithTag(1)->click();
    selectionColor2(&type);
    EXPECT_EQ(type, kSelColorSystemFront);

    // View options, the huge cursor's flag and the full-screen selection mode.
    const SViewOption option = defaultViewOption();
    click(w, 650);
    EXPECT_NE(defaultViewOption().separatePaper, option.separatePaper);
    click(w, 670);
    EXPECT_TRUE(hugeCursorUses());
    // The flag has to be in the stored list as well as in the running cursor, since the list is
    // the form kept under a preference key.
    const PlistValue list = previewerEachPrefObject(QStringLiteral("FullScreenHugeCursorList"));
    ASSERT_NE(list.dict(), nullptr);
    EXPECT_EQ(list.dict()->find(QStringLiteral("uses"))->boolean(), std::optional<bool>(true));
    // The huge cursor editor opens as a sheet of the preferences window.
    ASSERT_TRUE(w->ctrlWithTag(671)->isEnabled());
    click(w, 671);
    // Found by its object name among the window's children, which also shows that the sheet
    // belongs to this window.
    QDialog* editor = w->window()->findChild<QDialog*>(QStringLiteral("HugeCursor"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    editor->reject();
    QApplication::processEvents();
    // The state is noted and put back after the click, so the check works from either starting
    // value. The thin scroll bars below are handled in the same way.
    const bool graphics = fullScreenSelModeIsGraphics();
    click(w, 680);
    EXPECT_NE(fullScreenSelModeIsGraphics(), graphics);
    setFullScreenSelModeIsGraphics(graphics);

    // Scrolling: the arrows scroll a line, thin scroll bars.
    w->tabView()->setCurrentIndex(3);
    auto* segments = qobject_cast<ZSegmentedControl*>(w->ctrlWithTag(720));
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->selectedSegment(), 0);
    // Segment 0 scrolls a page and segment 1 a line, so the page flag must become false.
    segments->segmentButton(1)->click();
    EXPECT_FALSE(previewPrefs().prefUpDownArrowKeyScrollsPage);
    const bool thin = thinScrollersPreference();
    click(w, 710);
    EXPECT_NE(thinScrollersPreference(), thin);
    setThinScrollersPreference(thin);

    // Windows: the reopening flag goes to the window states and to its key.
    w->tabView()->setCurrentIndex(5);
    const bool restores = w->boolForTag(450);
    click(w, 450);
    // The stored key must hold the opposite of what the checkbox showed before the click.
    EXPECT_EQ(previewerEachPrefObject(QStringLiteral("RestoresLastWindows")).boolean(), std::optional<bool>(!restores));
    // The default frame is fitted on the screen and shown again.
    typeIn(w, 412, QStringLiteral("60%"));
    QRectF ratio;
    getDefaultWindowFrameRatio(&ratio, nullptr);
    EXPECT_NEAR(ratio.width(), 0.6, 1e-9);
    EXPECT_FALSE(w->ctrlWithTag(416)->isEnabled()) << "no document is in front";

    // Other: aliases by file identity.
    w->tabView()->setCurrentIndex(6);
    auto* aliases = qobject_cast<ZMatrix*>(w->ctrlWithTag(540));
    ASSERT_NE(aliases, nullptr);
    aliases->cellWithTag(1)->click();
    EXPECT_TRUE(aliasPrefersFileID());
    aliases->cellWithTag(0)->click();
    EXPECT_FALSE(aliasPrefersFileID());

    // A Textures choice that is no Textures application turns the flag off.
    w->tabView()->setCurrentIndex(0);
    QTemporaryDir dir;
    // The file has the right name and is executable but was given no creator, so it must be
    // refused.
    const QString notTextures = ztest::writeFile(dir.filePath("Textures"), "#!/bin/sh\n", true);
    w->takeTexturesChoice(notTextures);
    EXPECT_FALSE(w->boolForTag(115));
    EXPECT_FALSE(sharedTexturesStatus().mUses);
}

TEST_F(PrefWindowTest, TypedValueIsTakenWhenTheWindowGoesToTheBack)
{
    ZBPrintPrefWindow* w = open(3);
    auto* field = qobject_cast<QLineEdit*>(w->ctrlWithTag(730));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // setText() emits no editingFinished(), so at this point the new text is pending and the
    // stored height has not been touched.
    field->setText(QStringLiteral("24"));
    // focusWidget() names the child that last took the focus inside the window, so this holds even
    // if the platform never activates the window.
    ASSERT_EQ(w->window()->focusWidget(), field);
    // Losing the main status has to finish the edit in the focused field, otherwise a typed value
    // would be lost without Return.
    w->windowDidResignMain();
    EXPECT_DOUBLE_EQ(previewPrefs().prefScrollHeight, 24.0);
}

// ---- tab look-ups

TEST(TabViewCtrlOwnerTest, LookUpsMoveToTheTabWhereTheTagWasFound)
{
    // This test does not use the fixture, and widgets cannot be created without an application
    // object.
    ztest::ensureApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new QTabWidget(&window);
    layout->addWidget(tabs);
    std::vector<QWidget*> pages;
    for (int i = 0; i < 4; ++i) {
        // Pages are made without a parent; addTab() hands them to the tab widget, and the window
        // on the stack deletes the whole tree at the end.
        pages.push_back(new QWidget);
        tabs->addTab(pages.back(), QString::number(i));
        auto* l = new QVBoxLayout(pages.back());
        auto* field = new QLineEdit(pages.back());
        // Gives each page a tag of its own, 100 to 103, so that a hit tells which tab was
        // searched.
        setTag(field, 100 + i);
        l->addWidget(field);
    }
    // Tag 77 on tabs 1 and 3, tag 900 below the tab view.
    auto* first77 = new QLineEdit(pages[1]);
    setTag(first77, 77);
    auto* second77 = new QLineEdit(pages[3]);
    setTag(second77, 77);
    auto* below = new QPushButton(&window);
    setTag(below, 900);
    layout->addWidget(below);

    ZBTabViewCtrlOwner owner;
    owner.initWithTabView(tabs);
    // Before a place has been set, the owner view is the whole window.
    EXPECT_EQ(owner.ctrlOwnerView(), &window);
    // Owned view on tab 0: a tag of tab 3 is found and tab 3 becomes the place.
    owner.setupCtrlOwnerWithSuperView(pages[0]);
    ASSERT_NE(owner.ctrlWithTag(103), nullptr);
    EXPECT_EQ(owner.ctrlOwnerView(), pages[3]);
    // A tag on two tabs: the one of the tab searched first from the place.
    EXPECT_EQ(owner.ctrlWithTag(77), second77);
    // Putting the place back on tab 0 changes the answer for the same tag, because the search now
    // reaches tab 1 before tab 3.
    owner.setupCtrlOwnerWithSuperView(pages[0]);
    EXPECT_EQ(owner.ctrlWithTag(77), first77);
    EXPECT_EQ(owner.ctrlOwnerView(), pages[1]);
    // Outside every tab, in the window's content.
    EXPECT_EQ(owner.ctrlWithTag(900), below);
    // A hit outside the tabs moves the place as well, here to the window.
    EXPECT_EQ(owner.ctrlOwnerView(), &window);
    // A tag that is nowhere gives null instead of some nearby control.
    EXPECT_EQ(owner.ctrlWithTag(12345), nullptr);
}

TEST_F(PrefWindowTest, TheRealWindowFindsControlsOfEveryTab)
{
    ZBPrintPrefWindow* w = open(0);
    // From tab 3's place, a tag of tab 1 and back to one of tab 6.
    w->setupCtrlOwnerWithSuperView(w->tabView()->widget(3));
    ASSERT_NE(w->ctrlWithTag(215), nullptr);
    EXPECT_EQ(w->ctrlOwnerView(), w->tabView()->widget(1));
    ASSERT_NE(w->ctrlWithTag(540), nullptr);
    EXPECT_EQ(w->ctrlOwnerView(), w->tabView()->widget(6));
    // Every look-up starts from the tab where the one before it ended, so the list also walks the
    // place back and forth across the tabs.
    for (long tag : {110L, 115L, 125L, 130L, 131L, 135L, 210L, 217L, 241L, 610L, 621L, 640L, 661L, 680L,
                     710L, 720L, 730L, 320L, 350L, 410L, 416L, 430L, 433L, 451L, 510L, 511L, 530L})
        EXPECT_NE(w->ctrlWithTag(tag), nullptr) << tag;
}

// ---- the TeX bin folder

TEST(TeXBinPathFilterTest, KpsewhichIsFoundFourLevelsDownButNotFive)
{
    QTemporaryDir dir;
    // The depth is counted from the distribution folder: a, b, c and bin make four levels here,
    // while the extra d in the next path makes five.
    const QString four = dir.filePath("dist4/a/b/c/bin");
    const QString five = dir.filePath("dist5/a/b/c/d/bin");
    ztest::writeFile(four + "/kpsewhich", "#!/bin/sh\n", true);
    ztest::writeFile(five + "/kpsewhich", "#!/bin/sh\n", true);
    // A plain file among the folders must not disturb the search.
    ztest::writeFile(dir.filePath("dist4/a/readme"), "no\n");
    EXPECT_EQ(ZBTeXBinPathPanel::findKpsewhichFolder(dir.filePath("dist4")), QDir::cleanPath(four));
    EXPECT_EQ(ZBTeXBinPathPanel::findKpsewhichFolder(dir.filePath("dist5")), QString());
    // The distribution folder is not usable itself, so the filter goes on to search below it and
    // returns the folder found.
    EXPECT_EQ(ZBTeXBinPathPanel::texBinPathFilter(dir.filePath("dist4"), isUsableTeXBinPath), QDir::cleanPath(four));
    EXPECT_EQ(ZBTeXBinPathPanel::texBinPathFilter(dir.filePath("dist5"), isUsableTeXBinPath), QString());
    // An empty path gives an empty result instead of starting a search.
    EXPECT_EQ(ZBTeXBinPathPanel::texBinPathFilter(QString(), isUsableTeXBinPath), QString());
    // A usable folder is itself.
    EXPECT_EQ(ZBTeXBinPathPanel::texBinPathFilter(QStringLiteral("/usr/bin"), isUsableTeXBinPath),
              QStringLiteral("/usr/bin"));
}

TEST_F(PrefWindowTest, SheetRefusesAKpsewhichThatCannotRun)
{
    RecordingAlerts alerts;
    QTemporaryDir dir;
    const QString bin = dir.filePath("texlive/2024/bin/x86_64-linux");
    // The last argument leaves the file without execute permission, so the name matches although
    // the program cannot be started.
    ztest::writeFile(bin + "/kpsewhich", "not a program\n", false);
    ZBPrintPrefWindow* w = open(0);
    // The item with tag -1 opens the sheet on which a folder can be entered.
    choose(w, 110, -1);
    QDialog* sheet = attachedSheet(w->window());
    ASSERT_NE(sheet, nullptr);
    auto* field = qobject_cast<QLineEdit*>(viewWithTag(sheet, 100));
    auto* drop = qobject_cast<ZBFileDropView*>(viewWithTag(sheet, 300));
    ASSERT_TRUE(field && drop);
    EXPECT_EQ(field->text(), texBinPath());
    // The filter of the drop view finds the folder inside the distribution: the name is enough.
    EXPECT_EQ(ZBTeXBinPathPanel::texBinPathFilter(dir.filePath("texlive/2024"), isUsableTeXBinPath),
              QDir::cleanPath(bin));
    field->setText(QDir::cleanPath(bin));
    emit field->editingFinished();
    // Committing the field passes the path on to the drop view, so the two agree before the button
    // is pressed.
    EXPECT_EQ(drop->pathValue(), QDir::cleanPath(bin));
    const QString before = texBinPath();
    // Button 1 accepts and button 2 further down cancels. Accepting tests the folder first, and a
    // refusal must raise exactly one alert.
    qobject_cast<QAbstractButton*>(viewWithTag(sheet, 1))->click();
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0],
              errorMessage(QStringLiteral("ShellTeX_InvalidBin"), QDir::cleanPath(bin), QDir::cleanPath(bin)));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays";
    qobject_cast<QAbstractButton*>(viewWithTag(sheet, 2))->click();
    // The sheet may need some turns of the event loop to go away, so the test waits until the
    // window has none attached.
    ztest::waitUntil([&] { return attachedSheet(w->window()) == nullptr; }, 5000);
    EXPECT_EQ(texBinPath(), before);
    EXPECT_TRUE(refreshes.empty());
    // The popup was left on the item that opened the sheet and must return to the folder in use
    // after a cancel.
    EXPECT_EQ(qobject_cast<QComboBox*>(w->ctrlWithTag(110))->currentText(), before);
}

TEST_F(PrefWindowTest, TeXBinFolderComesFromTheListTheSheetOrTheScript)
{
    const QString current = texBinPath();
    // Needs a TeX installation, because the folder in use serves below as a valid one.
    ASSERT_FALSE(current.isEmpty());
    // Without the window: straight to the folder; the same folder changes nothing.
    EXPECT_FALSE(ZBPrintPrefWindow::receiveShellTeXPath(QString()));
    EXPECT_FALSE(ZBPrintPrefWindow::receiveShellTeXPath(QStringLiteral("/nonexistent/bin")));
    // The result says whether the folder can be used, not whether anything changed: it is true
    // here although no refresh follows.
    EXPECT_TRUE(ZBPrintPrefWindow::receiveShellTeXPath(current));
    EXPECT_TRUE(refreshes.empty());

    ZBPrintPrefWindow* w = open(0);
    auto* popup = qobject_cast<QComboBox*>(w->ctrlWithTag(110));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->currentText(), current);
    EXPECT_EQ(popup->currentIndex(), 0);
    // The three fixed items stay at the end.
    EXPECT_EQ(popup->itemData(popup->count() - 1, kTagRole).toLongLong(), -2);
    EXPECT_EQ(popup->itemData(popup->count() - 2, kTagRole).toLongLong(), -1);

    // Another usable folder: a folder whose kpsewhich is the installed one.
    QTemporaryDir dir;
    const QString other = dir.filePath("bin");
    QDir().mkpath(other);
    // The link makes the new folder usable without copying the program, while its path still
    // differs from the one in use.
    ASSERT_TRUE(QFile::link(current + "/kpsewhich", other + "/kpsewhich"));
    EXPECT_TRUE(ZBPrintPrefWindow::receiveShellTeXPath(other));
    EXPECT_EQ(texBinPath(), other);
    EXPECT_EQ(popup->currentText(), other);
    // Code 4 goes with a new TeX bin folder, and one change must send it once.
    EXPECT_EQ(refreshes, std::vector<uint32_t>{4});
    // An unusable one puts the popup back on the folder in use.
    EXPECT_FALSE(w->receiveResultPath(QStringLiteral("/nonexistent/bin")));
    EXPECT_EQ(popup->currentText(), other);
    // Back to the first from the list.
    popup->setCurrentIndex(popup->findText(current));
    emit popup->activated(popup->currentIndex());
    EXPECT_EQ(texBinPath(), current);
    EXPECT_EQ(refreshes, (std::vector<uint32_t>{4, 4}));
}

// The editor on a bus of the test's own.
class EditorOnBus {
public:
    // Starts a message bus, reads the address it prints, puts that into the environment and then
    // starts the editor stub on it. Each failed step returns early and leaves mReady false, so a
    // test has to check ready() before going on.
    explicit EditorOnBus(const QStringList& stubArgs) : mOldBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        // With --nofork the daemon stays a direct child that the destructor can end, and
        // --print-address=1 writes the address to standard output, where it is read below.
        mBus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!mBus.waitForStarted(5000))
            return;
        // Waits in up to 100 rounds of 100 ms, about ten seconds, for a whole line.
        for (int i = 0; i < 100 && !mBus.canReadLine(); ++i)
            mBus.waitForReadyRead(100);
        const QByteArray address = mBus.readLine().trimmed();
        if (address.isEmpty())
            return;
        // Set in this process and not just for the stub, so that programs the preferences window
        // starts later inherit the same bus. It has to come before the environment is copied for
        // the stub.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        mStub.setProcessEnvironment(env);
        mStub.start(QStringLiteral(ZB_EDITOR_STUB), stubArgs);
        if (!mStub.waitForStarted(5000))
            return;
        ztest::waitUntil(
            [&] {
                mStub.waitForReadyRead(100);
                // Output is collected, because a word may arrive in pieces. The word "failed" ends
                // the wait early instead of using up the ten seconds.
                mOutput += mStub.readAllStandardOutput();
                return mOutput.contains("ready") || mOutput.contains("failed");
            },
            10000);
        mReady = mOutput.contains("ready");
    }
    // Ends the stub before the bus it is connected to, then restores the address. An address that
    // was empty before is removed, not set to an empty text.
    ~EditorOnBus()
    {
        mStub.kill();
        mStub.waitForFinished(3000);
        mBus.terminate();
        mBus.waitForFinished(3000);
        if (mOldBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", mOldBus);
    }
    bool ready() const { return mReady; }
    // Adds new output to what the constructor has already read, so a word that arrived early still
    // counts.
    bool asked()
    {
        mOutput += mStub.readAllStandardOutput();
        return mOutput.contains("asked");
    }

private:
    // Filled in the constructor's initializer list, before the variable is overwritten.
    QByteArray mOldBus;
    QProcess mBus;
    QProcess mStub;
    QByteArray mOutput;
    bool mReady = false;
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the window being watched still paints itself.
        return false;
    }
};

TEST_F(PrefWindowTest, TheEditorIsAskedForItsTeXBinFolder)
{
    if (ztest::haveProgram("dbus-daemon") == false)
        GTEST_SKIP() << "dbus-daemon is needed";
    ZBPrintPrefWindow::setEventSenderProgram(QStringLiteral(ZB_BIN_DIR "/aesend"));
    const QString current = texBinPath();
    // Made before the window asks, since the program that sends the question takes the bus address
    // from the environment. The stub is told to answer with the folder already in use.
    EditorOnBus editor({QStringLiteral("answer"), current});
    ASSERT_TRUE(editor.ready());
    ZBPrintPrefWindow* w = open(0);
    auto* popup = qobject_cast<QComboBox*>(w->ctrlWithTag(110));
    choose(w, 110, -2);
    // The asking item stays selected until an answer is there, and only then does the popup move
    // to a folder.
    EXPECT_EQ(popup->itemData(popup->currentIndex(), kTagRole).toLongLong(), -2);
    EXPECT_TRUE(w->isAskingEditor());
    ASSERT_TRUE(ztest::waitUntil([&] { return !w->isAskingEditor(); }, 20000));
    EXPECT_TRUE(editor.asked());
    EXPECT_EQ(popup->currentText(), current) << "the answer is selected";
    EXPECT_EQ(texBinPath(), current);
    EXPECT_TRUE(refreshes.empty()) << "the folder in use was answered";
}

TEST_F(PrefWindowTest, AnEditorThatNeverAnswersChangesNothing)
{
    if (ztest::haveProgram("dbus-daemon") == false)
        GTEST_SKIP() << "dbus-daemon is needed";
    ZBPrintPrefWindow::setEventSenderProgram(QStringLiteral(ZB_BIN_DIR "/aesend"));
    // Only the first time-out is shortened, to 1.5 seconds, so that the silent editor is given up
    // quickly.
    ZBPrintPrefWindow::setChildTimeouts(1500, 60000);
    const QString current = texBinPath();
    EditorOnBus editor({QStringLiteral("hang")});
    ASSERT_TRUE(editor.ready());
    ZBPrintPrefWindow* w = open(0);
    PaintCounter counter;
    w->window()->installEventFilter(&counter);
    auto* popup = qobject_cast<QComboBox*>(w->ctrlWithTag(110));
    choose(w, 110, -2);
    ASSERT_TRUE(w->isAskingEditor());
    // Waits until the stub has received the question, so that what follows tests a missing answer
    // and not a slow start.
    ASSERT_TRUE(ztest::waitUntil([&] { return editor.asked(); }, 10000));
    // Meanwhile the window goes on painting.
    const int before = counter.paints;
    w->window()->update();
    ztest::waitUntil([&] { return counter.paints > before; }, 5000);
    EXPECT_GT(counter.paints, before);
    // Still asking at this point, which shows that the paint came while the question was open.
    EXPECT_TRUE(w->isAskingEditor());
    ASSERT_TRUE(ztest::waitUntil([&] { return !w->isAskingEditor(); }, 10000));
    EXPECT_EQ(texBinPath(), current);
    EXPECT_EQ(popup->currentText(), current);
    EXPECT_TRUE(refreshes.empty());
    // The counter is a local of this test, while the window lives on until TearDown.
    w->window()->removeEventFilter(&counter);
}

// ---- reports

TEST_F(PrefWindowTest, KanjiListNamesEveryJapaneseFace)
{
    ZBPrintPrefWindow* w = open(0);
    click(w, 131);
    ZBReportWindow* report = ZBPrintPrefWindow::reportWindow(QStringLiteral("KanjiInfoList"));
    const QString text = report->reportedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("kanji list (postscriptName, displayName, script)\n\n")))
        << text.left(80).toStdString();
    // Needs both IPAex fonts to be installed.
    for (const char* face : {"IPAexMincho\t", "IPAexGothic\t"}) {
        bool found = false;
        // The columns are separated by tabs. Matching the name with its tab at the start and the
        // script at the end leaves the display name in the middle free.
        for (const QString& l : text.split(u'\n'))
            found = found || (l.startsWith(QLatin1String(face)) && l.endsWith(QLatin1String("\tjapanese")));
        EXPECT_TRUE(found) << face;
    }
    EXPECT_TRUE(report->window()->isVisible());
    EXPECT_NE(report->window()->windowTitle(), QStringLiteral("KanjiInfoList"));
    // A second report replaces the first; closing drops the text but keeps the window.
    report->reportText(QStringLiteral("second\nreport\n"));
    EXPECT_EQ(report->reportedText(), QStringLiteral("second\nreport\n"));
    EXPECT_EQ(report->consoleView()->textCursor().position(), 0) << "its beginning shows";
    report->window()->close();
    EXPECT_TRUE(report->reportedText().isEmpty());
    // The same object must come back after closing, so the pointer held here stays valid.
    EXPECT_EQ(ZBPrintPrefWindow::reportWindow(QStringLiteral("KanjiInfoList")), report);
}

TEST_F(PrefWindowTest, DiagnosisNamesFontconfigFoldersAndASleepingScriptIsCutOff)
{
    ZBPrintPrefWindow* w = open(0);
    click(w, 125);
    // The diagnosis runs beside the event loop, so it must still be under way right after the
    // click.
    ASSERT_TRUE(w->isDiagnosing());
    ASSERT_TRUE(ztest::waitUntil([&] { return !w->isDiagnosing(); }, 60000));
    ZBReportWindow* report = ZBPrintPrefWindow::reportWindow(QStringLiteral("FontsDiagnosis"));
    const QString text = report->reportedText();
    EXPECT_TRUE(text.contains(QStringLiteral("Font folders of fontconfig"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/usr/share/fonts"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("IPAexMincho")));
    EXPECT_TRUE(text.contains(QStringLiteral("TEXMFDIST")));

    // An interpreter that sleeps is ended at the time-out and shows nothing.
    report->reportText(QStringLiteral("old"));
    QTemporaryDir dir;
    const QString sleeper = ztest::writeFile(dir.filePath("sleeper"), "#!/bin/sh\nsleep 30\necho late\n", true);
    ZBPrintPrefWindow::setDiagnosisInterpreter(sleeper);
    // The second time-out drops to 800 ms, far below the 30 seconds the script sleeps.
    ZBPrintPrefWindow::setChildTimeouts(10000, 800);
    QElapsedTimer t;
    t.start();
    click(w, 125);
    ASSERT_TRUE(w->isDiagnosing());
    ASSERT_TRUE(ztest::waitUntil([&] { return !w->isDiagnosing(); }, 20000));
    // The bound is generous for a slow machine and still only half of the script's sleep, so it
    // tells a cut-off from a normal end.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(report->reportedText(), QStringLiteral("old"));
    // The interpreter is a static setting, and the script it names disappears with the temporary
    // folder.
    ZBPrintPrefWindow::setDiagnosisInterpreter(QString());
}

}  // namespace

namespace {

// Every tab drawn: controls show (the picture is not one colour) and the pictures are kept
// for a person to look at.
TEST_F(PrefWindowTest, EveryTabIsDrawn)
{
    ZBPrintPrefWindow* w = open(0);
    w->window()->resize(620, 560);
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    for (int tab = 0; tab < 7; ++tab) {
        w->tabView()->setCurrentIndex(tab);
        const QImage image = w->window()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        // Looks at every third pixel in both directions, which at 620 by 560 is 207 by 187 samples
        // and enough to count colours.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << tab;
        image.save(QStringLiteral(ZB_OUTPUT_DIR "/prefs-tab%1.png").arg(tab));
    }
}

}  // namespace

#include "ForkStore.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"

namespace {

// A Textures application is a file whose stored creator is *TeX: choosing it rebuilds the
// font finders and rereads the documents; the same one again does not; unticking goes back.
TEST_F(PrefWindowTest, TexturesApplicationIsTakenOnlyWithItsCreator)
{
    RecordingAlerts alerts;  // the fake application has no metrics folder
    QTemporaryDir dir;
    const QString app = ztest::writeFile(dir.filePath("Textures"), "#!/bin/sh\n", true);
    // Type and creator are four characters each, packed into a number. Without them this file
    // would be refused like the one in the earlier test.
    ASSERT_TRUE(zfiles::writeTypeAndCreator(app, 0x4150504Cu /* APPL */, 0x2A546558u /* *TeX */));
    ZBPrintPrefWindow* w = open(0);
    EXPECT_FALSE(w->boolForTag(115));
    w->takeTexturesChoice(app);
    EXPECT_TRUE(w->boolForTag(115));
    EXPECT_TRUE(sharedTexturesStatus().mUses);
    EXPECT_EQ(refreshes, std::vector<uint32_t>{4});
    w->takeTexturesChoice(app);
    EXPECT_EQ(refreshes.size(), 1u) << "the same application changes nothing";
    // Unticked: the flag goes off and the finders are made without it.
    auto* box = qobject_cast<QCheckBox*>(w->ctrlWithTag(115));
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    // setChecked() does not send clicked(), so the action for the tag is called directly.
    w->myAction(115);
    EXPECT_FALSE(sharedTexturesStatus().mUses);
    EXPECT_EQ(refreshes, (std::vector<uint32_t>{4, 4}));
}

TEST_F(PrefWindowTest, TheFrontWindowGivesTheDefaultFrame)
{
    QTemporaryDir docs;
    // The test needs a document that can really be opened, so a short source is typeset with
    // platex first.
    const std::optional<QString> dvi = typesetWithPlatex(docs.path(), "frame", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(*dvi, false);
    ASSERT_NE(doc, nullptr);
    doc->becameFront();
    // Opened after the document came to the front, which is why button 416 is enabled here and
    // disabled in the test without a document.
    ZBPrintPrefWindow* w = open(5);
    EXPECT_TRUE(w->ctrlWithTag(416)->isEnabled());
    click(w, 416);
    QRectF ratio;
    getDefaultWindowFrameRatio(&ratio, nullptr);
    // The frame is kept as a share of the screen, so a valid width lies above 0 and at most at 1.
    EXPECT_GT(ratio.width(), 0.0);
    EXPECT_LE(ratio.width(), 1.0);
    EXPECT_NEAR(w->doubleForTag(412), ratio.width(), 1e-4);
    // The document is closed and its events are handled before the fixture takes the application
    // down.
    doc->close();
    QApplication::processEvents();
    setDefaultWindowFrameRatio(QRectF(0, 0, 0.5, 0.95), std::nullopt);
}

}  // namespace
