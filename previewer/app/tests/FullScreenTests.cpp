// Full screen on a real platex document, with a clock of the test's own: what entering changes
// and leaving puts back, and the huge cursor's cross at rest and on the move. Then the huge
// cursor list, its repairs and its images.
#include "AppTestSupport.h"

#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawSplitter.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZBFSPanels.h"
#include "ZBFullScreen.h"
#include "ZBHugeCursorPanel.h"
#include "ZBHugeCursor.h"
#include "ZBWindowStates.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZPrintUtils.h"
#include "ZSelection.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Time for the full screen code under test, moved by hand. It stands still unless a test adds to
// it, so the pointer cannot come to rest by itself during a slow run. It is not set back between
// tests, so they may count on differences, not on absolute values.
double gNow = 1000;
double fakeClock()
{
    return gNow;
}

// QString::arg replaces both %1 places with the same number, so one call numbers the heading and
// the text. The \newpage after the tenth section adds no empty page, because TeX throws away a
// break with nothing after it. Paging and scrolling tests count on pages of about equal kind.
QString tenShortPages()
{
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    for (int i = 1; i <= 10; ++i)
        s += QStringLiteral("\\section{第%1節}\nこれは第%1ページの本文です。\n\\newpage\n").arg(i);
    return s + QStringLiteral("\\end{document}\n");
}

// Fixture for tests that need a running application and a typeset document. The two DVI files are
// made once for the suite because running platex is slow, while the clock, the cursor list and the
// arrow palette's memory are reset around each test.
class FullScreenTest : public ::testing::Test {
protected:
    // When platex fails, the path stays empty instead of ending the suite here, so a test has to
    // check what open() gives it before going on.
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        sTen = typesetWithPlatex(sDocs->path(), "ten", tenShortPages()).value_or(QString());
        // The special gives paper 297 mm wide and 210 mm high. The landscape test relies on the
        // width being greater, since that is what turns the chosen sizing from fit to image into
        // fit to window.
        sWide = typesetWithPlatex(sDocs->path(), "wide",
                                  "\\documentclass{jarticle}\n\\special{papersize=297mm,210mm}\n\\begin{document}\n"
                                  "横長の紙です。\n\\end{document}\n")
                    .value_or(QString());
    }
    // Deleting the QTemporaryDir removes the DVI files from disk. It has to wait for the end of
    // the suite because the tests share them.
    static void TearDownTestSuite() { delete sDocs; }

    // Runs after the members are constructed, so the application already exists here. The clock
    // must be in place before a test enters full screen, or the resting time would be measured on
    // real time.
    void SetUp() override
    {
        setFullScreenClock(fakeClock);
        forgetHugeCursorListForTesting();
        ZBFSArrowPalette::resetForTesting();
    }
    void TearDown() override
    {
        // Walks a copy, so the loop does not depend on documents() staying the same while
        // documents close.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents())) {
            // A test that stopped half way may still be in full screen. Leaving first puts the
            // system UI mode back to normal. A mode left changed would make the next test's toggle
            // be refused.
            if (d->drawManager() && d->drawManager()->isInFullScreenMode())
                d->drawManager()->toggleFullScreenMode();
            d->close();
        }
        // Events left over from leaving and closing are handled while the test clock is still set,
        // before the reset below takes it away.
        QApplication::processEvents();
        setFullScreenClock(nullptr);
        ZBFSArrowPalette::resetForTesting();
        forgetHugeCursorListForTesting();
    }

    // A button of a palette by its tag.
    static QObject* tagged(ZBFSPanel* p, long tag) { return p->ctrlWithTag(tag); }

    // Opens a document with a known window frame. Gives null when the document could not be
    // opened, which callers assert on before using it.
    ZBDocument* open(const QString& path)
    {
        // The suite's documents are opened again and again under the same path, so a window state
        // kept for that path is dropped first. Otherwise the scroll place or sizing of an earlier
        // run could decide how a test starts.
        if (ZBWindowStates* states = ZBWindowStates::sharedStates())
            states->saveStatePlist_forFRef(std::nullopt, ZBFileRef::fileRefWithPath(path));
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (!doc)
            return nullptr;
        // Set after opening so it overrides the frame the document came up with. It is smaller
        // than the screen and away from its corner, so going to full screen and back are both
        // visible changes.
        doc->window()->setGeometry(40, 50, 600, 500);
        QApplication::processEvents();
        return doc;
    }

    // Declared before mApp, and so constructed before it and destroyed after it: the application
    // lives entirely within this configuration home.
    TestConfigHome mHome;
    LaunchedApp mApp;
    // A pointer, so that TearDownTestSuite decides when the folder goes, not the end of the
    // program.
    static QTemporaryDir* sDocs;
    static QString sTen, sWide;
};

QTemporaryDir* FullScreenTest::sDocs = nullptr;
QString FullScreenTest::sTen;
QString FullScreenTest::sWide;

// Each setting is first given a value that entering should change or could change, then checked
// inside full screen and again after leaving. A starting value equal to the full screen one would
// prove nothing about the way back.
TEST_F(FullScreenTest, EnteringFitsThePageAndLeavingPutsBackSizingFrameAndSelectionMode)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    ZBDrawWindow* window = doc->window();
    SViewPref pref = m->viewPref();
    pref.sizing = SSizingRec{kSizingScale, 0.75};
    m->setViewPref(pref);
    const QRect frame = window->geometry();
    const bool graphics = fullScreenSelModeIsGraphics();
    // Starts in the mode full screen does not use. If full screen selects graphics, the mode goes
    // 1, then 2, then back to 1; if not, it goes 2, 1, 2. Either way entering has to change it.
    m->selection()->setMode(graphics ? 1 : 2);
    m->setDrawsThickTeXChars(false);

    m->toggleFullScreenMode();
    QApplication::processEvents();
    ASSERT_TRUE(m->isInFullScreenMode());
    EXPECT_TRUE(systemUIModeIsChanged());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), window->screen()->geometry());
    // The menu bar is put away by a maximum height of 0, so its height limit is what to look at
    // here and after leaving, not its visibility.
    EXPECT_EQ(window->menuBar()->maximumHeight(), 0);
    EXPECT_FALSE(doc->showsToolbar());
    EXPECT_TRUE(m->splitter()->scrollersHidden());
    // Portrait paper at a fixed scale is fitted to the image.
    EXPECT_EQ(m->viewPref().sizing.sizing, kSizingFitToImage);
    EXPECT_EQ(m->selection()->mode(), graphics ? 2 : 1);
    // The preference may be on or off, so the test compares with it. With the value set to false
    // above, the check after leaving shows that the old value returns and not the preference.
    EXPECT_EQ(m->drawsThickTeXChars(), previewPrefs().prefBoldInFullScreen);
    // A second toggle of another window is refused while the mode is changed.
    m->toggleFullScreenMode();
    // The toggle just above comes from the manager that is itself in full screen, so it leaves the
    // mode. The checks from here on are the entering checks in reverse.
    QApplication::processEvents();
    EXPECT_FALSE(m->isInFullScreenMode());
    EXPECT_FALSE(systemUIModeIsChanged());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_EQ(m->viewPref().sizing.sizing, kSizingScale);
    EXPECT_DOUBLE_EQ(m->viewPref().sizing.sizingScale, 0.75);
    EXPECT_EQ(m->selection()->mode(), graphics ? 1 : 2);
    EXPECT_FALSE(m->drawsThickTeXChars());
    // The limit of 0 has been lifted: the maximum is again far above any height a menu bar takes.
    EXPECT_GT(window->menuBar()->maximumHeight(), 1000);
    EXPECT_TRUE(doc->showsToolbar());
    EXPECT_FALSE(m->splitter()->scrollersHidden());
}

