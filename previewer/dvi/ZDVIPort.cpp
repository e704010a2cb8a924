#include "ZDVIPort.h"

#include "ZCGContext.h"
#include "ZDVISpclBuff.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {
constexpr double kUnit = 1.0 / 65536.0;

// The clip, or the whole device when nothing clips, holds the user-space rectangle.
bool clipContainsRect(const ZCGContext& context, const QRectF& rect)
{
    QPainter* p = context.cgContext();
    if (!p)
        return true;
    if (p->hasClipping())
        return p->clipBoundingRect().contains(rect);
    const QPaintDevice* device = p->device();
    if (!device)
        return true;
    return QRectF(0, 0, device->width(), device->height()).contains(context.getCTM().mapRect(rect));
}
}

ZDVIPort::ZDVIPort(ZBTFMList* fonts, ZPageOutput& output, ZDVISpclHandlers* handlers)
    : mBookFonts(fonts), mOutput(output), mFonts(fonts), mDispatcher(*this, handlers)
{
    mOutput.setOwner(this);
    // A port runs one page: room for the usual nesting at once.
    mStatus.reserve(32);
    mVFStack.reserve(kMaxVFDepth);
}

ZDVIPort::~ZDVIPort() = default;

void ZDVICharCache::grow()
{
    std::vector<SSlot> old = std::move(mSlots);
    mSlots.assign(old.empty() ? 256 : old.size() * 2, SSlot());
    const size_t mask = mSlots.size() - 1;
    for (SSlot& slot : old) {
        if (!slot.font)
            continue;
        size_t i = hashOf(slot.font, slot.code) & mask;
        while (mSlots[i].font)
            i = (i + 1) & mask;
        mSlots[i] = std::move(slot);
    }
}

// Only for a key that is not in the table yet.
const ZDVICharCache::SEntry& ZDVICharCache::add(ZBTFM& font, uint32_t code)
{
    if ((mUsed + 1) * 2 > mSlots.size())
        grow();
    const size_t mask = mSlots.size() - 1;
    size_t i = hashOf(&font, code) & mask;
    while (mSlots[i].font)
        i = (i + 1) & mask;
    SSlot& slot = mSlots[i];
    slot.font = &font;
    slot.code = code;
    slot.entry.mapped = code;
    slot.entry.ok = font.mapChar_sizes_vfData(&slot.entry.mapped, &slot.entry.size, &slot.entry.packet);
    ++mUsed;
    return slot.entry;
}

void ZDVIPort::parsePage(const uint8_t* bytes, uint64_t length, uint32_t mode, int64_t* count0, QRectF* bounds,
                         ZDVISpclBuff* state, SDVIIORec* record)
{
    mRecord = record;
    mOutput.beginOutput(mode, record, state && state->invert);
    if (count0)
        mCount0 = *count0;
    mMode = mode;
    mReader.setRange(bytes, length);
    mScale = 1.0;
    mBounds = QRectF();
    mStatus.clear();
    mVFStack.clear();
    mPackets.clear();
    mFonts = mBookFonts;
    mFont = nullptr;
    mCurrentFacts = nullptr;
    mFontFacts.clear();
    mH = mV = mW = mX = mY = mZ = 0;
    mVertical = false;
    mState = state;
    mStop = false;
    mDispatcher.beginPage(state, mode);
    try {
        if (mode & kDVIPrescan) {
            prescanOpcodes();
        } else {
            runOpcodes();
            if (state)
                state->hyperStack.endPage();
            if (bounds) {
                QRectF r = mBounds;
                if (!(mMode & (kDVIBoxIntersecting | kDVIBoxInside)) && r.width() > 0)
                    r.adjust(-1, -1, 1, 1);
                *bounds = r;
            }
        }
    } catch (...) {
        mDispatcher.endPage();
        mOutput.endOutput();
        throw;
    }
    if (count0)
        *count0 = mCount0;
    mDispatcher.endPage();
    mOutput.endOutput();
}

