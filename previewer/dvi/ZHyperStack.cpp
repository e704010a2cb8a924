/*
 * Follows the links and anchors that specials open and close on a DVI page. The HTML form and the
 * pdf form are both reduced to beginLink and endLink, whose effect depends on the parse mode: a
 * prescan lists anchor names, drawing gathers the area of each link, and other modes look up one
 * link's URL, one anchor's text range, or the marks of the page. Results go into the page info and
 * the request given to restoreState, which are held by pointer and must outlive the parse. The
 * mode and the state are set before the first special, and endPage closes what is still open.
 */
#include "ZHyperStack.h"

#include "SDVIIORec.h"
#include "TextEncoding.h"
#include "ZBBookMark.h"
#include "GraphicsContext.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVIStatePort.h"
#include "ZRegularExpression.h"

#include <cctype>
#include <cmath>

namespace {

// One table serves elements and attributes alike; htmlSpecial compares with these positions, so
// the order is fixed.
const char* const kHyperTeXWordList[] = {"a", "href", "name", "base", "http"};
const ZKeywordTable kHyperTeXWords{kHyperTeXWordList, int(std::size(kHyperTeXWordList))};
// The positions are the case numbers in pdfSpecial.
const char* const kPDFLinkWordList[] = {"eann", "bann", "dest", "outline", "tounicode"};
const ZKeywordTable kPDFLinkWords{kPDFLinkWordList, int(std::size(kPDFLinkWordList))};

struct SLinkPatterns {
    std::unique_ptr<ZRegularExpression> dest, uri, goTo, outline;
};

// Compiled at the first call and kept. The groups are greedy, so a target may contain parentheses
// itself: "(sec(1)) [@thispage" gives "sec(1)".
const SLinkPatterns& patterns()
{
    static const SLinkPatterns p{
        ZRegularExpression::make(QStringLiteral(R"(^ *\((.*)\) *\[@thispage)"), 0),
        ZRegularExpression::make(QStringLiteral(R"(<< */S */URI */URI *\((.*)\) *>> *>> *$)"), 0),
        ZRegularExpression::make(QStringLiteral(R"(<< */S */GoTo */D *\((.*)\) *>> *>> *$)"), 0),
        ZRegularExpression::make(
            QStringLiteral(R"(^ *<< */Title *\((.*)\) */A *<< */S */GoTo */D *\((.*)\) *>> *>> *$)"), 0),
    };
    return p;
}

QByteArray lowered(ZSpclText t)
{
    QByteArray b(t.data(), qsizetype(t.size()));
    // The cast matters: tolower on a negative char is undefined, and bytes above 127 are negative
    // where char is signed.
    for (char& c : b)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return b;
}

// Latin-1 turns each byte into one character, so the patterns can run over text of unknown
// encoding and toLatin1 later gives the same bytes back.
QString restAsLatin1(const ZSpclReader& reader)
{
    const auto [bytes, length] = reader.remainder();
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), qsizetype(length));
}

QString group(const QString& text, const ZRegexMatch& m, size_t i)
{
    const ZRange r = m.ranges[i];
    return r.isNotFound() ? QString() : text.mid(qsizetype(r.location), qsizetype(r.length));
}

bool isASCII(const QByteArray& b)
{
    for (char c : b) {
        if (static_cast<unsigned char>(c) > 127)
            return false;
    }
    return true;
}

// A backslash and octal digits are one character; a backslash before anything else goes.
QString resolveTitleEscapes(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 >= s.size()) {
            if (s[i] != u'\\')
                out += s[i];
            continue;
        }
        ++i;
        if (s[i] >= u'0' && s[i] <= u'9') {
            // The digits add up in base 8: \376 is 3 * 64 + 7 * 8 + 6 = 254, the first byte of a
            // UTF-16BE mark.
            uint32_t code = 0;
            while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
                code = code * 8 + uint32_t(s[i++].unicode() - u'0');
            // The inner loop stopped one past the last digit; stepping back lets the outer loop
            // land on that character instead of skipping it.
            --i;
            out += QChar(char16_t(code));
        } else {
            out += s[i];
        }
    }
    return out;
}