TEST_F(FullScreenTest, LandscapePaperIsFittedToTheWindowAndAChangedModeRefusesEntering)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sWide);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    SViewPref pref = m->viewPref();
    // With this option the paper size comes from the document's own special, which is landscape
    // here. The assertion on paperSize() below makes sure of that before the sizing is judged.
    pref.option.dviPaperSize = true;
    pref.sizing = SSizingRec{kSizingFitToWidth, 1.0};
    m->setViewPref(pref);
    ASSERT_GT(m->paperSize().width(), m->paperSize().height());
    m->toggleFullScreenMode();
    // Checked without handling events first: the sizing must have changed by the time the toggle
    // returns. A landscape page goes from fit to width to fit to window, and the second toggle
    // brings fit to width back.
    EXPECT_EQ(m->viewPref().sizing.sizing, kSizingFitToWindow);
    m->toggleFullScreenMode();
    EXPECT_EQ(m->viewPref().sizing.sizing, kSizingFitToWidth);

    // Another window in full screen (the mode changed) keeps this one out.
    setSystemUIMode(kUIModeAllHidden, 0);
    // The mode was changed directly, with no manager in full screen, so this manager sees a mode
    // that is not its own and stays out.
    m->toggleFullScreenMode();
    EXPECT_FALSE(m->isInFullScreenMode());
    // Needed because TearDown leaves full screen through a document's manager, and none is in it
    // here. The changed mode would otherwise carry over and block entering in later tests.
    restoreNormalSystemUI();
}

TEST_F(FullScreenTest, TogglingTwiceKeepsEveryPanesPageValue)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    // Two panes, so that the scroll place of the pane that is not the document's current view is
    // tested as well.
    doc->drawView()->split();
    QApplication::processEvents();
    ZBDrawSplitter* splitter = m->splitter();
    ASSERT_EQ(splitter->numberOfHolders(), 2);
    // A place inside a page, a quarter down from the start of a page, so that a restore which only
    // finds the right page would fail. The window changes size twice, so what has to survive is
    // the page value, within 0.01 of a page.
    doc->drawView()->scrollToPageValue(3.25);
    QApplication::processEvents();
    const std::vector<QPointF> before = splitter->currentScrolls();
    m->toggleFullScreenMode();
    QApplication::processEvents();
    m->toggleFullScreenMode();
    QApplication::processEvents();
    const std::vector<QPointF> after = splitter->currentScrolls();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i].y(), before[i].y(), 0.01) << i;
}

TEST_F(FullScreenTest, TheCrossGoesAtRestStaysOverAPaletteAndComesBackOnTheNextMove)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    // Set before entering, because entering is what starts the timer and replaces the system
    // cursor with a blank one.
    setHugeCursorUses(true);
    m->toggleFullScreenMode();
    QApplication::processEvents();
    ASSERT_TRUE(m->showsFSHugeCursor());
    EXPECT_TRUE(m->hasHugeCursorTimer());
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    const QRect screen = doc->window()->geometry();
    const QPointF at = screen.center();

    // The location is stored before mouseMoved(), which takes no position of its own. This move
    // also marks the moment from which the resting time runs.
    setLastSeenPointerLocation(at);
    m->mouseMoved();
    EXPECT_TRUE(m->hugeCursorIsActive());
    QWidget* overlay = hugeCursorOverlay();
    ASSERT_TRUE(overlay);
    // The overlay lies over the page and the palettes, so it must let mouse events through or
    // nothing beneath it could be clicked.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The limit is tested from both sides: at 1.9 after the move the cross is still there, and at
    // 1.9 + 0.1 = 2.0 it is gone, so the limit itself already counts as rest.
    // verify_FSMHugeCursor() is called directly in place of waiting for the timer.
    gNow += 1.9;
    m->verify_FSMHugeCursor();
    EXPECT_TRUE(m->hugeCursorIsActive());
    gNow += 0.1;
    m->verify_FSMHugeCursor();
    EXPECT_FALSE(m->hugeCursorIsActive());

    // Over a palette the cursor stays active at rest.
    QWidget palette(doc->window());
    // This property is what marks a widget as a palette here, so a plain QWidget can stand in for
    // one. It is on the stack and a child of the window; it is destroyed at the end of the test,
    // before TearDown closes that window.
    palette.setProperty("ZBFSPalette", true);
    // The 40 by 40 square starts 20 left of and 20 above the pointer, which puts the pointer in
    // its middle. Neither the clock nor the pointer moves, so the palette alone brings the cursor
    // back.
    palette.setGeometry(QRect(doc->window()->mapFromGlobal(at.toPoint()) - QPoint(20, 20), QSize(40, 40)));
    palette.show();
    m->verify_FSMHugeCursor();
    EXPECT_TRUE(m->hugeCursorIsActive());
    // A hidden palette under the pointer does not count: the pointer is at rest again at once,
    // without a new waiting time.
    palette.hide();
    m->verify_FSMHugeCursor();
    EXPECT_FALSE(m->hugeCursorIsActive());

    // The next move brings the cross back at once.
    setLastSeenPointerLocation(at + QPointF(5, 0));
    // No verify call follows, so the move itself must bring the cross back, not the next run of
    // the timer.
    m->mouseMoved();
    EXPECT_TRUE(m->hugeCursorIsActive());

    // Leaving sets the arrow and stops the timer.
    m->toggleFullScreenMode();
    EXPECT_FALSE(m->hasHugeCursorTimer());
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_EQ(doc->window()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(hugeCursorOverlay());
}

