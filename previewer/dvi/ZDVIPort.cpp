#include "ZDVIPort.h"

#include "ZCGContext.h"
#include "ZDVISpclBuff.h"

#include <algorithm>

namespace {
constexpr double kUnit = 1.0 / 65536.0;
}

ZDVIPort::ZDVIPort(ZBTFMList* fonts, ZPageOutput& output, ZDVISpclHandlers* handlers)
    : mBookFonts(fonts), mOutput(output), mFonts(fonts), mDispatcher(*this, handlers)
{
}

ZDVIPort::~ZDVIPort() = default;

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
    mFont.reset();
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
                state->linkStack.clear();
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
    std::optional<QByteArray> packet;
    if (!mFont->mapChar_sizes_vfData(&mapped, &size, &packet))
        return;
    size.width *= mScale;
    size.height *= mScale;
    size.depth *= mScale;
    size.italic *= mScale;
    if (packet) {
        enterVFPacket(*packet, advance ? size.width : 0);
        return;
    }
    mOutput.addChar(code, mapped);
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
    mOutput.noteCharBox(visible, QRectF());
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
    ZCGContext* context = mOutput.context();
    const QRectF device = context ? context->getCTM().mapRect(user) : user;
    auto join = [this](const QRectF& r) { mBounds = mBounds.isNull() ? r : mBounds.united(r); };
    if (!(mMode & kDVIClipTest)) {
        join(device);
        return true;
    }
    const bool visible = !context || context->clipIntersectsRect(user);
    if (!(mMode & (kDVIBoxIntersecting | kDVIBoxInside)))
        join(device);
    else if ((mMode & kDVIBoxIntersecting) && visible)
        join(device);
    else if ((mMode & kDVIBoxInside) && !context)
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

void ZDVIPort::useFont(const ZBTFMPtr& font, const ZBFontSpecPtr& spec)
{
    mFont = font;
    ZBFontSpecPtr own;
    double size = 0, maxHeight = 0, maxDepth = 0, slant = 0;
    font->getFont_fontSize_maxHeight_maxDepth_slant(&own, &size, &maxHeight, &maxDepth, &slant);
    mSlant = slant;
    const ZBFontSpecPtr used = spec ? spec : own;
    if (used)
        mOutput.setFont(used, mScale, size, slant);
}

void ZDVIPort::doSpecial(int opcode)
{
    mOutput.flushRun();
    const uint32_t k = mReader.readUnsigned(opcode - 238);
    // A special longer than what is left is clipped: the handler never reads past the bytes.
    ZSpclReader special(mReader, k, true);
    mDispatcher.doSpecial(special);
}

void ZDVIPort::enterVFPacket(const QByteArray& packet, double advance)
{
    std::shared_ptr<ZBVFM> vfm = mFont->attachedVFM();
    if (!vfm)
        return;
    if (mVFStack.size() >= kMaxVFDepth)
        throw ZDVIError(mReader.offset(), QStringLiteral("DVI.VFNesting"));
    pushStatus();
    mVFStack.push_back({mReader.cursor(), mReader.end(), mFonts, mFont, mScale, advance, vfm, mStatus.size()});
    mW = mX = mY = mZ = 0;
    mFonts = vfm.get();
    mScale = mScale * mFont->fontScale() * 0.0625;
    if (ZBTFMPtr first = vfm->defaultTFM())
        useFont(first, vfm->defaultFontSpec());
    mPackets.push_back(packet);
    mReader.setRange(reinterpret_cast<const uint8_t*>(mPackets.back().constData()), uint64_t(mPackets.back().size()));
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
    mReader.setRange(vf.cursor, uint64_t(vf.end - vf.cursor));
    mFonts = vf.fonts;
    mScale = vf.scale;
    std::shared_ptr<ZBVFM> outer = vf.font->attachedVFM();
    useFont(vf.font, outer ? outer->defaultFontSpec() : nullptr);
    move(vf.advance);
    mPackets.pop_back();
    return true;
}
