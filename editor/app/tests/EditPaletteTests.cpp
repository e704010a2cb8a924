// Edit palettes: the pane files of the default and user folders, the cells and their hit test,
// the balanced columns, the numbered actions with the remembered palettes, and clicks on the
// shipped Greek pane, on the offscreen platform.
#include "AppTestSupport.h"

#include "ZBEPContent.h"
#include "ZBEditPalette.h"
#include "ZBEditPaletteLayout.h"
#include "ZMatrix.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace {

// ZB_SOURCE_DIR is joined to the path at compile time, so the tests read the pane files of the
// source tree itself. Editing those files can change the counts, names and sizes expected below.
const QString kShippedPanes = QStringLiteral(ZB_SOURCE_DIR "/editor/app/DefaultPrefs/EditPalettes");

// The element that ends a row: the next cell starts again at x 0, one row lower.
PlistDict lineEnd()
{
    return PlistDict{{"ctrl", "EOL"}};
}
// A size element inside "lines" is not a cell. It stays in force for the cells after it until
// another size replaces it, also past the first of them: after {2,1} both "wide" and "next" are
// two units wide.
PlistDict sizeTo(const char* size)
{
    return PlistDict{{"size", size}};
}
// An element of "items", which places itself by its origin instead of following the one before.
// With a null size the key is left out altogether, and the cell is then expected to be one unit by
// one.
PlistDict paneItem(const char* origin, const char* macro, const char* size = nullptr)
{
    PlistDict d{{"origin", origin}, {"macro", macro}};
    if (size)
        d.set("size", size);
    return d;
}

// One expected cell. The rectangle counts in grid units, x to the right and y downwards, and not
// in points of the picture.
struct PaneCell {
    const char* macro;
    QRectF units;
};

// Runs the parser over whole pane dictionaries and compares its return value, the extent of the
// grid and the cells in order. Each case gets a list of its own, so nothing carries over from the
// case before.
TEST(EditPaletteCells, LinesItemsAndSizesGiveTheCellsOfTheFile)
{
    struct Case {
        const char* name;
        PlistDict pane;
        bool valid;
        QSizeF units;
        std::vector<PaneCell> cells;
    };
    // The expected units are the extent the cells reach. With lines, "a b c" over "d e" gives 3 by
    // 2, the widest row by the number of rows. With items, "ok" ends at x 2+1 = 3 and "tall" at y
    // 3+2 = 5, hence 3 by 5, although most of that grid is empty. A rejected size such as {0,1} or
    // {2} leaves the size before it in force, so "x" still gets one unit by one.
    const std::vector<Case> cases = {
        // clang-format off
        {"three, a line end and two",
         PlistDict{{"lines", PlistArray{"a", "b", "c", lineEnd(), "d", "e"}}},
         true,
         QSizeF(3, 2),
         {{"a", QRectF(0, 0, 1, 1)}, {"b", QRectF(1, 0, 1, 1)}, {"c", QRectF(2, 0, 1, 1)}, {"d", QRectF(0, 1, 1, 1)},
          {"e", QRectF(1, 1, 1, 1)}}},
        {"a two-by-one size moves the next cell by two",
         PlistDict{{"lines", PlistArray{sizeTo("{2,1}"), "wide", "next", lineEnd(), sizeTo("{1, 1}"), "low"}}},
         true,
         QSizeF(4, 2),
         {{"wide", QRectF(0, 0, 2, 1)}, {"next", QRectF(2, 0, 2, 1)}, {"low", QRectF(0, 1, 1, 1)}}},
        {"other elements of lines are skipped",
         PlistDict{{"lines", PlistArray{PlistValue(3), PlistDict{{"ctrl", "TAB"}}, sizeTo("{0,1}"), sizeTo("{2}"), "x"}}},
         true,
         QSizeF(1, 1),
         {{"x", QRectF(0, 0, 1, 1)}}},
        {"items: negative origin, zero size, missing macro and non-dictionaries add nothing",
         PlistDict{{"items", PlistArray{paneItem("{-1,0}", "neg"), paneItem("{0,0}", "flat", "{1,0}"), PlistDict{{"origin", "{0,0}"}},
                                        "text", paneItem("{2,1}", "ok"), paneItem("{0,3}", "tall", "{1,2}"),
                                        paneItem("{4}", "half")}}},
         true,
         QSizeF(3, 5),
         {{"ok", QRectF(2, 1, 1, 1)}, {"tall", QRectF(0, 3, 1, 2)}}},
        {"lines win over items", PlistDict{{"lines", PlistArray{"l"}}, {"items", PlistArray{paneItem("{5,5}", "i")}}}, true,
         QSizeF(1, 1), {{"l", QRectF(0, 0, 1, 1)}}},
        {"cells of zero height make no pane", PlistDict{{"lines", PlistArray{lineEnd()}}}, false, QSizeF(0, 0), {}},
        {"nothing at all", PlistDict{{"title", "x"}}, false, QSizeF(0, 0), {}},
        // clang-format on
    };
    for (const Case& c : cases) {
        ZBEPItemList list;
        EXPECT_EQ(list.parseItemArray(c.pane), c.valid) << c.name;
        EXPECT_EQ(list.imageUnits(), c.units) << c.name;
        // The count has to match before the loop, which indexes the parsed list by the number of
        // expected cells.
        ASSERT_EQ(list.itemList().size(), c.cells.size()) << c.name;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(list.itemList()[i].macro(), QString::fromUtf8(c.cells[i].macro)) << c.name;
            EXPECT_EQ(list.itemList()[i].units(), c.cells[i].units) << c.name << " cell " << i;
        }
    }
}

