// Colour, MacFont and MacFace specials through the interpreter, on pages made of specials
// alone and on real LaTeX pages, with the state carried from page to page.
#include "DVIStateTestKit.h"

#include "ZBFont.h"
#include "GraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs pages of specials in one book, each page from the state the prescan saved for it.
class SpecialPages {
public:
    // The kind reaches the colour rules: the Textures rows below read 1000 as full strength where
    // the others read 1.
    explicit SpecialPages(uint32_t kind = 0) : mState(kind) {}

    // The state beside the bytes stays empty until prescan fills it, so every add comes before
    // prescan and every draw after it.
    void add(const std::vector<std::string>& specials)
    {
        std::vector<QByteArray> bytes;
        for (const std::string& s : specials)
            bytes.push_back(QByteArray::fromStdString(s));
        mPages.emplace_back(pageOfSpecials(bytes), SDVISpclInfo());
    }
    void prescan()
    {
        // One state runs through the pages in order, and each page's copy is taken before its own
        // specials run. Saving after parsePage would store what the page leaves behind, and
        // drawing it would apply its pushes a second time.
        for (auto& [bytes, info] : mPages) {
            ZPageOutput out;
            ZDVIPort port(nullptr, out);
            mState.beginParse(kDVIPrescan, &port);
            mState.savePageState(info);
            port.parsePage(bytes.data(), bytes.size(), kDVIPrescan, nullptr, nullptr, &mState);
        }
    }
    // Draws the page alone; the output saw what the page set.
    void draw(size_t page, TextOutput& out)
    {
        auto& [bytes, info] = mPages[page];
        ZDVIPort port(nullptr, out);
        mState.beginParse(kDVIDraw, &port);
        // Goes back to the page's start whatever was drawn before, which lets the tests draw pages
        // in any order.
        mState.restorePageState(info);
        port.parsePage(bytes.data(), bytes.size(), kDVIDraw, nullptr, nullptr, &mState);
        // Read after the parse, so a background special on this very page counts too.
        info.pageColour = mState.backgroundColour;
    }
    ZDVISpclBuff& state() { return mState; }
    SDVISpclInfo& info(size_t page) { return mPages[page].second; }

private:
    ZDVISpclBuff mState;
    std::vector<std::pair<std::vector<uint8_t>, SDVISpclInfo>> mPages;
};

// The tolerance of 0.001 absorbs colours kept as 16-bit fractions, whose steps are about 0.000015.
bool near(const ZRGBA& a, const ZRGBA& b)
{
    return std::fabs(a.red - b.red) < 1e-3 && std::fabs(a.green - b.green) < 1e-3 &&
           std::fabs(a.blue - b.blue) < 1e-3 && std::fabs(a.alpha - b.alpha) < 1e-3;
}

std::string text(const ZRGBA& c)
{
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " " +
           std::to_string(c.alpha);
}

struct ColourCase {
    const char* name;
    uint32_t kind;
    std::vector<std::string> specials;
    ZRGBA current;
    // Colours still saved by pushes without a pop, not counting the current one.
    size_t stacked;
};

// A push saves the current colour and a pop brings it back; a plain colour also drops everything
// saved, so the pop after Blue finds nothing and gives black. Tints move toward white: GRAY 0.5 is
// 1 - 0.5 * (1 - 0.5) = 0.75. Textures gray counts ink in thousandths, so 250 is 1 - 0.25 = 0.75.
// In the row with several words, two pushes and one pop leave red current and one colour saved.
const ColourCase kColourCases[] = {
    {"PushNamedThenPop", 0, {"color push Red"}, {1, 0, 0, 1}, 1},
    {"PopRestoresTheEarlierColour", 0, {"color rgb 0 0 1", "color push Red", "color pop"}, {0, 0, 1, 1}, 0},
    {"AColourEmptiesTheStack", 0, {"color push Red", "color Blue", "color pop"}, {0, 0, 0, 1}, 0},
    {"GrayLevel", 0, {"color gray 0.25"}, {0.25, 0.25, 0.25, 1}, 0},
    {"GrayWithACapitalIsTheNamedGray", 0, {"color Gray"}, {0.5, 0.5, 0.5, 1}, 0},
    {"NamedColourWithTint", 0, {"color GRAY 0.5"}, {0.75, 0.75, 0.75, 1}, 0},
    {"CMYK", 0, {"color cmyk 0 1 1 0"}, {1, 0, 0, 1}, 0},
    {"NumbersAreClamped", 0, {"color rgb 2 -1 0.5"}, {1, 0, 0.5, 1}, 0},
    {"TexturesThousandths", kDVIBookKindTextures, {"color rgb 1000 0 0"}, {1, 0, 0, 1}, 0},
    {"TexturesGrayIsInverted", kDVIBookKindTextures, {"color gray 250"}, {0.75, 0.75, 0.75, 1}, 0},
    {"TexturesDecimalPointIsAFraction", kDVIBookKindTextures, {"color rgb 0.5 0 0"}, {0.5, 0, 0, 1}, 0},
    {"DefinedNamesMatchInLowerCase", 0, {"color define mine rgb 0 0.5 0", "color push Mine"}, {0, 0.5, 0, 1}, 1},
    {"PushAloneKeepsTheColour", 0, {"color rgb 0 1 0", "color push"}, {0, 1, 0, 1}, 1},
    {"AlphaKeepsTheComponents", 0, {"color rgb 1 0 0", "color push Blue", "color alpha 0.5"}, {0, 0, 1, 0.5}, 0},
    {"LaterColoursKeepTheAlpha", 0, {"color alpha 0.5", "color rgb 0 1 0"}, {0, 1, 0, 0.5}, 0},
    {"SeveralWordsInOneSpecial", 0, {"color push rgb 1 0 0 push Blue pop"}, {1, 0, 0, 1}, 1},
    {"UnknownNameChangesNothing", 0, {"color rgb 0 1 0", "color nosuchcolour"}, {0, 1, 0, 1}, 0},
    {"PdfBeginAndEndColour", 0, {"color rgb 0 1 0", "pdf:bc [1 0 0]", "pdf:ec"}, {0, 1, 0, 1}, 0},
    {"PdfSetColourReplacesTheCurrent", 0, {"pdf:sc [0.5]"}, {0.5, 0.5, 0.5, 1}, 0},
};