// hyperref writes Unicode titles as UTF-16BE behind a byte-order mark, each byte an octal
// escape; read so they would be the mark's bytes as characters.
QString decodeMarkedTitle(const QString& title)
{
    // The title comes back unchanged unless it begins with the mark, holds only byte values, and
    // decodes. The characters FE FF 00 41 become "A".
    if (title.size() < 2 || title[0].unicode() != 0xFE || title[1].unicode() != 0xFF)
        return title;
    QByteArray bytes;
    for (qsizetype i = 2; i < title.size(); ++i) {
        if (title[i].unicode() > 0xFF)
            return title;
        bytes += char(title[i].unicode());
    }
    const DecodeResult utf16 = decodeBytes(bytes, kCFStringEncodingUTF16BE);
    return utf16.ok ? utf16.text : title;
}

}  // namespace

ZBoxRegion* ZBoxRgnList::appendNewRegion()
{
    // The list owns the region. Its index is the count before this call, which beginLink relies
    // on, and the pointer stays good while the list grows.
    mRegions.push_back(std::make_unique<ZBoxRegion>());
    return mRegions.back().get();
}

void ZBoxRgnList::applyInverseTransform(const QTransform& transform)
{
    // Qt gives the identity for a matrix that cannot be inverted, in which case the regions stay
    // where they are.
    const QTransform inverse = transform.inverted();
    for (auto& r : mRegions)
        r->applyTransform(inverse);
}

void ZBoxRgnList::strokeUnderlines(QPainter* context) const
{
    for (const auto& r : mRegions)
        r->strokeUnderlines(context);
}

void ZBoxRgnList::appendBoundingRects(const std::optional<QTransform>& transform, ZRectsRgn& rects, double outset) const
{
    for (const auto& r : mRegions) {
        ZRectsRgn one;
        r->collectBoundingRects(transform, one, outset);
        rects.appendRects(one);
    }
}

int64_t ZBoxRgnList::indexOfRegionAtPoint(const QPointF& point) const
{
    // Where regions overlap, the one added first wins.
    for (size_t i = 0; i < mRegions.size(); ++i) {
        if (mRegions[i]->containsPoint(point))
            return int64_t(i);
    }
    return -1;
}

void appendLinkRegionOutlines(const ZBoxRgnList& regions, const QTransform& transform, ZRectsRgn& rects)
{
    regions.appendBoundingRects(transform, rects, 0.5);
}

std::optional<QPainterPath> linkRegionIndexAtPoint(const ZBoxRgnList& regions, const QPointF& viewPoint,
                                                   const QTransform& transform, int64_t* index)
{
    // The regions are not in view coordinates, so the point is mapped back to them. `index` is
    // written only on a hit.
    const int64_t i = regions.indexOfRegionAtPoint(transform.inverted().map(viewPoint));
    if (i < 0)
        return std::nullopt;
    *index = i;
    return regions.regionAtIndex(uint64_t(i))->createOutlinePath(transform, 1.0);
}

void ZHyperStack::setMode(uint32_t mode, ZDVIPort* port)
{
    mMode = mode;
    mPort = port;
}

void ZHyperStack::saveState(SDVISpclInfo& info)
{
    // Hands the base URL to the page's info, from which restoreState takes it again when that page
    // is parsed later.
    info.baseURL = mBaseURL;
    mPageInfo = &info;
    mRequest = nullptr;
}

void ZHyperStack::restoreState(SDVISpclInfo& info, SDVIIORec* request)
{
    // Starting at -1 makes the first link or anchor of the page number 0, which is how a request's
    // index counts.
    mLinkIndex = -1;
    mNestedAnchors = 0;
    mStack.clear();
    mOpenCount = 0;
    mRegionMaker.reset();
    mBaseURL = info.baseURL;
    mPageInfo = &info;
    mRequest = request;
}

bool ZHyperStack::collectsRegions() const
{
    return (mMode & kDVIDraw) && mPageInfo && mPageInfo->linkRegionScale == 0;
}

uint64_t ZHyperStack::textPosition() const
{
    return mPort ? portTextPosition(*mPort) : 0;
}

void ZHyperStack::stopParse()
{
    if (!mPort)
        return;
    mPort->setMode(0);
    mPort->setStop();
}

