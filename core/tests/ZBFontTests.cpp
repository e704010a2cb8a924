// The font registry over the installed fonts (fontconfig) and the face conversions.
#include "ZBFont.h"

#include "PlistValue.h"
#include "ZAttrString.h"

#include <gtest/gtest.h>

namespace {

TEST(ZBFontRegistry, FindsInstalledFontsByEveryName)
{
    // A registry of its own for each test, so the searches made by one test do not show in
    // another.
    ZBFontCollection registry(makeFontconfigSource());
    // The lookups below are compared by pointer: every name of a face has to lead to the same
    // object, not to an equal copy.
    ZBFont* byPS = registry.findFontFromAnyName("IPAexMincho");
    ASSERT_TRUE(byPS);
    EXPECT_EQ(byPS->postscriptName(), "IPAexMincho");
    EXPECT_EQ(byPS->xscriptCode(), 1);
    EXPECT_TRUE(byPS->cgFont().has_value());
    // The Japanese full name and the family name of the same face.
    EXPECT_EQ(registry.findFontFromAnyName(QString::fromUtf8("IPAex明朝")), byPS);
    // Matching ignores case.
    EXPECT_EQ(registry.findFontFromAnyName("ipaexmincho"), byPS);
    ZBFont* gothic = registry.findFontFromAnyName("IPAexGothic");
    ASSERT_TRUE(gothic);
    EXPECT_NE(gothic, byPS);
    // A family name gives its plain member.
    ZBFont* sans = registry.findFontFromAnyName("DejaVu Sans");
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->postscriptName(), "DejaVuSans");
    // Face 0 means plain, so the family name did not land on the bold or oblique member.
    EXPECT_EQ(sans->qdFace(), 0);
}

TEST(ZBFontRegistry, UnknownNamesCostOneBulkSearch)
{
    ZBFontCollection registry(makeFontconfigSource());
    EXPECT_EQ(registry.findFontFromAnyName("NoSuchFont-Zzz"), nullptr);
    // The miss took the search to step 2 and left the registry filled, which is why allFonts has
    // entries right after it. Asking for the same name again is still a plain null.
    EXPECT_EQ(registry.searchStep(), 2u);
    EXPECT_FALSE(registry.allFonts().empty());
    EXPECT_EQ(registry.findFontFromAnyName("NoSuchFont-Zzz"), nullptr);
}

TEST(ZBFontRegistry, FamilyMembersByFace)
{
    ZBFontCollection registry(makeFontconfigSource());
    ZBFont* sans = registry.findFontFromAnyName("DejaVuSans");
    ASSERT_TRUE(sans);
    // Finds the member of the same family that has the given face, as an object of its own with
    // its own PostScript name.
    ZBFont* bold = sans->fontWithQDFace(kQDBold);
    EXPECT_EQ(bold->postscriptName(), "DejaVuSans-Bold");
    EXPECT_EQ(bold->qdFace(), kQDBold);
    EXPECT_EQ(sans->fontWithQDFace(kQDBold | kQDItalic)->qdFace(), kQDBold | kQDItalic);
    // Condense and extend together count as neither.
    EXPECT_EQ(sans->fontWithQDFace(kQDBold | kQDCondense | kQDExtend), bold);
    ZBFont* mincho = registry.findFontFromAnyName("IPAexMincho");
    // This family offers no bold member, so the font itself comes back and not null. The caller
    // then has to show the boldness in some other way, such as a stroke.
    EXPECT_EQ(mincho->fontWithQDFace(kQDBold), mincho);
}