// Cells are half open: a point on a shared edge belongs to the cell to its right or below it, so
// no point falls in two cells.
TEST(EditPaletteCells, HitTestTakesLeftAndTopEdgesOnly)
{
    ZBEPItemList list;
    ASSERT_TRUE(list.parseItemArray(PlistDict{{"lines", PlistArray{"a", "b", lineEnd(), "c"}}}));
    // Turns a missed hit into a null string, so that hits and misses can be compared in the same
    // way.
    const auto at = [&](double x, double y) {
        const ZBEPItem* i = list.itemAtPoint(QPointF(x, y));
        return i ? i->macro() : QString();
    };
    EXPECT_EQ(at(0, 0), "a");
    EXPECT_EQ(at(0.99, 0.99), "a");
    EXPECT_EQ(at(1, 0), "b");
    // y 1 is both the bottom edge of "a" and the top edge of "c"; the lower cell gets it.
    EXPECT_EQ(at(0.5, 1), "c");
    // The right edge of "b" with no neighbour beyond it: the point lies outside the grid.
    EXPECT_EQ(at(2, 0.5), QString());
    // Inside the 2 by 2 extent, but the second row has just one cell, so being within the extent
    // is not enough for a hit.
    EXPECT_EQ(at(1.5, 1.5), QString());
    EXPECT_EQ(at(-0.1, 0), QString());

    // The text parser takes blanks, fractions, signs and exponents, 3e1 being 30. A negative
    // number is no error at this level, so code that needs a positive size has to check the range
    // itself. Malformed text gives a result that tests false.
    EXPECT_EQ(epSizeFromString("{2, 1.5}"), QSizeF(2, 1.5));
    EXPECT_EQ(epSizeFromString(" {-1,3e1}"), QSizeF(-1, 30));
    EXPECT_FALSE(epSizeFromString("{2}"));
    EXPECT_FALSE(epSizeFromString("2,1"));
    EXPECT_FALSE(epSizeFromString("{a,1}"));
}

// Two preference folders with pane files and pictures.
class PaneFolders : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with both preference folders still empty. If the
    // assertion fails, GoogleTest does not run the test body, so no test writes to a folder that
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app = root.filePath("app");
        user = root.filePath("user");
        QDir().mkpath(app);
        QDir().mkpath(user);
    }
    void writeDict(const QString& path, const PlistDict& d)
    {
        writeBytes(path, ::writePlist(PlistValue(d), PlistFormat::XML));
    }
    // At 72 dots per inch, 2835 to the metre, one pixel is one point, so the pixel sizes passed
    // here can be compared directly with the sizes in points below. A failed assertion leaves just
    // this helper; the calling test runs on.
    void writePicture(const QString& path, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setDotsPerMeterX(2835);  // 72 dpi
        image.setDotsPerMeterY(2835);
        ASSERT_TRUE(image.save(path, "PNG"));
    }
    // Three cells in a 2 by 2 grid, x and y over z. What varies between the panes is the title and
    // the picture name.
    PlistDict pane(const char* title, const char* graphic)
    {
        return PlistDict{{"title", title}, {"graphic", graphic}, {"lines", PlistArray{"x", "y", lineEnd(), "z"}}};
    }
    ZBFileRefPtr ref(const QString& path) { return ZBFileRef::fileRefWithPath(path); }

    // Removes the folder and what the test wrote in it when the fixture is destroyed.
    QTemporaryDir root;
    QString app, user;
};

