// The text collector: breaks between characters, the page text of real pTeX pages with and
// without inserted spaces, line ends, style blocks, ranges and the colour preference.
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "SDVIIORec.h"
#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZBoxRegion.h"
#include "GraphicsContext.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIPageOutput.h"
#include "ZDVIPort.h"
#include "ZGlyphDraw.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

namespace {

struct BreakCase {
    const char* name;
    double lastH, lastV;  // the first character: 10 wide, height 8, depth 2
    double h, v;          // the second, the same size
    uint32_t expected;
};

TEST(TextCollector, BreaksBetweenCharacters)
{
    const BreakCase cases[] = {
        {"gap of 2 is no space", 0, 100, 12, 100, 0},
        {"gap of 3 is a space", 0, 100, 13, 100, 32},
        {"touching", 0, 100, 10, 100, 0},
        {"next line starting left", 50, 100, 0, 120, 10},
        {"next line starting right", 0, 100, 30, 120, 10},
        {"below and overlapping across", 0, 100, 5, 120, 0},
        {"back on the same line", 20, 100, 5, 100, 0},
    };
    for (const BreakCase& c : cases) {
        ZTextCollector collector;
        std::vector<uint16_t> codes;
        SDVIIORec record;
        record.codes = &codes;
        collector.begin(kDVIText | kDVIStyled, &record);
        EXPECT_EQ(collector.breakBefore(10, 10, 0, c.lastH, c.lastV), 0u) << c.name;
        collector.append('a', 0, 0);
        EXPECT_EQ(collector.breakBefore(10, 10, 0, c.h, c.v), c.expected) << c.name;
    }
}

class PageText : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setUpDrawFinders();
        dir = new QTemporaryDir;
        QString log;
        const QString path =
            ztest::typeset(dir->path(), "platex",
                           {{"text.tex", "\\documentclass{jarticle}\n\\usepackage{color}\n\\pagestyle{empty}\n"
                                         "\\begin{document}\n日本語の文です。Latin words here.\n\n"
                                         "\\textcolor{red}{赤い}行。\n\\end{document}\n"}},
                           {}, &log);
        ASSERT_FALSE(path.isEmpty()) << log.toStdString();
        QString error;
        dvi = DVIDocument::openFile(path, &error).release();
        ASSERT_TRUE(dvi) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dvi;
        delete dir;
    }

    static QString text(const std::vector<uint16_t>& codes)
    {
        return QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size()));
    }

    static QTemporaryDir* dir;
    static DVIDocument* dvi;
};

QTemporaryDir* PageText::dir = nullptr;
DVIDocument* PageText::dvi = nullptr;

// The page of a book gives the text as styled text: fonts at their sizes, the red run in its
// colour, the inserted breaks in Courier.
TEST_F(PageText, StyledTextOfThePage)
{
    ZBDVIPage* page = dvi->page(0);
    ASSERT_TRUE(page);
    const ZAttrString styled = page->attributedTextWithRange_space_scale({0, NSNotFound}, true, 0);
    const QString t = styled.string();
    ASSERT_EQ(t, QStringLiteral("日本語の文です。Latin words here.\n赤い行。\n"));
    const auto at = [&styled](qsizetype i) {
        PlistDict attrs;
        styled.enumerateRuns({uint64_t(i), 1}, [&attrs](const PlistDict& a, ZRange) { attrs = a; });
        return attrs;
    };
    const PlistDict kanji = at(0);
    EXPECT_NEAR(kanji.value(ZAttr::FontSize).real().value_or(0), 10.0, 0.5);
    EXPECT_EQ(zfont::fontOfAttributes(kanji), ZBFont::findFontFromName(QStringLiteral("IPAexMincho")));
    EXPECT_FALSE(kanji.contains(ZAttr::ForegroundColor));
    const PlistDict red = at(t.indexOf(u'赤'));
    const ZColor* colour = red.value(ZAttr::ForegroundColor).objectAs<ZColor>();
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->red, 1.0);
    EXPECT_EQ(colour->green, 0.0);
    EXPECT_EQ(zfont::fontOfAttributes(at(t.indexOf(u' '))), ZBFont::findFontFromName(QStringLiteral("Courier")));
}

TEST_F(PageText, WithoutSpaceTheCharactersOnly)
{
    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.codes = &codes;
    parsePage(*dvi, 0, kDVIText, out, &record);
    EXPECT_EQ(text(codes), QStringLiteral("日本語の文です。Latinwordshere.赤い行。"));
}

TEST_F(PageText, WithSpaceWordsAndLinesAreSeparated)
{
    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
    std::vector<uint64_t> eols;
    SDVIIORec record;
    record.codes = &codes;
    record.styleBlocks = &blocks;
    record.eols = &eols;
    parsePage(*dvi, 0, kDVIText | kDVIStyled, out, &record);
    const QString t = text(codes);
    EXPECT_EQ(t, QStringLiteral("日本語の文です。Latin words here.\n赤い行。\n"));
    // The line end of the inserted newline, and the close at the end.
    ASSERT_EQ(eols.size(), 2u);
    EXPECT_EQ(eols[0], uint64_t(t.indexOf(u'\n')));
    EXPECT_EQ(eols[1], uint64_t(t.size()));
    // Blocks start at 0, the break characters are Courier, the colour special starts a
    // red block and its end a black one.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front()->blockLoc(), 0u);
    ZBFont* courier = ZBFont::findFontFromName(QStringLiteral("Courier"));
    bool sawRed = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ZBStyleBlock& b = *blocks[i];
        ASSERT_LT(b.blockLoc(), uint64_t(t.size())) << i;
        const QChar c = t.at(qsizetype(b.blockLoc()));
        if (c == u' ' || c == u'\n') {
            EXPECT_EQ(b.fontSpec()->font(), courier) << i;
        }
        if (b.fontColor() == ZRGBA{1, 0, 0, 1}) {
            EXPECT_EQ(c, QChar(u'赤'));
            sawRed = true;
        }
        if (i > 0) {
            EXPECT_GE(b.blockLoc(), blocks[i - 1]->blockLoc());
        }
    }
    EXPECT_TRUE(sawRed);
    EXPECT_NEAR(blocks.front()->fontSize(), 10.0, 0.5);
}

