/*
 * Checks the text view defaults: the fixed pitch font and character advance, tab stops and tab
 * margin, nested undo scopes, and scroller settings. Expected widths are derived from the
 * character advance of the default font, so most tab figures follow from that one number. The
 * default font and the thin scroller preference live outside any view, so the tests that change
 * them put back a plain value at their end.
 */
#include "ZBTypesetter.h"
#include "ZFontTable.h"

#include <QRawFont>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

TEST(TextDefaults, FixedPitchFontAndCharacterWidth)
{
    // Size 0 comes out as 12 points, so at 0.6 em a character advances 12 * 0.6 = 7.2.
    setDefaultFixedPitchFontNameSize(QString(), 0);
    const QFont f = defaultFixedPitchFont();
    EXPECT_EQ(suiteNameOfFont(f), "Courier");
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 12);
    // Liberation Mono advances 0.6 em.
    EXPECT_NEAR(charAdvanceOfFont(std::nullopt), 7.2, 0.05);
    // Tab width 0 stands for 4 characters, here 4 * 7.2 = 28.8, the stop distance the next test
    // passes as a literal.
    EXPECT_NEAR(paragraphStyleWithTabWidth(f, 0).tabStopDistance(), 4 * charAdvanceOfFont(f), 1e-9);
    EXPECT_NEAR(paragraphStyleWithTabWidth(f, 8).tabStopDistance(), 8 * charAdvanceOfFont(f), 1e-9);
    EXPECT_TRUE(paragraphStyleWithTabWidth(f, 8).tabs().isEmpty());
    setDefaultFixedPitchFontNameSize("NoSuchFont", 14);  // cannot be made: nothing changes
    EXPECT_EQ(suiteNameOfFont(defaultFixedPitchFont()), "Courier");
    setDefaultFixedPitchFontNameSize(QString(), 14);
    EXPECT_DOUBLE_EQ(defaultFixedPitchFont().pointSizeF(), 14);
    setDefaultFixedPitchFontNameSize("Courier", 12);
    // A Japanese font measures "M" of its own.
    const QFont mincho = *fontForName("HiraMinPro-W3", 10);
    EXPECT_GT(charAdvanceOfFont(mincho), 2.0);
    EXPECT_LT(charAdvanceOfFont(mincho), 10.0);
}

TEST(TextDefaults, TabMarginRule)
{
    ZBTypesetter t;
    EXPECT_NEAR(t.tabMargin(), charAdvanceOfFont(std::nullopt) / 2, 1e-9);
    // A negative margin selects the default of half a character, 7.2 / 2 = 3.6.
    t.setTabMargin(-1);
    EXPECT_NEAR(t.tabMargin(), charAdvanceOfFont(std::nullopt) / 2, 1e-9);
    t.setTabMargin(4);
    // From 10 the stop at 28.8 is 18.8 away, more than the margin of 4. From 26 it is only 2.8
    // away.
    EXPECT_DOUBLE_EQ(t.textTabForGlyphLocation_maxLocation(10, 500, 28.8), 28.8);
    // Nearer than the margin to the next stop: the stop after it.
    EXPECT_DOUBLE_EQ(t.textTabForGlyphLocation_maxLocation(26, 500, 28.8), 57.6);
    // Near the line's end the margin is not applied.
    EXPECT_DOUBLE_EQ(t.textTabForGlyphLocation_maxLocation(26, 29, 28.8), 28.8);

    QTextEdit view;
    EXPECT_EQ(typesetterTabMargin(&view), 0.0);
    setTabMarginForFont(&view, std::nullopt);
    EXPECT_NEAR(typesetterTabMargin(&view), charAdvanceOfFont(std::nullopt) / 2, 1e-9);
}

TEST(TextDefaults, UndoScopesNest)
{
    QTextDocument doc;
    {
        ZUndoDisabler outer(&doc);
        EXPECT_FALSE(doc.isUndoRedoEnabled());
        {
            ZUndoDisabler inner(&doc);
        }
        EXPECT_FALSE(doc.isUndoRedoEnabled());  // still inside the outer scope
    }
    EXPECT_TRUE(doc.isUndoRedoEnabled());
    {
        ZUndoDisabler scope(&doc);
        // Enabling by hand inside a scope takes effect at once, and the end of the scope must not
        // undo it.
        ZUndoDisabler::enableUndoRegistration(&doc);
        EXPECT_TRUE(doc.isUndoRedoEnabled());
    }
    EXPECT_TRUE(doc.isUndoRedoEnabled());
    EXPECT_TRUE(ZUndoDisabler::isUndoRegistrationEnabled(&doc));
}

TEST(TextDefaults, ScrollersPresenceAndSize)
{
    QTextEdit view;
    setScrollersPresence(&view, 3, 2);
    EXPECT_EQ(scrollersPresence(&view), 2);
    setSmallScrollers(&view, 2, 2);
    EXPECT_EQ(smallScrollers(&view), 2);
    // A widget has a very large maximum width until one is set, so a value below 100 shows that a
    // limit was applied.
    EXPECT_LT(view.verticalScrollBar()->maximumWidth(), 100);
    // Toggling 3 while 2 is set clears everything. A bitwise flip would have left 1.
    toggleSmallScrollers(&view, 3);
    EXPECT_EQ(smallScrollers(&view), 0);
    toggleSmallScrollers(&view, 3);
    EXPECT_EQ(smallScrollers(&view), 3);
    toggleSmallScrollers(nullptr, 3);
    EXPECT_FALSE(thinScrollersPreference());
    setThinScrollersPreference(true);
    EXPECT_TRUE(thinScrollersPreference());
    setThinScrollersPreference(false);
}