// The user index is merged into the default one by file name: a name already known keeps its
// position and takes the user's title, a new one goes to the end. Names that contain a path are
// dropped from the index.
TEST_F(PaneFolders, UserIndexRetitlesAppendsAndOverridesWithSingleFileNamesOnly)
{
    // Of these six elements two survive, A and B. NoTitle.plist has no title, Gone.plist does not
    // exist, one dictionary lacks the "plist" key and the last element is a bare string.
    writeDict(app + "/0_EditPalette.plist",
              PlistDict{{"panes", PlistArray{PlistDict{{"plist", "A.plist"}}, PlistDict{{"plist", "B.plist"}},
                                             PlistDict{{"plist", "NoTitle.plist"}}, PlistDict{{"plist", "Gone.plist"}},
                                             PlistDict{{"name", "A.plist"}}, "B.plist"}}});
    writeDict(app + "/A.plist", pane("Default A", "a.png"));
    writeDict(app + "/B.plist", pane("Default B", "b.png"));
    writeDict(app + "/NoTitle.plist", PlistDict{{"graphic", "a.png"}});
    writePicture(app + "/a.png", 40, 40);
    writePicture(app + "/b.png", 40, 40);
    // A pane file outside the folder is never reached, whatever the index says.
    writeDict(root.filePath("Outside.plist"), pane("Outside", "../app/a.png"));
    // Deep.plist really exists and is well formed, so its absence from the list comes from the
    // slash in its name and not from a missing file.
    QDir().mkpath(user + "/sub");
    writeDict(user + "/sub/Deep.plist", pane("Deep", "a.png"));
    writeDict(
        user + "/0_EditPalette.plist",
        PlistDict{{"panes", PlistArray{PlistDict{{"plist", "B.plist"}}, PlistDict{{"plist", "C.plist"}},
                                       PlistDict{{"plist", "../Outside.plist"}}, PlistDict{{"plist", "sub/Deep.plist"}},
                                       PlistDict{{"plist", ".."}}, PlistDict{{"plist", "Escape.plist"}}}}});
    writeDict(user + "/B.plist", pane("Mine B", "b.png"));  // its picture only in the default folder
    writeDict(user + "/C.plist", pane("Mine C", "c.png"));
    writePicture(user + "/c.png", 30, 60);
    // The name of this pane file is a plain one, so the pane is listed. Its picture name climbs
    // out of the folder, and that is refused later, when the content loads.
    writeDict(user + "/Escape.plist", pane("Escape", "../app/a.png"));

    // The default folder comes first, the user folder second; swapping them would turn the
    // override round.
    ZBEPImageInfoList list(ref(app), ref(user));
    std::vector<std::pair<QString, QString>> got;
    for (int i = 0; i < list.count(); ++i)
        got.emplace_back(list.infoAtIndex(i)->fileName(), list.infoAtIndex(i)->title());
    // B stays second although the user's file replaces it, and C and Escape follow in the order of
    // the user index.
    const std::vector<std::pair<QString, QString>> expected = {
        {"A.plist", "Default A"}, {"B.plist", "Mine B"}, {"C.plist", "Mine C"}, {"Escape.plist", "Escape"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(list.indexOfFileName("C.plist"), 2);
    EXPECT_EQ(list.indexOfFileName("Gone.plist"), -1);
    // The lookup gives the file that counts: the user's where there is one, else the default one.
    // A name that is not in the list gives null, also when a file lies at that path, as for
    // ../Outside.plist.
    EXPECT_EQ(list.dirFRefForFileName("B.plist")->filePath(), user + "/B.plist");
    EXPECT_EQ(list.dirFRefForFileName("A.plist")->filePath(), app + "/A.plist");
    EXPECT_EQ(list.dirFRefForFileName("../Outside.plist"), nullptr);
    EXPECT_EQ(list.dirFRefForFileName("Nothing.plist"), nullptr);

    EXPECT_TRUE(list.infoAtIndex(0)->content()->isValid());
    // The user's B is read instead of the default one, and its picture is looked for beside it.
    ASSERT_NE(list.infoAtIndex(1)->content(), nullptr);
    // A pane whose picture is missing still has a content object, one that is invalid and has size
    // 0 by 0. Checking for null alone does not tell whether a pane can be drawn.
    EXPECT_FALSE(list.infoAtIndex(1)->content()->isValid());
    EXPECT_EQ(list.infoAtIndex(1)->content()->imageSize(), QSizeF(0, 0));
    EXPECT_TRUE(list.infoAtIndex(2)->content()->isValid());
    EXPECT_EQ(list.infoAtIndex(2)->content()->imageSize(), QSizeF(30, 60));
    // A picture name with a path is no picture.
    EXPECT_FALSE(list.infoAtIndex(3)->content()->isValid());
}

// Margins are given in points of the picture but kept as fractions of it, so that they hold at any
// scale.
TEST_F(PaneFolders, MarginsTrimThePictureAndFitKeepsItsAspect)
{
    PlistDict d = pane("M", "m.png");
    d.set("margin", PlistDict{{"left", 10}, {"top", 5}, {"right", 10}, {"bottom", 5}});
    writeDict(app + "/M.plist", d);
    writePicture(app + "/m.png", 100, 50);
    ZBEPContent content(ref(app + "/M.plist"));
    ASSERT_TRUE(content.isValid());
    EXPECT_EQ(content.graphicsSize(), QSizeF(100, 50));
    // 100 - 10 - 10 = 80 wide and 50 - 5 - 5 = 40 high. As fractions the cutoffs are 10/100 and
    // 5/50, both 0.1.
    EXPECT_EQ(content.imageSize(), QSizeF(80, 40));
    EXPECT_EQ(content.cutoffTopLeft(), QSizeF(0.1, 0.1));
    EXPECT_EQ(content.cutoffBottomRight(), QSizeF(0.1, 0.1));
    // The smaller of the two scales wins. For 160 by 160 these are 160/80 = 2 and 160/40 = 4, so
    // the picture becomes 160 by 80. For 400 by 20 they are 5 and 0.5, which gives 40 by 20.
    EXPECT_EQ(content.imageSizeForFrameSize(QSizeF(160, 160)), QSizeF(160, 80));
    EXPECT_EQ(content.imageSizeForFrameSize(QSizeF(400, 20)), QSizeF(40, 20));

    // A rectangle text gives the margins too; an incomplete dictionary gives none.
    d.set("margin", "{{1, 2}, {3, 4}}");
    writeDict(app + "/R.plist", d);
    // The four numbers are read as left, top, right and bottom, not as an origin and a size: 100 -
    // 1 - 3 = 96 and 50 - 2 - 4 = 44.
    EXPECT_EQ(ZBEPContent(ref(app + "/R.plist")).imageSize(), QSizeF(96, 44));
    d.set("margin", PlistDict{{"left", 10}, {"top", 5}});
    writeDict(app + "/P.plist", d);
    // With right and bottom missing, the left and top values are ignored too, and the picture
    // keeps its full 100 by 50.
    EXPECT_EQ(ZBEPContent(ref(app + "/P.plist")).imageSize(), QSizeF(100, 50));
    // Margins that leave nothing, no picture name, a folder as picture: invalid.
    d.set("margin", PlistDict{{"left", 60}, {"top", 0}, {"right", 60}, {"bottom", 0}});
    // 60 + 60 points are cut from a width of 100, so no width is left.
    writeDict(app + "/Z.plist", d);
    EXPECT_FALSE(ZBEPContent(ref(app + "/Z.plist")).isValid());
    writeDict(app + "/N.plist", PlistDict{{"title", "N"}, {"lines", PlistArray{"x"}}});
    EXPECT_FALSE(ZBEPContent(ref(app + "/N.plist")).isValid());
    // The path exists here but is a folder, so a mere test for existence would not be enough to
    // accept a picture.
    QDir().mkpath(app + "/dir.png");
    writeDict(app + "/F.plist", pane("F", "dir.png"));
    EXPECT_FALSE(ZBEPContent(ref(app + "/F.plist")).isValid());
}

// The overlap is the part of the frame's lower right corner that must stay free of cells. The two
// panes share a square picture and differ in one thing: Full has a cell in that corner and Open
// has none, so Open may run into it.
TEST_F(PaneFolders, TheImageBoxKeepsACellOutOfTheReservedCorner)
{
    writePicture(app + "/sq.png", 100, 100);
    writeDict(
        app + "/Full.plist",
        PlistDict{{"title", "Full"}, {"graphic", "sq.png"}, {"lines", PlistArray{"a", "b", lineEnd(), "c", "d"}}});
    writeDict(app + "/Open.plist",
              PlistDict{{"title", "Open"}, {"graphic", "sq.png"}, {"lines", PlistArray{"a", "b", lineEnd(), "c"}}});
    ZBEPContent full(ref(app + "/Full.plist"));
    ZBEPContent open(ref(app + "/Open.plist"));
    ASSERT_TRUE(full.isValid() && open.isValid());
    struct Case {
        const char* name;
        const ZBEPContent* content;
        QRectF frame;
        QSizeF overlap;
        QRectF box;
    };
    // In 115 by 100 the square leaves a slack of 15. Centred it would have 7.5 on the right, less
    // than the 10 needed, so it moves left to x 5. In 140 by 100 the centred gap of 20 is already
    // enough. Without slack the picture shrinks along one side: 100 - 10 = 90 clears the corner
    // from below and leaves it centred across. With an overlap of 10 by 20, giving up width costs
    // less, so the box is centred down the frame instead.
    const std::vector<Case> cases = {
        // clang-format off
        {"no overlap: centred", &full, QRectF(0, 0, 140, 100), QSizeF(0, 0), QRectF(20, 0, 100, 100)},
        {"slack enough: centred", &full, QRectF(0, 0, 140, 100), QSizeF(10, 10), QRectF(20, 0, 100, 100)},
        {"no cell in the corner: centred", &open, QRectF(0, 0, 115, 100), QSizeF(10, 10), QRectF(7.5, 0, 100, 100)},
        {"moved left by the slack", &full, QRectF(0, 0, 115, 100), QSizeF(10, 10), QRectF(5, 0, 100, 100)},
        {"moved up by the slack", &full, QRectF(0, 0, 100, 115), QSizeF(10, 10), QRectF(0, 5, 100, 100)},
        {"no slack: the height gives way", &full, QRectF(0, 0, 100, 100), QSizeF(10, 10), QRectF(5, 0, 90, 90)},
        {"no slack, a tall overlap: the width gives way", &full, QRectF(0, 0, 100, 100), QSizeF(10, 20), QRectF(0, 5, 90, 90)},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.content->imageBoxForFrame_margin(c.frame, c.overlap), c.box) << c.name;
    // Cells in view coordinates, and the cell under a point of the view.
    const QRectF box(10, 20, 100, 100);
    // Two cells across 100 points make 50 each. The cell "d" at unit (1,1) therefore starts at 10
    // + 50 = 60 and 20 + 50 = 70.
    EXPECT_EQ(full.cellRectInBox(full.itemList().itemList()[3], box), QRectF(60, 70, 50, 50));
    // A tenth of a point above the row edge at y 70 still hits the upper row. On the edge itself
    // the point belongs to the lower row, where the open pane has no cell in that column, hence
    // null.
    EXPECT_EQ(full.itemAtViewPoint(QPointF(60, 69.9), box)->macro(), QStringLiteral("b"));
    EXPECT_EQ(open.itemAtViewPoint(QPointF(60, 70), box), nullptr);
}

// Ties the shipped pane files to their pictures: the grid in the file and the size of the drawing
// have to agree, or clicks would hit the wrong symbol. There is no user folder here, which the
// list accepts as null.
TEST(EditPaletteShippedPanes, EveryDefaultPaneLoadsItsTypesetPicture)
{
    ZBEPImageInfoList list(ZBFileRef::fileRefWithPath(kShippedPanes), nullptr);
    ASSERT_EQ(list.count(), 4);
    const struct {
        const char* title;
        QSizeF units;
        const char* first;
    } expected[] = {{"Greek", QSizeF(8, 5), "\\alpha"},
                    {"Operators", QSizeF(8, 4), "\\pm"},
                    {"Relations", QSizeF(8, 5), "\\leq"},
                    {"Arrows", QSizeF(6, 6), "\\leftarrow"}};
    for (int i = 0; i < 4; ++i) {
        ZBEPContent* content = list.infoAtIndex(i)->content();
        EXPECT_EQ(list.infoAtIndex(i)->title(), QString::fromUtf8(expected[i].title));
        ASSERT_TRUE(content && content->isValid()) << expected[i].title;
        EXPECT_EQ(content->itemList().imageUnits(), expected[i].units) << expected[i].title;
        EXPECT_EQ(content->itemList().itemList().front().macro(), QString::fromUtf8(expected[i].first));
        // 24 points a unit with margins of 2.
        EXPECT_NEAR(content->imageSize().width(), 24 * expected[i].units.width(), 0.01) << expected[i].title;
        EXPECT_NEAR(content->imageSize().height(), 24 * expected[i].units.height(), 0.01) << expected[i].title;
        // The cutoff is a fraction of the whole picture, so it is multiplied by the full width to
        // get back to 2 points.
        EXPECT_NEAR(content->cutoffTopLeft().width() * content->graphicsSize().width(), 2, 0.01);
    }
}

// Checks the layout as plain geometry, without a window: pane sizes, the frame and the corner
// margin go in, the number of columns and one rectangle for each pane come out, in the order of
// the panes.
TEST(EditPaletteLayout, BalancedColumnsOfTheSizesInTheFrame)
{
    struct Case {
        const char* name;
        std::vector<QSizeF> panes;
        double w, h, margin;
        int columns;
        std::vector<QRectF> rects;
    };
    // Three squares in 300 by 300 go into two columns of 150: the first holds one pane, centred at
    // y 75, the second holds two that fill it. For the two wide panes, 300 - 2 * 50 leaves 200
    // free; less the margin of 20 this is shared as three gaps of 60, so they start at 60 and 170
    // and the last gap ends at 280. The lone square has no free height to give, so its margin of
    // 15 changes nothing.
    const std::vector<Case> cases = {
        // Three and four columns score alike: the first wins; the pane fills the height.
        {"one tall pane in 400 by 100", {QSizeF(10, 40)}, 400, 100, 0, 3, {QRectF((400.0 / 3 - 25) / 2, 0, 25, 100)}},
        {"three squares in 300 by 300",
         {QSizeF(1, 1), QSizeF(1, 1), QSizeF(1, 1)},
         300,
         300,
         0,
         2,
         {QRectF(0, 75, 150, 150), QRectF(150, 0, 150, 150), QRectF(150, 150, 150, 150)}},
        // Free height left in the last column loses the corner margin first.
        {"two wide panes in one column",
         {QSizeF(4, 1), QSizeF(4, 1)},
         200,
         300,
         20,
         1,
         {QRectF(0, 60, 200, 50), QRectF(0, 170, 200, 50)}},
        // Too tall for its share: scaled down to the height.
        {"one square in a wide frame", {QSizeF(2, 2)}, 300, 100, 15, 1, {QRectF(100, 0, 100, 100)}},
        {"nothing", {}, 300, 300, 0, 0, {}},
        {"no room", {QSizeF(1, 1)}, 0, 300, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // An empty list of panes or a frame without width gives zero columns and no rectangles, so
        // code that uses the layout must not index the rectangles before it has checked for them.
        const ZEPLayout layout = epLayoutPanes(c.panes, c.w, c.h, c.margin);
        EXPECT_EQ(layout.columns, c.columns) << c.name;
        ASSERT_EQ(layout.rects.size(), c.rects.size()) << c.name;
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const QRectF& r = layout.rects[i];
            const QRectF& e = c.rects[i];
            // The tolerance is needed because column widths such as 400/3 have no exact binary
            // value.
            EXPECT_NEAR(r.x(), e.x(), 1e-6) << c.name << " pane " << i;
            EXPECT_NEAR(r.y(), e.y(), 1e-6) << c.name << " pane " << i;
            EXPECT_NEAR(r.width(), e.width(), 1e-6) << c.name << " pane " << i;
            EXPECT_NEAR(r.height(), e.height(), 1e-6) << c.name << " pane " << i;
        }
    }
    // The reserved corner begins at 100 - 15 = 85 each way, and the rectangle reaches 95, so they
    // share 10 by 10. The second rectangle ends at x 50, before the corner; reaching far enough
    // down does not count on its own.
    EXPECT_EQ(epCornerOverlap(QRectF(0, 0, 95, 95), 100, 100, 15), QSizeF(10, 10));
    EXPECT_EQ(epCornerOverlap(QRectF(0, 0, 50, 95), 100, 100, 15), QSizeF(0, 0));
}

// Palettes over the shipped panes; the macros they send are recorded.
class EditPaletteWindows : public ::testing::Test {
protected:
    // The folders, the settings and the macro sender are shared by the whole process, so they are
    // set afresh before each test. Without this, a palette list or pane name remembered by one
    // test would decide what the next one opens.
    void SetUp() override
    {
        ZBEPImageInfoList::setSharedFolders(ZBFileRef::fileRefWithPath(kShippedPanes), nullptr);
        ZBEditPaletteSettings::shared() = ZBEditPaletteSettings();
        ZBEditPaletteView::setMacroSender([this](const QString& m) { sent.push_back(m); });
    }
    // The palettes close first, since they work with plain pointers to the shared image infos that
    // the last line resets. The sender has to go as well: it captures this fixture, which is
    // destroyed after the test.
    void TearDown() override
    {
        ZBEditPalette::closeAllPalettes();
        ZBEditPaletteView::setMacroSender(nullptr);
        ZBEPImageInfoList::resetShared();
    }
    // Hidden palettes stay in openPalettes(), so the size of that list does not tell how many are
    // on screen.
    static int visibleCount()
    {
        int n = 0;
        for (const auto& p : ZBEditPalette::openPalettes())
            n += p->window()->isVisible();
        return n;
    }
    // Uses a new action each time, so that no check mark or enabled state is left from an earlier
    // validation. The tag alone says which command is meant.
    static bool validates(long tag)
    {
        QAction item;
        setTag(&item, tag);
        return ZBEditPalette::validateEditPaletteAction(&item);
    }
    static QStringList shownNames(const ZBEditPalette* p)
    {
        QStringList names;
        for (ZBEPImageInfo* info : p->imageInfoList())
            names << info->fileName();
        return names;
    }
    // Runs the event loop in short slices until the condition holds or five seconds have passed.
    // It does not report a timeout, so a check of the result has to follow the call.
    static void waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The macros in the order they were sent. Tests clear it between clicks to see the effect of
    // one click alone.
    std::vector<QString> sent;
};

TEST_F(EditPaletteWindows, NumberedActionsOpenHideRememberAndRevert)
{
    // Tag 2 hides the visible palettes, so it is disabled while there are none; tag 1 can be used
    // at any point checked here.
    EXPECT_FALSE(validates(2));
    EXPECT_TRUE(validates(1));
    ZBEditPalette::editPaletteAction(1);
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 1u);
    // A plain pointer that is good as long as the palette stays in the list. Hiding keeps it
    // there, but reverting with tag 5 drops it, and from then on the list is read again instead.
    ZBEditPalette* first = ZBEditPalette::openPalettes()[0].get();
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("Edit Palette - Greek"));
    EXPECT_EQ(shownNames(first), QStringList{"Greek.plist"});
    EXPECT_TRUE(validates(2));
    // The window never takes the keyboard.
    EXPECT_TRUE(first->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(first->window()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    // With one visible, another opens below and to the right of it.
    first->window()->setGeometry(100, 100, 300, 200);
    ZBEditPalette::editPaletteAction(1);
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 2u);
    ZBEditPalette* second = ZBEditPalette::openPalettes()[1].get();
    // The size of the step down is left open; the step right has to be half of it in whole
    // numbers, so 25 down would go with 12 right. The new window takes over the size of the one it
    // is placed beside.
    const int dx = second->window()->geometry().x() - 100, dy = second->window()->geometry().y() - 100;
    EXPECT_GT(dy, 0);
    EXPECT_EQ(dx, dy / 2);
    EXPECT_EQ(second->window()->geometry().size(), QSize(300, 200));

    // Tags 12 and 11 act on the toolbars of both palettes. isHidden() is asked because it tells
    // whether the toolbar itself was hidden, whatever the state of its window.
    ZBEditPalette::editPaletteAction(12);
    EXPECT_TRUE(first->toolbar()->isHidden() && second->toolbar()->isHidden());
    ZBEditPalette::editPaletteAction(11);
    EXPECT_FALSE(first->toolbar()->isHidden() || second->toolbar()->isHidden());

    // Remember: the visible ones, with their frames, panes and toolbars.
    second->window()->hide();
    first->toolbar()->hide();
    ZBEditPalette::editPaletteAction(4);
    EXPECT_TRUE(first->isInRestoreList());
    EXPECT_FALSE(second->isInRestoreList());
    // A reference into the shared settings, and the entry below points into it, so both are used
    // before a later action could replace the list.
    const PlistArray& list = ZBEditPaletteSettings::shared().list;
    ASSERT_EQ(list.size(), 1u);
    const PlistDict* entry = list[0].dict();
    ASSERT_NE(entry, nullptr);
    // More numbers follow the four of the window frame, as the trailing blank shows; they are left
    // out of the comparison.
    EXPECT_TRUE(entry->string_ForKey("frame")->startsWith(QStringLiteral("100 100 300 200 ")));
    EXPECT_EQ(entry->value("names"), PlistValue(PlistArray{"Greek.plist"}));
    EXPECT_EQ(entry->value("toolbarHidden"), PlistValue(true));

    // Tag 1 with one visible shows the hidden one with its toolbar.
    second->toolbar()->hide();
    ZBEditPalette::editPaletteAction(1);
    // The count stays at two: a hidden palette is shown again before a new one would be made.
    EXPECT_EQ(ZBEditPalette::openPalettes().size(), 2u);
    EXPECT_TRUE(second->window()->isVisible());
    EXPECT_FALSE(second->toolbar()->isHidden());

    ZBEditPalette::editPaletteAction(2);
    EXPECT_EQ(visibleCount(), 0);
    EXPECT_FALSE(validates(2));
    // Tag 1 with none visible brings the remembered palette back as a new one.
    ZBEditPalette::editPaletteAction(1);
    // The two hidden palettes remain in the list, so the restored one is the third, at index 2.
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 3u);
    ZBEditPalette* restored = ZBEditPalette::openPalettes()[2].get();
    EXPECT_TRUE(restored->window()->isVisible());
    EXPECT_TRUE(restored->isInRestoreList());
    EXPECT_EQ(restored->window()->geometry(), QRect(100, 100, 300, 200));
    EXPECT_TRUE(restored->toolbar()->isHidden());

    // Revert drops them all and makes the remembered ones again.
    ZBEditPalette::editPaletteAction(5);
    EXPECT_EQ(ZBEditPalette::openPalettes().size(), 1u);
    EXPECT_EQ(visibleCount(), 1);

    // Small toolbars: the setting, the check mark, a smaller index.
    const QSize regular = ZBEditPalette::openPalettes()[0]->indexView()->size();
    QAction small;
    setTag(&small, 21);
    EXPECT_TRUE(ZBEditPalette::validateEditPaletteAction(&small));
    EXPECT_FALSE(small.isChecked());
    ZBEditPalette::editPaletteAction(21);
    EXPECT_TRUE(ZBEditPaletteSettings::shared().smallToolbar);
    // The check mark is brought up to date by validation, not by the action itself, so the item
    // has to be validated again before it is looked at.
    ZBEditPalette::validateEditPaletteAction(&small);
    EXPECT_TRUE(small.isChecked());
    EXPECT_LT(ZBEditPalette::openPalettes()[0]->indexView()->width(), regular.width());
    // Tags without an action change nothing.
    for (long tag : {3, 6, 7, 8, 9, 10, 99})
        ZBEditPalette::editPaletteAction(tag);
    EXPECT_EQ(ZBEditPalette::openPalettes().size(), 1u);
}