TEST(ZBFontFaces, ConversionsAndNormalizedNames)
{
    // Traits and faces use different bits, so values must go through these functions. Bold and
    // italic are 1 and 2, together 3; condensed is 32 and expanded 64.
    EXPECT_EQ(qdFaceFromFontTraits(kTraitBold | kTraitItalic), 3);
    EXPECT_EQ(qdFaceFromFontTraits(kTraitCondensed), 32);
    EXPECT_EQ(fontTraitsFromQDFace(64), kTraitExpanded);
    // The style part goes with its hyphen, whether it is a weight such as "W3" or joined words
    // such as "BoldOblique".
    EXPECT_EQ(normalizedPostScriptName("HiraMinPro-W3"), "HiraMinPro");
    EXPECT_EQ(normalizedPostScriptName("Helvetica-BoldOblique"), "Helvetica");
    EXPECT_EQ(normalizedPostScriptName("Times-Roman"), "Times");
    // A style word is also removed at the front, without any hyphen.
    EXPECT_EQ(normalizedPostScriptName("ItalicSans"), "Sans");
}

// ---- faces and text attributes

PlistValue shadowValue(double x, double y)
{
    // The tables below compare shadows that were built separately, so equality has to go by the
    // offsets and not by the pointer.
    auto shadow = std::make_shared<ZShadow>();
    shadow->offsetX = x;
    shadow->offsetY = y;
    return PlistValue(std::shared_ptr<const PlistObject>(shadow));
}

