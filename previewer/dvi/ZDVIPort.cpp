#include "ZDVIPort.h"

#include "ZRenderContext.h"

#include "GraphicsContext.h"
#include "ZDVISpclBuff.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// Where an upright glyph of vertical text hangs from, in ems of its font: the centre of its
// advance, and the ascent of the Japanese fonts above its baseline.
constexpr double kVerticalOriginX = 0.5;
constexpr double kVerticalOriginY = 0.88;
constexpr double kUnit = 1.0 / 65536.0;

// The clip, or the whole device when nothing clips, holds the user-space rectangle. A context
// without a painter (the measuring one) keeps its clip itself.
bool clipContainsRect(const GraphicsContext& context, const QRectF& rect)
{
    QPainter* p = context.painter();
    if (!p)
        return context.clipBoundingBox().contains(rect.normalized());
    if (p->hasClipping())
        return p->clipBoundingRect().contains(rect);
    const QPaintDevice* device = p->device();
    if (!device)
        return true;
    return QRectF(0, 0, device->width(), device->height()).contains(context.transform().mapRect(rect));
}

// The clip's bounds (the whole device when nothing clips) meet the user-space rectangle.
bool clipMeetsRect(const GraphicsContext& context, const QRectF& rect)
{
    return context.clipBoundingBox().intersects(rect.normalized());
}
}

ZDVIPort::ZDVIPort(ZBTFMList* fonts, ZPageOutput& output, ZDVISpclHandlers* handlers)
    : mBookFonts(fonts), mOutput(output), mFonts(fonts), mDispatcher(*this, handlers)
{
    // A port runs one page: room for the usual nesting at once.
    mStatus.resize(32);
}

ZDVIPort::~ZDVIPort() = default;