// Damaged or outdated settings must not stop the rest from being restored. An entry needs a frame
// and an array of names with at least one known pane.
TEST_F(EditPaletteWindows, RestoreSkipsEntriesWithoutKnownPanes)
{
    // In order: a name that is not known, no frame, names as text instead of an array, and an
    // element that is no dictionary. The last entry is usable: its number and Gone.plist are
    // passed over and two panes remain.
    ZBEditPaletteSettings::shared().list = PlistArray{
        PlistDict{{"frame", "10 10 200 150 0 0 1024 768"}, {"names", PlistArray{"Nope.plist"}}},
        PlistDict{{"names", PlistArray{"Greek.plist"}}},
        PlistDict{{"frame", "20 20 200 150"}, {"names", "Greek.plist"}},
        "junk",
        PlistDict{{"frame", "30 40 420 160"},
                  {"names", PlistArray{PlistValue(1), "Arrows.plist", "Gone.plist", "Greek.plist"}}},
    };
    EXPECT_TRUE(ZBEditPalette::restorePalettes());
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 1u);
    const ZBEditPalette* p = ZBEditPalette::openPalettes()[0].get();
    // The panes keep the order of the remembered names, Arrows before Greek, although Greek has
    // the lower segment. The window title follows the first of them.
    EXPECT_EQ(shownNames(p), (QStringList{"Arrows.plist", "Greek.plist"}));
    // Four numbers are enough for a frame; the further ones that remembering writes may be
    // missing.
    EXPECT_EQ(p->window()->geometry(), QRect(30, 40, 420, 160));
    EXPECT_TRUE(p->indexView()->isSelectedForSegment(0) && p->indexView()->isSelectedForSegment(3));
    EXPECT_FALSE(p->indexView()->isSelectedForSegment(1));
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("Edit Palette - Arrows"));

    ZBEditPalette::closeAllPalettes();
    ZBEditPaletteSettings::shared().list = PlistArray{PlistDict{{"frame", "1 1 1 1"}, {"names", PlistArray{"Nope"}}}};
    // False tells the caller that no palette was made, and tag 1 relies on that to fall back on
    // the pane name in the settings.
    EXPECT_FALSE(ZBEditPalette::restorePalettes());
    // With nothing restored, tag 1 makes a palette of the last chosen pane.
    ZBEditPaletteSettings::shared().paneName = QStringLiteral("Relations.plist");
    ZBEditPalette::editPaletteAction(1);
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 1u);
    EXPECT_EQ(shownNames(ZBEditPalette::openPalettes()[0].get()), QStringList{"Relations.plist"});
}

