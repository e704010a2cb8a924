/*
 * Reads a special's keyword, turns it into a kind number and passes the rest of the text to the
 * state kept for the book or to the page's handlers. `beginPage` sets the state and mode by which
 * later specials are filtered. Pdf specials take a longer path: image words go to the handlers,
 * other words are tried as transforms and colours, and what is declined there goes to the link
 * handler. The transform interpreter lives until `endPage`, so its count of open transforms spans
 * the specials of a page.
 */
#include "ZDVISpclDispatcher.h"

#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZPreviewUtils.h"

#include <QByteArray>

#include <cctype>
#include <cmath>

ZDVISpclHandlers::~ZDVISpclHandlers() = default;

bool ZDVISpclHandlers::doSpecial(ZDVISpclDispatcher&, int, ZSpclReader&, bool)
{
    return false;
}

ZDVISpclDispatcher::~ZDVISpclDispatcher() = default;

void ZDVISpclDispatcher::beginPage(ZDVISpclBuff* state, uint32_t mode)
{
    mState = state;
    mMode = mode;
    if (state)
        state->mode = mode;
    // The port gets the inherited colour, faces and fonts before the handlers start, so their
    // `beginPage` already finds them in force.
    if (state && (mode & kDVIDraw))
        state->applyToPort(mPort);
    if (mHandlers)
        mHandlers->beginPage(*this);
}

void ZDVISpclDispatcher::endPage()
{
    if (mHandlers)
        mHandlers->endPage(*this);
    // Destroying the interpreter closes the transforms the page left open, after the handlers have
    // finished.
    mPDFInterp.reset();
}

bool ZDVISpclDispatcher::allows(int k) const
{
    const uint32_t m = mMode;
    // A range-only draw does not count as graphics by itself, but the bounds mode does, even when
    // combined with it.
    const bool graphics = ((m & kDVIDraw) && !(m & kDVIRangeOnly)) || (m & kDVIBounds);
    const uint32_t psModes =
        kDVIBounds | kDVIDraw | kDVIRegion | kDVISelectedRange | kDVIBoxIntersecting | kDVIBoxInside;
    switch (k) {
    case kSpclSrc: return m & (kDVIPrescan | kDVISrc);
    case kSpclColor:
    case kSpclBackground:
    case kSpclMacFace:
    case kSpclMacFont: return true;
    case kSpclHTML: return m & (kDVIPrescan | kDVIDraw | kDVILink | kDVIAnchor | kDVIMarks);
    case kSpclPS: return (m & psModes) && !(m & kDVIIgnorePS);
    case kSpclLandscape:
    case kSpclPaperSize: return m & kDVIPrescan;
    default:
        // The tpic kinds follow the same modes as PostScript but ignore `kDVIIgnorePS`.
        if (k >= kSpclTpic && k <= kSpclTpicLast)
            return m & psModes;
        return graphics;
    }
}

bool ZDVISpclDispatcher::runHandler(int k, ZSpclReader& reader, bool pdfFlag)
{
    // A special that the mode filters out counts as handled; false is kept for those that failed
    // or found no taker.
    if (!allows(k))
        return true;
    if (k == kSpclLandscape) {
        if (mState)
            mState->landscape = true;
        return true;
    }
    if (k == kSpclPaperSize) {
        // Read into a local first, so a size that fails to parse leaves the book's earlier one
        // untouched.
        QSizeF size(0, 0);
        if (!readPaperSize(reader, &size))
            return false;
        if (mState)
            mState->paperSize = size;
        return true;
    }
    if (mState) {
        switch (k) {
        case kSpclSrc: return doSrcSpecial(mState->srcState, reader);
        case kSpclColor: return mState->colourStack.doColorSpecial(mPort, reader);
        case kSpclBackground: return mState->colourStack.doBackgroundSpecial(reader);
        case kSpclMacFace: return doMacFaceSpecial(mState->faceList, mPort, reader);
        case kSpclMacFont: return mState->macFontStack.doMacFontSpecial(mPort, reader);
        case kSpclHTML: return mState->hyperStack.linkSpecial(reader, pdfFlag);
        default: break;
        }
    } else if (k <= kSpclMacFont || k == kSpclHTML) {
        // These kinds work on the book's state, so without one they fail here and do not reach the
        // handlers.
        return false;
    }
    return mHandlers && mHandlers->doSpecial(*this, k, reader, pdfFlag);
}

