// Graphics, tpic and ps: specials read and drawn: what each special form asks for, where the
// file is found, and what the drawings leave on a bitmap.
#include "DVIStateTestKit.h"

#include "GraphicsContext.h"
#include "TestFiles.h"
#include "ZBFileRef.h"
#include "ZDVIGfxHandlers.h"
#include "ZGraphicsSpcl.h"
#include "ZPSInterpreter.h"
#include "ZTpicState.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>

namespace {

// A bitmap with the special's position at (x0, y0) pixels, one TeX point to the pixel; half a
// pixel down, so that lines along the row fill row 50.
struct DrawBench {
    explicit DrawBench(int width = 200, int height = 100, double x0 = 20, double y0 = 50.5) : bitmap(width, height)
    {
        bitmap.setFillColor(Qt::white);
        bitmap.fillRect(QRectF(0, 0, width, height));
        // Drawing at (0, 0) now lands on (x0, y0), so with the defaults a line running 72 points
        // right ends at x = 92.
        bitmap.translate(x0, y0);
        bitmap.setFillColor(Qt::black);
        bitmap.setStrokeColor(Qt::black);
        port.setContext(&bitmap);
        output.setContext(&bitmap);
    }
    QImage image() { return bitmap.copyImage(); }
    BitmapGraphicsContext bitmap;
    TextOutput output;
    // Built from output, so it has to stay declared after it.
    ZDVIPort port{nullptr, output};
};

// Black covering half a pixel of white gives a grey near 127 and counts as ink; a quarter gives
// about 191 and does not. Points outside the image count as blank.
bool inked(const QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    return qGray(image.pixel(x, y)) < 160;
}

// The first and last inked column of a row; -1, -1 without ink.
std::pair<int, int> inkSpan(const QImage& image, int y)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (inked(image, x, y)) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

// Counts the changes from blank to ink along a row. The row starts as blank, so ink in column 0
// opens a run too.
int inkRuns(const QImage& image, int y)
{
    int runs = 0;
    bool in = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool now = inked(image, x, y);
        if (now && !in)
            ++runs;
        in = now;
    }
    return runs;
}

// Leaves the reader behind the keyword and an equals sign, if there is one: "PSfile=a.eps" is
// classified as psfile with a.eps still to read. The result of expectChar is not looked at,
// because forms such as "pn 8" have no equals sign.
int keywordOf(ZSpclReader& reader)
{
    const ZSpclText word = reader.readKeyword(0);
    std::string lower(word);
    // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
    // negative, hence the cast.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    reader.expectChar('=');
    return classifySpecialKeyword(lower);
}

// ---- graphics specials

struct SGfxCase {
    const char* special;
    // When false, the test stops after the return value, so the columns that follow are not
    // compared for that row.
    bool ok;
    uint8_t kind;
    const char* name;
    double width, height, llx, lly, urx, ury, xScale, yScale;
    // Counted from 0: page=3 in the special expects 2, while page=0 and no page at all both expect
    // 0.
    int64_t page;
    bool clip, downBox;
};

