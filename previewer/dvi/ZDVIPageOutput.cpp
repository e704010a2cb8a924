/*
 * Receives the characters, rules and state changes of one page and turns them into painted marks,
 * collected text, and selected ranges or regions. The page output resets everything in
 * beginOutput, then each character goes through addChar, noteCharBox and drawGlyph in that order,
 * because the later two use the index and the device box left by the earlier ones. Glyphs may wait
 * in a run, so each change of font, colour or transform flushes first. The text collector keeps
 * positions in UTF-16 units and passes them to the style block builder. The render context and the
 * text system colour are shared state, put back when the output ends or is destroyed.
 */
#include "ZDVIPageOutput.h"

#include "ZRenderContext.h"

#include "SDVIIORec.h"
#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZBTFM.h"
#include "ZBoxRegion.h"
#include "GraphicsContext.h"
#include "ZDVIPort.h"
#include "ZGlyphDraw.h"
#include "ZQDFaceInCG.h"

#include <QColor>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// The gap from 0xA0 to 0xDF holds single-byte characters, so a code there must not wait for a
// second byte.
bool isShiftJISLead(uint32_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

QColor toQColor(const ZRGBA& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

ZBFontSpecPtr courierSpec(const ZBFontSpecPtr& spec)
{
    ZBFont* courier = ZBFont::findFontFromName(QStringLiteral("Courier"));
    if (spec)
        return spec->replacingFont(courier);
    return ZBFontSpec::fontSpecWithFont(courier);
}

}  // namespace

SDVIOutputPrefs& dviOutputPrefs()
{
    static SDVIOutputPrefs prefs;
    return prefs;
}

uint32_t useColorForOutput(bool printing)
{
    return printing ? dviOutputPrefs().printColourBits : dviOutputPrefs().screenColourBits;
}

// ---- ZStyleBlockBuilder

void ZStyleBlockBuilder::begin(std::vector<std::shared_ptr<ZBStyleBlock>>* b)
{
    // The list belongs to the record and is appended to, not cleared. A null list turns update
    // into a no-op.
    blocks = b;
    fontSpec = nullptr;
    size = -1.0;
    colour = {0, 0, 0, 1};
}

void ZStyleBlockBuilder::update(uint64_t position, uint32_t breakCode, bool withCharacter)
{
    if (!blocks)
        return;
    if (breakCode) {
        // The inserted break takes its size and colour from the block before it, not from the
        // character about to start, so a gap before larger text keeps the size of the text it
        // follows.
        const ZBStyleBlock* last = blocks->empty() ? nullptr : blocks->back().get();
        blocks->push_back(ZBStyleBlock::styleBlockWithFontSpec_size_color_blockLoc(
            courierSpec(fontSpec), last ? last->fontSize() : size, last ? last->fontColor() : colour, position));
    }
    if (!withCharacter)
        return;
    // Read again, because the break above may have added a block. A break always forces a new
    // block for the character, or it would stay in Courier. A space inserted at position 5 gives a
    // Courier block at 5 and the character's block at 6.
    const ZBStyleBlock* last = blocks->empty() ? nullptr : blocks->back().get();
    if (breakCode || !last || !ZBFontSpec::isEqual(last->fontSpec(), fontSpec) || last->fontSize() != size ||
        !(last->fontColor() == colour))
        blocks->push_back(ZBStyleBlock::styleBlockWithFontSpec_size_color_blockLoc(
            fontSpec, size, colour, breakCode ? position + 1 : position));
}

// ---- ZTextCollector

ZTextCollector::ZTextCollector() : mRegionMaker(std::make_unique<ZBoxRegionMaker>()) {}
ZTextCollector::~ZTextCollector() = default;

void ZTextCollector::begin(uint32_t mode, SDVIIORec* record)
{
    mMode = mode;
    mRecord = record;
    mTextIndex = 0;
    mCodeCount = 0;
    mCodes = record ? record->codes : nullptr;
    mEOLs = record ? record->eols : nullptr;
    mBuilder.begin(record ? record->styleBlocks : nullptr);
    mLastBox = QRectF();
    mLineBreakSeen = false;
    mFinished = false;
    // A draw limited to a range starts outside it, and addChar then decides for each character.
    mInRange = !((mode & kDVIDraw) && (mode & kDVIRangeOnly));
    mRegionMaker->reset();
}

// The end is exclusive: location 10 with length 5 gives 15, so indexes 10 to 14 are inside. An
// unset length, or a sum that would overflow, becomes the largest value and means no end.
uint64_t ZTextCollector::rangeEnd() const
{
    if (!mRecord)
        return std::numeric_limits<uint64_t>::max();
    const ZRange& r = mRecord->range;
    if (r.length == NSNotFound || r.length >= std::numeric_limits<uint64_t>::max() - r.location)
        return std::numeric_limits<uint64_t>::max();
    return r.location + r.length;
}

bool ZTextCollector::indexInRange(uint64_t index) const
{
    if (!mRecord)
        return true;
    return index >= mRecord->range.location && index < rangeEnd();
}

bool ZTextCollector::addChar(uint32_t code, const SCharSize* sizes, double h, double v)
{
    bool stop = false;
    if ((mMode & kDVIDraw) && (mMode & kDVIRangeOnly))
        mInRange = indexInRange(mTextIndex);
    if (mMode & kDVIText) {
        if (indexInRange(mTextIndex)) {
            uint32_t b = 0;
            // The boxes are compared only if someone wants the result. It is done even for a code
            // of 0, since breakBefore also remembers this box for the next character.
            if (((mMode & kDVIStyled) || mEOLs) && sizes) {
                b = breakBefore(sizes->width, sizes->height, sizes->depth, h, v);
                if ((mMode & kDVIStyled) && b == 10)
                    mLineBreakSeen = true;
            }
            // Only styled text gets the word gaps and line ends as characters of its own. The
            // plain page text keeps one code to a character, so that its positions, its line
            // ends and the text indexes of selections and found places all count alike.
            const uint32_t inserted = (mMode & kDVIStyled) ? b : 0;
            if (code) {
                if (mBuilder.blocks) {
                    // The builder goes before append, while mCodeCount is still the position at
                    // which the inserted break or the character will land.
                    mBuilder.update(mCodeCount, inserted, true);
                    append(code, b, inserted);
                } else if (mCodes || mEOLs) {
                    append(code, b, inserted);
                }
            }
        } else if (mTextIndex >= rangeEnd()) {
            // The first character past the range closes the text at once. finish clears the text
            // bits of the mode, so further calls only count.
            finish();
            stop = true;
        }
    }
    ++mTextIndex;
    return stop;
}

// Boxes that overlap vertically share a line, and a space needs a gap above both an eighth of the
// new width and a quarter of its height: for an 8 by 8 character, more than 2. Without vertical
// overlap it is a new line only if the boxes are also apart horizontally, so a character stacked
// directly above or below the last one gives no break. The first character has nothing to compare
// with.
uint32_t ZTextCollector::breakBefore(double width, double height, double depth, double h, double v)
{
    const QRectF box(h, v - height, width, height + depth);
    uint32_t answer = 0;
    if (mCodeCount != 0 && !mLastBox.isNull()) {
        const double top = box.y(), bottom = box.y() + box.height();
        const double lastTop = mLastBox.y(), lastBottom = mLastBox.y() + mLastBox.height();
        if (bottom > lastTop && lastBottom > top) {
            if (h > mLastBox.x()) {
                const double gap = h - (mLastBox.x() + mLastBox.width());
                answer = (8 * gap > width && 4 * gap > height) ? 32 : 0;
            }
        } else if (mLastBox.x() >= h + width || h >= mLastBox.x() + mLastBox.width()) {
            answer = 10;
        }
    }
    mLastBox = box;
    return answer;
}

void ZTextCollector::append(uint32_t code, uint32_t b, uint32_t inserted)
{
    // Recorded before anything is pushed, so the line end is the index of the inserted newline in
    // styled text, and of the new line's first character in plain text.
    if (b == 10 && mEOLs) {
        if (mEOLs->empty())
            mEOLs->reserve(256);
        mEOLs->push_back(mCodeCount);
    }
    if (mCodes) {
        if (inserted)
            mCodes->push_back(uint16_t(inserted));
        // Characters beyond the BMP take two UTF-16 units.
        if (code > 0xFFFF) {
            mCodes->push_back(QChar::highSurrogate(code));
            mCodes->push_back(QChar::lowSurrogate(code));
        } else {
            mCodes->push_back(uint16_t(code));
        }
        // Taken from the vector so that inserted breaks and surrogate pairs count in full: a
        // character beyond the BMP after a space adds 3.
        mCodeCount = mCodes->size();
    } else {
        mCodeCount += 1;
    }
}

void ZTextCollector::recordBox(bool visible, const QRectF& rect, const QTransform& ctm)
{
    if (!mRecord)
        return;
    // addChar has already moved the index past this character, so its own index is one less.
    const uint64_t index = mTextIndex ? mTextIndex - 1 : 0;
    // The range runs from the first visible character to the latest one and takes in what lies
    // between. If 7 and 9 are visible, location is 7 and length ends as 10 - 7 = 3, which includes
    // 8.
    if ((mMode & kDVISelectedRange) && visible) {
        if (mRecord->range.location == NSNotFound)
            mRecord->range.location = index;
        mRecord->range.length = mTextIndex - mRecord->range.location;
    }
    if ((mMode & (kDVIRegion | kDVIDraw)) && mRecord->region && indexInRange(index))
        mRegionMaker->addRect(ctm, rect);
}

void ZTextCollector::finish()
{
    // Runs both when the range ends and from endOutput, so the flag keeps the closing newline and
    // the last line end from being added twice.
    if (!mFinished && (mMode & kDVIText)) {
        mFinished = true;
        if ((mMode & kDVIStyled) && mLineBreakSeen) {
            if (mCodeCount != 0 && mBuilder.blocks)
                mBuilder.update(mCodeCount, 32, false);
            if (mCodes && mCodeCount != 0) {
                mCodes->push_back(10);
                mCodeCount = mCodes->size();
            }
        }
        // The last line has no following character to record its end. For styled "ab", newline,
        // "cd", the closing newline makes the count 6, and the line ends are 2 and 6.
        if (mEOLs && (mEOLs->empty() || mEOLs->back() != mCodeCount))
            mEOLs->push_back(mCodeCount);
        mMode &= ~(kDVIText | kDVIStyled);
    }
    // Kept outside the text branch, since a run without the text bit can still have gathered boxes
    // for a region.
    if (mRecord && mRecord->region) {
        std::unique_ptr<ZBoxRegion> region = mRegionMaker->takeRegion();
        mRecord->region->appendRegion(*region);
    }
}

// ---- ZDVIPageOutput

ZDVIPageOutput::ZDVIPageOutput(GraphicsContext* context, ZRenderContext* render)
    : mContext(context),
      mOwnRender(render ? nullptr : std::make_unique<ZRenderContext>()),
      mRender(render ? render : mOwnRender.get()),
      mGlyphRun(std::make_unique<ZGlyphRun>(*mRender))
{
}

// The render context may belong to the caller and go on living, so a colour or shadow left by this
// page must not reach the next user.
ZDVIPageOutput::~ZDVIPageOutput()
{
    if (mDrew) {
        mRender->textColour = {0, 0, 0, 1};
        setTextSystemDrawColor({0, 0, 0, 1});
    }
    if (mShadowOn)
        mRender->shadowOffset.reset();
}

QPainter* ZDVIPageOutput::painter() const
{
    return mContext ? mContext->painter() : nullptr;
}

void ZDVIPageOutput::beginOutput(uint32_t mode, SDVIIORec* record, bool invert)
{
    mMode = mode;
    mStyle.clear();
    mTextStyle.clear();
    mGlyphDraw = nullptr;
    mInLink = false;
    mShadowOn = false;
    mInvert = invert;
    mTextColour = mEffectiveColour = {0, 0, 0, 1};
    mHeldLead = mHeldTextLead = 0;
    // Must come before updateColour below, which reads the builder's colour that this resets to
    // black.
    mCollector.begin(mode, record);
    if (mode & kDVIDraw)
        mDrew = true;
    mPaintBudget = 0;
    mDeviceClip = QRectF();
    mLastCharBox = QRectF();
    if (QPainter* p = painter(); p && (mode & kDVIDraw)) {
        // Every mark counts its pixels inside the clip and a little for itself: a page may
        // cover its clip this many times over, and never less than the allowance.
        constexpr double kPaintPasses = 16;
        constexpr double kPaintAllowance = double(1 << 24);
        const QPaintDevice* device = p->device();
        mDeviceClip = device ? QRectF(0, 0, device->width(), device->height()) : QRectF();
        if (p->hasClipping()) {
            // The painter gives its clip in logical coordinates, while the budget is counted in
            // device pixels.
            const QRectF clip = p->transform().mapRect(p->clipBoundingRect());
            mDeviceClip = mDeviceClip.isNull() ? clip : mDeviceClip.intersected(clip);
        }
        // A clip of 1000 by 1000 pixels gets 16,000,000 plus 16,777,216, so 32,777,216 in all.
        mPaintBudget = kPaintPasses * mDeviceClip.width() * mDeviceClip.height() + kPaintAllowance;
    }
    updateColour();
}

// The test comes before the charge, so the mark that uses up the budget is still drawn and the
// next one is refused. A 10 by 10 mark costs 164, and one wholly outside the clip still costs 64.
bool ZDVIPageOutput::chargePaint(const QRectF& device)
{
    constexpr double kMarkCost = 64;
    if (mPaintBudget <= 0)
        return false;
    const QRectF painted = mDeviceClip.isNull() ? device.normalized() : device.normalized().intersected(mDeviceClip);
    mPaintBudget -= kMarkCost + (painted.isEmpty() ? 0 : painted.width() * painted.height());
    return true;
}

void ZDVIPageOutput::endOutput()
{
    // Waiting glyphs must be drawn while the drawer and the shadow are still set.
    flushRun();
    mCollector.finish();
    mGlyphDraw = nullptr;
    if (mShadowOn) {
        mRender->shadowOffset.reset();
        mShadowOn = false;
    }
}

// Callers that change the colour in the middle of a page flush the run first, so that waiting
// glyphs keep the old one.
void ZDVIPageOutput::updateColour()
{
    if (!(mMode & kDVIDraw))
        return;
    const uint32_t bits = useColorForOutput(mPrinting);
    ZRGBA c = mTextColour;
    const SDVIOutputPrefs& prefs = dviOutputPrefs();
    // The link colour replaces only black text; a colour set by setTextColour wins over it.
    if (mInLink && (bits & 2) && prefs.linkCharUseColour && rgbaIsBlack(mCollector.builder().colour))
        c = prefs.linkCharColour;
    if (!(bits & 1))
        c = {0, 0, 0, 1};
    // Inversion comes last, so that the forced black and the link colour are inverted as well.
    if (mInvert)
        c = invertedColour(c);
    mEffectiveColour = c;
    if (QPainter* p = painter()) {
        const QColor q = toQColor(c);
        p->setPen(q);
        p->setBrush(q);
    }
    mRender->textColour = c;
    setTextSystemDrawColor(c);
    applyShadow();
}

void ZDVIPageOutput::applyShadow()
{
    const ZBFontSpecPtr spec = mStyle.effectiveFontSpec();
    const bool shadow = spec && (spec->face() & kQDShadow);
    if (!shadow && !mShadowOn)
        return;
    QPainter* p = painter();
    if (shadow && p) {
        // The determinant is the area scale and its root the length scale: a transform that scales
        // by 3 both ways has determinant 9 and gives an offset of 6.
        const double d = 2 * std::sqrt(std::fabs(p->worldTransform().determinant()));
        mRender->shadowOffset = QPointF(d, d);
    } else {
        mRender->shadowOffset.reset();
    }
    // Remembers that this output set the shared offset, so that the clean-up resets it only then.
    mShadowOn = shadow && p;
}

void ZDVIPageOutput::setFont(const SOutputFont& font)
{
    flushRun();
    mStyle.fontSpec = font.spec;
    mStyle.slanted = font.slant > 0.1;
    mStyle.size = font.scale * font.size;
    ZGlyphDraw* drawer = font.drawer;
    if (drawer != mGlyphDraw) {
        // The old drawer was flushed above; the new one must not bring along glyphs left from an
        // earlier use.
        if (drawer)
            drawer->discardRun();
        mGlyphDraw = drawer;
    }
    applyStyle();
    // Style blocks follow the font only when text is collected without drawing. A size of 0 leaves
    // the last size in place.
    if ((mMode & kDVIText) && !(mMode & kDVIDraw)) {
        mCollector.builder().fontSpec = mStyle.effectiveFontSpec();
        if (mStyle.size != 0)
            mCollector.builder().size = mStyle.size;
    }
}

void ZDVIPageOutput::applyStyle()
{
    const ZBFontSpecPtr effective = mStyle.effectiveFontSpec();
    // The text style changes only for a style that really has a font, so text falls back on the
    // last usable one. A lead byte still held for drawing is dropped, as its second byte would
    // come in another font.
    if (effective && effective->hasFont()) {
        mTextStyle.mergeFrom(mStyle, kStyleAll);
        mHeldLead = 0;
    }
    if ((mMode & kDVIDraw) && mGlyphDraw)
        mGlyphDraw->setDrawStyle(painter(), mStyle);
    applyShadow();
}

void ZDVIPageOutput::setDirection(bool vertical)
{
    if (mStyle.vertical == vertical)
        return;
    mStyle.vertical = vertical;
    applyStyle();
}

bool ZDVIPageOutput::addChar(uint32_t code, uint32_t mapped, double h, double v, const SCharSize* sizes)
{
    if (!(mMode & kDVIText))
        return mCollector.addChar(code, sizes, h, v);
    uint32_t text = 0;
    if (mGlyphDraw && mGlyphDraw->loadCharMap()) {
        // The drawer's own mapping decides: a code that maps to no character has no text.
        text = mGlyphDraw->mappedCharCode(code);
    } else if (!pairForText(mapped, &text)) {
        // A held lead byte is neither collected nor counted, so both bytes together take one text
        // index, with the position and sizes of the second.
        return false;
    }
    return mCollector.addChar(text, sizes, h, v);
}

bool ZDVIPageOutput::pairForText(uint32_t code, uint32_t* unicode)
{
    if (mPairing && mHeldTextLead) {
        // Lead 0x82 followed by 0xA0 becomes the single code 0x82A0.
        code = mHeldTextLead << 8 | (code & 0xFF);
        mHeldTextLead = 0;
    } else if (mTextStyle.script() == 1 && code < 256 && isShiftJISLead(code)) {
        mHeldTextLead = code;
        return false;
    }
    *unicode = unicodeForCodeInStyle(*mRender, code, mTextStyle);
    return true;
}

void ZDVIPageOutput::noteCharBox(bool visible, const QRectF& rect)
{
    const QTransform ctm = mContext ? mContext->transform() : QTransform();
    mCollector.recordBox(visible, rect, ctm);
    // Kept in device space for drawGlyph, which charges this box to the paint budget. The box must
    // therefore be noted before its glyph is drawn.
    if (mMode & kDVIDraw)
        mLastCharBox = ctm.mapRect(rect);
}

void ZDVIPageOutput::drawGlyph(uint32_t code, uint32_t mapped, double h, double v, QPointF offset)
{
    if (!mCollector.inRange())
        return;
    if (painter() && !chargePaint(mLastCharBox))
        return;
    // A drawer with its own character map takes the raw code; otherwise the mapped code goes to
    // the text run.
    if (mGlyphDraw && mGlyphDraw->loadCharMap()) {
        if (QPainter* p = painter())
            mGlyphDraw->drawChar(p, code, h, v, offset.x(), offset.y());
        return;
    }
    textDrawChar(mapped, h, v, offset);
}

void ZDVIPageOutput::textDrawChar(uint32_t code, double x, double y, QPointF offset)
{
    if (mPairing) {
        if (mHeldLead) {
            // The pair is drawn where its lead byte stood, not at the second byte's position. The
            // lead is held apart from the one in pairForText, because drawing and text collection
            // each see both bytes.
            code = mHeldLead << 8 | (code & 0xFF);
            x = mHeldLeadAt.x();
            y = mHeldLeadAt.y();
            mHeldLead = 0;
        } else if (mTextStyle.script() == 1 && code < 256 && isShiftJISLead(code)) {
            mHeldLead = code;
            mHeldLeadAt = QPointF(x, y);
            return;
        }
    }
    if (QPainter* p = painter())
        mGlyphRun->appendGlyph(p, code, mTextStyle, x, y, offset.x(), offset.y());
}

void ZDVIPageOutput::flushRun()
{
    QPainter* p = painter();
    if (p)
        mGlyphRun->flush(p);
    // Cleared even without a painter: a lead byte whose second byte has not come before the flush
    // is not drawn.
    mHeldLead = 0;
    if (mGlyphDraw && p)
        mGlyphDraw->flushRun(p);
}

void ZDVIPageOutput::drawRule(double h, double v, double width, double height)
{
    QPainter* p = painter();
    if (!p)
        return;
    // A horizontal rule stands on the baseline and a vertical one hangs down from it. At (100, 50)
    // with width 30 and height 2, the rectangle is (100, 48, 30, 2) or (100, 50, 2, 30).
    QRectF r = mStyle.vertical ? QRectF(h, v, height, width) : QRectF(h, v - height, width, height);
    const double ratio = thickStrokeRatio();
    if (ratio > 0)
        r.adjust(-10 * ratio, -10 * ratio, 10 * ratio, 10 * ratio);
    // Charged after the thickening, so the budget sees the size that is painted.
    if (!chargePaint(p->transform().mapRect(r)))
        return;
    // Rules take the colour the characters are drawn in, so an inverted page inverts them.
    p->fillRect(r, toQColor(mEffectiveColour));
}

void ZDVIPageOutput::setInLink(bool inLink)
{
    if (inLink == mInLink)
        return;
    flushRun();
    mInLink = inLink;
    updateColour();
}

void ZDVIPageOutput::setTextColour(const ZRGBA& colour)
{
    flushRun();
    // With colours off the builder stays black too, so the style blocks and the link colour test
    // ignore the request.
    if (!(useColorForOutput(mPrinting) & 1))
        return;
    // Set before updateColour, which looks at this colour to decide whether link characters may
    // take their own.
    mCollector.builder().colour = colour;
    mTextColour = colour;
    updateColour();
}

void ZDVIPageOutput::setOverrideFaces(uint32_t faces)
{
    flushRun();
    // The second byte is the Japanese face and the low byte the roman one: 0x0102 gives 1 and 2.
    mStyle.japaneseFace = uint8_t(faces >> 8 & 0xFF);
    mStyle.romanFace = uint8_t(faces & 0xFF);
    mCollector.builder().fontSpec = mStyle.effectiveFontSpec();
    applyStyle();
}

void ZDVIPageOutput::setOverrideFonts(ZBFont* japanese, ZBFont* roman)
{
    flushRun();
    mStyle.japaneseFont = japanese;
    mStyle.romanFont = roman;
    // Done here as well because applyStyle does not touch the builder, and the next style block
    // must carry the overridden font.
    mCollector.builder().fontSpec = mStyle.effectiveFontSpec();
    applyStyle();
}

void ZDVIPageOutput::saveGState()
{
    // Glyphs waiting from before the save are drawn now, outside the saved section.
    flushRun();
    if (mContext)
        mContext->saveState();
}

void ZDVIPageOutput::restoreGState()
{
    // Must come before the restore, or waiting glyphs would be drawn with the outer transform and
    // clip.
    flushRun();
    if (mContext)
        mContext->restoreState();
}

void ZDVIPageOutput::concatCTM(const QTransform& matrix)
{
    // Waiting glyphs were placed under the old matrix and must be drawn before it changes.
    flushRun();
    if (mContext)
        mContext->concat(matrix);
}