bool ZDVISpclDispatcher::doSpecial(ZSpclReader& reader)
{
    const ZSpclText keyword = reader.readKeyword(0);
    if (keyword.empty())
        return false;
    // The Mac font and face kinds are accepted only from the keyword as written; the lower-case
    // lookup below rejects both. They also leave before the '=' is taken, so their handlers see
    // it.
    int k = classifySpecialKeyword(keyword);
    if (k == kSpclMacFont || k == kSpclMacFace)
        return runHandler(k, reader, false);
    QByteArray lower(keyword.data(), qsizetype(keyword.size()));
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The '=' is optional, so the result is not checked.
    reader.expectChar('=');
    k = classifySpecialKeyword(ZSpclText(lower.constData(), size_t(lower.size())));
    if (k < 0 || k == kSpclMacFont || k == kSpclMacFace)
        return false;
    if (k == kSpclPDF)
        return routePDF(reader);
    return runHandler(k, reader, false);
}

bool ZDVISpclDispatcher::routePDF(ZSpclReader& reader)
{
    const uint32_t m = mMode;
    if (!(((m & kDVIDraw) && !(m & kDVIRangeOnly)) ||
          (m & (kDVIPrescan | kDVIBounds | kDVIDraw | kDVILink | kDVIAnchor | kDVIMarks))))
        return true;
    // The words are tried on a second reader, so the link handler can still read from the colon
    // when they are declined.
    ZSpclReader second(reader, reader.remaining(), false);
    if (second.peek() == ':') {
        second.skip(1);
        const uint8_t* at = second.cursor();
        const ZSpclText word = second.readKeyword('=');
        // Goes back before the word, so whoever runs next reads it again: for "pdf:image" the
        // handler starts at "image".
        second.setCursor(at);
        if (word == "image" || word == "epdf")
            return runHandler(kSpclPDF, second, true);
        // A drawing parse makes the link regions of pdf links too, so that region i is the
        // link that a link parse finds at index i.
        const bool linkWord = word == "bann" || word == "eann";
        if (!(linkWord && (m & kDVIDraw)) && doPDFTransformSpecial(second))
            return true;
    }
    // A parse for bounds alone passes the test at the top for its images and transforms, but has
    // no use for links and ends with true.
    if (m & (kDVIPrescan | kDVIDraw | kDVILink | kDVIAnchor | kDVIMarks))
        return mState && mState->hyperStack.linkSpecial(reader, true);
    return true;
}

bool ZDVISpclDispatcher::doPDFTransformSpecial(ZSpclReader& reader)
{
    reader.skipBlanks();
    if (reader.peek() == ':')
        reader.skip(1);
    if (!mState)
        return false;
    // Made on first use. It holds the state by reference, so that state must outlive it, up to
    // `endPage`.
    if (!mPDFInterp)
        mPDFInterp = std::make_unique<ZPDFSpclInterp>(mPort, *mState);
    return mPDFInterp->run(reader);
}

ZPDFSpclInterp::~ZPDFSpclInterp()
{
    // Restores only the states this interpreter saved, which keeps the output's save and restore
    // calls paired.
    for (; mOpenTransforms > 0; --mOpenTransforms)
        mPort.output().restoreGState();
}