// The huge cursor moved by pointer moves over the page: the page is not drawn again, the
// ring stands centred on the last pointer position and the page shows again where it was.
TEST_F(FullScreenTest, AHundredMovesOfTheHugeCursorDrawThePageOnlyOnce)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    setHugeCursorUses(true);
    m->toggleFullScreenMode();
    QApplication::processEvents();
    ASSERT_TRUE(m->showsFSHugeCursor());
    QMainWindow* window = doc->window();
    QWidget* viewport = doc->drawView()->viewport();
    const QPoint centre = viewport->rect().center();
    // Sends a real move event to the viewport with matching local and global positions, then
    // handles the events it leaves, so that a repaint it asked for has taken place before anything
    // is counted or grabbed.
    const auto moveTo = [&](const QPoint& local) {
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(viewport->mapToGlobal(local)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QApplication::processEvents();
    };
    moveTo(centre);
    const QImage first = window->grab().toImage();
    // The page as the view draws it (also under the palettes).
    const QImage page = doc->drawView()->grabViewport();
    // Read after the first picture and the page are taken, so drawing they may cause is not
    // charged to the moves. The count must be above 0, or the equal counts below would also hold
    // for a counter that never runs.
    const uint64_t draws = doc->drawView()->pageDrawCount();
    ASSERT_GT(draws, 0u);
    const ZHugeCursor& cursor = currentHugeCursor();
    ASSERT_FALSE(cursor.isNull());
    const int radius = int(cursor.image.deviceIndependentSize().width() / 2);

    QPoint last;
    for (int i = 1; i <= 100; ++i) {
        // Sweeps a grid round the centre: x from -70 to 63 in steps of 7, y from -20 to 25 in
        // steps of 9. The last step, i = 100, gives x = 0 * 7 - 70 = -70 and y = 5 * 9 - 20 = 25,
        // so the ring ends away from where it began.
        last = centre + QPoint((i % 20) * 7 - 70, (i / 20) * 9 - 20);
        moveTo(last);
    }
    EXPECT_EQ(doc->drawView()->pageDrawCount(), draws);
    const QImage moved = window->grab().toImage();
    const QPoint at = viewport->mapTo(window, last);
    // The green ring round the last position.
    const QColor ring = moved.pixelColor(at + QPoint(radius - 4, 0));
    // The point is 4 inside the outer edge, within the ring's line. Green at half opacity over
    // white paper gives full green and about 128 red, hence the limits on either side of 150.
    EXPECT_GT(ring.green(), 150) << ring.name().toStdString();
    EXPECT_LT(ring.red(), 150);
    // Where the ring was first, the page shows again as the view draws it; far from both
    // places nothing changed.
    for (const QPoint& d : {QPoint(radius - 4, 0), QPoint(0, -(radius - 4)), QPoint(4 - radius, 0)})
        EXPECT_EQ(moved.pixelColor(viewport->mapTo(window, centre + d)), page.pixelColor(centre + d));
    // The strip from the top of the window down to 10 above the higher of the two rings. Neither
    // ring touches it, so it must match the first picture exactly; the height check keeps it from
    // being empty.
    const QRect away(0, 0, window->width(), std::min(at.y(), viewport->mapTo(window, centre).y()) - radius - 10);
    ASSERT_GT(away.height(), 50);
    EXPECT_EQ(moved.copy(away), first.copy(away));

    // Back at the first place the screen is what it was.
    moveTo(centre);
    // Compares the whole window, ring and palettes included, so any trace left by the hundred
    // moves would show.
    EXPECT_EQ(window->grab().toImage(), first);
    EXPECT_EQ(doc->drawView()->pageDrawCount(), draws);
    m->toggleFullScreenMode();
}

TEST_F(FullScreenTest, EscapeAndTheFullScreenCommandGoThroughTheWindow)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawWindow* window = doc->window();
    // The command is addressed by name to the window, which has to pass it on to its document's
    // manager. Menu and key handling can then use the same way in.
    ASSERT_TRUE(window->respondsToAction(QStringLiteral("toggleFullScreen:")));
    window->performAction(QStringLiteral("toggleFullScreen:"), nullptr);
    EXPECT_TRUE(doc->drawManager()->isInFullScreenMode());
    // The menu bar comes back at tag 11 and goes again.
    doc->actionFSMode(11);
    // Tag 11 switches between two full screen modes: content suppressed, with the menu bar
    // allowed, and all hidden. Full screen itself stays on through both.
    EXPECT_EQ(getSystemUIMode(), kUIModeContentSuppressed);
    EXPECT_GT(window->menuBar()->maximumHeight(), 0);
    doc->actionFSMode(11);
    EXPECT_EQ(getSystemUIMode(), kUIModeAllHidden);
    EXPECT_EQ(window->menuBar()->maximumHeight(), 0);
    window->performAction(QStringLiteral("toggleFullScreen:"), nullptr);
    EXPECT_FALSE(doc->drawManager()->isInFullScreenMode());
    // Outside full screen the tag does nothing.
    doc->actionFSMode(11);
    EXPECT_EQ(getSystemUIMode(), kUIModeNormal);
}

// ---- the palettes