// A click through the window, so that the application sees its modifiers as with a real one.
void clickSegment(ZBEditPalette* p, int segment, Qt::KeyboardModifiers modifiers = {})
{
    // The event goes to the native window and not to the button, so the centre of the button is
    // mapped to window coordinates. The window must have been shown before, as windowHandle() is
    // null until the native window exists.
    QToolButton* button = p->indexView()->segmentButton(segment);
    QTest::mouseClick(p->window()->windowHandle(), Qt::LeftButton, modifiers,
                      button->mapTo(p->window(), button->rect().center()));
}

TEST_F(EditPaletteWindows, SegmentsReplaceOrAddPanesAndTheOnlyOneStays)
{
    ZBEditPalette* p = ZBEditPalette::editPalette();
    p->window()->show();
    // The clicks below travel through the native window, so the test waits until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->window()));
    ZSegmentedControl* index = p->indexView();
    clickSegment(p, 2);
    EXPECT_EQ(shownNames(p), QStringList{"Relations.plist"});
    // The last chosen pane is also noted in the settings, where a new palette finds it.
    EXPECT_EQ(ZBEditPaletteSettings::shared().paneName, QStringLiteral("Relations.plist"));
    // Clicking the only selected segment keeps it.
    clickSegment(p, 2);
    EXPECT_EQ(shownNames(p), QStringList{"Relations.plist"});
    EXPECT_TRUE(index->isSelectedForSegment(2));
    // With Alt a click adds; without it replaces.
    clickSegment(p, 0, Qt::AltModifier);
    // The added pane comes first: after clicks the panes stand in the order of the segments, not
    // in the order of the clicks. The title changes with the first pane.
    EXPECT_EQ(shownNames(p), (QStringList{"Greek.plist", "Relations.plist"}));
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("Edit Palette - Greek"));
    clickSegment(p, 3);
    EXPECT_EQ(shownNames(p), QStringList{"Arrows.plist"});
    // "edit palette multiple" adds without Alt; the pane items of the action menu toggle.
    ZBEditPaletteSettings::shared().multiple = true;
    clickSegment(p, 1);
    EXPECT_EQ(shownNames(p), (QStringList{"Operators.plist", "Arrows.plist"}));
    // Arrows is already selected, so choosing it takes it out and leaves Operators.
    p->selectEPItem(3, true);
    EXPECT_EQ(shownNames(p), QStringList{"Operators.plist"});
    p->selectEPItem(1, true);  // the last one deselected comes back alone
    EXPECT_EQ(shownNames(p), QStringList{"Operators.plist"});
}