class ColourSpecials : public testing::TestWithParam<ColourCase> {};

// The specials run twice, in the prescan and in the draw. A single push still leaves one saved
// colour and not two, because draw restores the start of page 0.
TEST_P(ColourSpecials, CurrentColourAndStack)
{
    const ColourCase& c = GetParam();
    SpecialPages pages(c.kind);
    pages.add(c.specials);
    pages.prescan();
    TextOutput out;
    // The pdf colour words need a context: they are read in drawing parses only.
    BitmapGraphicsContext bitmap(8, 8);
    ASSERT_TRUE(bitmap.isValid());
    out.setContext(&bitmap);
    pages.draw(0, out);
    const ZSpclColorStack& stack = pages.state().colourStack;
    EXPECT_TRUE(near(stack.currentColor(), c.current)) << text(stack.currentColor());
    EXPECT_EQ(stack.stack().size(), c.stacked);
    EXPECT_TRUE(near(out.colour(), stack.currentColor())) << "the port got " << text(out.colour());
}

INSTANTIATE_TEST_SUITE_P(, ColourSpecials, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<ColourCase>& row) { return std::string(row.param.name); });

// Pages 1 and 3 have no specials, so what they show can only come from the state saved for them.
// Page 1 starts in blue on yellow; page 2 pops and turns the background white, so page 3 starts
// black on white.
TEST(ColourState, CarriesToTheNextPageAlsoWhenItIsDrawnAlone)
{
    SpecialPages pages;
    pages.add({"color push rgb 0 0 1", "background Yellow"});
    pages.add({});
    pages.add({"color pop", "background white"});
    pages.add({});
    pages.prescan();
    TextOutput out;
    pages.draw(1, out);
    EXPECT_TRUE(near(out.colour(), {0, 0, 1, 1})) << text(out.colour());
    EXPECT_TRUE(near(pages.info(1).pageColour, {1, 1, 0, 1}));
    pages.draw(3, out);
    EXPECT_TRUE(near(out.colour(), {0, 0, 0, 1}));
    EXPECT_TRUE(near(pages.info(3).pageColour, {1, 1, 1, 1}));
    // A background special sets only the page colour.
    pages.draw(0, out);
    EXPECT_TRUE(near(pages.info(0).pageColour, {1, 1, 0, 1}));
    // Page 0 began with nothing saved, so its one push gives 1 even though page 3 was drawn just
    // before.
    EXPECT_EQ(pages.state().colourStack.stack().size(), 1u);
}

TEST(ColourState, NamedColoursAreDvipsColours)
{
    EXPECT_TRUE(near(*namedColorForName(QStringLiteral("red")), {1, 0, 0, 1}));
    EXPECT_TRUE(near(*namedColorForName(QStringLiteral("black")), {0, 0, 0, 1}));
    // 1 - (0.94 * (1 - 0) + 0) for cyan of navyblue, each a truncated 16-bit fraction.
    const ZRGBA navy = *namedColorForName(QStringLiteral("navyblue"));
    // 0.94 * 65535 is 61602.9, cut to 61602. Rounding to 61603 would move red by about 0.000015,
    // which the tolerance of 1e-9 catches.
    EXPECT_NEAR(navy.red, 1 - double(int(0.94 * 65535)) / 65535, 1e-9);
    EXPECT_NEAR(navy.green, 1 - double(int(0.54 * 65535)) / 65535, 1e-9);
    EXPECT_FALSE(namedColorForName(QStringLiteral("Red")));
}