TEST_F(FullScreenTest, TheArrowPalettePagesAndLeavesAndSitsAtTheLowerLeft)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    m->toggleFullScreenMode();
    QApplication::processEvents();
    ZBFSPanel* arrow = ZBFSPanel::panel(ZBFSPanel::kArrow);
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(arrow->isVisible());
    EXPECT_EQ(arrow->window()->parentWidget(), doc->window());
    const QRect g = arrow->window()->geometry();
    // The palette window is a child of the document window, so its geometry counts from that
    // window's corner. QRect::bottom() is the last row inside, hence the + 1: a palette 40 high in
    // a window of 900 has its top at 860 and its bottom at 899.
    EXPECT_EQ(g.left(), 0);
    EXPECT_EQ(g.bottom() + 1, doc->window()->height());

    ZBDrawView* view = doc->drawView();
    view->scrollToPageValue(0);
    // The place is read back after scrolling, not taken as 0, because the view may settle
    // elsewhere. The paging checks then compare with a real position.
    const double top = view->scrollPageValue();
    arrow->myAction(tagged(arrow, 103));
    EXPECT_NEAR(view->scrollPageValue(), top + 1, 0.05);
    // A sender with a tag the palette has no command for: the page must stay where it was.
    QObject other;
    setTag(&other, 106);
    arrow->myAction(&other);
    EXPECT_NEAR(view->scrollPageValue(), top + 1, 0.05);
    arrow->myAction(tagged(arrow, 101));
    EXPECT_NEAR(view->scrollPageValue(), top, 0.05);

    // Two toggles hide, a third shows the palette at its place.
    arrow->window()->move(100, 50);
    ZBFSPanel::toggleShow(ZBFSPanel::kArrow);
    EXPECT_FALSE(arrow->isVisible());
    ZBFSPanel::toggleShow(ZBFSPanel::kArrow);
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_EQ(arrow->window()->pos(), QPoint(100, 50));

    // 109 the help, 107 the cursor palette, 108 leaves full screen and hides them all.
    arrow->myAction(tagged(arrow, 109));
    // Panels are looked up again after each command, since one that has not been shown yet may not
    // exist. For the same reason the loop below accepts null as hidden.
    ASSERT_TRUE(ZBFSPanel::panel(ZBFSPanel::kHelp));
    EXPECT_TRUE(ZBFSPanel::panel(ZBFSPanel::kHelp)->isVisible());
    arrow->myAction(tagged(arrow, 107));
    ASSERT_TRUE(ZBFSPanel::panel(ZBFSPanel::kCursor));
    EXPECT_TRUE(ZBFSPanel::panel(ZBFSPanel::kCursor)->isVisible());
    arrow->myAction(tagged(arrow, 108));
    EXPECT_FALSE(m->isInFullScreenMode());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(!ZBFSPanel::panel(i) || !ZBFSPanel::panel(i)->isVisible()) << i;
    // Outside full screen the buttons do nothing.
    arrow->myAction(tagged(arrow, 108));
    EXPECT_FALSE(m->isInFullScreenMode());
}

// Covers the turn before the palette was ever placed, the turn of a placed one, and then the
// placing rules alone with plain rectangles.
TEST_F(FullScreenTest, TurningTheArrowPaletteKeepsItsNearerEdges)
{
    // Never shown: the turned palette goes to the lower left corner.
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBFSArrowPalette::togglePaletteDirection();
    EXPECT_TRUE(ZBFSArrowPalette::isVertical());
    EXPECT_EQ(ZBFSArrowPalette::rememberedFrame(), QRectF());
    doc->drawManager()->toggleFullScreenMode();
    QApplication::processEvents();
    ZBFSPanel* arrow = ZBFSPanel::panel(ZBFSPanel::kArrow);
    ASSERT_TRUE(arrow && arrow->isVisible());
    EXPECT_EQ(arrow->window()->objectName(), QStringLiteral("FSArrowV"));
    EXPECT_GT(arrow->window()->height(), arrow->window()->width());
    // Panel frames have their origin at the lower left with y going up, so (0, 0) is the lower
    // left corner. The window's own geometry, printed on failure, counts from the top.
    EXPECT_EQ(arrow->frame().topLeft(), QPointF(0, 0))
        << arrow->window()->geometry().y() << " in " << doc->window()->height();

    // The help panel's 62 turns it back; in the right half the right edge stays.
    const QRectF s = screenFrameOfFrontDocument();
    // Sets the palette 30 from the right edge and 10 up, so it is nearer the right and the lower
    // edge. Those two must stay put when it turns and its width and height change.
    arrow->setFrame(QRectF(QPointF(s.width() - arrow->window()->width() - 30, 10), QSizeF(arrow->window()->size())));
    const double right = arrow->frame().right();
    ZBFSPanel::toggleShow(ZBFSPanel::kHelp);
    ZBFSPanel* help = ZBFSPanel::panel(ZBFSPanel::kHelp);
    help->myAction(tagged(help, 62));
    // Fetched again because the turned palette has another window, as its name shows; the earlier
    // pointer should not be used after a turn.
    arrow = ZBFSPanel::panel(ZBFSPanel::kArrow);
    EXPECT_EQ(arrow->window()->objectName(), QStringLiteral("FSArrow"));
    EXPECT_NEAR(arrow->frame().right(), right, 0.5);
    EXPECT_NEAR(arrow->frame().y(), 10, 0.5);

    // On a screen of 800 by 600 the middle of the remembered frame decides. The first has its
    // middle at 550, right of 400, so the right edge 700 stays and x = 700 - 40 = 660. The second
    // has its middle at 520, above 300, so the top edge 540 stays and y = 540 - 300 = 240. The
    // third starts at -50 and is moved to 0.
    struct Case {
        QRectF remembered;
        QSizeF size;
        QPointF origin;
    } cases[] = {
        // clang-format off
        {QRectF(400, 0, 300, 40), QSizeF(40, 300), QPointF(660, 0)},   // right half: the right edge
        {QRectF(100, 500, 300, 40), QSizeF(40, 300), QPointF(100, 240)},  // upper half: the top edge
        {QRectF(-50, 10, 300, 40), QSizeF(300, 40), QPointF(0, 10)},    // brought onto the screen
        // clang-format on
    };
    for (const Case& c : cases) {
        // A copy, because the function takes the remembered frame by pointer and may write to it.
        QRectF r = c.remembered;
        EXPECT_EQ(arrowPaletteOrigin(&r, QRectF(0, 0, 800, 600), c.size), c.origin) << c.remembered.x();
    }
    // The cursor palette goes above a lower arrow palette, below an upper one, on its side.
    EXPECT_EQ(cursorPaletteFrame(QRectF(0, 0, 800, 600), QRectF(0, 0, 300, 40), QSizeF(80, 150)),
              QRectF(0, 40, 80, 150));
    // The arrow palette is at the upper right, so the cursor palette hangs under it with the right
    // edges in line: y = 560 - 150 = 410 and x = 800 - 80 = 720.
    EXPECT_EQ(cursorPaletteFrame(QRectF(0, 0, 800, 600), QRectF(500, 560, 300, 40), QSizeF(80, 150)),
              QRectF(720, 410, 80, 150));
}