TEST(ZBFontAttributes, FaceShownByTheAttributes)
{
    ZBFont* bold = ZBFont::findFontFromName("DejaVuSans-Bold");
    ASSERT_TRUE(bold);
    // The rows mark the limits. A negative stroke width keeps the fill: -3 is bold, -1 too thin to
    // count. A positive one draws only the outline: 3 and 4 are outline, 5 is bold as well. A
    // slant of 0.2 is italic but 0.125 is not, and an expansion counts at 0.2 either way but not
    // at 0.1. Any underline style other than 0 is underline. The faces of the font and of the
    // attributes are joined.
    const struct {
        const char* label;
        PlistDict attrs;
        uint8_t face;
    } cases[] = {
        {"nothing", {}, 0},
        {"stroke -3 bold", {{ZAttr::StrokeWidth, -3.0}}, kQDBold},
        {"stroke -1 thin fill", {{ZAttr::StrokeWidth, -1.0}}, 0},
        {"stroke 3 outline", {{ZAttr::StrokeWidth, 3.0}}, kQDOutline},
        {"stroke 4 still outline", {{ZAttr::StrokeWidth, 4.0}}, kQDOutline},
        {"stroke 5 bold outline", {{ZAttr::StrokeWidth, 5.0}}, kQDBold | kQDOutline},
        {"oblique", {{ZAttr::Obliqueness, 0.2}}, kQDItalic},
        {"slight oblique", {{ZAttr::Obliqueness, 0.125}}, 0},
        {"expanded", {{ZAttr::Expansion, 0.2}}, kQDExtend},
        {"condensed", {{ZAttr::Expansion, -0.2}}, kQDCondense},
        {"slight expansion", {{ZAttr::Expansion, 0.1}}, 0},
        {"underline single", {{ZAttr::Underline, 1}}, kQDUnderline},
        {"underline double", {{ZAttr::Underline, 9}}, kQDUnderline},
        {"underline none", {{ZAttr::Underline, 0}}, 0},
        {"shadow", {{ZAttr::Shadow, shadowValue(3, -3)}}, kQDShadow},
        {"bold font", {{ZAttr::Font, zfont::fontAttrValue(bold)}}, kQDBold},
        {"bold font, oblique, outline",
         {{ZAttr::Font, zfont::fontAttrValue(bold)}, {ZAttr::Obliqueness, 0.25}, {ZAttr::StrokeWidth, 3.0}},
         kQDBold | kQDItalic | kQDOutline},
        {"a font of another kind is no font", {{ZAttr::Font, "DejaVuSans-Bold"}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zfont::qdFaceFromAttributes(c.attrs), c.face) << c.label;
    // The two outputs receive the raw values, even one too small to count as a face: -0.05 is
    // returned although it is not condensed.
    double obliqueness = 0, expansion = 0;
    zfont::qdFaceFromAttributes({{ZAttr::Obliqueness, 0.3}, {ZAttr::Expansion, -0.05}}, &obliqueness, &expansion);
    EXPECT_DOUBLE_EQ(obliqueness, 0.3);
    EXPECT_DOUBLE_EQ(expansion, -0.05);
}

TEST(ZBFontAttributes, ApplyingAFaceChangesOnlyWhatDiffers)
{
    ZBFont* sans = ZBFont::findFontFromName("DejaVuSans");
    ZBFont* bold = ZBFont::findFontFromName("DejaVuSans-Bold");
    ZBFont* oblique = ZBFont::findFontFromName("DejaVuSans-Oblique");
    // The tests need these three members of one family, as the expected results name them
    // directly.
    ASSERT_TRUE(sans && bold && oblique);
    const PlistValue sansAttr = zfont::fontAttrValue(sans);
    const struct {
        const char* label;
        PlistDict before;
        uint8_t face;
        // When true, bold and italic may be had by switching to another member of the family. When
        // false, the font stays and they are drawn with stroke and slant.
        bool changeFont;
        // 0 means not given: a new italic then gets 0.25 and a new condense -0.2, while a value
        // that already shows the wanted face is kept. Any other value is used as it is, so 0.4
        // replaces 0.25 although the face stays italic.
        double obliqueness, expansion;
        // The complete dictionary is expected. An entry for a face that was turned off must be
        // removed, not set to 0, and unrelated entries such as the font size must survive.
        PlistDict after;
    } cases[] = {
        // clang-format off
        {"bold by stroke", {}, kQDBold, false, 0, 0, {{ZAttr::StrokeWidth, -3.0}}},
        {"outline", {}, kQDOutline, false, 0, 0, {{ZAttr::StrokeWidth, 3.0}}},
        {"bold and outline", {}, kQDBold | kQDOutline, false, 0, 0, {{ZAttr::StrokeWidth, 5.0}}},
        {"bold off", {{ZAttr::StrokeWidth, -3.0}}, 0, false, 0, 0, {}},
        {"outline to bold", {{ZAttr::StrokeWidth, 3.0}}, kQDBold, false, 0, 0, {{ZAttr::StrokeWidth, -3.0}}},
        {"italic", {}, kQDItalic, false, 0, 0, {{ZAttr::Obliqueness, 0.25}}},
        {"italic of a given slant", {}, kQDItalic, false, 0.3, 0, {{ZAttr::Obliqueness, 0.3}}},
        {"a new slant of the same face", {{ZAttr::Obliqueness, 0.25}}, kQDItalic, false, 0.4, 0,
         {{ZAttr::Obliqueness, 0.4}}},
        {"same face, no slant given: kept", {{ZAttr::Obliqueness, 0.25}}, kQDItalic, false, 0, 0,
         {{ZAttr::Obliqueness, 0.25}}},
        {"italic off", {{ZAttr::Obliqueness, 0.25}}, 0, false, 0, 0, {}},
        {"condense", {}, kQDCondense, false, 0, 0, {{ZAttr::Expansion, -0.2}}},
        {"extend of a given width", {}, kQDExtend, false, 0, 0.5, {{ZAttr::Expansion, 0.5}}},
        {"plain drops a condensed expansion", {{ZAttr::Expansion, -0.2}}, 0, false, 0, 0, {}},
        {"condense with extend is neither", {{ZAttr::Expansion, 0.2}}, kQDCondense | kQDExtend, false, 0, 0, {}},
        {"underline", {}, kQDUnderline, false, 0, 0, {{ZAttr::Underline, 1}}},
        {"underline off", {{ZAttr::Underline, 2}}, 0, false, 0, 0, {}},
        {"shadow", {}, kQDShadow, false, 0, 0, {{ZAttr::Shadow, shadowValue(3, -3)}}},
        {"shadow off keeps the rest", {{ZAttr::Shadow, shadowValue(1, 1)}, {ZAttr::Underline, 1}}, kQDUnderline,
         false, 0, 0, {{ZAttr::Underline, 1}}},
        {"bold through the font", {{ZAttr::Font, sansAttr}, {ZAttr::FontSize, 14.0}}, kQDBold, true, 0, 0,
         {{ZAttr::Font, zfont::fontAttrValue(bold)}, {ZAttr::FontSize, 14.0}}},
        {"bold without changing the font", {{ZAttr::Font, sansAttr}}, kQDBold, false, 0, 0,
         {{ZAttr::Font, sansAttr}, {ZAttr::StrokeWidth, -3.0}}},
        {"plain through the font", {{ZAttr::Font, zfont::fontAttrValue(bold)}}, 0, true, 0, 0, {{ZAttr::Font, sansAttr}}},
        {"italic through the font, underline drawn", {{ZAttr::Font, sansAttr}}, kQDItalic | kQDUnderline, true, 0,
         0, {{ZAttr::Font, zfont::fontAttrValue(oblique)}, {ZAttr::Underline, 1}}},
        {"bold shown by the stroke already: nothing changes",
         {{ZAttr::Font, sansAttr}, {ZAttr::StrokeWidth, -3.0}}, kQDBold, true, 0, 0,
         {{ZAttr::Font, sansAttr}, {ZAttr::StrokeWidth, -3.0}}},
        // clang-format on
    };
    for (const auto& c : cases) {
        PlistDict attrs = c.before;
        // Changes attrs in place, which is why the loop works on a copy of the row.
        zfont::applyQDFaceToAttributes(c.face, attrs, c.changeFont, c.obliqueness, c.expansion);
        EXPECT_EQ(attrs, c.after) << c.label;
        // Condense and extend together cancel out, so both bits are cleared from the expected
        // face: 32 | 64 becomes 0. With only one of them set, the face is expected as given.
        const uint8_t wanted = (c.face & (kQDCondense | kQDExtend)) == (kQDCondense | kQDExtend)
                                   ? uint8_t(c.face & ~(kQDCondense | kQDExtend))
                                   : c.face;
        // Reading the face back must give what was applied, which ties the limits of the reading
        // side to the values the applying side writes.
        EXPECT_EQ(zfont::qdFaceFromAttributes(attrs), wanted) << c.label;
    }
}

TEST(ZBFontAttributes, AttributesForAFontWithAFace)
{
    ZBFont* sans = ZBFont::findFontFromName("DejaVuSans");
    ZBFont* bold = ZBFont::findFontFromName("DejaVuSans-Bold");
    ASSERT_TRUE(sans && bold);
    // Bold is found in the family, so no stroke is added. Underline is never a family member and
    // is always an attribute.
    const PlistDict viaFont = zfont::attributesForFontWithQDFace(sans, 14, kQDBold | kQDUnderline, true, 0, 0);
    EXPECT_EQ(viaFont,
              (PlistDict{{ZAttr::Font, zfont::fontAttrValue(bold)}, {ZAttr::FontSize, 14.0}, {ZAttr::Underline, 1}}));
    EXPECT_EQ(zfont::fontOfAttributes(viaFont), bold);
    // With font changes off, bold becomes the stroke -3 and italic the given slant 0.2 in place of
    // the usual 0.25.
    const PlistDict drawn = zfont::attributesForFontWithQDFace(sans, 10, kQDBold | kQDItalic, false, 0.2, 0);
    EXPECT_EQ(drawn, (PlistDict{{ZAttr::Font, zfont::fontAttrValue(sans)},
                                {ZAttr::FontSize, 10.0},
                                {ZAttr::StrokeWidth, -3.0},
                                {ZAttr::Obliqueness, 0.2}}));
    // Without a font neither the font nor its size is entered, only the part of the face that can
    // be drawn.
    EXPECT_EQ(zfont::attributesForFontWithQDFace(nullptr, 10, kQDUnderline, true, 0, 0),
              (PlistDict{{ZAttr::Underline, 1}}));
}

}  // namespace