void ZDVIPort::prescanOpcodes()
{
    for (;;) {
        if (mReader.atEnd())
            mReader.fail();
        const int op = int(mReader.readUnsigned(1));
        if (op <= 127 || op == 138 || op == 141 || op == 142 || op == 147 || op == 152 || op == 161 || op == 166 ||
            (op >= 171 && op <= 234)) {
        } else if (op <= 131) {
            mReader.skip(uint64_t(op - 127));
        } else if (op == 132 || op == 137) {
            mReader.skip(8);
        } else if (op <= 136) {
            mReader.skip(uint64_t(op - 132));
        } else if (op == 139) {
            int32_t c0 = 0;
            mReader.readBopCount0(&c0);
            mCount0 = c0;
        } else if (op == 140) {
            mOutput.opcodeDone(*this, op);
            return;
        } else if (op <= 170) {
            // right, w, x, down, y, z with a parameter: 1 to 4 bytes from the first of each group
            static const int firsts[] = {143, 148, 153, 157, 162, 167};
            int width = 0;
            for (int f : firsts) {
                if (op >= f && op < f + 4)
                    width = op - f + 1;
            }
            mReader.skip(uint64_t(width));
        } else if (op <= 238) {
            mReader.skip(uint64_t(op - 234));
        } else if (op <= 242) {
            doSpecial(op);
        } else if (op <= 246) {
            mReader.readFontDef(op, nullptr, nullptr);
        } else if (op == 255) {
            mReader.skip(std::min<uint64_t>(1, mReader.remaining()));
        } else {
            mReader.fail();
        }
        mOutput.opcodeDone(*this, op);
    }
}

void ZDVIPort::move(double d)
{
    (mVertical ? mV : mH) += d;
}

void ZDVIPort::moveDown(double d)
{
    if (mVertical)
        mH -= d;
    else
        mV += d;
}

void ZDVIPort::pushStatus()
{
    mStatus.push_back({mH, mV, mW, mX, mY, mZ, mVertical});
}

void ZDVIPort::popStatus()
{
    // A packet's pop must not take the record that its character's return needs.
    if (mStatus.empty() || (!mVFStack.empty() && mStatus.size() <= mVFStack.back().statusBase))
        mReader.fail();
    const SDVIStatus s = mStatus.back();
    mStatus.pop_back();
    mH = s.h, mV = s.v, mW = s.w, mX = s.x, mY = s.y, mZ = s.z;
    mVertical = s.vertical;
    mOutput.setDirection(mVertical);
}

void ZDVIPort::runOpcodes()
{
    while (!mStop) {
        if (mReader.atEnd()) {
            if (!leaveVFPacket())
                mReader.fail();
            continue;
        }
        const int op = int(mReader.readUnsigned(1));
        const double s = kUnit * mScale;
        if (op <= 127) {
            setChar(uint32_t(op), true);
        } else if (op <= 131) {
            setChar(mReader.readUnsigned(op - 127), true);
        } else if (op == 132 || op == 137) {
            const double a = mReader.readSigned(4) * kUnit;
            const double b = mReader.readSigned(4) * kUnit;
            setRule(b, a, op == 132);
        } else if (op <= 136) {
            setChar(mReader.readUnsigned(op - 132), false);
        } else if (op == 138) {
        } else if (op == 139) {
            int32_t c0 = 0;
            mReader.readBopCount0(&c0);
            mCount0 = c0;
            mStatus.clear();
            mH = mV = mW = mX = mY = mZ = 0;
            mVertical = false;
        } else if (op == 140) {
            mOutput.opcodeDone(*this, op);
            return;
        } else if (op == 141) {
            pushStatus();
        } else if (op == 142) {
            popStatus();
        } else if (op <= 146) {
            move(mReader.readSigned(op - 142) * s);
        } else if (op == 147) {
            move(mW);
        } else if (op <= 151) {
            mW = mReader.readSigned(op - 147) * s;
            move(mW);
        } else if (op == 152) {
            move(mX);
        } else if (op <= 156) {
            mX = mReader.readSigned(op - 152) * s;
            move(mX);
        } else if (op <= 160) {
            moveDown(mReader.readSigned(op - 156) * s);
        } else if (op == 161) {
            moveDown(mY);
        } else if (op <= 165) {
            mY = mReader.readSigned(op - 161) * s;
            moveDown(mY);
        } else if (op == 166) {
            moveDown(mZ);
        } else if (op <= 170) {
            mZ = mReader.readSigned(op - 166) * s;
            moveDown(mZ);
        } else if (op <= 234) {
            selectFont(uint32_t(op - 171));
        } else if (op <= 238) {
            selectFont(mReader.readUnsigned(op - 234));
        } else if (op <= 242) {
            doSpecial(op);
        } else if (op <= 246) {
            mReader.readFontDef(op, nullptr, nullptr);
        } else if (op == 255) {
            const uint32_t param = mReader.atEnd() ? 0 : mReader.readUnsigned(1);
            mVertical = param != 0;
            mOutput.setDirection(mVertical);
        } else {
            mReader.fail();
        }
        mOutput.opcodeDone(*this, op);
    }
}