TEST_F(FullScreenTest, TheHelpPanelPerformsItsCommandsAndIgnoresOthers)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    doc->drawManager()->toggleFullScreenMode();
    doc->actionFSMode(2);
    ZBFSHelpPanel* help = static_cast<ZBFSHelpPanel*>(ZBFSPanel::panel(ZBFSPanel::kHelp));
    ASSERT_TRUE(help && help->isVisible());
    ZBDrawView* view = doc->drawView();
    view->scrollToPageValue(0);
    const double top = view->scrollPageValue();
    help->myAction(tagged(help, 11));
    EXPECT_NEAR(view->scrollPageValue(), top + 1, 0.05);
    // An unknown tag still refreshes the panel once but performs nothing, so the count rises by
    // one while the page stays.
    const int redisplays = help->redisplayCount();
    QObject other;
    setTag(&other, 99);
    help->myAction(&other);
    EXPECT_EQ(help->redisplayCount(), redisplays + 1);
    EXPECT_NEAR(view->scrollPageValue(), top + 1, 0.05);
    help->myAction(tagged(help, 60));
    EXPECT_EQ(getSystemUIMode(), kUIModeContentSuppressed);
    help->myAction(tagged(help, 60));
    EXPECT_EQ(getSystemUIMode(), kUIModeAllHidden);
    help->myAction(tagged(help, 50));
    EXPECT_TRUE(ZBFSPanel::panel(ZBFSPanel::kScale)->isVisible());
    help->myAction(tagged(help, 63));
    EXPECT_FALSE(help->isVisible());
    // The panel was hidden by 63 just before, yet its command still works: what counts is that the
    // document is in full screen, not that the panel is visible.
    help->myAction(tagged(help, 70));
    EXPECT_FALSE(doc->drawManager()->isInFullScreenMode());
}

TEST_F(FullScreenTest, TheScalePaletteClampsAndSwitchesTheSizing)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    m->toggleFullScreenMode();
    doc->actionFSMode(3);
    ZBFSPanel* scale = ZBFSPanel::panel(ZBFSPanel::kScale);
    ASSERT_TRUE(scale && scale->isVisible());
    // Entering fitted the portrait page to the image, and the palette must show that choice
    // together with the scale it results in. The tolerance of 0.005 allows for a field that shows
    // rounded percents.
    EXPECT_EQ(scale->selectedSubTagForTag(102), kTagFitToImage);
    EXPECT_NEAR(scale->doubleForTag(100), m->normalSizingScale(), 0.005);
    // Centred.
    EXPECT_NEAR(scale->frame().center().x(), screenFrameOfFrontDocument().center().x(), 1);

    // Scales are fractions, with 1 for 100 %. A typed 0 is raised to 0.01 and 500 is lowered to
    // 100, while 5 and 0.5 pass unchanged.
    struct Case {
        long tag;
        double typed, stored;
    } cases[] = {{100, 0, 0.01}, {100, 5, 5}, {101, 0.5, 0.5}, {100, 500, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Control 100 is a text field in percent, so 5 is typed as "500%". Control 101 takes the
        // fraction directly. After the action the other control must follow, and sub tag -3 is
        // selected in 102 in place of a fitting choice.
        if (c.tag == 100)
            static_cast<QLineEdit*>(scale->ctrlWithTag(100))->setText(QString::number(c.typed * 100) + u'%');
        else
            scale->setDouble_forTag(c.typed, 101);
        scale->myAction(scale->ctrlWithTag(c.tag));
        EXPECT_EQ(m->viewPref().sizing.sizing, kSizingScale);
        EXPECT_DOUBLE_EQ(m->viewPref().sizing.sizingScale, c.stored);
        EXPECT_NEAR(scale->doubleForTag(c.tag == 100 ? 101 : 100), c.stored, 1e-9);
        EXPECT_EQ(scale->selectedSubTagForTag(102), -3);
    }
    scale->selectSubTag_forTag(kTagFitToWindow, 102);
    // Selecting an item does not change the document by itself; the action applies it. The scale
    // shown afterwards is the one that fitting gave, not the last typed value.
    scale->myAction(scale->ctrlWithTag(102));
    EXPECT_EQ(m->viewPref().sizing.sizing, kSizingFitToWindow);
    EXPECT_NEAR(scale->doubleForTag(101), m->normalSizingScale(), 0.005);
    // The palette at 50 % draws at 50 %.
    static_cast<QLineEdit*>(scale->ctrlWithTag(100))->setText(QStringLiteral("50%"));
    scale->myAction(scale->ctrlWithTag(100));
    EXPECT_DOUBLE_EQ(m->sizingScale(), 0.5);
}

TEST_F(FullScreenTest, TheCursorPaletteChoosesTheArrowOrAHugeCursor)
{
    ASSERT_TRUE(mApp.launched());
    SHugeCursorItem red;
    red.red = 1, red.green = 0;
    // Saved before entering, so the palette finds two cursors. Index 0 is current, yet the arrow
    // is in use: which cursor is chosen and whether one is shown are kept apart.
    saveHugeCursorList(PlistArray{hugeCursorItemPlist(SHugeCursorItem()), hugeCursorItemPlist(red)}, 0);
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawManager* m = doc->drawManager();
    m->toggleFullScreenMode();
    EXPECT_FALSE(m->showsFSHugeCursor());
    doc->actionFSMode(4);
    auto* palette = static_cast<ZBFSCursorPalette*>(ZBFSPanel::panel(ZBFSPanel::kCursor));
    ASSERT_TRUE(palette && palette->isVisible());
    // The arrow takes row 0, so two cursors make three rows and row n stands for cursor n - 1.
    // Choosing row 2 below therefore gives index 1.
    EXPECT_EQ(palette->numberOfRows(), 3);
    EXPECT_EQ(palette->listView()->currentRow(), 0);
    // Just above the arrow palette, on its side.
    const QRectF arrow = ZBFSPanel::panel(ZBFSPanel::kArrow)->frame();
    EXPECT_NEAR(palette->frame().y(), arrow.bottom(), 0.5);
    EXPECT_NEAR(palette->frame().x(), 0, 0.5);

    palette->selectRow(2);
    EXPECT_EQ(currentHugeCursorIndex(), 1);
    EXPECT_TRUE(m->showsFSHugeCursor());
    // Going back to the arrow turns the huge cursor off but keeps the index, so the last chosen
    // cursor is remembered.
    palette->selectRow(0);
    EXPECT_FALSE(m->showsFSHugeCursor());
    EXPECT_EQ(currentHugeCursorIndex(), 1);

    // Resized to 2 rows, 2 are stored; to 150 rows, 4.
    palette->storeRowsForVisibleHeight(2 * palette->rowStep() + 3);
    EXPECT_EQ(maxNumToShowInPalette(), 2);
    palette->storeRowsForVisibleHeight(150 * palette->rowStep());
    EXPECT_EQ(maxNumToShowInPalette(), 4);

    // A saved list rebuilds the palette.
    saveHugeCursorList(PlistArray{hugeCursorItemPlist(red)}, 0);
    // Saving alone does not touch an open palette. The notifier makes it read the list again, and
    // one cursor plus the arrow gives two rows.
    ZHugeCursorNotifier::shared()->post();
    EXPECT_EQ(palette->numberOfRows(), 2);
}

// ---- the editor

