// The style manager between the menus and the focused text: size items titled and checked from
// the selection, face and colour items, the colour samples, the console as a font-only target,
// and a Japanese sentence made bold and red from the menus and copied into a second document.
#include "ZBConsole.h"
#include "ZBEditView.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"
#include "ZBStyleManager.h"
#include "ZBQDAttributes.h"
#include "ZResponder.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Activation is granted by the window system some time after activateWindow(), so this runs the
// event loop in slices of up to 50 ms until it happens or 5 seconds have passed. The result tells
// the caller whether it came, and a window already active returns at once.
bool waitActive(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while (!w->isActiveWindow() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return w->isActiveWindow();
}

// Builds the attributes of a run in IPAexMincho with the given size and face. The font must be
// installed, which SetUp checks before any test body gets here.
PlistDict styleLook(double size, uint8_t face = 0)
{
    ZBFont* font = ZBFont::findFontFromName(QStringLiteral("IPAexMincho"));
    return zfont::attributesForFontWithQDFace(font, size, face, true, 0, 0);
}

// Builds a small main menu, attaches the one shared style manager to it and shows an edit view
// that has the focus. The tests then select text, ask the manager to update items and read the
// items' titles and check marks.
class StyleManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once with the menus and the view still unset. That is harmless,
        // because the test body does not run after a skip in SetUp.
        if (!ZBFont::findFontFromName(QStringLiteral("IPAexMincho")))
            GTEST_SKIP() << "IPAex fonts are not installed";
        mainMenu = std::make_unique<QMenu>();
        QMenu* format = mainMenu->addMenu(QStringLiteral("Format"));
        sizeMenu = format->addMenu(QStringLiteral("Size"));
        // An item carries an action name and a tag, and the manager tells items with the same
        // action apart by the tag. For the sizes, 100 and 120 are percentages of the base size, so
        // with base 10 the \large item means 10 × 120 / 100 = 12.
        auto add = [](QMenu* menu, const QString& title, const QString& action, long tag) {
            QAction* item = newActionItem(title, action, tag, menu);
            menu->addAction(item);
            return item;
        };
        bigger = add(sizeMenu, QStringLiteral("Bigger"), QStringLiteral("changeFontSize:"), -1);
        add(sizeMenu, QStringLiteral("Smaller"), QStringLiteral("changeFontSize:"), -2);
        normal = add(sizeMenu, QStringLiteral("\\normalsize"), QStringLiteral("changeFontSize:"), 100);
        large = add(sizeMenu, QStringLiteral("\\large"), QStringLiteral("changeFontSize:"), 120);
        other = add(sizeMenu, QStringLiteral("Other Size…"), QStringLiteral("changeFontSize:"), -3);
        plain = add(format, QStringLiteral("Plain"), QStringLiteral("changeFontQDFace:"), 0);
        bold = add(format, QStringLiteral("Bold"), QStringLiteral("changeFontQDFace:"), 1);
        colours = format->addMenu(QStringLiteral("Character Colour"));
        backs = format->addMenu(QStringLiteral("Background Colour"));
        // The order matters: the tests reach Black and Red by index, 1 and 2, and compare all
        // eight with a list in this order. Tag 0 stands for the character colour and 1 for the
        // background.
        for (const char* name : {"White", "Black", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"}) {
            add(colours, QString::fromLatin1(name), QStringLiteral("changeTextColor:"), 0);
            add(backs, QString::fromLatin1(name), QStringLiteral("changeTextColor:"), 1);
        }
        ZBStyleManager::styleManager().attachToMainMenu(mainMenu.get());
        window = std::make_unique<QMainWindow>();
        view = new ZBEditView;
        view->setupInitialStatus();
        // The window takes ownership of the view here, so the raw pointer needs no delete and is
        // valid only as long as the window.
        window->setCentralWidget(view);
        window->resize(500, 300);
        window->show();
        window->activateWindow();
        view->setFocus();
        // The manager works on the focused text, and a widget has the focus only in an active
        // window. Without activation the later checks would have no meaning, so the test stops
        // here.
        ASSERT_TRUE(waitActive(window.get()));
        QApplication::processEvents();
    }
    // Makes the update that comes before the menu is shown, without opening it on screen.
    void showSizeMenu() { ZBStyleManager::styleManager().menuNeedsUpdate(sizeMenu); }
    // The base size is set to 10 while the view is empty, between clearing the old text and
    // putting in the new. No styled text is there when the base changes, and the sizes in the new
    // text are then judged against 10.
    void setRich(const ZAttrString& text)
    {
        const ZAttrString empty;
        view->useAttributedString_monoStyledFlag(&empty, 0);
        view->setBiFont(ZBBiFont::biFontByReplacingWithSize(view->biFont(), 10));
        view->useAttributedString_monoStyledFlag(&text, 0);
    }
    // Answers whether the item can be used, and as a side effect brings its check mark up to date
    // and, for a colour item, its colour and sample. Some tests call it just for that effect.
    bool validate(QAction* item) { return ZBStyleManager::styleManager().validateItem(item); }

    std::unique_ptr<QMenu> mainMenu;
    QMenu* sizeMenu = nullptr;
    QMenu* colours = nullptr;
    QMenu* backs = nullptr;
    QAction *bigger = nullptr, *normal = nullptr, *large = nullptr, *other = nullptr, *plain = nullptr, *bold = nullptr;
    std::unique_ptr<QMainWindow> window;
    ZBEditView* view = nullptr;
};

}  // namespace