struct FaceCase {
    const char* name;
    std::vector<std::string> specials;
    // Japanese faces first, then roman, one bit a face: b is 1, i is 2 and o is 8.
    QDFace2 faces;
};

// K aims the letters after it at the Japanese faces, R at the roman ones and A at both; with none
// given, both are set. KoAb gives o to Japanese only, then b to both: 8 + 1 = 9 and 1. A new
// special starts from no faces, which is why i x after b leaves 2 and not 3.
const FaceCase kFaceCases[] = {
    {"JapaneseBoldRomanItalic", {"MacFace: KbRi"}, {1, 2}},
    {"BothBold", {"MacFace: b"}, {1, 1}},
    {"NClearsBoth", {"MacFace: b", "MacFace: n"}, {0, 0}},
    {"AllLetters", {"MacFace: biuosce"}, {127, 127}},
    {"TargetsChosenAgain", {"MacFace: KoAb"}, {9, 1}},
    {"PushThenPop", {"MacFace: b push i", "MacFace: pop"}, {1, 1}},
    {"PopWithNothingPushedClears", {"MacFace: b", "MacFace: pop"}, {0, 0}},
    {"AForeignLetterEndsTheSpecial", {"MacFace: b", "MacFace: i x"}, {2, 2}},
    {"KeywordKeepsItsCase", {"MacFace: b", "macface: i"}, {1, 1}},
    {"ColonRequired", {"MacFace b"}, {0, 0}},
};

class FaceSpecials : public testing::TestWithParam<FaceCase> {};

TEST_P(FaceSpecials, CurrentFaces)
{
    const FaceCase& c = GetParam();
    SpecialPages pages;
    pages.add(c.specials);
    // This page is empty, so its faces can only be those saved for it in the prescan.
    pages.add({});
    pages.prescan();
    TextOutput out;
    pages.draw(0, out);
    EXPECT_EQ(pages.state().faceList.current(), c.faces);
    // The next page starts with them, drawn alone.
    pages.draw(1, out);
    EXPECT_EQ(pages.state().faceList.current(), c.faces);
}

INSTANTIATE_TEST_SUITE_P(, FaceSpecials, testing::ValuesIn(kFaceCases),
                         [](const testing::TestParamInfo<FaceCase>& row) { return std::string(row.param.name); });

// Fonts are compared by pointer, so the test relies on findFontFromName giving the same object for
// the same name.
TEST(MacFontSpecial, PushSelectPopAliasesAndTheNextPage)
{
    ZBFont* mincho = ZBFont::findFontFromName(QStringLiteral("IPAexMincho"));
    ZBFont* serif = ZBFont::findFontFromName(QStringLiteral("LiberationSerif"));
    ASSERT_TRUE(mincho && mincho->isValid() && serif && serif->isValid());
    ASSERT_EQ(mincho->xscriptCode(), 1);

    SpecialPages pages;
    pages.add({"MacFont: LiberationSerif push IPAexMincho"});
    pages.add({"MacFont: pop"});
    pages.add({"MacFont: def gothic IPAexGothic", "MacFont: gothic"});
    pages.add({"MacFont: ."});
    pages.add({"MacFont: NoSuchFontAnywhere"});
    pages.add({"macfont: IPAexMincho"});
    pages.prescan();
    ZBFont* jp = nullptr;
    ZBFont* roman = nullptr;
    TextOutput out;
    pages.draw(1, out);  // starts with the state page 0 left
    // Before the pop: roman from page 0's first word, Japanese after the push.
    pages.state().macFontStack.restoreState(pages.info(1));
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, mincho);
    EXPECT_EQ(roman, serif);
    // Drawn again, now to look at what its pop leaves: the push had saved serif with no Japanese
    // font.
    pages.draw(1, out);
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, nullptr);
    EXPECT_EQ(roman, serif);
    pages.draw(2, out);
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, ZBFont::findFontFromName(QStringLiteral("IPAexGothic")));
    EXPECT_EQ(roman, serif);
    pages.draw(3, out);
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, nullptr);
    EXPECT_EQ(roman, nullptr);
    // Leaves gothic and serif in the live state, so the nulls after page 4 show that its saved
    // state was restored and that the unknown name chose nothing.
    pages.draw(2, out);
    pages.draw(4, out);
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, nullptr);
    EXPECT_EQ(roman, nullptr);
    pages.draw(5, out);  // the keyword keeps its case: nothing happens
    pages.state().macFontStack.currentFonts(&jp, &roman);
    EXPECT_EQ(jp, nullptr);
}

}  // namespace