TEST_F(FullScreenTest, TheEditorEditsReordersAndSavesOnlyWithOK)
{
    ASSERT_TRUE(mApp.launched());
    PlistArray five;
    for (int i = 0; i < 5; ++i) {
        SHugeCursorItem item;
        // Widths from 0.10 to 0.14 make the rows distinct, so a moved row can be recognised by its
        // content. The stored index 1 should open the editor on the width 0.11.
        item.size = QSizeF(0.1 + 0.01 * i, 0.1);
        five.append(hugeCursorItemPlist(item));
    }
    saveHugeCursorList(five, 1);
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    QSignalSpy changed(ZHugeCursorNotifier::shared(), &ZHugeCursorNotifier::hugeCursorPrefDidChange);

    ZBHugeCursorPanel* panel = ZBHugeCursorPanel::beginHugeCursorSheetForWindow(doc->window());
    ASSERT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->selectedRow(), 1);
    EXPECT_NEAR(panel->doubleForTag(121), 0.11, 1e-9);

    // Drops: 0 onto 3 lands at 2; 3 onto 0 at 0; onto itself or just after, nothing.
    auto drag = [panel](int row) {
        // The caller owns the drag data; in the calls below it lives until the end of the
        // statement, which is long enough for the drop.
        auto mime = std::make_unique<QMimeData>();
        EXPECT_TRUE(panel->tableView_writeRowsWithIndexes_toPasteboard({row}, mime.get()));
        return mime;
    };
    const QObject* table = panel->listView();
    const PlistValue first = panel->rowPlist(0);
    // The target is a gap counted before the row is taken out. Row 0 dropped at gap 3 lands at 2,
    // because its removal moves the rows below it up by one. Going up, as 3 to 0, needs no such
    // correction.
    EXPECT_TRUE(panel->tableView_acceptDrop_row(drag(0).get(), table, 3));
    EXPECT_EQ(panel->rowPlist(2), first);
    const PlistValue fourth = panel->rowPlist(3);
    EXPECT_TRUE(panel->tableView_acceptDrop_row(drag(3).get(), table, 0));
    EXPECT_EQ(panel->rowPlist(0), fourth);
    // Gaps 2 and 3 are the two sides of row 2 itself, so either drop would leave the order as it
    // is and is refused.
    EXPECT_FALSE(panel->tableView_acceptDrop_row(drag(2).get(), table, 2));
    EXPECT_FALSE(panel->tableView_acceptDrop_row(drag(2).get(), table, 3));
    // From another table, or with two rows, refused.
    QTableWidget stranger;
    // The table a drag comes from is checked both while hovering and on the drop, so valid row
    // data from another table is turned down twice.
    EXPECT_FALSE(panel->tableView_validateDrop(drag(1).get(), &stranger));
    EXPECT_FALSE(panel->tableView_acceptDrop_row(drag(1).get(), &stranger, 4));
    QMimeData two;
    EXPECT_FALSE(panel->tableView_writeRowsWithIndexes_toPasteboard({0, 1}, &two));

    // Colour item 6 is yellow with the field's opacity, applied to the row at once.
    panel->selectRow(1);
    panel->selectSubTag_forTag(6, 110);
    static_cast<QLineEdit*>(panel->ctrlWithTag(111))->setText(QStringLiteral("80%"));
    panel->myAction(111);
    panel->myAction(110);
    const SHugeCursorItem yellow = readHugeCursorItem(panel->rowPlist(1));
    EXPECT_DOUBLE_EQ(yellow.red, 1);
    EXPECT_DOUBLE_EQ(yellow.green, 1);
    EXPECT_DOUBLE_EQ(yellow.blue, 0);
    EXPECT_DOUBLE_EQ(yellow.alpha, 0.8);
    // Leaving the row and coming back fills the controls from the row's plist. This shows that the
    // opacity was stored and that the colour is recognised as item 6 again.
    panel->selectRow(0);
    panel->selectRow(1);
    EXPECT_NEAR(panel->doubleForTag(111), 0.8, 1e-9);
    EXPECT_EQ(panel->selectedSubTagForTag(110), 6);
    EXPECT_EQ(panel->samplePlist(), panel->rowPlist(1));

    // Duplicate, delete; Cancel keeps the stored list and tells nobody.
    panel->myAction(201);
    // The copy goes in below the selected row and becomes the selected one, so 5 rows and row 1
    // give 6 rows and row 2. Two deletions then leave 4.
    EXPECT_EQ(panel->numberOfRows(), 6);
    EXPECT_EQ(panel->selectedRow(), 2);
    panel->myAction(202);
    panel->myAction(202);
    EXPECT_EQ(panel->numberOfRows(), 4);
    panel->myAction(20);
    QApplication::processEvents();
    // The edits were made on the panel's own rows. After Cancel the stored list must equal the
    // five items from the start, with no change reported to listeners such as the cursor palette.
    EXPECT_EQ(hugeCursorList(), five);
    EXPECT_EQ(changed.count(), 0);

    // A single row is never deleted; OK saves the rows and tells.
    saveHugeCursorList(PlistArray{five[0]}, 0);
    panel = ZBHugeCursorPanel::beginHugeCursorSheetForWindow(doc->window());
    // With one row left the delete does nothing, so the list cannot become empty and there is
    // still a row for the copy below.
    panel->myAction(202);
    EXPECT_EQ(panel->numberOfRows(), 1);
    panel->myAction(201);
    panel->selectSubTag_forTag(4, 110);
    panel->myAction(110);
    panel->myAction(10);
    QApplication::processEvents();
    ASSERT_EQ(hugeCursorList().count(), 2);
    // The copy came from an item with red 0, so red 1 shows that the colour chosen in the sheet
    // was saved. The current index follows the row selected at OK, and listeners are told once.
    EXPECT_DOUBLE_EQ(readHugeCursorItem(hugeCursorList()[1]).red, 1);
    EXPECT_EQ(currentHugeCursorIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(FullScreenTest, TheTestButtonShowsTheCursorOverTheSheetWhileHeld)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBHugeCursorPanel* panel = ZBHugeCursorPanel::beginHugeCursorSheetForWindow(doc->window());
    auto* test = qobject_cast<QAbstractButton*>(panel->ctrlWithTag(30));
    ASSERT_TRUE(test);
    // Emits the signals directly in place of a held mouse button: the overlay must exist from the
    // press to the release.
    emit test->pressed();
    ASSERT_TRUE(panel->testOverlay());
    // Being a child of the sheet's window puts the test cursor above the sheet; over the document
    // window it would be hidden behind it.
    EXPECT_EQ(panel->testOverlay()->parentWidget(), panel->window());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    emit test->released();
    EXPECT_FALSE(panel->testOverlay());
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    panel->myAction(20);
    QApplication::processEvents();
}