// The macro is not sent on release but after the highlight has been shown, so the checks straight
// after the release and those after the wait look at two different states.
TEST_F(EditPaletteWindows, AClickSendsTheCellAfterItsHighlightAndADragOffSendsNothing)
{
    ZBEditPaletteSettings::shared().paneName = QStringLiteral("Greek.plist");
    ZBEditPalette* p = ZBEditPalette::editPalette();
    p->window()->show();
    ZBEditPaletteView* view = p->view();
    view->resize(400, 250);
    QApplication::processEvents();
    // The layout follows the current size of the view, so it is read after the resize. The lines
    // below go the same way from a pane to a cell: column rectangle, corner overlap, picture box,
    // cell rectangle.
    const auto [contents, layout] = view->layout();
    ASSERT_EQ(contents.size(), 1u);
    const QRectF frame = layout.rects[0];
    const QRectF box = contents[0]->imageBoxForFrame_margin(
        frame, epCornerOverlap(frame, view->width(), view->height(), layout.cornerMargin));
    const QRectF alpha = contents[0]->cellRectInBox(contents[0]->itemList().itemList()[0], box);
    const QRectF omega = contents[0]->cellRectInBox(contents[0]->itemList().itemList().back(), box);

    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(view, Qt::LeftButton, {}, alpha.center().toPoint());
    QTest::mouseRelease(view, Qt::LeftButton, {}, alpha.center().toPoint());
    EXPECT_TRUE(sent.empty()) << "sent before the highlight was shown";
    // Tracking goes on past the release, until the highlight is over.
    EXPECT_TRUE(view->isTracking());
    waitFor([&] { return !sent.empty(); });
    // The highlight lasts at least a quarter of the double-click interval, with 20 ms allowed for
    // timer inaccuracy: an interval of 400 ms would require 80 ms here.
    EXPECT_GE(clock.elapsed(), QApplication::doubleClickInterval() / 4 - 20);
    EXPECT_EQ(sent, std::vector<QString>{"\\alpha"});

    // Pressed on α, dragged over ω, released off every cell: nothing.
    sent.clear();
    QTest::mousePress(view, Qt::LeftButton, {}, alpha.center().toPoint());
    // The event names no changed button but lists the left one as held, which is how Qt reports a
    // drag. sendEvent() does not take ownership, so the same object can be sent again further
    // down.
    QMouseEvent over(QEvent::MouseMove, omega.center(), view->mapToGlobal(omega.center()), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &over);
    // Two points inside the lower right corner of the view: still within the widget, but on no
    // cell.
    const QPointF outside(view->width() - 2, view->height() - 2);
    QMouseEvent off(QEvent::MouseMove, outside, view->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view, &off);
    QTest::mouseRelease(view, Qt::LeftButton, {}, outside.toPoint());
    // Half the double-click interval is twice the delay measured above, so a macro sent late would
    // have arrived by now.
    QTest::qWait(QApplication::doubleClickInterval() / 2);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(view->isTracking());

    // Dragged from α onto ω and released there: ω.
    QTest::mousePress(view, Qt::LeftButton, {}, alpha.center().toPoint());
    QApplication::sendEvent(view, &over);
    QTest::mouseRelease(view, Qt::LeftButton, {}, omega.center().toPoint());
    waitFor([&] { return !sent.empty(); });
    // Only the cell under the release counts; the one pressed first is not sent as well.
    EXPECT_EQ(sent, std::vector<QString>{"\\Omega"});
}

