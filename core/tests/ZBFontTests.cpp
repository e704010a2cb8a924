// The font registry over the installed fonts (fontconfig) and the face conversions.
#include "ZBFont.h"

#include <gtest/gtest.h>

namespace {

TEST(ZBFontRegistry, FindsInstalledFontsByEveryName)
{
    ZBFontCollection registry(makeFontconfigSource());
    ZBFont* byPS = registry.findFontFromAnyName("IPAexMincho");
    ASSERT_TRUE(byPS);
    EXPECT_EQ(byPS->postscriptName(), "IPAexMincho");
    EXPECT_EQ(byPS->xscriptCode(), 1);
    EXPECT_TRUE(byPS->cgFont().has_value());
    // The Japanese full name and the family name of the same face.
    EXPECT_EQ(registry.findFontFromAnyName(QString::fromUtf8("IPAex明朝")), byPS);
    EXPECT_EQ(registry.findFontFromAnyName("ipaexmincho"), byPS);
    ZBFont* gothic = registry.findFontFromAnyName("IPAexGothic");
    ASSERT_TRUE(gothic);
    EXPECT_NE(gothic, byPS);
    // A family name gives its plain member.
    ZBFont* sans = registry.findFontFromAnyName("DejaVu Sans");
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->postscriptName(), "DejaVuSans");
    EXPECT_EQ(sans->qdFace(), 0);
}

TEST(ZBFontRegistry, UnknownNamesCostOneBulkSearch)
{
    ZBFontCollection registry(makeFontconfigSource());
    EXPECT_EQ(registry.findFontFromAnyName("NoSuchFont-Zzz"), nullptr);
    EXPECT_EQ(registry.searchStep(), 2u);
    EXPECT_FALSE(registry.allFonts().empty());
    EXPECT_EQ(registry.findFontFromAnyName("NoSuchFont-Zzz"), nullptr);
}

TEST(ZBFontRegistry, FamilyMembersByFace)
{
    ZBFontCollection registry(makeFontconfigSource());
    ZBFont* sans = registry.findFontFromAnyName("DejaVuSans");
    ASSERT_TRUE(sans);
    ZBFont* bold = sans->fontWithQDFace(kQDBold);
    EXPECT_EQ(bold->postscriptName(), "DejaVuSans-Bold");
    EXPECT_EQ(bold->qdFace(), kQDBold);
    EXPECT_EQ(sans->fontWithQDFace(kQDBold | kQDItalic)->qdFace(), kQDBold | kQDItalic);
    // Condense and extend together count as neither.
    EXPECT_EQ(sans->fontWithQDFace(kQDBold | kQDCondense | kQDExtend), bold);
    ZBFont* mincho = registry.findFontFromAnyName("IPAexMincho");
    EXPECT_EQ(mincho->fontWithQDFace(kQDBold), mincho);
}

TEST(ZBFontFaces, ConversionsAndNormalizedNames)
{
    EXPECT_EQ(qdFaceFromFontTraits(kTraitBold | kTraitItalic), 3);
    EXPECT_EQ(qdFaceFromFontTraits(kTraitCondensed), 32);
    EXPECT_EQ(fontTraitsFromQDFace(64), kTraitExpanded);
    EXPECT_EQ(normalizedPostScriptName("HiraMinPro-W3"), "HiraMinPro");
    EXPECT_EQ(normalizedPostScriptName("Helvetica-BoldOblique"), "Helvetica");
    EXPECT_EQ(normalizedPostScriptName("Times-Roman"), "Times");
    EXPECT_EQ(normalizedPostScriptName("ItalicSans"), "Sans");
}

}  // namespace
