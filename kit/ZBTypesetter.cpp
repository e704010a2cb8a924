/*
 * Keeps text defaults for the process and small pieces of state for views and documents. Widths
 * given in characters rest on charAdvanceOfFont, which measures the font passed in or, without
 * one, the shared default font; tab intervals and tab margins are multiples of that advance. A
 * view's typesetter, a document's count of undo blocks and a scroll bar's small flag are stored as
 * dynamic properties on those objects and go away with them. Changing the default font affects
 * later measurements only: intervals and margins already computed stay as they are.
 */
#include "ZBTypesetter.h"

#include "ZFontTable.h"

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

// Stays empty until a font is set or defaultFixedPitchFont finds Courier; being a function-local
// static, it is built on first use.
std::optional<QFont>& keptFixedPitchFont()
{
    static std::optional<QFont> font;
    return font;
}

bool gThinScrollers = false;

constexpr const char* kTypesetterProperty = "zbTypesetter";
constexpr const char* kUndoCountProperty = "zbUndoDisableCount";
constexpr const char* kSmallProperty = "zbSmallScroller";

QScrollBar* scroller(const QAbstractScrollArea* view, int bit)
{
    return bit == 1 ? view->horizontalScrollBar() : view->verticalScrollBar();
}

}  // namespace

ZBTypesetter::ZBTypesetter() : mTabMargin(charAdvanceOfFont(std::nullopt) / 2.0) {}

void ZBTypesetter::setTabMargin(double margin)
{
    if (margin >= 0)
        mTabMargin = margin;
}

double ZBTypesetter::textTabForGlyphLocation_maxLocation(double location, double maxLocation, double interval) const
{
    // With margin 4 and interval 32, a glyph at 25 moves to 29 and gets stop 32, while one at 30
    // moves to 34 and gets 64. If maxLocation is 33, the glyph at 30 is taken unmoved and gets 32.
    const double moved = location + mTabMargin;
    const double at = moved < maxLocation ? moved : location;
    if (!(interval > 0))
        return at;
    // Floor plus one gives a stop strictly beyond the position: exactly 32 with interval 32 yields
    // 64, so a tab never has zero width.
    return (std::floor(at / interval) + 1.0) * interval;
}

QFont defaultFixedPitchFont()
{
    if (keptFixedPitchFont())
        return *keptFixedPitchFont();
    if (std::optional<QFont> courier = fontForName(QStringLiteral("Courier"), 12)) {
        keptFixedPitchFont() = courier;
        return *courier;
    }
    // This fallback is not kept, so the next call tries Courier again.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(12);
    return fixed;
}

void setDefaultFixedPitchFont(const std::optional<QFont>& font)
{
    if (font)
        keptFixedPitchFont() = font;
}

void setDefaultFixedPitchFontNameSize(const QString& postScriptName, double size)
{
    // A reference to the kept font itself, so name and size must both be worked out before the
    // setter at the end overwrites it. If no font is found for the name, the old default remains.
    const std::optional<QFont>& kept = keptFixedPitchFont();
    if (!(size > 0))
        size = kept ? kept->pointSizeF() : 12.0;
    const QString name = !postScriptName.isEmpty() ? postScriptName
                         : kept                    ? suiteNameOfFont(*kept)
                                                   : QStringLiteral("Courier");
    if (std::optional<QFont> f = fontForName(name, size))
        setDefaultFixedPitchFont(f);
}

double charAdvanceOfFont(const std::optional<QFont>& font)
{
    const QFont f = font ? *font : defaultFixedPitchFont();
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : 12.0;
    QRawFont raw = QRawFont::fromFont(f);
    double advance = 0;
    if (raw.isValid()) {
        raw.setPixelSize(points);  // measured in points
        QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("M"));
        // Glyph 0 is the font's missing-glyph box, whose width says nothing about the characters.
        if (glyphs.isEmpty() || glyphs.front() == 0)
            glyphs = {48};
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        if (!advances.isEmpty())
            advance = advances.front().x();
    }
    // Reached when the raw font is invalid or reports no width; the widest character then stands
    // in, which is the same as any other in a fixed-pitch font.
    if (advance <= 0) {
        QFont sized = f;
        sized.setPixelSize(std::max(1, int(std::lround(points))));
        advance = QFontMetricsF(sized).maxWidth();
    }
    // Last resort of about half the size: 12 points give 6, 13 give 7. Callers multiply by the
    // result, so it should not be zero.
    if (advance <= 0)
        advance = std::trunc((points + 1.0) / 2.0);
    return advance;
}

void setDefaultTabInterval(QTextOption& style, double interval)
{
    // Explicit stops take precedence over the even distance, so they are cleared first.
    style.setTabs({});
    style.setTabStopDistance(interval);
}

QTextOption paragraphStyleWithTabWidth(const std::optional<QFont>& font, double tabWidthChars)
{
    QTextOption style;
    // An advance of 7.2 with 4 characters gives stops every 28.8; a width of 0 or below uses the
    // default count of characters.
    setDefaultTabInterval(style,
                          charAdvanceOfFont(font) * (tabWidthChars > 0 ? tabWidthChars : defaultTabWidthChars()));
    return style;
}