void ZDVIPort::setChar(uint32_t code, bool advance)
{
    if (!mFont)
        return;
    uint32_t mapped = code;
    SCharSize size;
    std::optional<QByteArray> ownPacket;
    const std::optional<QByteArray>* packet = &ownPacket;
    if (mCharCache) {
        // The cache keeps the packet's bytes for the book's life.
        const ZDVICharCache::SEntry& entry = mCharCache->lookup(*mFont, code);
        if (!entry.ok)
            return;
        mapped = entry.mapped;
        size = entry.size;
        packet = &entry.packet;
    } else if (!mFont->mapChar_sizes_vfData(&mapped, &size, &ownPacket)) {
        return;
    }
    size.width *= mScale;
    size.height *= mScale;
    size.depth *= mScale;
    size.italic *= mScale;
    if (*packet) {
        enterVFPacket(**packet, advance ? size.width : 0, packet == &ownPacket);
        return;
    }
    mOutput.addCharWithSizes(code, mapped, size);
    if ((mMode & kDVIText) && !(mMode & kDVIStyled))
        return;
    SCharSize box = size;
    double left = 0;
    if (box.width == 0 || (box.height == 0 && box.depth == 0)) {
        const QRectF b = mFont->fontBoundingBox();
        if (box.width == 0)
            box.width = (b.x() + b.width()) * mScale;
        if (box.height == 0 && box.depth == 0) {
            box.height = (b.y() + b.height()) * mScale;
            box.depth = -b.y() * mScale;
        }
        box.italic = 0;
        left = -b.x() * mScale;
    }
    const bool visible = recordCharBox(box, left);
    mOutput.noteCharBox(visible, mLastBox);
    // Inside a link the character's box joins the link's region.
    if (mState)
        mState->hyperStack.addCharBox(mLastBox);
    if (mMode & kDVIDraw) {
        const QPointF offset = mVertical ? QPointF(-0.95 * size.depth, 0.85 * size.width) : QPointF(0, 0);
        mOutput.drawGlyph(code, mapped, mH, mV, offset);
    }
    if (advance)
        move(size.width);
}

bool ZDVIPort::recordCharBox(const SCharSize& size, double left)
{
    double right = size.width;
    if (mSlant > 0) {
        right = size.width + mSlant * size.height;
        left = left - mSlant * size.depth;
    } else if (mSlant < 0) {
        left = left - mSlant * size.height;
        right = size.width + mSlant * size.depth;
    }
    return recordBox(size.height, size.depth, left, right);
}

bool ZDVIPort::recordBox(double height, double depth, double left, double right)
{
    const QRectF user = mVertical ? QRectF(mH - depth, mV - left, depth + height, right + left)
                                  : QRectF(mH - left, mV - height, left + right, height + depth);
    mLastBox = user;
    ZCGContext* context = cgContext();
    const QRectF device = context ? context->getCTM().mapRect(user) : user;
    auto join = [this](const QRectF& r) {
        if (mBounds.isNull()) {
            mBounds = r;
        } else if (r.width() >= 0 && r.height() >= 0 && mBounds.width() >= 0 && mBounds.height() >= 0) {
            // QRectF::united without its normalising, for the boxes of every character.
            if (r.isNull())
                return;
            const double x0 = std::min(mBounds.left(), r.left()), y0 = std::min(mBounds.top(), r.top());
            const double x1 = std::max(mBounds.right(), r.right());
            const double y1 = std::max(mBounds.bottom(), r.bottom());
            mBounds.setRect(x0, y0, x1 - x0, y1 - y0);
        } else {
            mBounds = mBounds.united(r);
        }
    };
    if (!(mMode & kDVIClipTest)) {
        join(device);
        return true;
    }
    const bool visible = !context || context->clipIntersectsRect(user);
    if (!(mMode & (kDVIBoxIntersecting | kDVIBoxInside)))
        join(device);
    else if ((mMode & kDVIBoxIntersecting) && visible)
        join(device);
    else if ((mMode & kDVIBoxInside) && (!context || clipContainsRect(*context, user)))
        join(device);
    return context ? visible : true;
}

bool ZDVIPort::recordRect(double x, double y, double width, double height)
{
    return recordBox(-y, y + height, -x, x + width);
}