TEST_F(EditPaletteWindows, PanesThatFailedToLoadTakeNoPlace)
{
    // A user folder whose one pane names a picture that does not exist. The pane has a title, so
    // it is listed, after the four shipped ones at index 4, yet its content cannot become valid.
    QTemporaryDir dir;
    writeBytes(dir.filePath("0_EditPalette.plist"),
               writePlist(PlistValue(PlistDict{{"panes", PlistArray{PlistDict{{"plist", "Broken.plist"}}}}}),
                          PlistFormat::XML));
    writeBytes(
        dir.filePath("Broken.plist"),
        writePlist(PlistValue(PlistDict{{"title", "Broken"}, {"graphic", "missing.pdf"}, {"lines", PlistArray{"x"}}}),
                   PlistFormat::XML));
    // Replaces the folders set in SetUp, and does so before the palette is made, so that its index
    // already has five panes.
    ZBEPImageInfoList::setSharedFolders(ZBFileRef::fileRefWithPath(kShippedPanes),
                                        ZBFileRef::fileRefWithPath(dir.path()));
    ZBEditPalette* p = ZBEditPalette::editPalette();
    p->window()->show();
    ZBEditPaletteView* view = p->view();
    view->resize(300, 300);
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    ASSERT_EQ(list.count(), 5);
    p->setImageInfoList({list.infoAtIndex(4)});
    // The layout leaves out panes without valid content, so contents and rectangles stay the same
    // length and can be indexed together.
    EXPECT_TRUE(view->layout().first.empty());
    EXPECT_TRUE(view->layout().second.rects.empty());
    // A click in the middle of an empty view must not begin tracking, as there is no cell to
    // highlight.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_FALSE(view->isTracking());
    QImage image(view->size(), QImage::Format_ARGB32);
    view->render(&image);  // draws nothing and does not fail
    // Beside a loaded pane it takes no column.
    p->setImageInfoList({list.infoAtIndex(4), list.infoAtIndex(0)});
    const auto [contents, layout] = view->layout();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0], list.infoAtIndex(0)->content());
    // Had the broken pane kept a column of its own, at most 150 of the 300 points would be left
    // for this one.
    EXPECT_GT(layout.rects[0].width(), 250);
}

}  // namespace