bool ZPDFSpclInterp::readColour(ZSpclReader& reader, ZRGBA* colour)
{
    if (!reader.expectChar('['))
        return false;
    double n[4];
    int count = 0;
    // The count is tested before the read, so a fifth number fails instead of being written past
    // the array.
    while (!reader.expectChar(']')) {
        if (count == 4 || !reader.readNumber(&n[count]))
            return false;
        ++count;
    }
    // One number is grey, three are RGB and four CMYK, so [0.5] gives 0.5 in all three channels.
    // Any other count fails and leaves the caller's colour as it was.
    if (count == 1) {
        *colour = {n[0], n[0], n[0], 1};
    } else if (count == 3) {
        *colour = {n[0], n[1], n[2], 1};
    } else if (count == 4) {
        const ZRGB rgb = cmykToRGB(n[0], n[1], n[2], n[3]);
        *colour = {rgb.red, rgb.green, rgb.blue, 1};
    } else {
        return false;
    }
    return true;
}

bool ZPDFSpclInterp::run(ZSpclReader& reader)
{
    ZPageOutput& out = mPort.output();
    // With no context to draw on, false lets the special go on to the link handler.
    if (!out.context())
        return false;
    const double ox = mPort.h(), oy = mPort.v();
    // Applies the transform about the current point, which itself stays fixed. With that point at
    // (100, 50) and a scale of 2, (110, 50) moves to (10, 0), grows to (20, 0) and lands on (120,
    // 50).
    auto around = [&](const QTransform& t) {
        out.concatCTM(QTransform::fromTranslate(-ox, -oy) * t * QTransform::fromTranslate(ox, oy));
    };
    for (bool first = true;; first = false) {
        reader.skipBlanks();
        if (reader.atEnd())
            return true;
        const ZSpclText word = reader.readWord();
        if (word.empty())
            return false;
        QByteArray lower(word.data(), qsizetype(word.size()));
        lower = lower.toLower();
        // The case numbers are positions in `kPDFTransformWords`, so the table and this switch
        // must change together.
        const int i = findKeyword(kPDFTransformWords, ZSpclText(lower.constData(), size_t(lower.size())));
        double a[6];
        ZRGBA colour;
        switch (i) {
        case 0:
        case 1:
        case 2:
            out.saveGState();
            ++mOpenTransforms;
            break;
        case 3:
        case 4:
        case 5:
            // An end without a begin fails here, so it cannot pop a graphics state that someone
            // else saved.
            if (mOpenTransforms <= 0)
                return false;
            --mOpenTransforms;
            out.restoreGState();
            break;
        case 6:
            if (!reader.readNumber(&a[0]))
                return false;
            // Turns degrees into radians and flips the sign: 90 becomes about -1.571, which is
            // counterclockwise where y runs downward.
            around(QTransform().rotateRadians(a[0] * -0.017453292519943295));
            break;
        case 7:
        case 8:
        case 9:
            if (!reader.readNumber(&a[0]))
                return false;
            // Case 7 scales both axes, 8 only x and 9 only y: a value of 2 gives (2, 2), (2, 1)
            // and (1, 2).
            around(QTransform::fromScale(i == 9 ? 1 : a[0], i == 8 ? 1 : a[0]));
            break;
        case 10:
            for (double& d : a) {
                if (!reader.readNumber(&d))
                    return false;
            }
            around(QTransform(a[0], a[1], a[2], a[3], a[4], a[5]));
            break;
        case 11:
        case 12:
        case 13:
            if (!readColour(reader, &colour))
                return false;
            mState.colourStack.setPageColor(colour);
            break;
        case 14:
        case 15:
        case 16:
            if (!readColour(reader, &colour))
                return false;
            // Unlike the transforms, this goes on the book's colour stack, which colour specials
            // share, and `endPage` does not take it off.
            mState.colourStack.pushColor(mPort, colour);
            break;
        case 17:
        case 18:
        case 19:
            if (!mState.colourStack.popAndApply(mPort))
                return false;
            break;
        case 20:
        case 21:
        case 22:
            if (!readColour(reader, &colour))
                return false;
            mState.colourStack.setColor(mPort, colour);
            break;
        default:
            // A special that does not start with one of these words is someone else's
            // (dest, outline, annotations): it goes on to the link handler.
            if (first)
                return false;
            // After a known first word, an unknown one is skipped and reading goes on with the
            // next.
            break;
        }
    }
}