TEST_F(PageText, ColourSpecialsOffLeaveTheTextBlack)
{
    const uint32_t saved = dviOutputPrefs().screenColourBits;
    dviOutputPrefs().screenColourBits = 2;
    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
    SDVIIORec record;
    record.codes = &codes;
    record.styleBlocks = &blocks;
    parsePage(*dvi, 0, kDVIText | kDVIStyled, out, &record);
    dviOutputPrefs().screenColourBits = saved;
    for (const auto& b : blocks)
        EXPECT_TRUE(rgbaIsBlack(b->fontColor())) << b->blockLoc();
}

TEST_F(PageText, ARangeStopsTheParseAtItsEnd)
{
    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.range = {3, 4};
    record.codes = &codes;
    parsePage(*dvi, 0, kDVIText, out, &record);
    EXPECT_EQ(text(codes), QStringLiteral("の文です"));
    // The character past the end is counted, then the parse ends.
    EXPECT_EQ(out.textIndex(), 8u);
}

TEST_F(PageText, RegionAndSelectedRangeFollowTheBoxes)
{
    BitmapGraphicsContext context(1240, 1754);
    ASSERT_TRUE(context.isValid());
    context.scale(150 / 72.27, 150 / 72.27);
    context.translate(72.27, 72.27);
    // The region of the first two characters lies where they are drawn.
    ZBoxRegion region;
    {
        ZDVIPageOutput out(&context);
        SDVIIORec record;
        record.range = {0, 2};
        record.region = &region;
        parsePage(*dvi, 0, kDVIRegion, out, &record);
    }
    ASSERT_GE(region.count(), 1u);
    const QRectF box = region.boundsAtIndex(0);
    EXPECT_GT(box.width(), 2 * 9.0 * 150 / 72.27);
    EXPECT_LT(box.width(), 2 * 11.0 * 150 / 72.27);
    // A clip over that box selects exactly those characters.
    context.clipToRect(context.transform().inverted().mapRect(box.adjusted(2, 2, -2, -2)));
    ZDVIPageOutput out(&context);
    SDVIIORec record;
    record.range = ZRange::notFound();
    parsePage(*dvi, 0, kDVISelectedRange | kDVIClipTest, out, &record);
    EXPECT_EQ(record.range.location, 0u);
    EXPECT_EQ(record.range.length, 2u);
}

// upLaTeX sets characters beyond the BMP by their code point: the text keeps them whole.
TEST(UpLaTeXText, CharactersBeyondTheBMP)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    QString log;
    const QString path =
        ztest::typeset(dir.path(), "uplatex",
                       {{"wide.tex", "\\documentclass{ujarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
                                     "𠮷野家と髙﨑\n\\end{document}\n"}},
                       {}, &log);
    ASSERT_FALSE(path.isEmpty()) << log.toStdString();
    QString error;
    const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(path, &error);
    ASSERT_TRUE(dvi) << error.toStdString();
    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.codes = &codes;
    parsePage(*dvi, 0, kDVIText, out, &record);
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size())),
              QStringLiteral("𠮷野家と髙﨑"));
}

// A code of a Japanese font that decodes to nothing is drawn as nothing and left out of the
// text; it still counts, so the indices of the text and of drawing agree.
TEST(TextDrawer, UndecodableCodesHaveNoText)
{
    ZBFont* mincho = ZBFont::findFontFromName(QStringLiteral("IPAexMincho"));
    ASSERT_TRUE(mincho && mincho->isValid());
    ASSERT_EQ(mincho->xscriptCode(), 1);
    EXPECT_EQ(unicodeForCodeInEncoding(0x420, 0x82A0), 0x3042u);
    EXPECT_EQ(unicodeForCodeInEncoding(0x420, 0xFCFE), 0u);
    EXPECT_EQ(unicodeForCodeInEncoding(0x420, 0x85FE), 0u);

    ZDVIPageOutput out(nullptr);
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.codes = &codes;
    out.beginOutput(kDVIText, &record, false);
    out.setFont({nullptr, ZBFontSpec::fontSpecWithFont(mincho), 1, 10, 0, nullptr});
    const SCharSize size{10, 8, 2, 0};
    out.addChar(0x2422, 0x82A0, 0, 0, &size);
    out.addChar(0x7E7E, 0xFCFE, 10, 0, &size);
    out.addChar(0x2424, 0x82A2, 20, 0, &size);
    out.endOutput();
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size())), QStringLiteral("あい"));
    EXPECT_EQ(out.textIndex(), 3u);
}

// Rules take the colour characters are drawn in: an inverted page draws them white.
TEST(PageOutput, RulesTakeTheEffectiveColour)
{
    BitmapGraphicsContext context(40, 40);
    ASSERT_TRUE(context.isValid());
    ZDVIPageOutput out(&context);
    out.beginOutput(kDVIDraw, nullptr, true);
    context.painter()->fillRect(QRectF(0, 0, 40, 40), Qt::black);
    out.drawRule(10, 30, 20, 20);
    out.endOutput();
    const QImage image = context.copyImage();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
}

}  // namespace
