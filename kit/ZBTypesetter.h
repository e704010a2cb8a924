// Text-system defaults every text view shares: the default fixed-pitch font, the width of one
// character, tab intervals in characters, the tab margin of the typesetter, the undo scope and
// the thin-scroller preference.
#pragma once

#include <QFont>
#include <QTextOption>

#include <optional>

class QAbstractScrollArea;
class QTextDocument;
class QTextEdit;

// Tabs keep at least the margin to the glyph before them: a glyph nearer than the margin to
// the next stop goes on to the stop after it.
class ZBTypesetter {
public:
    ZBTypesetter();                    // half a character of the default fixed-pitch font
    void setTabMargin(double margin);  // below 0 is ignored
    double tabMargin() const { return mTabMargin; }
    // The stop for a glyph at the location with evenly spaced stops of the interval; near
    // the maximum location the margin is not applied.
    double textTabForGlyphLocation_maxLocation(double location, double maxLocation, double interval) const;

private:
    double mTabMargin;
};

QFont defaultFixedPitchFont();
void setDefaultFixedPitchFont(const std::optional<QFont>& font);
// Name null: the kept font's name ("Courier" when none); size 0 or below: its size (12).
void setDefaultFixedPitchFontNameSize(const QString& postScriptName, double size);
constexpr double defaultTabWidthChars()
{
    return 4.0;
}
// The advance of "M" (glyph 48 when the font has none), in points.
double charAdvanceOfFont(const std::optional<QFont>& font);
void setDefaultTabInterval(QTextOption& style, double interval);
QTextOption paragraphStyleWithTabWidth(const std::optional<QFont>& font, double tabWidthChars);

struct ZTextAttributes {
    QFont font;
    QTextOption paragraphStyle;
};
ZTextAttributes textAttributesForFont(const std::optional<QFont>& font, double tabWidthChars);

// The typesetter of a view (made on first use) and its tab margin.
void installTypesetter(QTextEdit* view);
ZBTypesetter* typesetterOfView(QTextEdit* view);
void setTypesetterTabMargin(QTextEdit* view, double margin);
double typesetterTabMargin(const QTextEdit* view);
void setTabMarginForFont(QTextEdit* view, const std::optional<QFont>& font);

// Undo registration off for the scope; nested scopes count.
class ZUndoDisabler {
public:
    explicit ZUndoDisabler(QTextDocument* document);
    ~ZUndoDisabler();
    ZUndoDisabler(const ZUndoDisabler&) = delete;
    ZUndoDisabler& operator=(const ZUndoDisabler&) = delete;

    static void disableUndoRegistration(QTextDocument* document);
    static void enableUndoRegistration(QTextDocument* document);
    static bool isUndoRegistrationEnabled(const QTextDocument* document);

private:
    QTextDocument* mDocument;
};

// Scroller bits: 1 horizontal, 2 vertical.
void setThinScrollersPreference(bool flag);
bool thinScrollersPreference();
void setScrollersPresence(QAbstractScrollArea* view, int mask, int bits);
int scrollersPresence(const QAbstractScrollArea* view);
void setSmallScrollers(QAbstractScrollArea* view, int mask, int bits);
int smallScrollers(const QAbstractScrollArea* view);
void toggleSmallScrollers(QAbstractScrollArea* view, int mask);