// ---- the huge cursor list

struct EachStoreTest : ::testing::Test {
    // Clears the list and the older single cursor, then the copy held in memory. All three have to
    // go: the memory copy would hide an empty store, and an older cursor left behind would be
    // taken over in place of the default.
    void SetUp() override
    {
        setPreviewerEachPrefObject(PlistValue(), QStringLiteral("FullScreenHugeCursorList"));
        setPreviewerEachPrefObject(PlistValue(), QStringLiteral("FullScreenHugeCursor"));
        forgetHugeCursorListForTesting();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(EachStoreTest, TheFirstRunWritesOneGreenCircle)
{
    // With nothing stored, this first read makes the default item. It also writes it, as the look
    // into the store below confirms.
    const PlistArray list = hugeCursorList();
    ASSERT_EQ(list.count(), 1);
    const SHugeCursorItem item = readHugeCursorItem(list[0]);
    EXPECT_FALSE(item.isRect);
    EXPECT_FALSE(item.fill);
    EXPECT_DOUBLE_EQ(item.red, 0);
    EXPECT_DOUBLE_EQ(item.green, 1);
    EXPECT_DOUBLE_EQ(item.blue, 0);
    EXPECT_DOUBLE_EQ(item.alpha, 0.5);
    EXPECT_EQ(item.size, QSizeF(0.1, 0.1));
    EXPECT_DOUBLE_EQ(item.lineWidth, 0.1);
    EXPECT_EQ(currentHugeCursorIndex(), 0);
    EXPECT_FALSE(hugeCursorUses());
    EXPECT_EQ(maxNumToShowInPalette(), 4);
    const PlistValue stored = previewerEachPrefObject(QStringLiteral("FullScreenHugeCursorList"));
    ASSERT_TRUE(stored.dict());
    const PlistArray* l = stored.dict()->array_ForKey(QStringLiteral("list"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->count(), 1);
    // Colours are stored as text with six decimals, opacity last. Other readers of the preference
    // depend on this exact form.
    EXPECT_EQ(*(*l)[0].dict()->string_ForKey(QStringLiteral("color")),
              QStringLiteral("{0.000000, 1.000000, 0.000000, 0.500000}"));
    EXPECT_EQ(*(*l)[0].dict()->string_ForKey(QStringLiteral("type")), QStringLiteral("circle"));
}

TEST_F(EachStoreTest, TheOlderSingleCursorAndABadIndexAreRepaired)
{
    // The older form holds one cursor directly, not a list. It becomes a list of one and its
    // "uses" flag is carried over. The colour has three numbers, so the opacity falls back to 0.5,
    // and the line width that is not there ends as 0.1.
    setPreviewerEachPrefObject(
        PlistValue(PlistDict{
            {"type", "rect"}, {"fill", true}, {"uses", true}, {"color", "{0, 0, 1}"}, {"size", "{0.2, 0.3}"}}),
        QStringLiteral("FullScreenHugeCursor"));
    const PlistArray list = hugeCursorList();
    ASSERT_EQ(list.count(), 1);
    const SHugeCursorItem item = readHugeCursorItem(list[0]);
    EXPECT_TRUE(item.isRect);
    EXPECT_TRUE(item.fill);
    EXPECT_DOUBLE_EQ(item.blue, 1);
    EXPECT_DOUBLE_EQ(item.alpha, 0.5);
    EXPECT_EQ(item.size, QSizeF(0.2, 0.3));
    EXPECT_DOUBLE_EQ(item.lineWidth, 0.1);  // absent reads as 0
    EXPECT_TRUE(hugeCursorUses());

    // Without this the next read would return the list already in memory and not look at the
    // damaged one stored below.
    forgetHugeCursorListForTesting();
    setPreviewerEachPrefObject(
        PlistValue(PlistDict{{"list", PlistArray{PlistValue("no item"), PlistDict{}, PlistDict{}}},
                             {"index", 7},
                             {"MaxNumToShowInPalette", 150}}),
        QStringLiteral("FullScreenHugeCursorList"));
    EXPECT_EQ(hugeCursorList().count(), 3);
    // Index 7 lies outside three items and becomes 0. The unreadable entry still counts as an
    // item, so the positions of the others do not shift.
    EXPECT_EQ(currentHugeCursorIndex(), 0);
    EXPECT_EQ(maxNumToShowInPalette(), 4);
    // A string entry reads as the default item; a dictionary without colour as red.
    EXPECT_DOUBLE_EQ(readHugeCursorItem(hugeCursorList()[0]).green, 1);
    EXPECT_DOUBLE_EQ(readHugeCursorItem(hugeCursorList()[1]).red, 1);
    setCurrentHugeCursorIndex(2);
    EXPECT_EQ(currentHugeCursorIndex(), 2);
    // With three items 2 is the last valid index. Setting 3 is ignored and the earlier choice
    // stays, unlike a bad stored index, which becomes 0.
    setCurrentHugeCursorIndex(3);
    EXPECT_EQ(currentHugeCursorIndex(), 2);
    setMaxNumToShowInPalette(150);
    EXPECT_EQ(maxNumToShowInPalette(), 4);
    setMaxNumToShowInPalette(6);
    // Looks into the store itself: the setters must have written their values through, not just
    // changed the copy in memory.
    const PlistValue stored = previewerEachPrefObject(QStringLiteral("FullScreenHugeCursorList"));
    EXPECT_EQ(stored.dict()->integer_ForKey(QStringLiteral("MaxNumToShowInPalette")), 6);
    EXPECT_EQ(stored.dict()->integer_ForKey(QStringLiteral("index")), 2);
}

TEST(HugeCursorItem, ColoursSizesAndNumberTexts)
{
    // Fewer than three numbers give red as a whole, so 0.2 and 0.4 are dropped. With three or
    // more, the colours are held to 0 to 1, so 2 becomes 1 and -1 becomes 0. Opacity is held to
    // 0.1 to 1, so 0.05 becomes 0.1 and 7 becomes 1, and it is 0.5 when absent.
    struct Case {
        const char* color;
        double r, g, b, a;
    } cases[] = {
        // clang-format off
        {"{1, 0, 0}", 1, 0, 0, 0.5},
        {"{0.2, 0.4}", 1, 0, 0, 0.5},
        {"{2, -1, 0.5, 0.05}", 1, 0, 0.5, 0.1},
        {"{0, 0, 1, 7}", 0, 0, 1, 1},
        {"no numbers", 1, 0, 0, 0.5},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        const SHugeCursorItem item = readHugeCursorItem(PlistValue(PlistDict{{"color", c.color}}));
        EXPECT_DOUBLE_EQ(item.red, c.r);
        EXPECT_DOUBLE_EQ(item.green, c.g);
        EXPECT_DOUBLE_EQ(item.blue, c.b);
        EXPECT_DOUBLE_EQ(item.alpha, c.a);
    }
    // One number is too small and the other too large. Both come back as the default 0.1, not as
    // the nearest allowed size.
    EXPECT_EQ(readHugeCursorItem(PlistValue(PlistDict{{"size", "{0.0005, 2}"}})).size, QSizeF(0.1, 0.1));
    EXPECT_EQ(readHugeCursorItem(PlistValue(PlistDict{{"type", "oval"}})).isRect, false);

    // Written with a point whatever the C library's locale says.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale() call may overwrite the string the pointer refers to.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, which would clash with the comma between the numbers. If the
    // locale is not installed, the call changes nothing and the check runs under the old one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(floatArrayString({1, 0.5}), QStringLiteral("{1.000000, 0.500000}"));
    // The locale belongs to the whole process, so it is put back before anything else is formatted
    // or parsed.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(floatArrayString({}), QStringLiteral("{}"));
    // Filled with 9 so that untouched places would show. Three numbers are found after the leading
    // x, and the fourth place is set to 0. Without a brace nothing is read, and with room for two
    // the parser stops at two.
    double v[4] = {9, 9, 9, 9};
    EXPECT_EQ(parseFloatArray(QStringLiteral("x{1, 2, 3}"), 4, v), 3);
    EXPECT_DOUBLE_EQ(v[2], 3);
    EXPECT_DOUBLE_EQ(v[3], 0);
    EXPECT_EQ(parseFloatArray(QStringLiteral("1, 2"), 4, v), 0);
    EXPECT_EQ(parseFloatArray(QStringLiteral("{1,2,3,4,5}"), 2, v), 2);
}

TEST(HugeCursorImage, SizeHotSpotCrossAndShape)
{
    SHugeCursorItem item;
    item.size = QSizeF(0.1, 0.05);
    // Both sides are fractions of the screen's width: 0.1 * 1440 = 144 and 0.05 * 1440 = 72, with
    // 900 playing no part. A scale of 2 halves them, and 0 is treated as 1 to avoid a division by
    // zero.
    EXPECT_EQ(hugeCursorSize(item, QSizeF(1440, 900), 1), QSizeF(144, 72));
    EXPECT_EQ(hugeCursorSize(item, QSizeF(1440, 900), 2), QSizeF(72, 36));
    EXPECT_EQ(hugeCursorSize(item, QSizeF(1440, 900), 0), QSizeF(144, 72));

    const PlistValue plist = hugeCursorItemPlist(item);
    const ZHugeCursor cursor = makeHugeCursor(plist, true);
    const QSizeF screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_FALSE(cursor.isNull());
    EXPECT_EQ(cursor.image.size(), QSize(qRound(screen.width() * 0.1), qRound(screen.width() * 0.05)));
    // The hot spot is the middle of the image, half of each side, so the ring is centred on the
    // pointer.
    EXPECT_EQ(cursor.hotSpot, QPointF(screen.width() * 0.05, screen.width() * 0.025));

    // A ring of line width 0.1 of 200 x 100: green at its edge, clear inside, the cross in
    // the middle, white round black.
    item.size = QSizeF(1, 1);
    const QImage ring = drawHugeCursorImage(item, false, QSizeF(200, 100), QSize(200, 100), 10, QRectF(0, 0, 200, 100));
    ASSERT_EQ(ring.size(), QSize(200, 100));
    const QColor edge = ring.pixelColor(100, 2);
    EXPECT_GT(edge.green(), 200);
    EXPECT_NEAR(edge.alphaF(), 0.5, 0.05);
    // Row 20 at the middle is already past the ring's line and inside it, while (3, 3) is in the
    // corner outside the ellipse. Both stay fully clear, so the page shows through.
    EXPECT_EQ(qAlpha(ring.pixel(100, 20)), 0);
    EXPECT_EQ(qAlpha(ring.pixel(3, 3)), 0);
    EXPECT_LT(qGray(ring.pixel(100 + 5, 49)), 60);   // black arm
    EXPECT_GT(qGray(ring.pixel(100 + 5, 48)), 200);  // white border
    EXPECT_EQ(qAlpha(ring.pixel(100, 49)), 255);     // white centre gap
    EXPECT_GT(qGray(ring.pixel(100, 49)), 200);

    // A filled rectangle with background: the corners are rounded, the inside is coloured.
    item.isRect = true;
    item.fill = true;
    item.red = 1, item.green = 0, item.alpha = 1;
    // An area of 50 by 50 points on 100 by 100 pixels gives a pixel ratio of 2. The cross size is
    // 0, so the centre shows the plain fill colour and no cross.
    const QImage box = drawHugeCursorImage(item, true, QSizeF(50, 50), QSize(100, 100), 0, QRectF(10, 10, 80, 80));
    EXPECT_DOUBLE_EQ(box.devicePixelRatio(), 2.0);
    EXPECT_EQ(box.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_GT(qGray(box.pixel(11, 11)), 200);  // the corner shows the background
    // Outside the rectangle the background shows with an alpha near 230 of 255, about nine tenths
    // opaque.
    EXPECT_NEAR(qAlpha(box.pixel(2, 2)), 230, 2);

    // The sample's rectangle, centred in its cell.
    struct Sample {
        QSizeF size;
        double cw, ch;
        QRectF rect;
    } samples[] = {
        // clang-format off
        {QSizeF(0.2, 0.1), 60, 30, QRectF(18, 3, 24, 24)},          // a = 0.2, e = 0, r = 0.5, f = 0.75
        {QSizeF(0.1, 0.1), 60, 30, QRectF(14.4, -0.6, 31.2, 31.2)},  // e = -0.1, r = 1, f = 0.6
        {QSizeF(0.4, 0.1), 40, 40, QRectF(9.9, 13.6125, 20.2, 12.775)},  // a = 0.1, e = 0.3, r = 0.25, f = 0.825
        // clang-format on
    };
    for (const Sample& c : samples) {
        SHugeCursorItem sample;
        sample.size = c.size;
        // The result is centred, which gives its origin: a width of 24 in a cell of 60 starts at
        // (60 - 24) / 2 = 18. It may be larger than the cell, as 31.2 in a height of 30, which
        // starts at -0.6.
        const QRectF r = hugeCursorSampleRect(sample, c.cw, c.ch);
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9) << c.size.width();
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-9) << c.size.width();
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9) << c.size.width();
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-9) << c.size.width();
    }
}

}  // namespace