const SGfxCase kGfxCases[] = {
    // clang-format off
    {"psfile=fig.eps llx=0 lly=0 urx=100 ury=50 rwi=1000", true, 3, "fig.eps", 100, 0, 0, 0, 100, 50, 0, 0, 0, false,
     false},
    {"PSfile=\"my fig.eps\" llx=5 lly=6 urx=40 ury=30 rwi=500 rhi=200 clip", true, 3, "my fig.eps", 50, 20, 5, 6, 40,
     30, 0, 0, 0, true, false},
    {"epsfile=a.eps wd=20 ht=30 page=3 downbox", true, 3, "a.eps", 20, 30, 0, 0, 0, 0, 0, 0, 2, false, true},
    {"psfile=a.pdf page=0", true, 3, "a.pdf", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"pictfile fig scaled 500 500", true, 1, "fig", 0, 0, 0, 0, 0, 0, 0.5, 0.5, 0, true, false},
    {"pictfile fig scaled 250", true, 1, "fig", 0, 0, 0, 0, 0, 0, 0.25, 0.25, 0, true, false},
    {"illustration fig scaled", true, 3, "fig", 0, 0, 0, 0, 0, 0, 1, 1, 0, true, false},
    {"em:graph pic.bmp", true, 4, "pic.bmp", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, true},
    {"em: graph pic.bmp, 1in, 2bp", true, 4, "pic.bmp", 72, 2, 0, 0, 0, 0, 0, 0, 0, false, true},
    {"em:graph pic.bmp, 3", false, 4, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, true},
    {"em:line 1,2", false, 4, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"pdf:image width 3cm (a.png)", true, 4, "a.png", 85.35826771653544 / 1.00375, 0, 0, 0, 0, 0, 0, 0, 0, false,
     false},
    {"pdf:image width 3 (a.png)", true, 4, "a.png", 3, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"pdf:epdf bbox 0 0 100 50 clip 1 width 85.35826pt (b.pdf)", true, 3, "b.pdf", 85.35826 / 1.00375, 0, 0, 0, 100,
     50, 0, 0, 0, true, false},
    {"pdf:image bbox 0 0 200 100 scale 0.5 (c.jpg) 1 <</Interpolate true>>", true, 4, "c.jpg", 100, 50, 0, 0, 200,
     100, 0, 0, 0, false, false},
    {"pdf:image xscale 2 bbox 0 0 10 20 height 7bp / 9 (d.png)", true, 4, "d.png", 20, 7, 0, 0, 10, 20, 0, 0, 0,
     false, false},
    {"pdf:obj (x.png)", false, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"pdf:image width 3cm", false, 4, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    // clang-format on
};

class GraphicsSpecialForms : public testing::TestWithParam<SGfxCase> {};

// The port gets no drawing context: the rows check only how the text is read, apart from any
// drawing.
TEST_P(GraphicsSpecialForms, ReadWhatTheSpecialAsks)
{
    const SGfxCase& c = GetParam();
    TextOutput out;
    ZDVIPort port(nullptr, out);
    ZGraphicsSpcl special(port, nullptr, 0);
    const QByteArray text(c.special);
    ZSpclReader reader(reinterpret_cast<const uint8_t*>(text.constData()), uint64_t(text.size()));
    int keyword = keywordOf(reader);
    // The keyword reading passes an equals sign but no colon, so for pdf: the colon has to be
    // consumed before readSpecial sees the command word.
    if (keyword == kSpclPDF)
        reader.expectChar(':');
    ASSERT_EQ(special.readSpecial(keyword, reader), c.ok) << c.special;
    if (!c.ok)
        return;
    const SImageRequest& r = special.request();
    EXPECT_EQ(special.kind(), c.kind);
    EXPECT_EQ(special.fileName(), QString::fromUtf8(c.name));
    // Width and height may have gone through a unit conversion and need a tolerance; the box
    // corners are whole numbers taken over as written and are compared exactly.
    EXPECT_NEAR(r.width, c.width, 1e-6) << c.special;
    EXPECT_NEAR(r.height, c.height, 1e-6) << c.special;
    EXPECT_EQ(r.llx, c.llx);
    EXPECT_EQ(r.lly, c.lly);
    EXPECT_EQ(r.urx, c.urx);
    EXPECT_EQ(r.ury, c.ury);
    EXPECT_NEAR(r.xScale, c.xScale, 1e-9);
    EXPECT_NEAR(r.yScale, c.yScale, 1e-9);
    EXPECT_EQ(special.page(), c.page);
    EXPECT_EQ(special.clips(), c.clip);
    EXPECT_EQ(special.downBox(), c.downBox);
}

INSTANTIATE_TEST_SUITE_P(, GraphicsSpecialForms, testing::ValuesIn(kGfxCases));

// The byte strings are split before "1.png" because a hex escape takes in every hex digit that
// follows, so the 1 would become part of the last byte.
TEST(GraphicsFileNames, PLaTeXAndUpLaTeXBytesBothGiveTheName)
{
    // 図 as platex writes it (EUC-JP) and as uplatex writes it (UTF-8).
    EXPECT_EQ(decodeGraphicsFileName("\xBF\xDE"
                                     "1.png"),
              QStringLiteral("図1.png"));
    EXPECT_EQ(decodeGraphicsFileName("\xE5\x9B\xB3"
                                     "1.png"),
              QStringLiteral("図1.png"));
    EXPECT_EQ(decodeGraphicsFileName("plain.eps"), QStringLiteral("plain.eps"));
    // An empty result stands both for an empty name and for bytes that cannot be decoded, so a
    // caller cannot tell the two apart.
    EXPECT_TRUE(decodeGraphicsFileName("").isEmpty());
    // Neither UTF-8 nor EUC-JP.
    EXPECT_TRUE(decodeGraphicsFileName("\xFF\xFF").isEmpty());
}

struct SPlacementCase {
    const char* what;
    // The rows fill this as x scale, y scale, width, height and then the box llx, lly, urx, ury,
    // with 0 for what the special did not give.
    SImageRequest request;
    QSizeF natural;
    QSizeF size;
    // Shares of the image, measured from its top left: a 50 x 25 box in the lower left corner of a
    // 100 x 50 image is {0, 0.5, 0.5, 0.5}.
    QRectF visible;
    // The whole image with y growing downwards, placed so that the lower left corner of the
    // visible part falls on (0, 0). For the box 10 10 60 40 the image starts at x = -10 and
    // reaches from y = -40 to 10.
    QRectF rect;
};

// A missing side follows from the proportions: width 100 with a 100 x 50 box gives height 100 * 50
// / 100 = 50, and height 25 of a 100 x 50 image gives width 50.
const SPlacementCase kPlacementCases[] = {
    // clang-format off
    {"rwi gives the width, the height follows", {0, 0, 100, 0, 0, 0, 100, 50}, {100, 50}, {100, 50},
     {0, 0, 1, 1}, {0, -50, 100, 50}},
    {"scaled form", {0.5, 0.5, 0, 0, 0, 0, 0, 0}, {100, 50}, {50, 25}, {0, 0, 1, 1}, {0, -25, 50, 25}},
    {"a box inside the image is the visible part", {0, 0, 0, 0, 10, 10, 60, 40}, {100, 50}, {50, 30},
     {0.1, 0.2, 0.5, 0.6}, {-10, -40, 100, 50}},
    {"a box outside the image moves to the origin", {0, 0, 0, 0, 100, 100, 150, 125}, {100, 50}, {50, 25},
     {0, 0.5, 0.5, 0.5}, {0, -50, 100, 50}},
    {"height only keeps the proportions", {0, 0, 0, 25, 0, 0, 0, 0}, {100, 50}, {50, 25}, {0, 0, 1, 1},
     {0, -25, 50, 25}},
    {"no natural size counts as 72 x 72", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {72, 72}, {0, 0, 1, 1},
     {0, -72, 72, 72}},
    // clang-format on
};

class Placement : public testing::TestWithParam<SPlacementCase> {};

TEST_P(Placement, SizeVisiblePartAndRectangle)
{
    const SPlacementCase& c = GetParam();
    // size goes in as the natural size and comes back as the size to set, so it has to be filled
    // before the call.
    QSizeF size = c.natural, draw;
    QRectF visible, rect;
    computePlacement(c.request, &size, &visible, &draw, &rect);
    EXPECT_NEAR(size.width(), c.size.width(), 1e-9) << c.what;
    EXPECT_NEAR(size.height(), c.size.height(), 1e-9) << c.what;
    // The drawn size is in TeX points, 72.27 to the inch instead of 72, which makes it larger by
    // 1.00375.
    EXPECT_NEAR(draw.width(), c.size.width() * 1.00375, 1e-9) << c.what;
    for (auto [got, want] : {std::pair{visible, c.visible}, std::pair{rect, c.rect}}) {
        EXPECT_NEAR(got.x(), want.x(), 1e-9) << c.what;
        EXPECT_NEAR(got.y(), want.y(), 1e-9) << c.what;
        EXPECT_NEAR(got.width(), want.width(), 1e-9) << c.what;
        EXPECT_NEAR(got.height(), want.height(), 1e-9) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(, Placement, testing::ValuesIn(kPlacementCases));

TEST(GraphicsFileSearch, NextToTheDVIFileByPathParts)
{
    ztest::TempTree tree;
    const QString dvi = tree.write(QStringLiteral("proj/doc/main.dvi"), "x");
    tree.write(QStringLiteral("proj/doc/fig.eps"), "%!PS");
    tree.write(QStringLiteral("proj/img/photo.png"), "png");
    // A folder with a graphics file's name, to show that only real files are found.
    tree.mkdir(QStringLiteral("proj/doc/folder.eps"));
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(dvi);
    // Gives the path relative to the tree's root, so the expectations do not depend on where the
    // temporary folder lies; nothing found gives an empty string.
    auto found = [&](const char* name) {
        const ZBFileRefPtr f = findGraphicsFile(file, QString::fromUtf8(name));
        return f ? QDir(tree.root()).relativeFilePath(f->filePath()) : QString();
    };
    EXPECT_EQ(found("fig.eps"), QStringLiteral("proj/doc/fig.eps"));
    // The sub folder does not exist: the last component is found next to the DVI.
    EXPECT_EQ(found("sub/fig.eps"), QStringLiteral("proj/doc/fig.eps"));
    // "proj" of the name is a folder above: the name hangs from there.
    EXPECT_EQ(found("proj/img/photo.png"), QStringLiteral("proj/img/photo.png"));
    // The two dots lead from proj/doc, the DVI file's folder, up to proj and from there into img.
    EXPECT_EQ(found("../img/photo.png"), QStringLiteral("proj/img/photo.png"));
    EXPECT_TRUE(found("folder.eps").isEmpty());
    EXPECT_TRUE(found("none.png").isEmpty());
}

// ---- tpic

struct STpicRun {
    DrawBench bench;
    // Declared after bench and so destroyed before it: its end may still restore the transform of
    // the bitmap. Pen, path and shade stay in it from one run to the next.
    ZTpicState state{bench.port};
    bool run(const char* special)
    {
        const QByteArray text(special);
        ZSpclReader reader(reinterpret_cast<const uint8_t*>(text.constData()), uint64_t(text.size()));
        const int keyword = keywordOf(reader);
        return state.doTpicSpecial(reader, keyword);
    }
    // A command that is refused is reported with its text, and the ones after it still run.
    void runAll(std::initializer_list<const char*> specials)
    {
        for (const char* s : specials)
            EXPECT_TRUE(run(s)) << s;
    }
};

TEST(Tpic, PenPathAndShadeState)
{
    STpicRun t;
    t.runAll({"pn 8", "pa 0 0", "pa 1000 0"});
    // Pen widths and coordinates are thousandths of an inch: 8 * 72.27 / 1000 = 0.57816 points,
    // and 1000 gives 72.27.
    EXPECT_NEAR(t.state.penWidth(), 0.57816, 1e-9);
    ASSERT_EQ(t.state.path().size(), 2u);
    EXPECT_NEAR(t.state.path()[1].x(), 72.27, 1e-9);
    // A pa with one number adds no point yet still counts as handled; sh without a number means
    // half grey.
    t.runAll({"pa 5", "sh"});
    EXPECT_EQ(t.state.path().size(), 2u);
    EXPECT_EQ(t.state.shade(), 0.5);
    t.runAll({"fp"});
    EXPECT_TRUE(t.state.path().empty());
    // -1 stands for no shade at all, which differs from 0, a white fill. Drawing the path with fp
    // clears both path and shade.
    EXPECT_EQ(t.state.shade(), -1);
    // Hex digits: the share of 1 bits; a stray byte leaves the shade.
    struct {
        const char* special;
        double shade;
    } const shades[] = {{"tx ff00", 0.5}, {"tx f f f f", 1.0}, {"tx 0000", 0}, {"tx 12zz", 0},   {"sh 2", 1},
                        {"sh -1", 0},     {"wh", 0},           {"bk", 1},      {"sh 0.25", 0.25}};
    // Each row starts from wh, that is 0, so "tx 12zz" expecting 0 shows that the shade was left
    // alone. In "tx ff00" 8 of 16 bits are set, which gives 0.5, and sh is held between 0 and 1.
    for (const auto& s : shades) {
        t.run("wh");
        t.run(s.special);
        EXPECT_EQ(t.state.shade(), s.shade) << s.special;
    }
    // bz 0 turns the cubic spline on and bz 1 turns it off again.
    t.runAll({"bz 0"});
    EXPECT_TRUE(t.state.cubic());
    t.runAll({"bz", "bz 1"});
    EXPECT_FALSE(t.state.cubic());
    // "tpic" with a tpic keyword runs it; anything else is no tpic command.
    EXPECT_TRUE(t.run("tpic pn 16"));
    EXPECT_NEAR(t.state.penWidth(), 2 * 0.57816, 1e-9);
    EXPECT_FALSE(t.run("tpic hello"));
    EXPECT_FALSE(t.run("tpic"));
}

TEST(Tpic, ALineOfOneInchFromTheCurrentPoint)
{
    STpicRun t;
    // The pen is 1.156 pixels wide around y = 50.5, so it covers row 50 fully and hardly touches
    // its neighbours; row 47 has to stay white.
    t.runAll({"pn 16", "pa 0 0", "pa 1000 0", "fp"});
    const QImage image = t.bench.image();
    const auto [first, last] = inkSpan(image, 50);
    EXPECT_NEAR(first, 20, 1);
    EXPECT_NEAR(last, 20 + 72, 1);
    EXPECT_FALSE(inked(image, 50, 47));
}

TEST(Tpic, DashesAndDotsAtBothEnds)
{
    {
        STpicRun t;
        t.runAll({"pn 16", "pa 0 0", "pa 1000 0", "da 120"});
        const QImage image = t.bench.image();
        // Five runs with ink at both ends of the inch are five dashes and the four gaps between
        // them.
        EXPECT_EQ(inkRuns(image, 50), 5);
        const auto [first, last] = inkSpan(image, 50);
        EXPECT_NEAR(first, 20, 1);
        EXPECT_NEAR(last, 92, 1);
    }
    {
        STpicRun t;
        // Dots every 100 along 1000 make ten steps and so eleven dots, both ends included. They
        // are 7.2 pixels apart and the pen is 2.9 wide, so they do not run together.
        t.runAll({"pn 40", "pa 0 0", "pa 1000 0", "dt 100"});
        EXPECT_EQ(inkRuns(t.bench.image(), 50), 11);
    }
    {
        // Dashes finer than any page needs: stroked solid, one run.
        STpicRun t;
        t.runAll({"pn 16", "pa 0 0", "pa 1000 0", "da 0.0001"});
        EXPECT_LE(inkRuns(t.bench.image(), 50), 1);
    }
}

TEST(Tpic, FilledPolygonWithoutOutlineThenOutlineWithoutFill)
{
    STpicRun t;
    // The polygon reaches 21.7 pixels above and below row 50 and from x = 20 to 92, so (56, 50) is
    // well inside it. Half grey over white gives about 128.
    t.runAll({"sh", "pa 0 -300", "pa 1000 -300", "pa 1000 300", "pa 0 300", "pa 0 -300", "ip"});
    QImage image = t.bench.image();
    const int g = qGray(image.pixel(56, 50));
    EXPECT_NEAR(g, 128, 8);
    // Drawn over the first polygon on the same bitmap. ip has used up the shade, so fp only
    // strokes: the middle keeps its 128 and the edge at x = 20 turns dark.
    t.runAll({"pn 16", "pa 0 -300", "pa 1000 -300", "pa 1000 300", "pa 0 300", "pa 0 -300", "fp"});
    image = t.bench.image();
    EXPECT_NEAR(qGray(image.pixel(56, 50)), 128, 8);
    EXPECT_LT(qGray(image.pixel(20, 50)), 60);
}

TEST(Tpic, CirclesEllipsesAndArcs)
{
    STpicRun t;
    t.runAll({"pn 40", "ar 500 0 400 400 0 6.283185307179586"});
    QImage image = t.bench.image();
    // A ring of radius 28.9 around (56.1, 50).
    EXPECT_TRUE(inked(image, 56 + 29, 50));
    EXPECT_TRUE(inked(image, 56 - 29, 50));
    EXPECT_TRUE(inked(image, 56, 50 + 29));
    EXPECT_FALSE(inked(image, 56, 50));
    // Radii of 1000 and 500 are 72.3 and 36.1 pixels around x = 92, so the outline passes x = 164
    // on the right and y = 86 below, and the centre of the shape stays blank.
    STpicRun e;
    e.runAll({"pn 40", "ar 1000 0 1000 500 0 6.283185307179586"});
    image = e.bench.image();
    EXPECT_TRUE(inked(image, 20 + 72 + 72, 50));
    EXPECT_TRUE(inked(image, 92, 50 + 36));
    EXPECT_FALSE(inked(image, 92, 50 + 50));
    // A quarter from angle 0 to pi/2 runs downwards on the page (y grows downwards).
    STpicRun q;
    // With a radius of 36.1 pixels the middle of the arc lies 25.6 right of and below the centre.
    // The mirrored point above has to be blank, which pins the direction.
    q.runAll({"pn 40", "ar 0 0 500 500 0 1.5707963267948966"});
    image = q.bench.image();
    EXPECT_TRUE(inked(image, 20 + 25, 50 + 25));
    EXPECT_FALSE(inked(image, 20 + 25, 50 - 25));
    // Radii too small draw nothing; the shade is reset anyway.
    STpicRun n;
    n.runAll({"sh", "ar 0 0 0 0 0 1"});
    EXPECT_EQ(n.state.shade(), -1);
}

TEST(Tpic, SplinesQuadraticAndCubic)
{
    // Through (0,0), (500,-500), (1000,0): the tpic spline stays below the middle point, the
    // cubic spline passes through it.
    STpicRun quad;
    // The middle point is 36.1 pixels up. The curved piece runs between the middles of the two
    // legs, 18.1 up, so its top is at 18.1 / 2 + 36.1 / 2 = 27.1.
    quad.runAll({"pn 30", "pa 0 0", "pa 500 -500", "pa 1000 0", "sp"});
    QImage image = quad.bench.image();
    EXPECT_FALSE(inked(image, 56, 50 - 36));
    // The middle of the quadratic piece: a quarter of each end and half the control, 27 up.
    EXPECT_TRUE(inked(image, 56, 50 - 27) || inked(image, 56, 50 - 26));
    STpicRun cubic;
    cubic.runAll({"bz 0", "pn 30", "pa 0 0", "pa 500 -500", "pa 1000 0", "sp"});
    image = cubic.bench.image();
    EXPECT_TRUE(inked(image, 56, 50 - 36) || inked(image, 56, 50 - 35));
    // Two points are no spline; the path is dropped anyway.
    STpicRun two;
    two.runAll({"pa 0 0", "pa 100 0", "sp"});
    EXPECT_TRUE(two.state.path().empty());
    EXPECT_EQ(inkRuns(two.bench.image(), 50), 0);
}

TEST(Tpic, CubicSplineMatchesTheNaturalSpline)
{
    ZCubicSpline2D spline;
    spline.fit({{0, 0}, {1, 2}, {2, 0}});
    // Three points make two segments; the check comes first because controlPoints(0) needs one to
    // exist.
    ASSERT_EQ(spline.segmentCount(), 2u);
    QPointF a, b;
    spline.controlPoints(0, &a, &b);
    // c[1] = 3 (0 - 4 + 0) / 4 = -3; b = 2 - (-3) / 3 = 3: controls 1 and (6 + 0) / 3 = 2.
    EXPECT_NEAR(a.y(), 1.0, 1e-12);
    EXPECT_NEAR(b.y(), 2.0, 1e-12);
    // The x values 0, 1, 2 rise evenly, so x runs straight and the first control lies a third of
    // the way along.
    EXPECT_NEAR(a.x(), 1.0 / 3, 1e-12);
}

TEST(Tpic, OpenTransformsAreRestoredAndBounded)
{
    DrawBench bench;
    const QTransform before = bench.bitmap.transform();
    {
        ZTpicState state(bench.port);
        for (int i = 0; i < 100; ++i) {
            const QByteArray text = i % 2 ? "1" : "2 2";
            ZSpclReader reader(reinterpret_cast<const uint8_t*>(text.constData()), uint64_t(text.size()));
            // The command is passed as a number here, so the reader holds nothing but its
            // operands.
            state.doTpicSpecial(reader, kSpclTpicFirst + 13);
        }
        EXPECT_LE(state.transformSaves(), kTpicMaxSaves);
        EXPECT_NE(bench.bitmap.transform(), before);
    }
    // Has to stand after the block: it is the end of the state's life that undoes the transforms
    // left open.
    EXPECT_EQ(bench.bitmap.transform(), before);
}

// ---- ps:

struct SPSRun {
    DrawBench bench;
    // Keeps operands, path and open saves between runs, and restores those saves when it is
    // destroyed. It therefore has to go before the bitmap, which the order of the members ensures.
    ZPSInterpreter ps{bench.port};
    bool run(const char* text)
    {
        const QByteArray bytes(text);
        ZSpclReader reader(reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()));
        return ps.runSpecial(reader);
    }
};

TEST(PSSpecial, RedLineOfLengthTen)
{
    SPSRun t;
    EXPECT_TRUE(t.run("1 0 0 setrgbcolor 10 0 rlineto stroke"));
    const QImage image = t.bench.image();
    const QRgb mid = image.pixel(25, 50);
    EXPECT_GT(qRed(mid), 200);
    EXPECT_LT(qGreen(mid), 120);
    int last = 0;
    // White and red are both high in red, so the low green tells the line from the paper. Starting
    // at x = 20, ten points end at 30.
    for (int x = 0; x < 100; ++x)
        if (qGreen(image.pixel(x, 50)) < 160)
            last = x;
    EXPECT_NEAR(last, 30, 1);
    EXPECT_TRUE(t.ps.stack().empty());
}

struct SPSCase {
    const char* text;
    bool ok;
    // What is left after the run, failed or not: "5 exch" keeps its 5, while "5 moveto" has
    // already taken it.
    std::vector<double> stack;
};

// Quoted words run as operators, so 1 1 'add' 1 "add" leaves 3, a comma separates numbers, and a
// percent sign does not hide the rest of the line. Results may reach 1000000 but not pass it: 1000
// * 1001 fails, and both operands are gone.
const SPSCase kPSCases[] = {
    // clang-format off
    {"1 2 add 3 mul", true, {9}},
    {"5 exch", false, {5}},
    {"5 moveto", false, {}},
    {"grestore", false, {}},
    {"gsave grestore", true, {}},
    {"7 2 sub 3 neg 4 2 div", true, {5, -3, 2}},
    {"1 0 div", false, {}},
    {"2 setlinewidth", true, {2}},
    {".5 setgray", false, {}},
    {"-.5", true, {-0.5}},
    {"- 3", true, {0, 3}},
    {"'' 1", false, {}},
    {"% 1 2", true, {1, 2}},
    {"1 1 'add' 1 \"add\"", true, {3}},
    {"moveto\n20", true, {}},
    {"1,2 add", true, {3}},
    {"2000000 1", false, {}},
    {"1000 1000 mul", true, {1000000}},
    {"1000 1001 mul", false, {}},
    // clang-format on
};

class PSOperandCases : public testing::TestWithParam<SPSCase> {};

// Each row gets a fresh interpreter, so no operand or save of one case reaches the next.
TEST_P(PSOperandCases, ResultAndStack)
{
    const SPSCase& c = GetParam();
    SPSRun t;
    EXPECT_EQ(t.run(c.text), c.ok) << c.text;
    EXPECT_EQ(t.ps.stack(), c.stack) << c.text;
}

INSTANTIATE_TEST_SUITE_P(, PSOperandCases, testing::ValuesIn(kPSCases));

TEST(PSSpecial, TheStackHoldsAThousandNumbers)
{
    SPSRun t;
    QByteArray many;
    for (size_t i = 0; i < kPSMaxStack; ++i)
        many += "1 ";
    EXPECT_TRUE(t.run(many.constData()));
    EXPECT_EQ(t.ps.stack().size(), kPSMaxStack);
    // A number too many makes the run fail and is not pushed; those already on the stack stay.
    EXPECT_FALSE(t.run("1"));
    EXPECT_EQ(t.ps.stack().size(), kPSMaxStack);
}

TEST(PSSpecial, PathPointsPerPageAreBounded)
{
    SPSRun t;
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += "1 0 rlineto ";
    bool ok = true;
    int runs = 0;
    // Each run adds up to 1000 points to the same path until one is refused. The cap of 200 runs
    // ends the loop even if the limit never took hold, and the check on ok then fails.
    while (ok && runs < 200) {
        ok = t.run(lines.constData());
        ++runs;
    }
    EXPECT_FALSE(ok);
    // The extra one leaves room for the move element with which a Qt path begins.
    EXPECT_LE(t.ps.path().elementCount(), kPSMaxPathPoints + 1);
}

TEST(PSSpecial, StateCarriesFromSpecialToSpecial)
{
    SPSRun t;
    EXPECT_TRUE(t.run("1 2 add 3 mul"));
    // Uses the 9 left by the special before it as its x operand. The path is kept in bitmap
    // coordinates, so the end is at 20 + 9.
    EXPECT_TRUE(t.run("0 rlineto"));
    EXPECT_NEAR(t.ps.path().currentPosition().x(), 20 + 9, 1e-9);
    // Operator names are taken in capitals too. dup and pop cancel out, and currentpoint gives the
    // place back in user space, as 1 1 and not as pixels.
    EXPECT_TRUE(t.run("1 1 dup pop MOVETO currentpoint"));
    EXPECT_EQ(t.ps.stack(), (std::vector<double>{1, 1}));
    // Open saves: the count stays until the interpreter ends, which restores them.
    const QTransform before = t.bench.bitmap.transform();
    EXPECT_TRUE(t.run("gsave 0.5 setgray 10 10 translate"));
    EXPECT_EQ(t.ps.openSaves(), 1);
    EXPECT_NE(t.bench.bitmap.transform(), before);
    // One save is open already, so these requests go past the limit; the count has to stop there
    // instead of growing to 71.
    for (int i = 0; i < 70; ++i)
        t.run("gsave");
    EXPECT_EQ(t.ps.openSaves(), kPSMaxSaves);
}

TEST(PSSpecial, SavesAreRestoredAtTheEnd)
{
    DrawBench bench;
    const QTransform before = bench.bitmap.transform();
    {
        ZPSInterpreter ps(bench.port);
        // Both saves stay open, the second on top of a scaled transform, so the end has to undo
        // two levels.
        const QByteArray text = "gsave 3 3 scale gsave 45 rotate";
        ZSpclReader reader(reinterpret_cast<const uint8_t*>(text.constData()), uint64_t(text.size()));
        EXPECT_TRUE(ps.runSpecial(reader));
    }
    EXPECT_EQ(bench.bitmap.transform(), before);
}

TEST(PSSpecial, ArcFromTheSpecialsPlace)
{
    SPSRun t;
    // A quarter circle of radius 10 around the origin of user space (where the special
    // stands here), from angle 0 to 90 degrees: downwards, as the user space runs.
    EXPECT_TRUE(t.run("0 0 10 0 90 arc stroke"));
    const QImage image = t.bench.image();
    // The centre is (20, 50.5). Angle 0 ends at x = 30, 45 degrees gives 7.07 each way and so
    // pixel (27, 57), and 90 degrees ends near row 60. The two points mirrored above have to be
    // blank.
    EXPECT_TRUE(inked(image, 29, 50));
    EXPECT_TRUE(inked(image, 27, 57));
    EXPECT_TRUE(inked(image, 20, 60));
    EXPECT_FALSE(inked(image, 27, 43));
    EXPECT_FALSE(inked(image, 20, 40));
}

TEST(PSSpecial, ArcToPushesTheCornerAndTheTangentPoint)
{
    SPSRun t;
    // The legs meet at a right angle in (10, 0), so an arc of radius 5 touches the second leg one
    // radius past the corner, at (10, 5). The corner lies below that point on the stack.
    EXPECT_TRUE(t.run("0 0 moveto 10 0 10 10 5 arcto"));
    ASSERT_EQ(t.ps.stack().size(), 4u);
    EXPECT_NEAR(t.ps.stack()[0], 10, 1e-9);
    EXPECT_NEAR(t.ps.stack()[1], 0, 1e-9);
    EXPECT_NEAR(t.ps.stack()[2], 10, 1e-9);
    EXPECT_NEAR(t.ps.stack()[3], 5, 1e-9);
}

TEST(PSSpecial, NoContextGivesNo)
{
    TextOutput out;
    ZDVIPort port(nullptr, out);
    ZPSInterpreter ps(port);
    const QByteArray text = "1 2 add";
    ZSpclReader reader(reinterpret_cast<const uint8_t*>(text.constData()), uint64_t(text.size()));
    // Without a context even plain arithmetic is refused, and no operand is left behind.
    EXPECT_FALSE(ps.runSpecial(reader));
    EXPECT_TRUE(ps.stack().empty());
}

// Through a page: the handlers of a book run ps: and tpic specials where they stand.
TEST(DrawingSpecials, ThroughTheDispatcherOfAPage)
{
    DrawBench bench;
    ZDVIGfxHandlers handlers(nullptr);
    // A second port on the bench's output, this one with the handlers, because the bench's own
    // port has none.
    ZDVIPort port(nullptr, bench.output, &handlers);
    port.setContext(&bench.bitmap);
    const std::vector<uint8_t> page =
        pageOfSpecials({"ps: 0 0 1 setrgbcolor 0 -20 rlineto stroke", "pn 16", "pa 0 0", "pa 500 0", "fp"});
    port.parsePage(page.data(), page.size(), kDVIDraw);
    const QImage image = bench.image();
    // The blue line goes 20 pixels up from (20, 50.5), so row 40 is near its middle. White is high
    // in blue as well; only the low red proves that there is ink.
    EXPECT_GT(qBlue(image.pixel(20, 40)), 200);
    EXPECT_LT(qRed(image.pixel(20, 40)), 160);
    // The tpic line starts at the same place and runs 36 pixels right, so x = 40 lies on it.
    EXPECT_TRUE(inked(image, 40, 50));
}

}  // namespace