bool ZHyperStack::linkSpecial(ZSpclReader& reader, bool pdfFlag)
{
    // In the other modes the special counts as taken without being read.
    if (!(mMode & (kDVIPrescan | kDVIDraw | kDVILink | kDVIAnchor | kDVIMarks)))
        return true;
    return pdfFlag ? pdfSpecial(reader) : htmlSpecial(reader);
}

bool ZHyperStack::htmlSpecial(ZSpclReader& reader)
{
    if (reader.peek() != ':')
        return false;
    reader.skip(1);
    if (reader.peek() != '<')
        return false;
    reader.skip(1);
    if (reader.expectChar('/')) {
        // A prescan opens nothing, so it has nothing to close.
        if (mMode & kDVIPrescan)
            return true;
        if (std::tolower(reader.peek()) == 'a') {
            endLink();
            return true;
        }
        return false;
    }
    const QByteArray element = lowered(reader.readKeyword('='));
    const QByteArray attribute = lowered(reader.readKeyword('='));
    const QByteArray value = lowered(reader.readWord());
    if (element.isEmpty() || attribute.isEmpty() || value.isEmpty())
        return false;
    const auto word = [](const QByteArray& b) { return ZSpclText(b.constData(), size_t(b.size())); };
    const int e = findKeyword(kHyperTeXWords, word(element));
    const int a = findKeyword(kHyperTeXWords, word(attribute));
    if (e == 0 && a == 2) {
        beginLink(kAnchor, value);
        return true;
    }
    if (e == 0 && a == 1) {
        beginLink(kLink, value);
        return true;
    }
    if (e == 3 && a == 1) {
        // A prescan needs the base for saveState to pass on, a link lookup for composeURL.
        if (mMode & (kDVIPrescan | kDVILink))
            mBaseURL = value;
        return false;
    }
    return false;
}

bool ZHyperStack::pdfSpecial(ZSpclReader& reader)
{
    if (reader.peek() != ':')
        return false;
    reader.skip(1);
    const int word = findKeyword(kPDFLinkWords, reader.readKeyword('='));
    const SLinkPatterns& p = patterns();
    switch (word) {
    case 0:  // eann
        // A prescan keeps only the names of anchors, so there is no open link to end.
        if (!(mMode & kDVIPrescan))
            endLink();
        return true;
    case 1: {  // bann
        const QString rest = restAsLatin1(reader);
        const ZRange all{0, uint64_t(rest.size())};
        QString target;
        std::optional<ZRegexMatch> m;
        // The plain search spares running the pattern on annotations that cannot match. A
        // destination in the document gets a leading "#", so (sec.1) becomes "#sec.1" and can be
        // told from a URI.
        if (rest.contains(QLatin1String("/GoTo")) && (m = p.goTo->firstMatchInString(rest, all)))
            target = u'#' + group(rest, *m, 1);
        else if (rest.contains(QLatin1String("/URI")) && (m = p.uri->firstMatchInString(rest, all)))
            target = group(rest, *m, 1);
        else
            return false;
        beginLink(kLink, target.toLatin1());
        return true;
    }
    case 2: {  // dest
        const QString rest = restAsLatin1(reader);
        const std::optional<ZRegexMatch> m = p.dest->firstMatchInString(rest, {0, uint64_t(rest.size())});
        if (!m)
            return false;
        beginLink(kAnchor, group(rest, *m, 1).toLatin1());
        return true;
    }
    case 3: {  // outline
        if (!(mMode & kDVIMarks) || !mPageInfo || !mPageInfo->outlineMarks)
            return true;
        double level = 0;
        // Written as a negated "less than" so that NaN is refused too; the bound keeps the later
        // conversion to an integer defined.
        if (!reader.readNumber(&level) || !(std::fabs(level) < 1.0e9))
            return false;
        const QString rest = restAsLatin1(reader);
        const std::optional<ZRegexMatch> m = p.outline->firstMatchInString(rest, {0, uint64_t(rest.size())});
        if (!m)
            return false;
        const QByteArray titleBytes = group(rest, *m, 1).toLatin1();
        const QByteArray destBytes = group(rest, *m, 2).toLatin1();
        // The title is decoded from its bytes, in the encoding a "tounicode" special may have set
        // earlier. A title in plain ASCII is accepted even when that decoding fails.
        DecodeResult title = decodeBytes(titleBytes, mPageInfo->outlineEncoding);
        if (!title.ok && isASCII(titleBytes))
            title = {QString::fromLatin1(titleBytes), true};
        // An unreadable title or a destination outside ASCII gives no mark, but the special still
        // counts as handled.
        if (!title.ok || !isASCII(destBytes))
            return true;
        // Escapes are resolved first, because the UTF-16 mark shows up as the characters FE FF
        // only afterwards.
        mPageInfo->outlineMarks->push_back(ZBBookMark::bookMarkWithLevel_title_mark(
            int64_t(level), decodeMarkedTitle(resolveTitleEscapes(title.text)), u'#' + QString::fromLatin1(destBytes)));
        return true;
    }
    case 4:  // tounicode
        if (!(mMode & kDVIMarks))
            return true;
        // Acts on the outlines that follow; other words leave the encoding as it is.
        if (mPageInfo && reader.readWord().starts_with("EUC"))
            mPageInfo->outlineEncoding = kCFStringEncodingEUC_JP;
        return true;
    default: return false;
    }
}

