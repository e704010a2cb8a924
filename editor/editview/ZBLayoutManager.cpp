/*
 * Splits a paragraph into coloured TeX segments and paints the selection and coloured attribute
 * runs beneath a text block. The colouring is a left-to-right scan that yields segments without
 * touching the document. The painting is one shared walk over the block's lines: it asks a drawer
 * for the next range, turns that into a rectangle and hands it back, then flushes once at the end.
 * Drawers keep state between those calls, such as collected rectangles or the colour of the
 * current run, so the order of the calls matters. The set of special characters is shared by the
 * whole program.
 */
#include "ZBLayoutManager.h"

#include "ZBDocDefaults.h"
#include "ZBStyleAttributes.h"
#include "ZBText.h"
#include "ZBXferDirectives.h"
#include "ZEditTextStorage.h"
#include "ZKitColors.h"
#include "ZStrSearch.h"
#include "ZTeXCSHash.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

QString& specialCharacters()
{
    static QString chars = QStringLiteral("${}\\");
    return chars;
}

}  // namespace

ZBLayoutManager::ZBLayoutManager() = default;

// An empty mark that is not null is accepted: it turns the comment search off and, not being "%",
// TeX mode too.
void ZBLayoutManager::setCommentStr(const QString& mark)
{
    if (mark.isNull())
        return;
    mCommentStr = mark;
}

void ZBLayoutManager::setTeXSpecialCharacters(const QString* chars)
{
    if (!chars)
        return;
    QString set;
    // Duplicates are dropped and the backslash is added if absent, because texColorSegments finds
    // control sequences only through this set.
    for (QChar c : *chars) {
        if (!set.contains(c))
            set.append(c);
    }
    if (!set.contains(u'\\'))
        set.append(u'\\');
    specialCharacters() = set;
}

// Rebuilds the set in code order without the backslash, so the default gives "${}". Characters
// above 0xFF can be in the set but are not reported here.
QString ZBLayoutManager::texSpecialCharacters()
{
    QString result;
    for (char16_t c = 0; c <= 0xFF; ++c) {
        if (c != u'\\' && specialCharacters().contains(QChar(c)))
            result.append(QChar(c));
    }
    return result;
}

QColor colorForTeXCategory(int category)
{
    if (category < 1 || category > 5)
        return {};
    const std::shared_ptr<const ZColor> color = ZBDocDefaults::sharedDocDefaults().colorForTeX(category);
    if (!color)
        return {};
    return QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha));
}