void ZDVIPort::setRule(double width, double height, bool advance)
{
    if (width > 0 && height > 0) {
        const double m = (!mRules.printing || mRules.printMinWidth) ? mRules.minWidth : 0;
        const double w = std::max(m, width) * mScale;
        const double ht = std::max(m, height) * mScale;
        if (recordBox(ht, 0, 0, w) && (mMode & kDVIDraw))
            mOutput.drawRule(mH, mV, w, ht);
    }
    if (advance)
        move(width * mScale);
}

void ZDVIPort::selectFont(uint32_t number)
{
    ZBTFMPtr font = mFonts ? mFonts->tfmWithFontID(int32_t(number)) : nullptr;
    if (font)
        useFont(font, nullptr);
    else if (!mFont)
        mReader.fail();
}

ZDVIPort::SFontFacts& ZDVIPort::factsFor(ZBTFM* font)
{
    // Every virtual-font character selects its fonts twice; their facts do not change
    // during one parse.
    for (SFontFacts& f : mFontFacts)
        if (f.font == font)
            return f;
    SFontFacts& facts = mFontFacts.emplace_back();
    facts.font = font;
    double maxHeight = 0, maxDepth = 0;
    font->getFont_fontSize_maxHeight_maxDepth_slant(&facts.spec, &facts.size, &maxHeight, &maxDepth, &facts.slant);
    facts.vfm = font->attachedVFM();
    if (facts.vfm) {
        facts.vfDefault = facts.vfm->defaultTFM();
        facts.vfDefaultSpec = facts.vfm->defaultFontSpec();
        if (facts.vfDefault)
            facts.vfDefaultFacts = &factsFor(facts.vfDefault.get());
    }
    return facts;
}

void ZDVIPort::useFont(const ZBTFMPtr& font, const ZBFontSpecPtr& spec)
{
    useFontFacts(font.get(), factsFor(font.get()), spec);
}

// The fonts live in the book's list and the virtual fonts' lists for the whole parse.
void ZDVIPort::useFontFacts(ZBTFM* font, const SFontFacts& facts, const ZBFontSpecPtr& spec)
{
    mFont = font;
    mCurrentFacts = &facts;
    mSlant = facts.slant;
    const ZBFontSpecPtr& used = spec ? spec : facts.spec;
    if (used)
        mOutput.setFont(used, mScale, facts.size, facts.slant);
}

void ZDVIPort::doSpecial(int opcode)
{
    mOutput.flushRun();
    const uint32_t k = mReader.readUnsigned(opcode - 238);
    // A special longer than what is left is clipped: the handler never reads past the bytes.
    ZSpclReader special(mReader, k, true);
    mDispatcher.doSpecial(special);
}

void ZDVIPort::enterVFPacket(const QByteArray& packet, double advance, bool keepPacket)
{
    const SFontFacts& facts = mCurrentFacts ? *mCurrentFacts : factsFor(mFont);
    if (!facts.vfm)
        return;
    if (mVFStack.size() >= kMaxVFDepth)
        throw ZDVIError(mReader.offset(), QStringLiteral("DVI.VFNesting"));
    pushStatus();
    mVFStack.push_back({mReader.base(), mReader.cursor(), mReader.end(), mFonts, mFont, mScale, advance, &facts,
                        mStatus.size(), keepPacket});
    mW = mX = mY = mZ = 0;
    mFonts = facts.vfm.get();
    mScale = mScale * mFont->fontScale() * 0.0625;
    if (facts.vfDefault)
        useFontFacts(facts.vfDefault.get(), *facts.vfDefaultFacts, facts.vfDefaultSpec);
    if (keepPacket)
        mPackets.push_back(packet);
    const QByteArray& bytes = keepPacket ? mPackets.back() : packet;
    mReader.setRange(reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()));
}

bool ZDVIPort::leaveVFPacket()
{
    if (mVFStack.empty())
        return false;
    SVFStatus vf = std::move(mVFStack.back());
    mVFStack.pop_back();
    // Pushes the packet left open are dropped, so the character's own record is restored.
    if (mStatus.size() < vf.statusBase || vf.statusBase == 0)
        mReader.fail();
    mStatus.resize(vf.statusBase);
    const SDVIStatus s = mStatus.back();
    mStatus.pop_back();
    mH = s.h, mV = s.v, mW = s.w, mX = s.x, mY = s.y, mZ = s.z;
    mVertical = s.vertical;
    mReader.resumeRange(vf.base, vf.cursor, vf.end);
    mFonts = vf.fonts;
    mScale = vf.scale;
    useFontFacts(vf.font, *vf.facts, vf.facts->vfDefaultSpec);
    move(vf.advance);
    if (vf.keptPacket)
        mPackets.pop_back();
    return true;
}