TEST_F(StyleManagerTest, SizeItemsShowTheSelectionsSize)
{
    ZAttrString text(QStringLiteral("大きな字と小さな字と中くらい"));
    // Three runs cover the 14 characters: 0 to 4 at 12 points, 5 to 9 at 13.5, and 10 to 13 at 10.
    text.setAttributes(styleLook(12), {0, 5});
    text.setAttributes(styleLook(13.5), {5, 5});
    text.setAttributes(styleLook(10), {10, 4});
    setRich(text);
    // With % as comment mark the text counts as TeX, and the size items show the command name
    // after the size.
    view->setCommentMark(QStringLiteral("%"));
    ASSERT_EQ(ZBStyleManager::styleManager().currentTarget(), static_cast<ZBStyleTarget*>(view));
    struct Case {
        const char* name;
        ZRange selection;
        QString normal, large, other;
        bool normalChecked, largeChecked, otherChecked;
    };
    // The rows run in order on the same menu. The second puts 13.5pt into the title of the
    // other-size item, and the third, inside the 12 point run, proves that it is taken out again.
    // The last selection covers characters 0 to 11 and so touches all three sizes, which leaves no
    // item checked.
    const std::vector<Case> cases = {
        // clang-format off
        {"12 of base 10", {0, 4}, "10pt (\\normalsize)", "12pt (\\large)", "Other Size…", false, true, false},
        {"13.5 as other size", {5, 5}, "10pt (\\normalsize)", "12pt (\\large)", "Other Size… (13.5pt)", false, false,
         true},
        {"back to 12", {1, 3}, "10pt (\\normalsize)", "12pt (\\large)", "Other Size…", false, true, false},
        {"several sizes", {0, 12}, "10pt (\\normalsize)", "12pt (\\large)", "Other Size…", false, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSelectedRange(c.selection);
        showSizeMenu();
        EXPECT_EQ(normal->text(), c.normal);
        EXPECT_EQ(large->text(), c.large);
        EXPECT_EQ(other->text(), c.other);
        EXPECT_EQ(normal->isChecked(), c.normalChecked);
        EXPECT_EQ(large->isChecked(), c.largeChecked);
        EXPECT_EQ(other->isChecked(), c.otherChecked);
        EXPECT_EQ(bigger->text(), QStringLiteral("Bigger"));
        EXPECT_FALSE(bigger->isChecked());
    }
    // Outside TeX the items show the size alone.
    view->setCommentMark(QStringLiteral("#"));
    view->setSelectedRange({0, 4});
    showSizeMenu();
    EXPECT_EQ(large->text(), QStringLiteral("12pt"));
    // Choosing an item applies its size.
    view->setSelectedRange({10, 4});
    // The selected run had 10 points, the base size, and gets 120 percent of the base. Index 11
    // lies inside that run.
    ZBStyleManager::styleManager().performAction(QStringLiteral("changeFontSize:"), large);
    EXPECT_NEAR(fontSizeOfAttributes(view->textStorage().attributesAtIndex(11)), 12, 0.01);
}

TEST_F(StyleManagerTest, FaceAndColourItemsFollowTheSelection)
{
    ZAttrString text(QStringLiteral("太字と普通"));
    text.setAttributes(styleLook(12, kQDBold), {0, 2});
    text.setAttributes(styleLook(12), {2, 3});
    setRich(text);
    view->setSelectedRange({0, 2});
    EXPECT_TRUE(validate(bold));
    EXPECT_TRUE(bold->isChecked());
    EXPECT_TRUE(validate(plain));
    EXPECT_FALSE(plain->isChecked());
    // The selection now holds two bold and three plain characters, so neither item may be checked.
    view->setSelectedRange({0, 5});
    validate(bold);
    validate(plain);
    EXPECT_FALSE(bold->isChecked());
    EXPECT_FALSE(plain->isChecked());
    // The colour items take their colours and samples at their first validation.
    const std::vector<QColor> expected = {Qt::white, Qt::black, Qt::red,  Qt::yellow,
                                          Qt::green, Qt::cyan,  Qt::blue, Qt::magenta};
    for (int i = 0; i < 8; ++i) {
        QAction* item = colours->actions()[i];
        EXPECT_TRUE(validate(item));
        // The menu position serves as index into expected. Comparing rgb() looks at the 8-bit
        // channels only, so it does not matter how the two colours were made.
        EXPECT_EQ(item->data().value<QColor>().rgb(), expected[size_t(i)].rgb()) << i;
        EXPECT_FALSE(item->icon().isNull());
        EXPECT_EQ(item->isChecked(), i == 1) << "black is the default character colour";
    }
    // White samples keep a grey outline on a white menu.
    for (int mode = 0; mode < 3; ++mode) {
        const QImage white = ZBStyleManager::styleSampleImage(mode, ZColor::make(1, 1, 1));
        const QImage red = ZBStyleManager::styleSampleImage(mode, ZColor::make(1, 0, 0));
        EXPECT_EQ(white.size(), QSize(24, 12));
        // Both flags collect over all 24 × 12 pixels: grey asks for at least one outline pixel in
        // the white sample, inner for at least one fully red pixel in the red sample.
        bool grey = false, inner = false;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb p = white.pixel(x, y);
                // Counts an opaque pixel of middle brightness: a grey of 128 passes, while plain
                // white fails because 255 is not below 160.
                grey = grey || (qAlpha(p) == 255 && qRed(p) > 100 && qRed(p) < 160 && qRed(p) == qBlue(p));
                inner = inner || qRed(red.pixel(x, y)) == 255;
            }
        EXPECT_TRUE(grey) << mode;
        EXPECT_TRUE(inner) << mode;
    }
    // The background sample is a band along the edge: its middle is empty.
    EXPECT_EQ(qAlpha(ZBStyleManager::styleSampleImage(1, ZColor::make(1, 0, 0)).pixel(12, 6)), 0);
    EXPECT_EQ(qAlpha(ZBStyleManager::styleSampleImage(0, ZColor::make(1, 0, 0)).pixel(12, 6)), 255);
}