void ZHyperStack::flushRegionToLink(int64_t index)
{
    // Does not empty the region maker: a caller that goes on collecting must reset it, or the same
    // boxes would also go to the next link.
    if (!mPageInfo || index < 0)
        return;
    if (ZBoxRegion* region = mPageInfo->linkRegions.regionAtIndex(uint64_t(index)))
        region->appendRegion(mRegionMaker.region());
}

void ZHyperStack::beginLink(int kind, const QByteArray& target)
{
    if (mMode & kDVIPrescan) {
        // A name outside ASCII is stored empty instead of being left out, so that positions in
        // this list stay equal to the anchor numbers counted in kDVIAnchor mode.
        if (kind == kAnchor && mPageInfo)
            mPageInfo->anchorNames.push_back(isASCII(target) ? target : QByteArray());
        return;
    }
    if (mMode & kDVIDraw) {
        if (collectsRegions()) {
            if (kind == kLink) {
                // A link opening inside another one first hands the outer link the boxes gathered
                // so far, then puts its index and its count of open anchors aside for endLink.
                if (mLinkIndex >= 0) {
                    flushRegionToLink(mLinkIndex);
                    mStack.push_back({mLinkIndex, mNestedAnchors});
                }
                mLinkIndex = int64_t(mPageInfo->linkRegions.count());
                mNestedAnchors = 0;
                mRegionMaker.reset();
                mPageInfo->linkRegions.appendNewRegion();
            } else {
                // Links and anchors end with the same special, so anchors opened inside a link are
                // counted; otherwise the end of an anchor would close the link.
                ++mNestedAnchors;
            }
        }
        // Counts links and the anchors inside them: link, anchor, end, end runs 1, 2, 1, 0, and
        // the port hears only of the first and the last step. An anchor outside a link is not
        // counted.
        if (kind == kLink || mOpenCount > 0) {
            if (++mOpenCount == 1 && mPort)
                mPort->setInLink(true);
        }
    }
    if ((mMode & kDVILink) && kind == kLink) {
        // The number is never negative after the increment, so the -2 used without a request
        // cannot match. Once the wanted link is found, the rest of the page need not be parsed.
        if (++mLinkIndex == (mRequest ? mRequest->index : -2) && mRequest) {
            if (mRequest->resultString)
                composeURL(target, *mRequest->resultString);
            stopParse();
        }
    }
    if ((mMode & kDVIAnchor) && kind == kAnchor) {
        ++mLinkIndex;
        if (mRequest && mLinkIndex == mRequest->index) {
            ZRange& range = mRequest->resultRange ? *mRequest->resultRange : mRequest->range;
            // The range starts here with length 0; endLink fills in the length.
            range = {textPosition(), 0};
            GraphicsContext* context = mPort ? mPort->output().context() : nullptr;
            if (context && mRequest->region)
                mRequest->region->appendBox(
                    SParallelogram::fromRect(QRectF(mPort->h(), mPort->v(), 1, 1), context->transform()));
        }
        // Anchors opened inside the wanted one count as well, so their ends do not finish its
        // range.
        if (mRequest && mLinkIndex >= mRequest->index)
            ++mOpenCount;
    }
    if ((mMode & kDVIMarks) && kind == kLink && mPageInfo && mPageInfo->hrefMarks && isASCII(target))
        mPageInfo->hrefMarks->addMark(textPosition(), QString::fromLatin1(target));
}