ZTextAttributes textAttributesForFont(const std::optional<QFont>& font, double tabWidthChars)
{
    return {font ? *font : defaultFixedPitchFont(), paragraphStyleWithTabWidth(font, tabWidthChars)};
}

// The view owns its typesetter through a child object.
class TypesetterHolder : public QObject {
public:
    explicit TypesetterHolder(QObject* parent) : QObject(parent) {}
    ZBTypesetter typesetter;
};

ZBTypesetter* typesetterOfView(QTextEdit* view)
{
    if (!view)
        return nullptr;
    // The holder class has no Q_OBJECT macro, so qobject_cast could not tell it apart;
    // dynamic_cast also turns an unset property into null.
    auto* holder = dynamic_cast<TypesetterHolder*>(qvariant_cast<QObject*>(view->property(kTypesetterProperty)));
    return holder ? &holder->typesetter : nullptr;
}

void installTypesetter(QTextEdit* view)
{
    if (!view || typesetterOfView(view))
        return;
    // The view is the holder's parent and deletes it, so pointers from typesetterOfView are valid
    // only as long as the view.
    view->setProperty(kTypesetterProperty, QVariant::fromValue(static_cast<QObject*>(new TypesetterHolder(view))));
}

void setTypesetterTabMargin(QTextEdit* view, double margin)
{
    if (!view)
        return;
    installTypesetter(view);
    typesetterOfView(view)->setTabMargin(margin);
}

double typesetterTabMargin(const QTextEdit* view)
{
    // Reading does not install a typesetter; a view without one reports 0.
    const ZBTypesetter* t = typesetterOfView(const_cast<QTextEdit*>(view));
    return t ? t->tabMargin() : 0.0;
}

void setTabMarginForFont(QTextEdit* view, const std::optional<QFont>& font)
{
    setTypesetterTabMargin(view, charAdvanceOfFont(font) / 2.0);
}

ZUndoDisabler::ZUndoDisabler(QTextDocument* document) : mDocument(document)
{
    disableUndoRegistration(mDocument);
}

ZUndoDisabler::~ZUndoDisabler()
{
    // The pointer is not tracked, so the document must outlive this scope. The check skips the
    // call when the count has already been brought back to zero by hand.
    if (mDocument && !isUndoRegistrationEnabled(mDocument))
        enableUndoRegistration(mDocument);
    mDocument = nullptr;
}

void ZUndoDisabler::disableUndoRegistration(QTextDocument* document)
{
    if (!document)
        return;
    document->setProperty(kUndoCountProperty, document->property(kUndoCountProperty).toInt() + 1);
    document->setUndoRedoEnabled(false);
}

void ZUndoDisabler::enableUndoRegistration(QTextDocument* document)
{
    if (!document)
        return;
    const int count = document->property(kUndoCountProperty).toInt();
    if (count <= 0)
        return;
    document->setProperty(kUndoCountProperty, count - 1);
    // Only the step from 1 to 0 turns undo on again: after two nested scopes the inner end goes
    // from 2 to 1 and leaves it off.
    if (count == 1)
        document->setUndoRedoEnabled(true);
}

bool ZUndoDisabler::isUndoRegistrationEnabled(const QTextDocument* document)
{
    return document->property(kUndoCountProperty).toInt() <= 0;
}

void setThinScrollersPreference(bool flag)
{
    gThinScrollers = flag;
}

bool thinScrollersPreference()
{
    return gThinScrollers;
}

void setScrollersPresence(QAbstractScrollArea* view, int mask, int bits)
{
    // The mask picks the bars to touch and bits gives their new state: mask 3 with bits 1 shows
    // the horizontal bar as needed and hides the vertical one, while mask 1 leaves the vertical
    // one alone.
    if (mask & 1)
        view->setHorizontalScrollBarPolicy((bits & 1) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (mask & 2)
        view->setVerticalScrollBarPolicy((bits & 2) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

int scrollersPresence(const QAbstractScrollArea* view)
{
    return (view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ? 1 : 0) |
           (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ? 2 : 0);
}

void setSmallScrollers(QAbstractScrollArea* view, int mask, int bits)
{
    for (int bit : {1, 2}) {
        if (!(mask & bit))
            continue;
        QScrollBar* bar = scroller(view, bit);
        const bool small = bits & bit;
        bar->setProperty(kSmallProperty, small);
        // Taken from the style and not from the bar's present size, so repeated calls do not
        // shrink it further. A regular 15 becomes 10, and 6 is the least; QWIDGETSIZE_MAX lifts
        // the limit again.
        const int regular = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        const int extent = small ? std::max(6, regular * 2 / 3) : QWIDGETSIZE_MAX;
        if (bit == 1) {
            bar->setMaximumHeight(extent);
        } else {
            bar->setMaximumWidth(extent);
        }
    }
}

int smallScrollers(const QAbstractScrollArea* view)
{
    int bits = 0;
    for (int bit : {1, 2})
        if (scroller(view, bit)->property(kSmallProperty).toBool())
            bits |= bit;
    return bits;
}

void toggleSmallScrollers(QAbstractScrollArea* view, int mask)
{
    if (!view)
        return;
    // One small bar among those in the mask is enough to make them all regular: with only the
    // horizontal one small, mask 3 resets both.
    setSmallScrollers(view, mask, (smallScrollers(view) & mask) ? 0 : mask);
}