TEST_F(StyleManagerTest, TheConsoleTakesOnlyFonts)
{
    // The console takes the focus in a window of its own, and with it the place of the fixture's
    // edit view as the manager's target. The window owns it through setCentralWidget().
    ZBConsoleView* console = new ZBConsoleView;
    QMainWindow consoleWindow;
    consoleWindow.setCentralWidget(console);
    consoleWindow.show();
    consoleWindow.activateWindow();
    ASSERT_TRUE(waitActive(&consoleWindow));
    console->setFocus();
    QApplication::processEvents();
    // Checked first because the next line calls through the pointer.
    ASSERT_TRUE(ZBStyleManager::styleManager().currentTarget());
    EXPECT_EQ(ZBStyleManager::styleManager().currentTarget()->supportedStyleMode(), 1u);
    EXPECT_FALSE(validate(large));
    EXPECT_FALSE(validate(bold));
    EXPECT_FALSE(validate(colours->actions()[2]));
    // The refusal must also reach the menu: besides validate() answering false, updating the size
    // menu has to grey the item out.
    showSizeMenu();
    EXPECT_FALSE(large->isEnabled());
}

TEST_F(StyleManagerTest, ASentenceMadeBoldAndRedLooksTheSameInASecondDocument)
{
    ZAttrString text(QStringLiteral("吾輩は猫である。名前はまだ無い。"));
    text.setAttributes(styleLook(12), {0, uint64_t(text.length())});
    setRich(text);
    // The text is two sentences of 8 characters each. Only the first is selected, so index 3 below
    // must show the new style and index 9 must not.
    view->setSelectedRange({0, 8});
    ZBStyleManager& manager = ZBStyleManager::styleManager();
    ASSERT_TRUE(validate(bold));
    manager.performAction(QStringLiteral("changeFontQDFace:"), bold);
    QAction* red = colours->actions()[2];
    // This has to come before the action, since a colour item gets its colour only at its first
    // validation.
    ASSERT_TRUE(validate(red));
    manager.performAction(QStringLiteral("changeTextColor:"), red);
    const PlistDict styled = view->textStorage().attributesAtIndex(3);
    // Masked so that other face bits cannot disturb the comparison.
    EXPECT_EQ(qdFaceFromAttributes(styled) & kQDBold, kQDBold);
    const ZColorPtr c = colorOfAttributes(styled, ZAttr::ForegroundColor);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->red, 1, 0.001);
    EXPECT_NEAR(c->green, 0, 0.001);
    // No result means that the run has no colour attribute at all: the second sentence was left
    // untouched, not set to black.
    EXPECT_FALSE(colorOfAttributes(view->textStorage().attributesAtIndex(9), ZAttr::ForegroundColor));
    // The menus now show it.
    validate(red);
    EXPECT_TRUE(red->isChecked());
    validate(bold);
    EXPECT_TRUE(bold->isChecked());

    view->setSelectedRange({0, view->textLength()});
    // The caller owns the returned data. It is handed straight to the second view, so the system
    // clipboard takes no part and other programs cannot disturb the test.
    std::unique_ptr<QMimeData> copied(view->mimeDataForSelection());
    ZBEditView second;
    second.setupInitialStatus();
    const ZAttrString empty;
    second.useAttributedString_monoStyledFlag(&empty, 0);
    ASSERT_TRUE(second.pasteFromPasteboard(copied.get()));
    // Turns a text into its list of runs and list of styles, so that the comparison is about how
    // the text looks and not about how the attributes happen to be stored.
    auto model = [](const ZAttrString& t) {
        return ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(t, {0, uint64_t(t.length())}, 0,
                                                                                  false);
    };
    const auto a = model(view->textStorage());
    const auto b = model(second.textStorage());
    // Must hold before the loop, which uses the index of the first list in the second one too.
    ASSERT_EQ(a->runList().count(), b->runList().count());
    for (uint64_t i = 0; i < a->runList().count(); ++i) {
        EXPECT_EQ(a->runList().runArray()[i].offset, b->runList().runArray()[i].offset);
        // A run refers to its style by an index into its own document's list. The two lists may
        // number their styles differently, so the styles themselves are looked up and compared,
        // and 0 means no difference.
        const ZBQDStyle& sa = *a->styleList().styleAtIndex(a->runList().runArray()[i].index);
        const ZBQDStyle& sb = *b->styleList().styleAtIndex(b->runList().runArray()[i].index);
        EXPECT_EQ(compareQDStyles(sa, sb), 0u) << i;
    }
}