void ZHyperStack::endLink()
{
    if (mMode & kDVIDraw) {
        if (collectsRegions()) {
            if (mNestedAnchors > 0) {
                --mNestedAnchors;
            } else {
                // Kept because mLinkIndex goes back to the outer link before the two regions are
                // joined.
                const int64_t closed = mLinkIndex;
                flushRegionToLink(closed);
                if (mStack.empty()) {
                    mLinkIndex = -1;
                    mNestedAnchors = 0;
                } else {
                    mLinkIndex = mStack.back().linkIndex;
                    mNestedAnchors = mStack.back().nestedAnchors;
                    mStack.pop_back();
                    // The text of the inner link belongs to the outer one too, but its boxes went
                    // to the inner region alone, so they are added here.
                    if (closed >= 0 && mLinkIndex >= 0) {
                        ZBoxRegion* outer = mPageInfo->linkRegions.regionAtIndex(uint64_t(mLinkIndex));
                        ZBoxRegion* inner = mPageInfo->linkRegions.regionAtIndex(uint64_t(closed));
                        if (outer && inner)
                            outer->appendRegion(*inner);
                    }
                }
                // The boxes gathered so far are already stored; what follows belongs to the outer
                // link or to none.
                mRegionMaker.reset();
            }
        }
        if (mOpenCount > 0 && --mOpenCount == 0 && mPort)
            mPort->setInLink(false);
    }
    if (mMode & kDVIAnchor) {
        // The last open anchor gives the range its length: a start at 120 and an end at 150 make
        // 30. A position before the start gives 0.
        if (mOpenCount > 0 && mOpenCount-- == 1 && mRequest) {
            ZRange& range = mRequest->resultRange ? *mRequest->resultRange : mRequest->range;
            const uint64_t now = textPosition();
            range.length = now > range.location ? now - range.location : 0;
            stopParse();
        }
    }
    if ((mMode & kDVIMarks) && mPageInfo && mPageInfo->hrefMarks)
        mPageInfo->hrefMarks->closeLast(textPosition());
}

void ZHyperStack::addCharBox(const QRectF& rect)
{
    if (!collectsRegions() || mLinkIndex < 0)
        return;
    GraphicsContext* context = mPort ? mPort->output().context() : nullptr;
    // The transform in force now is passed with the box, since it may be another one by the time
    // the link ends.
    mRegionMaker.addRect(context ? context->transform() : QTransform(), rect);
}

void ZHyperStack::endPage()
{
    if (mMode & kDVIDraw) {
        // A link open at the page's end is closed here; links never cross pages.
        while (collectsRegions() && (mLinkIndex >= 0 || mNestedAnchors > 0 || !mStack.empty()))
            endLink();
        // Covers a parse that collects no regions, where the loop above did not run and the port
        // may still be marked as inside a link.
        if (mOpenCount > 0 && mPort)
            mPort->setInLink(false);
        mOpenCount = 0;
    } else if (mMode & kDVIAnchor) {
        // An anchor without an end gets its range up to the end of the page.
        while (mOpenCount > 0 && (mMode & kDVIAnchor))
            endLink();
    }
}

// Appends to `url` and keeps what is already there. An empty target adds nothing, and without a
// base URL the target is added unchanged.
void ZHyperStack::composeURL(const QByteArray& target, QByteArray& url) const
{
    if (target.isEmpty())
        return;
    if (!mBaseURL) {
        url += target;
        return;
    }
    QByteArray t = target;
    const qsizetype colon = t.indexOf(':');
    const qsizetype n = colon < 0 ? t.size() : colon;
    for (qsizetype i = 0; i < n; ++i)
        t[i] = char(std::tolower(static_cast<unsigned char>(t[i])));
    if (colon >= 0 && t.left(colon) == "http")
        url += *mBaseURL + t.mid(colon + 1);
    else
        url += t;
}
