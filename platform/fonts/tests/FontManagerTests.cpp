// The font manager over the installed fonts (fontconfig) and over a list of its own.
#include "ZFontManager.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const ZFontMember* memberNamed(const std::vector<ZFontMember>& members, const QString& ps)
{
    const auto it = std::find_if(members.begin(), members.end(), [&](const ZFontMember& m) { return m.psName == ps; });
    return it == members.end() ? nullptr : &*it;
}

}  // namespace

// Needs the IPAex and Liberation fonts installed on the machine, because the shared manager
// answers from what fontconfig finds there.
TEST(FontManager, TheInstalledFontsFallIntoTheirCollectionsWithTheirTraits)
{
    const ZFontManager& fm = ZFontManager::sharedFontManager();
    ASSERT_EQ(fm.collectionNames(), QStringList({"All Fonts", "Japanese", "Fixed Width"}));
    const QStringList japanese = fm.postscriptNamesOfCollection("Japanese");
    EXPECT_TRUE(japanese.contains("IPAexMincho"));
    EXPECT_TRUE(japanese.contains("IPAexGothic"));
    EXPECT_FALSE(japanese.contains("LiberationSerif"));
    const QStringList fixed = fm.postscriptNamesOfCollection("Fixed Width");
    EXPECT_TRUE(fixed.contains("LiberationMono"));
    EXPECT_FALSE(fixed.contains("LiberationSans"));
    EXPECT_TRUE(fm.postscriptNamesOfCollection("Nothing").isEmpty());
    const QStringList all = fm.postscriptNamesOfCollection("All Fonts");
    // A font that is both Japanese and fixed width is counted twice in the sum, so this relies on
    // the other installed fonts making up for any such overlap.
    EXPECT_GE(all.size(), japanese.size() + fixed.size());
    // removeDuplicates works in place and returns how many entries it dropped, hence the copy; 0
    // means that no name came twice.
    QStringList distinct = all;
    EXPECT_EQ(distinct.removeDuplicates(), 0);

    ASSERT_TRUE(fm.availableFontFamilies().contains("Liberation Serif"));
    const std::vector<ZFontMember> serif = fm.availableMembersOfFontFamily("Liberation Serif");
    ASSERT_EQ(serif.size(), 4u);
    const ZFontMember* regular = memberNamed(serif, "LiberationSerif");
    const ZFontMember* boldItalic = memberNamed(serif, "LiberationSerif-BoldItalic");
    // Stops the test here when either face is absent, since the checks below dereference both
    // pointers.
    ASSERT_TRUE(regular && boldItalic);
    EXPECT_EQ(regular->traits, 0u);
    EXPECT_EQ(regular->weight, 5);
    // 3 is italic (1) plus bold (2).
    EXPECT_EQ(boldItalic->traits, 3u);
    EXPECT_EQ(boldItalic->weight, 9);
    EXPECT_TRUE(fm.availableMembersOfFontFamily("No Such Family").empty());
}

TEST(FontManager, FamilyNamesComeInTheUsersLanguage)
{
    ZFontFace mincho;
    mincho.psName = "IPAexMincho";
    mincho.families = {"IPAexMincho", "IPAex明朝"};
    mincho.familyLangs = {"en", "ja"};
    ZFontFace plain;
    plain.psName = "Plain";
    plain.families = {"Plain"};
    // A default-constructed QLocale takes the current default, which is kept here to be put back
    // at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    {
        // Each locale gets a manager of its own, so the result does not hang on whether the
        // languages are read when it is made or when it is asked.
        const auto fm = makeFontManagerWithFaces({mincho, plain});
        EXPECT_EQ(fm->localizedNameForFamily("IPAexMincho"), QStringLiteral("IPAex明朝"));
        EXPECT_EQ(fm->localizedNameForFamily("Plain"), QStringLiteral("Plain"));
        EXPECT_EQ(fm->localizedNameForFamily("Unknown"), QStringLiteral("Unknown"));
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        const auto fm = makeFontManagerWithFaces({mincho, plain});
        EXPECT_EQ(fm->localizedNameForFamily("IPAexMincho"), QStringLiteral("IPAexMincho"));
    }
    // The default locale is shared by the whole process and would leak into later tests. EXPECT
    // failures do not leave the function, so a failed check above still gets here.
    QLocale::setDefault(before);
}
