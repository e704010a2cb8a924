// Page backgrounds and shadings: the stored settings and their limits, page ranges, the
// default background, the shading colour functions, and what is drawn, read by pixels.
#include "TestBook.h"
#include "ZBBackground.h"
#include "ZBFileRef.h"
#include "ZBShading.h"
#include "ZPlistHelpers.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// These two match colours 1 and 2 of a default ZBBackgroundRec. The malformed-colour case and the
// sine fill test rely on that, so a change of the built-in colours must be made here too.
const QColor kYellow = QColor::fromRgbF(1, 1, 0.5f);
const QColor kCyan = QColor::fromRgbF(0, 1, 1);

::testing::AssertionResult near(const QColor& got, const QColor& want, double tolerance = 0.02)
{
    // The largest difference over the four channels decides, alpha included, so a transparent
    // pixel does not pass for an opaque one of the same colour. The default tolerance of 0.02 is
    // about 5 steps of 255.
    const double d = std::max({std::fabs(got.redF() - want.redF()), std::fabs(got.greenF() - want.greenF()),
                               std::fabs(got.blueF() - want.blueF()), std::fabs(got.alphaF() - want.alphaF())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.name(QColor::HexArgb).toStdString() << " want "
                                         << want.name(QColor::HexArgb).toStdString();
}

// Asks the colour function directly, with no painting or gradient stops between, which is why
// callers can use tolerances as tight as 1e-6. The position t runs from 0 to 1 within the segment,
// not over the whole shading.
QColor sample(ZBCGShading& shading, uint64_t index, double t)
{
    double c[4];
    shading.calculateRGBA_atIndex_atT(c, index, t);
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

// The colour at u (0..1 over the whole shading) of a sine shading of n segments.
QColor sineAt(ZBSinShading& shading, double u)
{
    // With three segments, u = 1/6 scales to 0.5, which is segment 0 at t 0.5. At u = 1 the scaled
    // value is 3, one past the last index, so the clamp picks segment 2 and t becomes 1. The count
    // must be at least 1, or n - 1 would wrap.
    const uint64_t n = shading.numberOfCallBacks();
    const double scaled = u * double(n);
    const uint64_t i = std::min<uint64_t>(n - 1, uint64_t(scaled));
    return sample(shading, i, scaled - double(i));
}

// A painted image with the context that drawing code expects. The members are destroyed in reverse
// order, so the context goes before the painter it points to and the painter before the image it
// paints on; keep the image declared first.
struct Canvas {
    explicit Canvas(int w, int h, QColor fill = Qt::white) : image(w, h, QImage::Format_ARGB32_Premultiplied)
    {
        // A new QImage has undefined pixels, so it is filled before any drawing; tests compare
        // untouched pixels with this colour.
        image.fill(fill);
        painter.begin(&image);
        context = std::make_unique<PainterGraphicsContext>(&painter);
    }
    // The first read ends the painter so that all drawing has reached the image. Nothing can be
    // drawn on this canvas afterwards, so tests finish drawing before they sample and take a new
    // Canvas for the next picture.
    QColor at(int x, int y)
    {
        if (painter.isActive())
            painter.end();
        return image.pixelColor(x, y);
    }
    QImage image;
    QPainter painter;
    std::unique_ptr<PainterGraphicsContext> context;
};

}  // namespace

// ---- the stored settings

TEST(BackgroundRec, WrittenKeysFollowTheTypeUnlessFull)
{
    // A default record is of the shading type, so the solid colour and the figure settings are
    // missing from the list below. The vectors are compared position by position, which also fixes
    // the order in which the dictionary yields its keys.
    const ZBBackgroundRec rec;
    const PlistDict p = rec.plistRepWithFullFlag(false);
    std::vector<QString> keys;
    for (const auto& [key, value] : p.items())
        keys.push_back(key.string());
    const std::vector<QString> want = {"axial direction",    "color 1",       "color 2",          "draws",
                                       "drawsAfterContents", "drawsAllPages", "radial end point", "radial start point",
                                       "radius end",         "radius start",  "shading function", "shading type",
                                       "sin period",         "sin phase",     "swapsCharColor",   "type"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(*p.string_ForKey("type"), "shading");
    EXPECT_EQ(*p.string_ForKey("shading function"), "sin");

    ZBBackgroundRec mono;
    mono.drawType = ZBBackgroundRec::kMono;
    EXPECT_TRUE(mono.plistRepWithFullFlag(false).contains("color 0"));
    EXPECT_FALSE(mono.plistRepWithFullFlag(false).contains("color 1"));
    ZBBackgroundRec figure;
    figure.drawType = ZBBackgroundRec::kFigure;
    EXPECT_TRUE(figure.plistRepWithFullFlag(false).contains("figure clip"));
    EXPECT_FALSE(figure.plistRepWithFullFlag(false).contains("sin period"));
    // The full form has 21 keys against the 16 of the shading form, because settings of the types
    // not in use are kept as well.
    EXPECT_EQ(ZBBackgroundRec().plistRepWithFullFlag(true).size(), 21u);
}

// Paired values such as the radiuses and the four cutoffs differ from one another, so an index
// mixed up on the way shows as a wrong number.
TEST(BackgroundRec, FullDictionaryRoundTrips)
{
    ZBBackgroundRec rec;
    rec.drawsBackground = true;
    rec.drawsAllPages = false;
    rec.swapsCharColor = true;
    rec.drawsAfterContents = true;
    rec.drawType = ZBBackgroundRec::kFigure;
    // Half opacity is chosen on purpose: it shows that the alpha is dropped by the copy while red,
    // green and blue survive.
    rec.rgb0 = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f);
    rec.shadingType = ZBBackgroundRec::kRadial;
    rec.axialDirection = 33.5;
    rec.radialPts[0] = QPointF(0.1, 0.2);
    rec.radialPts[1] = QPointF(0.3, 0.4);
    rec.radiuses[0] = 0.05;
    rec.radiuses[1] = 0.7;
    rec.shadingFunc = ZBBackgroundRec::kLinearFunc;
    rec.period = 2.5;
    rec.phase0 = 45;
    rec.figureScale = QSizeF(1.5, 0.5);
    rec.figureOffset = QPointF(0.1, -0.2);
    rec.figureCutoff[0] = 0.1;
    rec.figureCutoff[1] = 0.2;
    rec.figureCutoff[2] = 0.3;
    rec.figureCutoff[3] = 0.4;
    rec.figureAlpha = 0.6;

    const ZBBackgroundRec copy = rec.duplicate();
    // Comparing dictionaries cannot reveal a setting that both leave out, so some fields are also
    // checked directly below.
    EXPECT_EQ(copy.plistRepWithFullFlag(true), rec.plistRepWithFullFlag(true));
    EXPECT_TRUE(copy.drawsAfterContents);
    EXPECT_EQ(copy.radialPts[1], QPointF(0.3, 0.4));
    EXPECT_EQ(copy.figureCutoff[3], 0.4);
    // Alpha is not stored: the copy's colour is opaque.
    EXPECT_EQ(copy.rgb0.alphaF(), 1.0f);
    EXPECT_TRUE(near(copy.rgb0, QColor::fromRgbF(0.25f, 0.5f, 0.75f)));
}

// Each row reads one small dictionary over a copy of the same prepared record and checks the
// fields it concerns. Together the rows fix which keys keep the old value, which reset it and
// which fall back to a default.
TEST(BackgroundRec, ReadingTable)
{
    struct Case {
        const char* name;
        PlistDict plist;
        std::function<void(const ZBBackgroundRec&)> check;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These two start values differ from what a reset gives, so a check can tell a kept field from
    // one set to zero.
    ZBBackgroundRec start;
    start.axialDirection = 12;
    start.radialPts[0] = QPointF(0.5, 0.5);
    const std::vector<Case> cases = {
        // clang-format off
        {"type matched exactly", {{"type", "Shading"}}, [](auto& r) { EXPECT_EQ(r.drawType, 0); }},
        {"type figure", {{"type", "figure"}}, [](auto& r) { EXPECT_EQ(r.drawType, 2); }},
        {"type of another kind is absent", {{"type", 2}}, [](auto& r) { EXPECT_EQ(r.drawType, 1); }},
        {"absent point reads as zero, absent number keeps", {},
         [](auto& r) {
             // An empty dictionary treats the two kinds differently: the start point falls from
             // (0.5, 0.5) to zero, while the direction stays 12.
             EXPECT_EQ(r.radialPts[0], QPointF(0, 0));
             EXPECT_EQ(r.axialDirection, 12);
         }},
        {"point text", {{"radial start point", "{0.25, 0.75}"}},
         [](auto& r) { EXPECT_EQ(r.radialPts[0], QPointF(0.25, 0.75)); }},
        {"number as text is absent", {{"sin period", "7"}}, [](auto& r) { EXPECT_EQ(r.period, 3); }},
        {"not a number is absent", {{"sin period", nan}, {"axial direction", inf}},
         [](auto& r) {
             // NaN and infinity count as absent, so the period keeps its built-in 3 and the
             // direction the prepared 12.
             EXPECT_EQ(r.period, 3);
             EXPECT_EQ(r.axialDirection, 12);
         }},
        {"non-finite point reads as zero", {{"radial start point", "{nan, 1}"}},
         [](auto& r) { EXPECT_EQ(r.radialPts[0], QPointF(0, 0)); }},
        {"clip past the first cut", {{"figure clip", PlistDict{{"top", 0.6}, {"left", 0.0}, {"bottom", 0.5}, {"right", 0.0}}}},
         [](auto& r) {
             // Top 0.6 and bottom 0.5 add up to 1.1, more than the page. The top cut stands and
             // the bottom one ends as 0. Indexes 0 to 3 stand for top, left, bottom and right.
             EXPECT_EQ(r.figureCutoff[0], 0.6);
             EXPECT_EQ(r.figureCutoff[2], 0);
         }},
        {"clip stops at the missing left", {{"figure clip", PlistDict{{"top", 0.1}, {"bottom", 0.2}}}},
         [](auto& r) {
             // The bottom cut of 0.2 would fit beside the top one, but the sides are taken in the
             // order top, left, bottom, right, and the first missing side ends the reading.
             EXPECT_EQ(r.figureCutoff[0], 0.1);
             EXPECT_EQ(r.figureCutoff[2], 0);
         }},
        {"clip without top reads nothing", {{"figure clip", PlistDict{{"left", 0.2}}}},
         [](auto& r) { EXPECT_EQ(r.figureCutoff[1], 0); }},
        {"panel clip 30 and 80 percent", {{"figure clip", PlistDict{{"top", 0.3}, {"left", 0.0}, {"bottom", 0.8}}}},
         [](auto& r) {
             // Again the sum is 1.1, so a bottom of 0.8 is dropped; the value is a cut from its
             // own edge, not a position measured from the top.
             EXPECT_EQ(r.figureCutoff[0], 0.3);
             EXPECT_EQ(r.figureCutoff[2], 0);
         }},
        // A whole cut would leave no visible page to fit the frame with.
        {"cut of the whole page", {{"figure clip", PlistDict{{"top", 1.0}, {"left", 1.0}}}},
         [](auto& r) {
             EXPECT_EQ(r.figureCutoff[0], 0);
             EXPECT_EQ(r.figureCutoff[1], 0);
         }},
        {"cut of 0.99 stays", {{"figure clip", PlistDict{{"top", 0.99}, {"left", 0.99}}}},
         [](auto& r) {
             // One percent of the page stays visible in both directions, which is enough for the
             // cuts to be accepted.
             EXPECT_EQ(r.figureCutoff[0], 0.99);
             EXPECT_EQ(r.figureCutoff[1], 0.99);
         }},
        {"scale out of range", {{"figure scale", "{0.001, 200}"}},
         [](auto& r) { EXPECT_EQ(r.figureScale, QSizeF(1, 1)); }},
        {"scale at its ends", {{"figure scale", "{0.01, 100}"}},
         [](auto& r) { EXPECT_EQ(r.figureScale, QSizeF(0.01, 100)); }},
        {"absent scale becomes 1", {}, [](auto& r) { EXPECT_EQ(r.figureScale, QSizeF(1, 1)); }},
        {"alpha above 1", {{"figure alpha", 1.5}}, [](auto& r) { EXPECT_EQ(r.figureAlpha, 1); }},
        {"alpha below 0", {{"figure alpha", -0.2}}, [](auto& r) { EXPECT_EQ(r.figureAlpha, 1); }},
        {"malformed colour keeps", {{"color 1", "red"}}, [](auto& r) { EXPECT_TRUE(near(r.rgb1, kYellow)); }},
        {"colour text", {{"color 1", "{0, 0.5, 1}"}},
         [](auto& r) { EXPECT_TRUE(near(r.rgb1, QColor::fromRgbF(0, 0.5f, 1))); }},
        {"booleans", {{"draws", true}, {"drawsAllPages", 0}, {"swapsCharColor", "YES"}},
         [](auto& r) {
             // The number 0 is taken as false, whereas the text "YES" is no boolean and leaves the
             // flag at its built-in false.
             EXPECT_TRUE(r.drawsBackground);
             EXPECT_FALSE(r.drawsAllPages);
             EXPECT_FALSE(r.swapsCharColor);
         }},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one row's values from leaking into the next.
        ZBBackgroundRec rec = start;
        rec.readPlist(&c.plist);
        c.check(rec);
    }
}

// ---- page ranges

TEST(Background, PageRangeTable)
{
    struct Case {
        const char* text;
        std::vector<uint64_t> matching;  // among indexes 0..9
    };
    // The text counts pages from 1 and the indexes from 0, so "2-4,7" matches 1, 2, 3 and 6. A
    // zero bound acts like an open one when the other bound is a page: "0-2" equals "-2" and "8-0"
    // equals "8-". A reversed range matches nothing, and a third number, as in "2-3-9", is
    // ignored.
    const std::vector<Case> cases = {
        // clang-format off
        {"2-4,7", {1, 2, 3, 6}}, {"5-", {4, 5, 6, 7, 8, 9}}, {"-2", {0, 1}},     {"0-2", {0, 1}},
        {"0", {}},               {"x", {}},                  {"0-0", {}},        {"3", {2}},
        {"4-2", {}},             {"8-0", {7, 8, 9}},         {"2-3-9", {1, 2}}, {" 2 - 3 , 5", {1, 2, 4}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZBBackground background;
        // With all pages on, the ranges would be ignored and each row would match all ten indexes.
        background.backgroundRec().drawsAllPages = false;
        background.setPageRangesString(QString::fromLatin1(c.text));
        std::vector<uint64_t> got;
        for (uint64_t i = 0; i < 10; ++i)
            if (background.pageRanges_ContainsPage(i))
                got.push_back(i);
        EXPECT_EQ(got, c.matching);
    }
    ZBBackground background;
    background.setPageRangesString(" 2 - 4 ");
    EXPECT_EQ(background.pageRangesString(), "2-4");
    // All pages, or no text, match everything.
    EXPECT_TRUE(background.pageRanges_ContainsPage(8));
    background.backgroundRec().drawsAllPages = false;
    EXPECT_FALSE(background.pageRanges_ContainsPage(8));
    // A null text means no restriction, even with all pages off. That differs from "x" in the
    // table, where there is text but no usable range, and nothing matches.
    background.setPageRangesString(QString());
    EXPECT_TRUE(background.pageRanges_ContainsPage(8));

    background.backgroundRec().drawsAllPages = true;
    background.setPageRangesString("3");
    // With all pages on, the text is replaced by the full range of the given page count. With the
    // flag off, the user's "3" is left alone, as the second half checks.
    background.verifyWithNumOfPages(12);
    EXPECT_EQ(background.pageRangesString(), "1-12");
    background.backgroundRec().drawsAllPages = false;
    background.setPageRangesString("3");
    background.verifyWithNumOfPages(12);
    EXPECT_EQ(background.pageRangesString(), "3");
}

// ---- the default background and the stored form with the figure

TEST(Background, DefaultTakesValuesButStartsOff)
{
    ZBBackground& defaults = ZBBackground::defaultBackground();
    // The default background is shared by the whole process and new backgrounds start from it, so
    // its record is saved here and put back at the end. Otherwise other tests would start from
    // these values.
    const ZBBackgroundRec saved = defaults.backgroundRec();
    ZBBackgroundRec applied;
    applied.drawsBackground = true;
    applied.drawsAllPages = false;
    applied.swapsCharColor = true;
    applied.drawsAfterContents = true;
    applied.drawType = ZBBackgroundRec::kMono;
    applied.rgb0 = QColor::fromRgbF(0.5f, 0, 0);
    applied.period = 5;
    // The same record is applied to the default here and to an ordinary background further down.
    // The default takes the type, colour and period but forces the four flags to off, all pages,
    // no swap and before the contents.
    defaults.setBackgroundRec(applied);
    EXPECT_FALSE(defaults.backgroundRec().drawsBackground);
    EXPECT_TRUE(defaults.backgroundRec().drawsAllPages);
    EXPECT_FALSE(defaults.backgroundRec().swapsCharColor);
    EXPECT_FALSE(defaults.backgroundRec().drawsAfterContents);

    // A new document's background starts from the applied values.
    ZBBackground fresh;
    EXPECT_EQ(fresh.backgroundRec().drawType, ZBBackgroundRec::kMono);
    EXPECT_TRUE(near(fresh.backgroundRec().rgb0, QColor::fromRgbF(0.5f, 0, 0)));
    EXPECT_EQ(fresh.backgroundRec().period, 5);
    EXPECT_FALSE(fresh.backgroundRec().drawsBackground);
    // An ordinary background keeps its flags.
    fresh.setBackgroundRec(applied);
    EXPECT_TRUE(fresh.backgroundRec().drawsBackground);
    EXPECT_TRUE(fresh.backgroundRec().drawsAfterContents);
    defaults.setBackgroundRec(saved);
}

// Writes a figure reference relative to a document, reads it back with the same origin, and
// repeats both without an origin. The Japanese file name also takes a non-ASCII path through the
// dictionary.
TEST(Background, FigureAliasRelativeToTheDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile(dir.filePath("doc.dvi")).open(QIODevice::WriteOnly);
    QFile figureFile(dir.filePath("図.png"));
    ASSERT_TRUE(figureFile.open(QIODevice::WriteOnly));
    figureFile.close();
    const ZBFileRefPtr origin = ZBFileRef::fileRefWithPath(dir.filePath("doc.dvi"));
    const ZBFileRefPtr figure = ZBFileRef::fileRefWithPath(dir.filePath("図.png"));

    ZBBackground background;
    background.backgroundRec().drawType = ZBBackgroundRec::kFigure;
    background.setFigureFRef(figure);
    background.backgroundRec().drawsAllPages = false;
    background.setPageRangesString("2-3");
    // The full flag is off here and the figure path is still written, because the record is of the
    // figure type and an origin is given.
    const PlistDict stored = background.backgroundPlistWithAliasOrigin_forFull(origin, false);
    EXPECT_TRUE(stored.contains("figure path"));
    EXPECT_EQ(*stored.string_ForKey("pageRanges"), "2-3");
    // Without an origin no alias is written, nor read.
    EXPECT_FALSE(background.backgroundPlistWithAliasOrigin_forFull(nullptr, true).contains("figure path"));

    ZBBackground read;
    read.readBackgroundPlist_withAliasOrigin(&stored, origin);
    ASSERT_TRUE(read.figureFRef());
    EXPECT_TRUE(read.figureFRef()->isEqualToFileRef(*figure));
    EXPECT_EQ(read.pageRangesString(), "2-3");
    EXPECT_EQ(read.backgroundRec().drawType, ZBBackgroundRec::kFigure);
    ZBBackground noOrigin;
    noOrigin.readBackgroundPlist_withAliasOrigin(&stored, nullptr);
    EXPECT_FALSE(noOrigin.figureFRef());

    // The older nested form is read too.
    PlistDict older = ZBBackgroundRec().plistRepWithFullFlag(false);
    // The nested form carries an absolute path, so the expected reference is the same file as
    // above.
    older.set("figure aliasx", PlistDict{{"path", dir.filePath("図.png")}});
    ZBBackground fromOlder;
    fromOlder.readBackgroundPlist_withAliasOrigin(&older, origin);
    ASSERT_TRUE(fromOlder.figureFRef());
    EXPECT_TRUE(fromOlder.figureFRef()->isEqualToFileRef(*figure));
}

// ---- shadings

TEST(Shading, SineAndLinearColours)
{
    ZBSinShading sine;
    // Three periods give three segments of one period. The first colour sits at the start of a
    // period and the second half a period on, which is 1/6 of the whole.
    sine.setPhaseDegree_periods(0, 3);
    sine.setRGBAs(kYellow, kCyan);
    EXPECT_EQ(sine.numberOfCallBacks(), 3u);
    EXPECT_TRUE(near(sineAt(sine, 0), kYellow, 1e-6));
    EXPECT_TRUE(near(sineAt(sine, 1.0 / 6), kCyan, 1e-6));
    EXPECT_TRUE(near(sineAt(sine, 1.0 / 3), kYellow, 1e-6));
    EXPECT_TRUE(near(sample(sine, 2, 1), kYellow, 1e-6));

    ZBSinShading opposite;
    // A phase of 180 degrees moves the start by half a period, so the second colour comes first.
    opposite.setPhaseDegree_periods(180, 3);
    opposite.setRGBAs(kYellow, kCyan);
    EXPECT_TRUE(near(sineAt(opposite, 0), kCyan, 1e-6));

    ZBSinShading half;
    // Less than one period still takes one segment, but that segment covers just half a wave, so
    // it ends at the second colour instead of returning to the first.
    half.setPhaseDegree_periods(0, 0.5);
    half.setRGBAs(kYellow, kCyan);
    EXPECT_EQ(half.numberOfCallBacks(), 1u);
    EXPECT_TRUE(near(sample(half, 0, 0), kYellow, 1e-6));
    EXPECT_TRUE(near(sample(half, 0, 1), kCyan, 1e-6));

    // The expected count is the whole part of the periods held within 1 to 256: 2.5 gives 2, while
    // 0.3 and -4 give 1. Infinity gives 1 like NaN, not the upper limit.
    struct Count {
        double periods;
        uint64_t segments;
    };
    // Stored settings may ask for any number of periods: the segments stop at 256.
    for (const Count& c :
         {Count{2.5, 2}, Count{0.3, 1}, Count{256, 256}, Count{1e9, 256}, Count{-4, 1},
          Count{std::numeric_limits<double>::quiet_NaN(), 1}, Count{std::numeric_limits<double>::infinity(), 1}}) {
        ZBSinShading s;
        s.setPhaseDegree_periods(0, c.periods);
        EXPECT_EQ(s.numberOfCallBacks(), c.segments) << c.periods;
    }

    // Alpha takes part: opaque to clear fades.
    ZBLinearShading fade;
    fade.setRGBAs(QColor::fromRgbF(1, 0, 0, 1), QColor::fromRgbF(1, 0, 0, 0));
    // QColor keeps 16 bits per channel, so 0.5 comes back with an error of up to about 1/65535 and
    // cannot be compared exactly.
    EXPECT_NEAR(sample(fade, 0, 0.5).alphaF(), 0.5, 1e-4);
    ZBLinearShading linear;
    linear.setRGBAs(QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(0, 0, 1));
    // A quarter of the way from red to blue leaves 0.75 red and 0.25 blue.
    EXPECT_TRUE(near(sample(linear, 0, 0.25), QColor::fromRgbF(0.75f, 0, 0.25f), 1e-6));
    EXPECT_EQ(linear.numberOfCallBacks(), 1u);

    ZBSinShading faded;
    faded.setPhaseDegree_periods(0, 0.5);
    faded.setRGBAs(QColor::fromRgbF(0, 0, 1, 1), QColor::fromRgbF(0, 0, 1, 0));
    EXPECT_NEAR(sample(faded, 0, 1).alphaF(), 0, 1e-4);
}

// Checks the conversion to a Qt gradient: enough stops for each segment to follow the curve, and
// first and last stops exactly at 0 and 1 so that the whole axis is covered.
TEST(Shading, GradientStopsPerSegment)
{
    ZBSinShading sine;
    sine.setPhaseDegree_periods(0, 3);
    sine.setRGBAs(kYellow, kCyan);
    QLinearGradient g(0, 0, 1, 0);
    sine.fillGradient(g);
    EXPECT_EQ(sine.segmentCount(), 3u);
    EXPECT_GE(g.stops().size(), 3 * ZBCGShading::kStopsPerSegment);
    EXPECT_EQ(g.spread(), QGradient::PadSpread);
    EXPECT_EQ(g.stops().first().first, 0);
    EXPECT_EQ(g.stops().last().first, 1);

    ZBSinShading huge;
    huge.setPhaseDegree_periods(0, 1e9);
    QLinearGradient h(0, 0, 1, 0);
    huge.fillGradient(h);
    EXPECT_EQ(huge.segmentCount(), 256u);
    // One extra stop per segment is allowed for. With the segments held at 256, the size of the
    // gradient stays bounded however many periods are asked for.
    EXPECT_LE(h.stops().size(), 256 * (ZBCGShading::kStopsPerSegment + 1));
}

// The points are corners of the unit square, and the start moves with the angle so that the axis
// stays inside it: 0 degrees runs from (0,0) to (1,0), while 180 starts at (1,0) and runs back.
// Diagonal angles run from corner to opposite corner.
TEST(Shading, AxialDirections)
{
    struct Case {
        double degrees;
        QPointF start, end;
    };
    for (const Case& c : {Case{0, {0, 0}, {1, 0}}, Case{90, {0, 0}, {0, 1}}, Case{45, {0, 0}, {1, 1}},
                          Case{135, {1, 0}, {0, 1}}, Case{180, {1, 0}, {0, 0}}, Case{270, {1, 1}, {1, 0}}}) {
        QPointF start, end;
        ZBBackground::axialPointsForDirection(c.degrees, &start, &end);
        EXPECT_NEAR(start.x(), c.start.x(), 1e-9) << c.degrees;
        EXPECT_NEAR(start.y(), c.start.y(), 1e-9) << c.degrees;
        EXPECT_NEAR(end.x(), c.end.x(), 1e-9) << c.degrees;
        EXPECT_NEAR(end.y(), c.end.y(), 1e-9) << c.degrees;
    }
}

TEST(Shading, ExtendsAndRadialRingsByPixels)
{
    // An axis over the middle half: both ends extend with their colours, or leave the rest.
    for (bool extend : {true, false}) {
        // The canvas starts transparent so that alpha 0 proves an area was left unpainted; on
        // white it would have to be told apart by colour.
        Canvas canvas(100, 10, Qt::transparent);
        ZBLinearShading linear;
        linear.setRGBAs(QColor(255, 0, 0), QColor(0, 0, 255));
        // The axis covers x 25 to 75, so the samples at 5 and 95 lie beyond its ends and the one
        // at 50 gets half of each colour.
        linear.setAxialPts(QPointF(25, 0), QPointF(75, 0));
        linear.setExtends(extend, extend);
        linear.drawShadingInCG(*canvas.context, QRectF(0, 0, 100, 10));
        const QColor before = canvas.at(5, 5), after = canvas.at(95, 5), middle = canvas.at(50, 5);
        EXPECT_TRUE(near(middle, QColor(128, 0, 127), 0.03));
        if (extend) {
            EXPECT_TRUE(near(before, QColor(255, 0, 0)));
            EXPECT_TRUE(near(after, QColor(0, 0, 255)));
        } else {
            EXPECT_EQ(before.alpha(), 0);
            EXPECT_EQ(after.alpha(), 0);
        }
    }

    // Two periods from radius 0 to 1 at one centre: the first colour at the centre, at half the
    // radius and at the rim; the second colour a quarter and three quarters out.
    Canvas canvas(201, 201);
    ZBSinShading rings;
    rings.setPhaseDegree_periods(0, 2);
    rings.setRGBAs(QColor(255, 0, 0), QColor(0, 0, 255));
    // The centre 100.5 is the middle of pixel 100. With radius 100, a period is 50 pixels wide, so
    // x 125 is half a period out and x 150 a full one. Pixel (2, 2) is about 139 pixels from the
    // centre, well past the end circle.
    rings.setRadialCenters_radiuses(QPointF(100.5, 100.5), QPointF(100.5, 100.5), 0, 100);
    rings.drawShadingInCG(*canvas.context, QRectF(0, 0, 201, 201));
    EXPECT_EQ(rings.segmentCount(), 2u);
    EXPECT_TRUE(near(canvas.at(100, 100), QColor(255, 0, 0), 0.05));
    EXPECT_TRUE(near(canvas.at(125, 100), QColor(0, 0, 255), 0.05));
    EXPECT_TRUE(near(canvas.at(150, 100), QColor(255, 0, 0), 0.05));
    EXPECT_TRUE(near(canvas.at(175, 100), QColor(0, 0, 255), 0.05));
    // Beyond the end circle the last colour extends.
    EXPECT_TRUE(near(canvas.at(2, 2), QColor(255, 0, 0), 0.05));
}

// ---- what a page gets

TEST(Background, SineShadingFillsTheFrame)
{
    ZBBackground background;
    ZBBackgroundRec& rec = background.backgroundRec();
    // A new background copies the shared default, so the record is replaced by a freshly built one
    // to test the built-in shading whatever the default holds.
    rec = ZBBackgroundRec();
    rec.drawsBackground = true;
    Canvas canvas(120, 300);
    TestPage page(QRectF(0, 0, 100, 280));
    // Frame inset: nothing outside it is painted.
    EXPECT_TRUE(background.drawInCG_frame_forBookPage_page(*canvas.context, QRectF(10, 10, 100, 280), &page, 0));
    // 90 degrees: along y, three periods, yellow at the top, cyan a sixth down.
    EXPECT_TRUE(near(canvas.at(50, 10), kYellow, 0.03));
    // The integer division 280 / 6 gives 46, so row 56 is read, about a sixth of the way down the
    // frame that starts at row 10.
    EXPECT_TRUE(near(canvas.at(50, 10 + 280 / 6), kCyan, 0.03));
    EXPECT_TRUE(near(canvas.at(50, 10 + 280 / 3), kYellow, 0.03));
    // Row 288 is the last but one of the frame, whose rows run from 10 to 289, so it is not quite
    // at the end of the wave and gets a slightly wider tolerance.
    EXPECT_TRUE(near(canvas.at(50, 288), kYellow, 0.04));
    EXPECT_TRUE(near(canvas.at(5, 50), Qt::white, 0));
    EXPECT_TRUE(near(canvas.at(115, 50), Qt::white, 0));
    // Across the frame the colour does not change.
    EXPECT_TRUE(near(canvas.at(15, 10 + 280 / 6), canvas.at(100, 10 + 280 / 6), 0.01));
}

// Covers three things in turn: the page's own colour and the return value, blending over finished
// contents, and the choice between drawing before or after the contents for a given output.
TEST(Background, PageColourAndDarkenAfterContents)
{
    TestPage page(QRectF(0, 0, 20, 20));
    ZBBackground background;
    background.backgroundRec() = ZBBackgroundRec();
    {
        // The page's own colour is filled even with the background off.
        page.color = ZColor(0, 1, 0);
        Canvas canvas(20, 20);
        EXPECT_TRUE(background.drawInCG_frame_forBookPage_page(*canvas.context, QRectF(0, 0, 20, 20), &page, 0));
        EXPECT_TRUE(near(canvas.at(10, 10), QColor(0, 255, 0)));
        page.color.reset();
        Canvas none(20, 20);
        // With neither a page colour nor an active background nothing is painted, and the return
        // value says so.
        EXPECT_FALSE(background.drawInCG_frame_forBookPage_page(*none.context, QRectF(0, 0, 20, 20), &page, 0));
    }
    // This is a reference into the background, so the later changes to it take effect without
    // setting the record again.
    ZBBackgroundRec& rec = background.backgroundRec();
    rec.drawsBackground = true;
    rec.drawsAfterContents = true;
    rec.drawType = ZBBackgroundRec::kMono;
    for (const QColor& colour : {QColor(0, 0, 0), QColor(255, 255, 255)}) {
        rec.rgb0 = colour;
        // The contents: grey on white.
        Canvas canvas(20, 20);
        // The contents have to be on the canvas before the background is drawn, since the result
        // depends on the pixels already there.
        canvas.painter.fillRect(QRectF(0, 0, 10, 20), QColor(128, 128, 128));
        EXPECT_TRUE(background.drawInCG_frame_forBookPage_page(*canvas.context, QRectF(0, 0, 20, 20), &page, 0));
        if (colour == Qt::black) {
            EXPECT_TRUE(near(canvas.at(5, 5), Qt::black, 0));
            EXPECT_TRUE(near(canvas.at(15, 5), Qt::black, 0));
        } else {
            // White is the telling case: painted plainly it would wipe out the grey. Keeping the
            // darker value per channel leaves 128 on the left and 255 on the right, while black
            // darkens both halves to 0.
            EXPECT_TRUE(near(canvas.at(5, 5), QColor(128, 128, 128), 0));
            EXPECT_TRUE(near(canvas.at(15, 5), Qt::white, 0));
        }
    }
    // Drawn after the contents on screen and in bitmaps, before them in PDF.
    Canvas screen(4, 4);
    EXPECT_TRUE(background.drawsAfterContentsIn(*screen.context));
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("page.pdf"));
    QPainter pdfPainter(&writer);
    PainterGraphicsContext pdf(&pdfPainter);
    EXPECT_FALSE(background.drawsAfterContentsIn(pdf));
    pdfPainter.end();
    rec.drawsAfterContents = false;
    EXPECT_FALSE(background.drawsAfterContentsIn(*screen.context));
}

// Follows a figure from the opener to the pixels: opening it once, fitting it into the frame,
// cutting and shifting it, and finally losing its file.
TEST(Background, FigureFitsTheFrameAtItsCorner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("figure.dvi");
    QFile(path).open(QIODevice::WriteOnly);
    // A one-page book over the file, as the previewer's opener gives.
    struct FileBook : TestBook {
        explicit FileBook(const ZBFileRefPtr& file) : TestBook(1, QRectF(0, 0, 600, 800))
        {
            mBookFile = std::make_unique<ZBookFile>(file);
        }
    };
    int opened = 0;
    // The opener is one setting for all backgrounds, and this one holds a reference to a local
    // counter, so it must be removed before the test returns.
    ZBBackground::setBookOpener([&opened](const ZBFileRefPtr& file, ZBFileRefPtr*) -> std::unique_ptr<ZBook> {
        ++opened;
        auto book = std::make_unique<FileBook>(file);
        // The fill covers the whole 600 x 800 page in its own coordinates, so the red area on the
        // canvas shows exactly where the figure was placed, scaled and cut.
        book->pages[0]->onDraw = [](GraphicsContext& context) {
            context.setFillColor(QColor(255, 0, 0));
            context.fillRect(QRectF(0, 0, 600, 800));
        };
        return book;
    });

    ZBBackground background;
    ZBBackgroundRec& rec = background.backgroundRec();
    rec = ZBBackgroundRec();
    rec.drawsBackground = true;
    rec.drawType = ZBBackgroundRec::kFigure;
    background.setFigureFRef(ZBFileRef::fileRefWithPath(path));
    ASSERT_TRUE(background.verifyFigureBook());
    // The second call finds the book already there; the counter below confirms that it was not
    // opened again.
    ASSERT_TRUE(background.verifyFigureBook());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(background.figureBook()->bookFlags() & kBookRetainsGraphics);

    TestPage page(QRectF(0, 0, 300, 300));
    {
        // 600 x 800 into 300 x 300: factor 0.375, 225 x 300 at the corner.
        Canvas canvas(320, 320);
        EXPECT_TRUE(background.drawInCG_frame_forBookPage_page(*canvas.context, QRectF(10, 10, 300, 300), &page, 0));
        EXPECT_TRUE(near(canvas.at(12, 12), Qt::red, 0));
        // The factor is the smaller of 300/600 and 300/800. The figure then covers x 10 to 235 and
        // y 10 to 310, so this point is just inside its far corner and x 237 just outside.
        EXPECT_TRUE(near(canvas.at(233, 308), Qt::red, 0));
        EXPECT_TRUE(near(canvas.at(237, 100), Qt::white, 0));
    }
    {
        // A cut of half the width on the low-x side, at half the opacity, shifted a tenth.
        rec.figureCutoff[0] = 0.5;
        rec.figureAlpha = 0.5;
        rec.figureOffset = QPointF(0.1, 0);
        // A new canvas is needed because reading pixels ended the painter of the earlier one, and
        // because the old red would hide the shift.
        Canvas canvas(320, 320);
        background.drawInCG_frame_forBookPage_page(*canvas.context, QRectF(10, 10, 300, 300), &page, 0);
        // The opacity is handed to the book. The test page fills with opaque red regardless, which
        // is why the pixels below are compared with full red.
        EXPECT_EQ(background.figureBook()->drawAlpha(), 0.5);
        // 300 x 800 visible: still 0.375, 112.5 wide, from x 40.
        EXPECT_TRUE(near(canvas.at(38, 100), Qt::white, 0));
        // The shift is a tenth of the 300 wide frame, 30, added to its left edge at 10. From x 40
        // the figure is 112.5 wide and ends at 152.5, so 45 and 150 are red and 155 is white.
        EXPECT_TRUE(near(canvas.at(45, 100), Qt::red, 0));
        EXPECT_TRUE(near(canvas.at(150, 100), Qt::red, 0));
        EXPECT_TRUE(near(canvas.at(155, 100), Qt::white, 0));
    }

    // The figure file gone: drawing goes off for good.
    QFile::remove(path);
    background.setFigureFRef(ZBFileRef::fileRefWithPath(path));
    // This file was never created, so the figure cannot be opened from here either.
    background.setFigureFRef(ZBFileRef::fileRefWithPath(dir.filePath("other.pdf")));
    EXPECT_FALSE(background.verifyFigureBook());
    // The failed check has switched the setting itself off, seen here through the reference, so
    // later drawing does not try the figure again.
    EXPECT_FALSE(rec.drawsBackground);
    EXPECT_FALSE(background.verifyFigureBook());
    // Removes the opener while the counter it refers to still exists.
    ZBBackground::setBookOpener(nullptr);
}