void ZDVICharCache::grow()
{
    std::vector<SSlot> old = std::move(mSlots);
    mSlots.assign(old.empty() ? 1024 : old.size() * 2, SSlot());
    mMask = mSlots.size() - 1;
    const size_t mask = mMask;
    for (const SSlot& slot : old) {
        if (!slot.font)
            continue;
        size_t i = hashOf(slot.font, slot.code) & mask;
        while (mSlots[i].font)
            i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}

// Only for a key that is not in the table yet.
const ZDVICharCache::SEntry& ZDVICharCache::add(ZBTFM& font, uint32_t code)
{
    if ((mEntries.size() + 1) * 2 > mSlots.size())
        grow();
    SEntry& entry = mEntries.emplace_back();
    entry.mapped = code;
    entry.ok = font.mapChar_sizes_vfData(&entry.mapped, &entry.size, &entry.packet);
    const size_t mask = mSlots.size() - 1;
    size_t i = hashOf(&font, code) & mask;
    while (mSlots[i].font)
        i = (i + 1) & mask;
    mSlots[i] = {&font, code, uint32_t(mEntries.size() - 1)};
    return entry;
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
    mWantsBounds = bounds != nullptr;
    mDepth = 0;
    mVFCount = 0;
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

namespace {
// For the prescan: the parameter bytes that follow each opcode, or what else it needs.
constexpr int8_t kPrescanBop = -1, kPrescanEop = -2, kPrescanSpecial = -3, kPrescanFontDef = -4, kPrescanDir = -5,
                 kPrescanBad = -6;
constexpr std::array<int8_t, 256> prescanTable()
{
    std::array<int8_t, 256> t{};
    for (int op = 128; op <= 131; ++op)
        t[op] = int8_t(op - 127);
    t[132] = t[137] = 8;
    for (int op = 133; op <= 136; ++op)
        t[op] = int8_t(op - 132);
    t[139] = kPrescanBop;
    t[140] = kPrescanEop;
    // right, w, x, down, y, z with a parameter: 1 to 4 bytes from the first of each group
    for (int first : {143, 148, 153, 157, 162, 167})
        for (int k = 0; k < 4; ++k)
            t[first + k] = int8_t(k + 1);
    for (int op = 235; op <= 238; ++op)
        t[op] = int8_t(op - 234);
    for (int op = 239; op <= 242; ++op)
        t[op] = kPrescanSpecial;
    for (int op = 243; op <= 246; ++op)
        t[op] = kPrescanFontDef;
    for (int op = 247; op <= 254; ++op)
        t[op] = kPrescanBad;
    t[255] = kPrescanDir;
    return t;
}
constexpr std::array<int8_t, 256> kPrescanTable = prescanTable();
}  // namespace

void ZDVIPort::prescanOpcodes()
{
    for (;;) {
        if (mReader.atEnd())
            mReader.fail();
        const int op = int(mReader.readUnsigned(1));
        const int8_t what = kPrescanTable[size_t(op)];
        if (what > 0) {
            mReader.skip(uint64_t(what));
        } else if (what < 0) {
            switch (what) {
            case kPrescanBop: {
                int32_t c0 = 0;
                mReader.readBopCount0(&c0);
                mCount0 = c0;
                break;
            }
            case kPrescanEop: mOutput.opcodeDone(*this, op); return;
            case kPrescanSpecial: doSpecial(op); break;
            case kPrescanFontDef: mReader.readFontDef(op, nullptr, nullptr); break;
            case kPrescanDir: mReader.skip(std::min<uint64_t>(1, mReader.remaining())); break;
            default: mReader.fail();
            }
        }
        mOutput.opcodeDone(*this, op);
    }
}

void ZDVIPort::popStatus()
{
    // A packet's pop must not take the record that its character's return needs.
    if (mDepth == 0 || (mVFCount > 0 && mDepth <= mVFStack[mVFCount - 1].statusBase))
        mReader.fail();
    const SDVIStatus s = mStatus[--mDepth];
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
        // Each width its own case, so that the reads are of a known size.
        switch (op) {
        case 128: setChar(mReader.readUnsigned(1), true); break;
        case 129: setChar(mReader.readUnsigned(2), true); break;
        case 130: setChar(mReader.readUnsigned(3), true); break;
        case 131: setChar(mReader.readUnsigned(4), true); break;
        case 132:
        case 137: {
            const double a = mReader.readSigned(4) * kUnit;
            const double b = mReader.readSigned(4) * kUnit;
            setRule(b, a, op == 132);
            break;
        }
        case 133:
        case 134:
        case 135:
        case 136: setChar(mReader.readUnsigned(op - 132), false); break;
        case 138: break;
        case 139: {
            int32_t c0 = 0;
            mReader.readBopCount0(&c0);
            mCount0 = c0;
            mDepth = 0;
            mH = mV = mW = mX = mY = mZ = 0;
            mVertical = false;
            break;
        }
        case 140: mOutput.opcodeDone(*this, op); return;
        case 141: pushStatus(); break;
        case 142: popStatus(); break;
        case 143:
        case 144:
        case 145:
        case 146: move(mReader.readSigned(op - 142) * s); break;
        case 147: move(mW); break;
        case 148:
        case 149:
        case 150:
        case 151:
            mW = mReader.readSigned(op - 147) * s;
            move(mW);
            break;
        case 152: move(mX); break;
        case 153:
        case 154:
        case 155:
        case 156:
            mX = mReader.readSigned(op - 152) * s;
            move(mX);
            break;
        case 157:
        case 158:
        case 159:
        case 160: moveDown(mReader.readSigned(op - 156) * s); break;
        case 161: moveDown(mY); break;
        case 162:
        case 163:
        case 164:
        case 165:
            mY = mReader.readSigned(op - 161) * s;
            moveDown(mY);
            break;
        case 166: moveDown(mZ); break;
        case 167:
        case 168:
        case 169:
        case 170:
            mZ = mReader.readSigned(op - 166) * s;
            moveDown(mZ);
            break;
        case 235:
        case 236:
        case 237:
        case 238: selectFont(mReader.readUnsigned(op - 234)); break;
        case 239:
        case 240:
        case 241:
        case 242: doSpecial(op); break;
        case 243:
        case 244:
        case 245:
        case 246: mReader.readFontDef(op, nullptr, nullptr); break;
        case 255: {
            const uint32_t param = mReader.atEnd() ? 0 : mReader.readUnsigned(1);
            mVertical = param != 0;
            mOutput.setDirection(mVertical);
            break;
        }
        default:
            if (op <= 127)
                setChar(uint32_t(op), true);
            else if (op >= 171 && op <= 234)
                selectFont(uint32_t(op - 171));
            else
                mReader.fail();
        }
        mOutput.opcodeDone(*this, op);
    }
}

inline bool ZDVIPort::recordCharBox(const SCharSize& size, double left)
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

inline bool ZDVIPort::recordBox(double height, double depth, double left, double right)
{
    const QRectF user = mVertical ? QRectF(mH - depth, mV - left, depth + height, right + left)
                                  : QRectF(mH - left, mV - height, left + right, height + depth);
    mLastBox = user;
    if (!mWantsBounds && !(mMode & kDVIClipTest))
        return true;
    return testAndJoinBox(user);
}

void ZDVIPort::setChar(uint32_t code, bool advance)
{
    if (!mFont)
        return;
    if (!mCharCache) {
        setUncachedChar(code, advance);
        return;
    }
    // The cache keeps the packet's bytes for the book's life.
    const ZDVICharCache::SEntry& entry = mCharCache->lookup(*mFont, code);
    if (!entry.ok)
        return;
    if (entry.packet)
        enterVFPacket(*entry.packet, advance ? entry.size.width * mScale : 0, false);
    else
        placeChar(code, entry.mapped, entry.size, advance);
}

void ZDVIPort::setUncachedChar(uint32_t code, bool advance)
{
    uint32_t mapped = code;
    SCharSize size;
    std::optional<QByteArray> packet;
    if (!mFont->mapChar_sizes_vfData(&mapped, &size, &packet))
        return;
    if (packet)
        enterVFPacket(*packet, advance ? size.width * mScale : 0, true);
    else
        placeChar(code, mapped, size, advance);
}

// A character of a real font, with its sizes at the font's own scale.
void ZDVIPort::placeChar(uint32_t code, uint32_t mapped, SCharSize size, bool advance)
{
    size.width *= mScale;
    size.height *= mScale;
    size.depth *= mScale;
    size.italic *= mScale;
    if (mOutput.addChar(code, mapped, mH, mV, &size)) {
        mMode = 0;
        mStop = true;
    }
    if ((mMode & kDVIText) && !(mMode & kDVIStyled)) {
        // Plain text measures no box, but its line ends are found from where the characters
        // stand: the next one still starts past this one.
        if (advance)
            move(size.width);
        return;
    }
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
    // Inside a link the character's box joins the link's region; outside one it is not asked.
    if (mState && mState->hyperStack.linkIndex() >= 0)
        mState->hyperStack.addCharBox(mLastBox);
    if (mMode & kDVIDraw) {
        // An upright glyph of vertical text hangs from its vertical origin: half the em left
        // of its horizontal origin, and the ascent of the Japanese fonts (0.88 em) above it.
        // The em is the size the glyph is drawn at, not the JFM's box, whose depth and width
        // only approximate it.
        QPointF offset(0, 0);
        if (mVertical) {
            const double em = mCurrentFacts ? mScale * mCurrentFacts->size : size.width;
            offset = QPointF(-kVerticalOriginX * em, kVerticalOriginY * em);
        }
        mOutput.drawGlyph(code, mapped, mH, mV, offset);
    }
    if (advance)
        move(size.width);
}

// Out of line: most parses want neither, and the common path stays small.
bool ZDVIPort::testAndJoinBox(const QRectF& user)
{
    GraphicsContext* context = cgContext();
    auto join = [this, context, &user] {
        const QRectF r = context ? context->transform().mapRect(user) : user;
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
        join();
        return true;
    }
    const bool visible = !context || clipMeetsRect(*context, user);
    if (mWantsBounds) {
        if (!(mMode & (kDVIBoxIntersecting | kDVIBoxInside)))
            join();
        else if ((mMode & kDVIBoxIntersecting) && visible)
            join();
        else if ((mMode & kDVIBoxInside) && (!context || clipContainsRect(*context, user)))
            join();
    }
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
    // Only drawing and text ask for the font that draws the characters; the other runs need
    // the metrics alone, and start neither the font maps nor the font system.
    const bool drawsWithFonts = mMode & (kDVIDraw | kDVIText);
    font->getFont_fontSize_maxHeight_maxDepth_slant(drawsWithFonts ? &facts.spec : nullptr, &facts.size, &maxHeight,
                                                    &maxDepth, &facts.slant);
    if (drawsWithFonts) {
        if (!mRender) {
            mOwnRender = std::make_unique<ZRenderContext>();
            mRender = mOwnRender.get();
        }
        facts.drawer = mRender->glyphDrawForTFM(*font);
    }
    facts.vfm = font->attachedVFM();
    if (facts.vfm) {
        facts.vfDefault = facts.vfm->defaultTFM();
        if (drawsWithFonts)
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
        mOutput.setFont({font, used, mScale, facts.size, facts.slant, facts.drawer});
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
    if (mVFCount >= kMaxVFDepth)
        throw ZDVIError(mReader.offset(), QStringLiteral("DVI.VFNesting"));
    pushStatus();
    mVFStack[mVFCount++] = {mReader.base(), mReader.cursor(), mReader.end(), mFonts, mFont,
                            mScale,         advance,          &facts,        mDepth, keepPacket};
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
    if (mVFCount == 0)
        return false;
    const SVFStatus vf = mVFStack[--mVFCount];
    // Pushes the packet left open are dropped, so the character's own record is restored.
    if (mDepth < vf.statusBase || vf.statusBase == 0)
        mReader.fail();
    mDepth = vf.statusBase;
    const SDVIStatus s = mStatus[--mDepth];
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