// Works with one pending token: its start and category are looked up, the plain text before it is
// emitted, then the token itself. For "\alpha x% note" this gives [0,6) as category 1 or 2, [6,8)
// as 0 and the rest from 8 as 3. A range that is empty after clipping to the text gives no
// segments.
std::vector<ZTeXColorSegment> ZBLayoutManager::texColorSegments(const QString& text, uint64_t cs, uint64_t ce) const
{
    std::vector<ZTeXColorSegment> segments;
    const uint64_t n = uint64_t(text.size());
    ce = std::min(ce, n);
    if (cs >= ce)
        return segments;
    const uint64_t L0 = 0, L1 = n;
    const ZCharSet* word = nullptr;
    const ZCharSet* notWord = nullptr;
    wordCharacterSet(&word, &notWord);
    const ZCharSet& blank = whitespaceAndLineBreakCharacterSet();
    const bool texMode = isTeXMode();
    const QString& specials = specialCharacters();
    auto inWord = [&](uint64_t i) { return word->contains(text.at(qsizetype(i)).unicode()); };

    // The first comment mark of the line that is not escaped.
    int64_t comment = -1;
    // The search covers the whole paragraph, not just [cs, ce), since a comment that opens before
    // cs still colours the range. In "50\% of % x" the mark at 3 is escaped, so the search resumes
    // at 4 and finds 8.
    if (!mCommentStr.isEmpty()) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype found = text.indexOf(mCommentStr, from);
            if (found < 0)
                break;
            if (!isEscapedByBackslash(text, uint64_t(found))) {
                comment = found;
                break;
            }
            from = found + 1;
        }
    }

    enum { kBackslash = -1 };
    // Clips to the requested range, so callers may pass a token that starts before cs or ends
    // after ce. Touching segments of one category are joined: "$$" becomes one segment of length
    // 2.
    auto add = [&](uint64_t s, uint64_t e, int category) {
        s = std::max(s, cs);
        e = std::min(e, ce);
        if (s >= e)
            return;
        if (!segments.empty() && segments.back().category == category &&
            segments.back().location + segments.back().length == s) {
            segments.back().length += e - s;
            return;
        }
        segments.push_back({s, e - s, category});
    };

    uint64_t i = cs;
    int64_t token = -1;
    int category = 0;
    while (i < ce) {
        // A token behind i is used up, so the next one is looked up. While i is still before the
        // token, the stored one stays valid and the next pass draws it.
        if (token < int64_t(i)) {
            bool found = false;
            // The range may begin inside a control sequence. With cs at 3 in "\alpha" the walk
            // back reaches 1, the character before it is the backslash, and the token starts at 0;
            // add then trims the segment to [3,6).
            if (texMode && inWord(i)) {
                uint64_t j = i;
                while (j > L0 && inWord(j - 1))
                    --j;
                if (j > L0 && isEscapedByBackslash(text, j)) {
                    token = int64_t(j - 1);
                    category = kBackslash;
                    found = true;
                }
            } else if (isEscapedByBackslash(text, i)) {
                token = int64_t(i - 1);
                category = kBackslash;
                found = true;
            }
            if (!found) {
                // With no special character left, the token sits at ce, so the remainder is
                // emitted as plain text and the loop ends.
                token = int64_t(ce);
                category = 4;
                for (uint64_t k = i; k < ce; ++k) {
                    const QChar c = text.at(qsizetype(k));
                    if (!specials.contains(c) || isEscapedByBackslash(text, k))
                        continue;
                    token = int64_t(k);
                    category = c == u'\\' ? int(kBackslash) : 4;
                    break;
                }
            }
            // A comment that starts earlier than the token found replaces it, so special
            // characters and control sequences inside the comment are not coloured separately.
            if (comment >= 0 && comment < token) {
                token = comment;
                category = 3;
            }
        }
        uint64_t segmentEnd;
        if (int64_t(i) < token) {
            segmentEnd = uint64_t(token);
            add(i, segmentEnd, 0);
        } else {
            const uint64_t T = uint64_t(token);
            int drawn = category;
            if (category == 4) {
                segmentEnd = T + 1;
            } else if (category == 3) {
                segmentEnd = L1;
                // Only a mark in the very first column can open a directive line; the word up to
                // the first blank decides.
                if (texMode && T == L0) {
                    uint64_t w = T;
                    while (w < L1 && !blank.contains(text.at(qsizetype(w)).unicode()))
                        ++w;
                    if (transferDirectiveAtLine(text, T, w - T) >= 0)
                        drawn = 5;
                }
            } else if (texMode) {
                // With at most one character after the backslash the sequence takes the rest of
                // the text. This also keeps the test of T + 1 below from reading past the end.
                if (L1 <= T + 2) {
                    segmentEnd = L1;
                } else if (inWord(T + 1)) {
                    segmentEnd = T + 2;
                    while (segmentEnd < L1 && inWord(segmentEnd))
                        ++segmentEnd;
                } else {
                    segmentEnd = T + 2;
                }
                drawn = isKnownCSName(sharedTeXCSHash(), text, {T, segmentEnd - T}) ? 1 : 2;
            } else {
                segmentEnd = std::min(T + 2, L1);
                drawn = 1;
            }
            add(T, segmentEnd, drawn);
        }
        // Moves at least one character on in each pass, so the loop ends even if a token lies
        // wholly behind i.
        i = std::max(i + 1, segmentEnd);
    }
    (void)notWord;
    return segments;
}

ZBackgroundDrawer::~ZBackgroundDrawer() = default;

void ZBackgroundDrawer::flush(QPainter*) {}

// Ranges are in document positions, while cursorToX expects positions within the block, hence the
// subtraction of blockStart. A block without ranges returns before any line is visited, and
// without a flush.
void ZBackgroundDrawer::draw(QPainter* painter, const QTextBlock& block, const QPointF& offset, double rightEdge)
{
    const uint64_t blockStart = uint64_t(block.position());
    const uint64_t blockLength = uint64_t(block.length());
    if (!hasRangesIn({blockStart, blockLength}))
        return;
    const uint64_t textLength = documentTextLength(mDocument);
    const QTextLayout* layout = block.layout();
    const QPointF origin = offset + layout->position();
    for (int l = 0; l < layout->lineCount(); ++l) {
        const QTextLine line = layout->lineAt(l);
        const QRectF lineRect = line.rect().translated(origin);
        const uint64_t ls = blockStart + uint64_t(line.textStart());
        const uint64_t E = ls + uint64_t(line.textLength());
        const uint64_t limit = E < textLength ? E + 1 : E;
        const bool lastLine = l == layout->lineCount() - 1;
        uint64_t from = ls;
        while (from <= E) {
            const ZRange r = nextRange(from, limit > from ? limit - from : 0);
            if (r.length == 0 || r.location >= E + (lastLine ? 0 : 0) || r.location >= limit)
                break;
            const uint64_t cs = std::max(r.location, ls);
            const uint64_t ce = std::min(r.location + r.length, E);
            const double left = origin.x() + line.cursorToX(int(cs - blockStart));
            double right;
            const bool runsOn = r.location + r.length > E;
            if (ce < textLength && (runsOn || ce >= E))
                right = std::max(rightEdge, lineRect.right());
            else
                right = origin.x() + line.cursorToX(int(ce - blockStart));
            if (right > left)
                drawRect(painter, QRectF(left, lineRect.top(), right - left, lineRect.height()), 0);
            // No progress would mean asking for the same range forever.
            if (ce <= from)
                break;
            from = ce;
            if (from >= E)
                break;
        }
    }
    flush(painter);
}

