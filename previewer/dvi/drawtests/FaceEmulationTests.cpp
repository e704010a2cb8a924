// Faces imitated over a context that records each showing of the glyphs, the vertical-form
// table and the vertical glyphs of a real font.
#include "ZBFont.h"
#include "ZBFontStyle.h"
#include "ZQDFaceInCG.h"
#include "ZRenderContext.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <vector>

namespace {

// The state of the context at one showing of the run. An empty fill or stroke is compared like any
// other value, so a face that sets a colour where none is expected fails.
struct Shown {
    ZTextMode mode;
    double lineWidth;
    std::optional<ZRGBA> fill, stroke;
    QTransform matrix;
};

// Replaces the call that puts glyphs on the page, so drawAt runs the real emulation and each of
// its passes leaves a record in place of ink. The position is dropped: the tests compare state,
// not placement.
class RecordingFace : public ZCGWithQDFace {
public:
    using ZCGWithQDFace::ZCGWithQDFace;
    void showAt(double, double) override
    {
        shown.push_back({textMode(), lineWidth(), fillColour(), strokeColour(), textMatrix()});
    }
    std::vector<Shown> shown;
};

// Null when the font isn't found or isn't valid, so each test asserts the result before using it.
ZBFont* mincho()
{
    ZBFont* font = ZBFont::findFontFromName(QStringLiteral("IPAexMincho"));
    return font && font->isValid() ? font : nullptr;
}

// A slant or extension of 0 means that the spec gives none and the face bits decide: italic alone
// slants by 0.25, but italic with a spec slant of 0.167 slants by 0.167. The expected showings are
// in drawing order.
struct FaceCase {
    const char* name;
    uint8_t face;
    double slant, extension;
    bool thick, rotated;
    std::vector<Shown> expected;
};

constexpr ZRGBA kWhite{1, 1, 1, 1};

// The stroke widths add up. At size 10 bold gives 0.4 and thick strokes give 0.4, so both together
// give 0.8; the first pass of an outline is 0.8 wide, and 1.2 with bold.
TEST(FaceEmulation, StrokesAndMatricesOfEachFace)
{
    ZBFont* font = mincho();
    ASSERT_TRUE(font);
    // The two factors are reciprocal, about 1.2214 and 0.8187. The spec extension of 0.82 lies
    // close to the second, yet far enough away for the matrix comparison to tell which of them was
    // used.
    const double e02 = std::exp(0.2), em02 = std::exp(-0.2);
    // Takes (x, y) to (-y, x). In the rotated italic case it stands on the right of the product,
    // so the slant is applied first and the turn after it.
    const QTransform quarter(0, 1, -1, 0, 0, 0);
    // An outline is shown twice: a wide stroke, then a white fill over it that leaves the rim.
    // Half of a stroke lies outside the glyph's edge, so the plain outline keeps a rim of 0.4.
    // Bold strokes 1.2, reaching 0.6 out, and its white pass of 0.4 covers 0.2 of that, which
    // leaves 0.4 again.
    const FaceCase cases[] = {
        // clang-format off
        {"plain", 0, 0, 0, false, false, {{ZTextMode::fill, 0, {}, {}, QTransform()}}},
        {"bold", kQDBold, 0, 0, false, false, {{ZTextMode::fillStroke, 0.4, {}, {}, QTransform()}}},
        {"bold, thick", kQDBold, 0, 0, true, false, {{ZTextMode::fillStroke, 0.8, {}, {}, QTransform()}}},
        {"thick only", 0, 0, 0, true, false, {{ZTextMode::fillStroke, 0.4, {}, {}, QTransform()}}},
        {"outline", kQDOutline, 0, 0, false, false,
         {{ZTextMode::stroke, 0.8, {}, {}, QTransform()}, {ZTextMode::fillStroke, 0.0001, kWhite, {}, QTransform()}}},
        {"bold outline", kQDBold | kQDOutline, 0, 0, false, false,
         {{ZTextMode::stroke, 1.2, {}, {}, QTransform()}, {ZTextMode::fillStroke, 0.4, kWhite, kWhite, QTransform()}}},
        {"italic", kQDItalic, 0, 0, false, false, {{ZTextMode::fill, 0, {}, {}, QTransform(1, 0, -0.25, 1, 0, 0)}}},
        {"spec slant wins", kQDItalic, 0.167, 0, false, false,
         {{ZTextMode::fill, 0, {}, {}, QTransform(1, 0, -0.167, 1, 0, 0)}}},
        {"condense", kQDCondense, 0, 0, false, false, {{ZTextMode::fill, 0, {}, {}, QTransform(em02, 0, 0, 1, 0, 0)}}},
        {"extend", kQDExtend, 0, 0, false, false, {{ZTextMode::fill, 0, {}, {}, QTransform(e02, 0, 0, 1, 0, 0)}}},
        {"spec extension wins", kQDCondense, 0, 0.82, false, false,
         {{ZTextMode::fill, 0, {}, {}, QTransform(0.82, 0, 0, 1, 0, 0)}}},
        {"rotated", 0, 0, 0, false, true, {{ZTextMode::fill, 0, {}, {}, quarter}}},
        {"rotated italic", kQDItalic, 0, 0, false, true,
         {{ZTextMode::fill, 0, {}, {}, QTransform(1, 0, -0.25, 1, 0, 0) * quarter}}},
        // clang-format on
    };
    const uint16_t glyphs[2] = {10, 11};
    const double xs[2] = {0, 10};
    for (const FaceCase& c : cases) {
        ZBFontStyle style;
        style.setFontSpec(ZBFontSpec::fontSpecWithFont_face_slant_extension(font, c.face, c.slant, c.extension));
        style.setFontSize(10);
        // Checks the set-up itself: if the face bits were lost between spec and style, the
        // comparisons below would test the wrong face.
        ASSERT_EQ(style.extraFace(), c.face) << c.name;
        // Sets the thick stroke for one round only. The ratio is shared state, so the check after
        // the loop makes sure that it is back at 0.
        StThickCharStroke thick(c.thick);
        ZRenderContext render;
        RecordingFace face(render, nullptr, style, c.rotated);
        face.setRun(2, glyphs, xs);
        face.drawAt(0, 0);
        // This has to stop the test, because the loop below indexes the showings by the expected
        // count.
        ASSERT_EQ(face.shown.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Shown& got = face.shown[i];
            const Shown& want = c.expected[i];
            EXPECT_EQ(got.mode, want.mode) << c.name << " " << i;
            EXPECT_NEAR(got.lineWidth, want.lineWidth, 1e-9) << c.name << " " << i;
            EXPECT_EQ(got.fill, want.fill) << c.name << " " << i;
            EXPECT_EQ(got.stroke, want.stroke) << c.name << " " << i;
            // The fuzzy comparison is relative, so an expected 0 is matched only by an exact 0.
            EXPECT_TRUE(qFuzzyCompare(got.matrix, want.matrix)) << c.name << " " << i;
        }
    }
    EXPECT_EQ(thickStrokeRatio(), 0.0);
}

TEST(FaceEmulation, OutlineFillFollowsTheInversion)
{
    ZBFont* font = mincho();
    ASSERT_TRUE(font);
    ZBFontStyle style;
    style.setFontSpec(ZBFontSpec::fontSpecWithFont_face(font, kQDOutline));
    style.setFontSize(10);
    const uint16_t glyph = 10;
    const double x = 0;
    {
        // The guard must outlive the drawing, since the fill colour is looked up while it is in
        // force. The block then ends it before the last check, which expects white again.
        StOutlineFillColor black(true);
        ZRenderContext render;
        RecordingFace face(render, nullptr, style, false);
        face.setRun(1, &glyph, &x);
        face.drawAt(0, 0);
        ASSERT_EQ(face.shown.size(), 2u);
        // Showing 0 is the stroke of the rim; showing 1 is the fill that the guard turns from
        // white to black.
        EXPECT_EQ(face.shown[1].fill, (ZRGBA{0, 0, 0, 1}));
    }
    EXPECT_EQ(outlineFillColor(), kWhite);
}

// A 0 stands for none. The small kana and the long vowel mark have a CID but no vertical Unicode
// form, the kanji has neither, and the letter A has no SJIS code in its row and is looked up by
// Unicode only.
TEST(VerticalForms, TableLookups)
{
    struct Row {
        uint16_t unicode, sjis, vertical, cid;
    } rows[] = {
        // clang-format off
        {0x3001, 0x8141, 0xFE11, 7887},  // 、
        {0x3041, 0x829F, 0, 7918},       // ぁ
        {0x300C, 0x8175, 0xFE41, 7911},  // 「
        {0x30FC, 0x815B, 0, 7891},       // ー
        {0x0041, 0, 0, 0},
        {0x65E5, 0x93FA, 0, 0},          // 日
        // clang-format on
    };
    for (const Row& r : rows) {
        const SVerticalForm byUnicode = verticalFormForUnicode(r.unicode);
        EXPECT_EQ(byUnicode.unicode, r.vertical) << std::hex << r.unicode;
        EXPECT_EQ(byUnicode.cid, r.cid) << std::hex << r.unicode;
        if (r.sjis) {
            const SVerticalForm bySJIS = verticalFormForSJIS(r.sjis);
            EXPECT_EQ(bySJIS.unicode, r.vertical) << std::hex << r.sjis;
            EXPECT_EQ(bySJIS.cid, r.cid) << std::hex << r.sjis;
        }
    }
}

// IPAex is not CID-keyed: its vertical glyphs are its own vertical alternates, never the CIDs.
TEST(VerticalForms, GlyphsOfAFontWithoutCIDs)
{
    ZBFont* font = mincho();
    ASSERT_TRUE(font);
    ZRenderContext render;
    const QRawFont* raw = render.rawFont(font, 10);
    ASSERT_TRUE(raw);
    // The glyph the font gives the character in horizontal text; it stays 0 when the lookup fails.
    const auto nominal = [raw](char16_t c) {
        const QChar ch(c);
        quint32 g = 0;
        int n = 1;
        raw->glyphIndexesForChars(&ch, 1, &g, &n);
        return g;
    };
    for (char16_t c : {u'\u3001', u'\u3041', u'\u300C', u'\u30FC'}) {
        // Three ways to go wrong are ruled out: no glyph at all, the horizontal glyph unchanged,
        // and the CID taken as a glyph index, which in this font would name some unrelated glyph.
        const uint16_t g = verticalGlyphForCharacter(render, font, c, verticalFormForUnicode(c));
        EXPECT_NE(g, 0u) << std::hex << unsigned(c);
        EXPECT_NE(g, nominal(c)) << std::hex << unsigned(c);
        EXPECT_NE(g, verticalFormForUnicode(c).cid) << std::hex << unsigned(c);
    }
}

}  // namespace