namespace {

// Checks the drawing by counting pixels, which holds up against small differences in font and line
// rendering better than comparing whole pictures.
TEST_F(EditPaletteWindows, TwoPanesDrawSideBySideWithWhiteCellsUnderTheirPictures)
{
    ZBEditPalette* p = ZBEditPalette::editPalette();
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    p->setImageInfoList({list.infoAtIndex(0), list.infoAtIndex(3)});
    p->window()->show();
    ZBEditPaletteView* view = p->view();
    view->resize(520, 200);
    QApplication::processEvents();
    const auto [contents, layout] = view->layout();
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(layout.columns, 2);
    // Filled with gray first, so that a spot the view leaves unpainted cannot pass for a white
    // cell.
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::gray);
    view->render(&image);
    // The picture is kept in the output folder for a look by eye; the test does not depend on its
    // being saved.
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    image.save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-two-panes.png"));
    for (size_t i = 0; i < 2; ++i) {
        // Each pane: mostly white cells with the dark ink of its symbols.
        const QRect r = layout.rects[i].toAlignedRect().intersected(image.rect());
        int white = 0, dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                // qGray() gives 255 for pure white alone, so tinted or blended pixels are not
                // counted as white. Values under 100 count as ink, and one pixel in 200 is enough,
                // since symbols are thin.
                const int g = qGray(image.pixel(x, y));
                white += g == 255;
                dark += g < 100;
            }
        const int area = r.width() * r.height();
        EXPECT_GT(white, area / 2) << "pane " << i;
        EXPECT_GT(dark, area / 200) << "pane " << i;
    }
    // Between the columns the view's own background shows.
    const int between = int((layout.rects[0].right() + layout.rects[1].left()) / 2);
    EXPECT_NE(qGray(image.pixel(between, 100)), 255);
}

}  // namespace

namespace {

// Actions triggered from a palette's own menu may destroy that very palette, or have to act on it
// alone, unlike the same commands given by number.
TEST_F(EditPaletteWindows, TheActionMenuRevertsAndHidesTheToolbarOfItsOwnPalette)
{
    ZBEditPalette::editPaletteAction(1);
    // Remembers the open palette, so that the revert below has something to bring back.
    ZBEditPalette::editPaletteAction(4);
    ZBEditPalette* p = ZBEditPalette::openPalettes()[0].get();
    // Finds a command by its tag. Checkable items are passed over because the pane items of the
    // same menu are checkable too and must not be mistaken for a command.
    const auto itemTagged = [](ZBEditPalette* palette, long tag) -> QAction* {
        for (QAction* a : palette->actionMenu()->actions())
            if (!a->isSeparator() && tagOf(a) == tag && !a->isCheckable())
                return a;
        return nullptr;
    };
    // Revert from the palette's own menu drops that palette once the menu is done with it.
    QAction* revert = itemTagged(p, 5);
    ASSERT_NE(revert, nullptr);
    revert->trigger();
    // The palette is dropped after the trigger has returned, so the event loop has to run before
    // the list is checked. The old pointer p is not used from here on.
    QApplication::processEvents();
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 1u);
    ZBEditPalette* again = ZBEditPalette::openPalettes()[0].get();
    EXPECT_TRUE(again->isInRestoreList());
    EXPECT_TRUE(again->window()->isVisible());
    // Hide Toolbar (13) hides only this palette's.
    ZBEditPalette::editPaletteAction(1);
    ASSERT_EQ(ZBEditPalette::openPalettes().size(), 2u);
    itemTagged(again, 13)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(again->toolbar()->isHidden());
    EXPECT_FALSE(ZBEditPalette::openPalettes()[1]->toolbar()->isHidden());
    // The pane items show which segments are chosen when the menu opens.
    again->selectEPItem(2, true);
    // The menu is never popped up here. Its signal is emitted by hand, because that is when the
    // check marks are brought up to date.
    emit again->actionMenu()->aboutToShow();
    int checked = 0;
    for (QAction* a : again->actionMenu()->actions())
        checked += a->isCheckable() && a->isChecked() && tagOf(a) != 21;
    // One mark and not two: with "multiple" off, the chosen pane takes the place of Greek.
    EXPECT_EQ(checked, 1);
}

}  // namespace