ZSelectedRangeDrawer::ZSelectedRangeDrawer(const QTextDocument* document, std::vector<ZRange> selection,
                                           bool hasMarkedText, bool isDrawingDragImage, QColor color)
    : ZBackgroundDrawer(document),
      mSelection(std::move(selection)),
      mHasMarkedText(hasMarkedText),
      mIsDrawingDragImage(isDrawingDragImage),
      mColor(color)
{
}

// Ranges are half open, so one that ends where the block starts does not count. Marked text
// suppresses the selection altogether.
bool ZSelectedRangeDrawer::hasRangesIn(ZRange range)
{
    if (mHasMarkedText)
        return false;
    for (const ZRange& r : mSelection) {
        if (r.length > 0 && r.location < range.location + range.length && range.location < r.location + r.length)
            return true;
    }
    return false;
}

// Returns the first overlap in list order, so the selection must be sorted ascending or the walk
// passes over earlier ranges. The start is clipped to the window but the end is not: [5,40) asked
// from 10 for 20 gives 10 with length 30, which tells draw that the range runs on.
ZRange ZSelectedRangeDrawer::nextRange(uint64_t from, uint64_t length)
{
    for (const ZRange& r : mSelection) {
        if (r.length == 0)
            continue;
        const uint64_t s = std::max(r.location, from);
        const uint64_t e = std::min(r.location + r.length, from + length);
        if (s < e)
            return {s, r.location + r.length - s};
    }
    return {from, 0};
}

void ZSelectedRangeDrawer::drawRect(QPainter*, const QRectF& rect, double)
{
    mRects.push_back(rect);
}

void ZSelectedRangeDrawer::flush(QPainter* painter)
{
    const QColor color = mIsDrawingDragImage ? QColor(Qt::transparent) : mColor;
    for (const QRectF& r : mRects)
        painter->fillRect(r, color);
    // Emptied after painting, or the next block drawn would paint these rectangles again.
    mRects.clear();
}

namespace {

// White counts as no colour, so such runs are passed over like runs without the attribute.
ZColorPtr runColor(const PlistDict& attributes, const QString& name)
{
    const ZColorPtr color = colorOfAttributes(attributes, name);
    if (!color || colorIsWhite(color.get()))
        return nullptr;
    return color;
}

}  // namespace

// A coarse test: it looks at whole blocks touching the range, so a coloured run elsewhere in the
// block also gives true. nextRange makes the exact choice.
bool ZBackColorDrawer::hasRangesIn(ZRange range)
{
    const QTextBlock block = mDocument->findBlock(int(range.location));
    for (QTextBlock b = block; b.isValid() && uint64_t(b.position()) < range.location + range.length; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            if (runColor(attributesOfFormat(it.fragment().charFormat()), mAttributeName))
                return true;
        }
    }
    return false;
}

// Leaves the run's colour in mColor for the drawRect that follows, so the two must be called in
// turn. With runs [0,4) plain and [4,9) coloured, asking from 0 for 7 gives 4 with length 3.
ZRange ZBackColorDrawer::nextRange(uint64_t from, uint64_t length)
{
    const uint64_t end = from + length;
    uint64_t at = from;
    while (at < end) {
        ZRange run;
        const PlistDict attributes = attributesAtIndex(mDocument, at, &run);
        if (run.length == 0)
            break;
        const uint64_t runEnd = run.location + run.length;
        if (ZColorPtr color = runColor(attributes, mAttributeName)) {
            mColor = QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha));
            return {at, std::min(runEnd, end) - at};
        }
        at = runEnd;
    }
    return {from, 0};
}

void ZBackColorDrawer::drawRect(QPainter* painter, const QRectF& rect, double lineSpacing)
{
    QRectF r = rect.adjusted(0, 2, 0, -2);
    if (lineSpacing > 0)
        r.setHeight(r.height() + std::min(lineSpacing, 2.0));
    if (mAttributeName == ZNSQDFrameColor) {
        painter->save();
        painter->setPen(QPen(mColor, 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel pen inside the rectangle, since a pen is
        // centred on its path.
        painter->drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    } else {
        painter->fillRect(r, mColor);
    }
    mColor = QColor();
}

void drawBackColorForBlock(QPainter* painter, const QTextDocument* document, const QTextBlock& block,
                           const QPointF& offset, double rightEdge)
{
    // Each attribute is painted across the whole block before the next, so a highlight covers the
    // background colour and the frame stays on top.
    for (const QString& name : {ZAttr::BackgroundColor, ZTeXHiliteAttribute, ZNSQDFrameColor}) {
        ZBackColorDrawer drawer(document, name);
        drawer.draw(painter, block, offset, rightEdge);
    }
}