namespace {

// The ink's bounding box and whether any pixel is a mid gray (the half-alpha shadow).
QRect inkBounds(const QImage& image, bool* sawGray)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Starts empty and grows by one pixel at a time, so an image without ink returns an empty box,
    // which the caller asserts against.
    QRect box;
    *sawGray = false;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) {
            const int v = gray.constScanLine(y)[x];
            if (v < 250)
                box |= QRect(x, y, 1, 1);
            // Black at half alpha over white comes out near 127, in the middle of this range.
            if (v > 100 && v < 160)
                *sawGray = true;
        }
    return box;
}

TEST(FaceEmulation, ShadowFallsRightAndBelow)
{
    ZBFont* font = mincho();
    ASSERT_TRUE(font);
    ZBFontStyle style;
    style.setFontSpec(ZBFontSpec::fontSpecWithFont(font));
    style.setFontSize(40);
    ZRenderContext render;
    const QRawFont* raw = render.rawFont(font, 40);
    ASSERT_TRUE(raw);
    // A solid square has straight edges, so its box is sharp and a mid gray can be put down to the
    // shadow.
    const QChar square(u'\u25A0');
    quint32 g = 0;
    int n = 1;
    ASSERT_TRUE(raw->glyphIndexesForChars(&square, 1, &g, &n));
    const uint16_t glyph = uint16_t(g);
    const double x = 10;
    QRect plainBox, shadowBox;
    bool plainGray = false, shadowGray = false;
    for (bool shadow : {false, true}) {
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::black);
        if (shadow)
            render.shadowOffset = QPointF(6, 6);
        ASSERT_TRUE(drawGlyphsWithCGFont(render, &p, 1, &glyph, &x, style, false, 50));
        // The same render context serves both rounds, so the offset is taken back once it has been
        // used.
        render.shadowOffset.reset();
        p.end();
        (shadow ? shadowBox : plainBox) = inkBounds(image, shadow ? &shadowGray : &plainGray);
    }
    ASSERT_FALSE(plainBox.isEmpty());
    EXPECT_FALSE(plainGray);
    EXPECT_TRUE(shadowGray);
    // The offset of 6 moves the right and bottom edges by 6 pixels, give or take one for rounding.
    // The top left corner stays where the glyph itself puts it, because the shadow starts further
    // in.
    EXPECT_NEAR(shadowBox.right() - plainBox.right(), 6, 1);
    EXPECT_NEAR(shadowBox.bottom() - plainBox.bottom(), 6, 1);
    EXPECT_EQ(shadowBox.topLeft(), plainBox.topLeft());
}

}  // namespace
