/*
 * Turns styled text into TeX markup bytes in a ZFileBuff, and graphics cells into \special or
 * \includegraphics text. ZXferText reduces each style run to its start and the bits of the styles
 * it carries; writeStyledText() then alternates between plain text and styled stretches. For each
 * stretch findNextStretch() fills mRunList with one graphic or with the openers, text pieces and
 * closers that nestRuns() arranges, and the list is written in order. The helpers share mRunList
 * and mBuffer, which writeStyledText() has to set first. When writing fails, earlier bytes stay in
 * the buffer.
 */
#include "ZStyleXfer.h"

#include "ZFileBuff.h"
#include "ZUniCharToTeX.h"

#include "EncodingConversion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The styles that nestRuns() can open and close. Graphics and substitution are left out, so
// neither ever becomes an opener there.
constexpr uint8_t kXferColorBits = kXferFace | kXferSize | kXferCharColor | kXferBackColor | kXferFrameColor;

bool isHalfWidthKatakana(char16_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

CFStringEncoding transferEncoding(const SXferRec& rec)
{
    return rec.encoding == kNoEncoding ? kCFStringEncodingDOSJapanese : rec.encoding;
}

// Characters that would end the quoted name or the special, or that TeX would turn into
// something else while it expands the special.
bool nameIsSafeInSpecial(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0x20 || c == 0x7F)
            return false;
        switch (c) {
        case u'"':
        case u'\\':
        case u'{':
        case u'}':
        case u'%':
        case u'#':
        case u'~': return false;
        // Two in a row start TeX's notation for a character code, so "a^^b" is refused; a single
        // one, as in "a^b", passes.
        case u'^':
            if (i + 1 < name.size() && name[i + 1] == u'^')
                return false;
            break;
        default: break;
        }
    }
    return true;
}

QByteArray bytesOf(const QString& s, CFStringEncoding enc)
{
    uint64_t bad = NSNotFound;
    // Falls back to UTF-8 when the encoding cannot hold the string, so the caller gets bytes in
    // either case.
    if (std::optional<QByteArray> b = dataForStringRange(&s, 0, uint64_t(s.size()), enc, &bad))
        return *b;
    return s.toUtf8();
}

// The bounding box and displayed size of a cell, in the units the markup writes.
struct CellGeometry {
    // Whole pixels of the graphic when its resolution is known, else points.
    long llx = 0, lly = 0, urx = 0, ury = 0;
    double width = 0, height = 0;  // displayed, in bp
    // Displayed points per unit of the box, so the resolution is already in it.
    double scaleH = 1, scaleV = 1;
};

// The cuts are fractions of the full size, taken off each edge. For a width of 100, a resolution
// of 144, a scale of 1 and cutLeft 0.25 alone: w = 200, scaleH = 0.5, llx = 50, urx = 200 and
// width = (200 - 50) * 0.5 = 75. The box is rounded to whole numbers, but the displayed size is
// computed from the unrounded edges.
CellGeometry cellGeometry(const SGraphicsInfo& info)
{
    CellGeometry g;
    double w = info.width;
    double h = info.height;
    g.scaleH = info.scaleH;
    g.scaleV = info.scaleV;
    // A resolution of 0 or less is unknown: the size stays in points.
    if (info.resolutionH > 0) {
        w *= info.resolutionH / 72;
        g.scaleH *= 72 / info.resolutionH;
    }
    if (info.resolutionV > 0) {
        h *= info.resolutionV / 72;
        g.scaleV *= 72 / info.resolutionV;
    }
    g.llx = std::lround(info.cutLeft * w);
    g.lly = std::lround(info.cutBottom * h);
    g.urx = std::lround((1 - info.cutRight) * w);
    g.ury = std::lround((1 - info.cutTop) * h);
    g.width = ((1 - info.cutRight) * w - info.cutLeft * w) * g.scaleH;
    g.height = ((1 - info.cutTop) * h - info.cutBottom * h) * g.scaleV;
    return g;
}

QStringList pathComponents(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

// ---- the text being walked

ZXferText::ZXferText(const ZStyledText& source, bool withStyles) : mText(source.text), mSource(source)
{
    if (!withStyles || !source.styles)
        return;
    const ZBQDAttributes& attrs = *source.styles;
    const ZBQDStyleList& styles = attrs.styleList();
    const ZBQDStyleRunList& runList = attrs.runList();
    mBaseFontSize = attrs.fontBaseSize();
    // Without a usable base size the first run with a positive size sets it. The size bits below
    // and the ratios in writeOpeners() are relative to this value.
    if (!(mBaseFontSize > 0)) {
        for (uint64_t i = 0; i < runList.count(); ++i) {
            const uint64_t index = runList.runArray()[i].index;
            if (index < styles.count() && styles.styleAtIndex(index)->fontSize() > 0) {
                mBaseFontSize = styles.styleAtIndex(index)->fontSize();
                break;
            }
        }
    }
    for (uint64_t i = 0; i < runList.count(); ++i) {
        const SNSQDStyleRun& r = runList.runArray()[i];
        // A run with an unknown style index, an offset past the text or an offset before the
        // previous kept run is left out. So mRuns stays sorted by start, which findNextStretch()
        // relies on; equal starts are kept.
        if (r.index >= styles.count() || r.offset > uint64_t(mText.size()))
            continue;
        if (!mRuns.empty() && r.offset < mRuns.back().start)
            continue;
        SXferRun run;
        run.start = r.offset;
        run.style = styles.styleAtIndex(r.index);
        const ZBQDStyle& s = *run.style;
        if (s.qdFace() != 0)
            run.bits |= kXferFace;
        if (s.fontSize() > 0 && std::fabs(s.fontSize() - mBaseFontSize) >= kZSizeTolerance)
            run.bits |= kXferSize;
        if (s.charColor())
            run.bits |= kXferCharColor;
        if (s.backColor())
            run.bits |= kXferBackColor;
        if (s.frameColor())
            run.bits |= kXferFrameColor;
        if (graphicsCellOfAttachment(s.attachment()))
            run.bits |= kXferGraphics;
        mRuns.push_back(run);
    }
}

// ---- the writer

ZStyleXfer::ZStyleXfer(const SXferRec& rec)
    : mRec(rec), mStyleMask((rec.jobFlags & kJobTransfersStyles) ? rec.styleMask : 0)
{
}

bool ZStyleXfer::findNextStretch(ZXferText& text, uint64_t start, uint64_t end, uint64_t* outStart, uint64_t* outEnd)
{
    const std::vector<SXferRun>& runs = text.runs();
    const size_t n = runs.size();
    if (n == 0)
        return false;
    // Resumes at the run of the previous stretch, so walking a text from front to back does not
    // search from the first run again. A start before that run falls back to 0.
    size_t i = text.lastRun();
    if (i >= n || runs[i].start > start)
        i = 0;
    while (i + 1 < n && runs[i + 1].start <= start)
        ++i;
    auto isEmpty = [&](size_t k) { return text.runEnd(k) <= runs[k].start || text.runEnd(k) <= start; };
    for (; i < n && runs[i].start < end; ++i) {
        if (isEmpty(i) || !(runs[i].bits & mStyleMask))
            continue;
        text.lastRun() = i;
        const uint64_t s = std::max(runs[i].start, start);
        // An attachment stands for one character, so the piece and the stretch are one long; the
        // next call goes on behind it.
        if (runs[i].bits & mStyleMask & kXferGraphics) {
            SStyleRun piece;
            piece.kind = kXferGraphics;
            piece.style = runs[i].style;
            piece.start = s;
            piece.length = 1;
            mRunList.push_back(piece);
            *outStart = s;
            *outEnd = s + 1;
            return true;
        }
        size_t k = i + 1;
        while (k < n && runs[k].start < end && (runs[k].bits & mStyleMask) &&
               !(runs[k].bits & mStyleMask & kXferGraphics))
            ++k;
        const uint64_t e = std::min(text.runEnd(k - 1), end);
        nestRuns(text, i, k - i, mStyleMask, s, e);
        // Each text piece reaches to the next one or to the end of the stretch.
        SStyleRun* previous = nullptr;
        // nestRuns() sets only the starts. With pieces at 10 and 14 in a stretch that ends at 20,
        // the lengths become 4 and 6.
        for (SStyleRun& piece : mRunList) {
            if (piece.kind != 0 || piece.closing)
                continue;
            piece.start = std::clamp(piece.start, s, e);
            if (previous)
                previous->length = piece.start - previous->start;
            previous = &piece;
        }
        if (previous)
            previous->length = e - previous->start;
        *outStart = s;
        *outEnd = e;
        return true;
    }
    return false;
}

// Appends the runs from first on to mRunList as properly nested groups, looking only at the styles
// in mask. A style shared by neighbouring runs is opened once around them, and what is left is
// nested inside by recursion. Example: a bold red run followed by a bold one shares the face, so
// the list is face opener, colour opener, text, colour closer, text, face closer.
void ZStyleXfer::nestRuns(const ZXferText& text, size_t first, size_t count, uint8_t mask, uint64_t stretchStart,
                          uint64_t stretchEnd)
{
    const std::vector<SXferRun>& runs = text.runs();
    const ZBQDStylePtr reference = ZBQDStyle::qdStyle();
    reference->setFontSize(text.baseFontSize());
    auto differences = [](const ZBQDStyle& a, const ZBQDStyle& b) {
        return uint8_t(compareQDStyles(a, b) & kXferColorBits);
    };
    const size_t last = first + count;
    size_t i = first;
    while (i < last) {
        const ZBQDStyle& style = *runs[i].style;
        const uint8_t open = differences(style, *reference) & mask;
        uint8_t common = open;
        bool uniform = true;
        size_t j = i + 1;
        for (; j < last; ++j) {
            if (text.runEnd(j) <= runs[j].start && j + 1 < last)
                continue;
            const uint8_t same = mask & ~differences(*runs[j].style, style);
            if (open != 0) {
                // common narrows to what the runs taken in so far share with the first one; a run
                // sharing none of it starts the next group.
                if (!(same & common))
                    break;
                common &= same;
            } else if (same != 0) {
                break;
            }
            if (same != open)
                uniform = false;
        }
        if (common) {
            SStyleRun opener;
            opener.kind = common;
            opener.style = runs[i].style;
            mRunList.push_back(opener);
        }
        if (uniform) {
            SStyleRun piece;
            piece.start = std::max(runs[i].start, stretchStart);
            mRunList.push_back(piece);
        } else {
            // The styles just opened leave the mask, so each level has fewer bits to look at and
            // the recursion ends.
            nestRuns(text, i, j - i, uint8_t(mask & ~common), stretchStart, stretchEnd);
        }
        if (common) {
            SStyleRun closer;
            closer.kind = common;
            closer.closing = true;
            mRunList.push_back(closer);
        }
        i = j;
    }
}

void ZStyleXfer::writeOpeners(uint8_t bits, const ZBQDStyle& style, double baseSize)
{
    QByteArray out;
    // Background and frame share one macro. An upper-case V marks a colour that is given, a
    // lower-case v one that is not, whose components are then zero.
    if (bits & (kXferBackColor | kXferFrameColor)) {
        const bool back = (bits & kXferBackColor) && style.backColor();
        const bool frame = (bits & kXferFrameColor) && style.frameColor();
        const ZCMYK none{0, 0, 0, 0};
        const ZCMYK b = back ? cmykComponentsOfColor(style.backColor()) : none;
        const ZCMYK f = frame ? cmykComponentsOfColor(style.frameColor()) : none;
        out += QString::asprintf("{\\ZTeXBEGBack %c%c{%.3f %.3f %.3f %.3f}{%.3f %.3f %.3f %.3f}", back ? 'V' : 'v',
                                 frame ? 'V' : 'v', b.c, b.m, b.y, b.k, f.c, f.m, f.y, f.k)
                   .toLatin1();
    }
    if (bits & kXferCharColor) {
        const ZCMYK c = cmykComponentsOfColor(style.charColor());
        out += QString::asprintf("{\\ZTeXBEGColor{%.3f %.3f %.3f %.3f}", c.c, c.m, c.y, c.k).toLatin1();
    }
    if (bits & kXferSize) {
        // The size goes out relative to the base: 14.4 on a base of 12 gives 1.200.
        const double ratio = baseSize > 0 ? style.fontSize() / baseSize : 1;
        out += QString::asprintf("{\\ZTeXBEGSize{%.3f}", ratio).toLatin1();
    }
    if (bits & kXferFace)
        out += "{\\ZTeXBEGFace{" + faceLettersFromFlags(style.qdFace(), true).toLatin1() + "}";
    mBuffer->write(out);
}

void ZStyleXfer::writeClosers(uint8_t bits)
{
    QByteArray out;
    // The exact reverse of writeOpeners(), face first and background last, because each closer
    // also ends the brace group of its opener.
    if (bits & kXferFace)
        out += "\\ZTeXENDFace}";
    if (bits & kXferSize)
        out += "\\ZTeXENDSize}";
    if (bits & kXferCharColor)
        out += "\\ZTeXENDColor}";
    if (bits & (kXferBackColor | kXferFrameColor))
        out += "\\ZTeXENDBack}";
    mBuffer->write(out);
}

bool ZStyleXfer::writePlainText(const QString& text, uint64_t start, uint64_t length, uint64_t* outErrorOffset)
{
    const uint64_t end = start + length;
    // Checked over the whole range before any of it is written. The conversion could not be left
    // to do this, as Shift-JIS has single-byte codes for these characters.
    for (uint64_t i = start; i < end; ++i) {
        if (isHalfWidthKatakana(text[qsizetype(i)].unicode())) {
            *outErrorOffset = i;
            return false;
        }
    }
    const CFStringEncoding enc = transferEncoding(mRec);
    const bool substitutes =
        (mStyleMask & kXferSubstitution) && !(mRec.format && mRec.format->runName().endsWith(QLatin1String("upTeX")));
    const ZUniCharToTeXTable* table = substitutes ? &sharedUniCharToTeXTable() : nullptr;
    if (table && table->characterSet().empty())
        table = nullptr;
    // Start of the text not yet written. For "a©b" with © in the table, "a" is converted and
    // written, then the control sequence, then "b" after the loop.
    uint64_t segment = start;
    auto writeSegment = [&](uint64_t upTo) {
        if (upTo <= segment)
            return true;
        uint64_t bad = NSNotFound;
        const std::optional<QByteArray> bytes = dataForStringRange(&text, segment, upTo - segment, enc, &bad);
        if (!bytes) {
            *outErrorOffset = bad;
            return false;
        }
        mBuffer->write(*bytes);
        return true;
    };
    if (table) {
        for (uint64_t i = start; i < end; ++i) {
            const char16_t c = text[qsizetype(i)].unicode();
            if (!table->contains(c))
                continue;
            const QString cs = table->controlSequence(c);
            // A null sequence leaves the character in the segment, to be converted with its
            // neighbours.
            if (cs.isNull())
                continue;
            if (!writeSegment(i))
                return false;
            mBuffer->write(bytesOf(cs, enc));
            segment = i + 1;
        }
    }
    return writeSegment(end);
}

bool ZStyleXfer::writeGraphics(const SStyleRun& piece, uint64_t* outErrorOffset)
{
    const ZBGraphicsCellForTeX* cell = piece.style ? graphicsCellOfAttachment(piece.style->attachment()) : nullptr;
    if (!cell)
        return true;
    QByteArray markup;
    if (!graphicsMarkupForCell(*cell, mRec.jobFile, transferEncoding(mRec), &markup)) {
        *outErrorOffset = piece.start;
        return false;
    }
    mBuffer->write(markup);
    return true;
}

bool ZStyleXfer::writeStyledText(ZXferText& text, uint64_t start, uint64_t length, ZFileBuff& buffer,
                                 bool* outGraphicsWritten, uint64_t* outErrorOffset)
{
    if (mBuffer != &buffer) {
        mBuffer = &buffer;
        mRunList.clear();
    }
    const QString& s = text.text();
    uint64_t pos = start;
    const uint64_t end = start + length;
    while (pos < end) {
        mRunList.clear();
        uint64_t stretchStart = 0, stretchEnd = 0;
        // With no styled run left, or with a zero mStyleMask, the rest goes out as plain text.
        if (!findNextStretch(text, pos, end, &stretchStart, &stretchEnd))
            return writePlainText(s, pos, end - pos, outErrorOffset);
        if (!writePlainText(s, pos, stretchStart - pos, outErrorOffset))
            return false;
        for (const SStyleRun& piece : mRunList) {
            if (piece.kind == kXferGraphics && !piece.closing) {
                if (!writeGraphics(piece, outErrorOffset))
                    return false;
                if (outGraphicsWritten)
                    *outGraphicsWritten = true;
            } else if (piece.kind == 0) {
                if (!writePlainText(s, piece.start, piece.length, outErrorOffset))
                    return false;
            } else if (piece.closing) {
                writeClosers(piece.kind);
            } else {
                writeOpeners(piece.kind, *piece.style, text.baseFontSize());
            }
        }
        // Moves on by at least one character, so the loop ends even for an empty stretch.
        pos = std::max(stretchEnd, pos + 1);
    }
    return true;
}

// ---- colours and graphics

ZCMYK cmykComponentsOfColor(const ZColorPtr& color)
{
    if (!color)
        return ZCMYK{0, 0, 0, 1};
    double r, g, b, a;
    getRGBAOfColor(color, &r, &g, &b, &a);
    ZCMYK out;
    // Takes as much black as possible out of the colour: (0.5, 0.25, 0) has k = 0.5 and rest =
    // 0.5, and so c = 0, m = 0.5, y = 1. The alpha value is not used.
    out.k = 1 - std::max({r, g, b});
    const double rest = 1 - out.k;
    // Close to black the divisions below would blow up tiny differences or divide by zero.
    if (rest <= 0.001) {
        out.c = out.m = out.y = 0;
    } else {
        out.c = (rest - r) / rest;
        out.m = (rest - g) / rest;
        out.y = (rest - b) / rest;
    }
    // No "-0.000" in the markup.
    for (double* v : {&out.c, &out.m, &out.y, &out.k})
        *v = std::clamp(*v, 0.0, 1.0) + 0.0;
    return out;
}

QString graphicsPathForTeX(const ZBGraphicsCellForTeX& cell, const ZBFileRefPtr& jobFile)
{
    // A null string, unlike an empty one, says that the graphic has no file of its own; the
    // functions below test for it with isNull().
    if (!(cell.getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile))
        return QString();
    const ZBFileRefPtr file = cell.graphicsDataFile();
    if (!file)
        return QString();
    const QString path = file->filePath();
    if (!jobFile || !jobFile->fileExists())
        return path;
    uint64_t jobVolume = 0, fileVolume = 0;
    if (!jobFile->getVolume_nodeID(&jobVolume, nullptr) || !file->getVolume_nodeID(&fileVolume, nullptr) ||
        jobVolume != fileVolume)
        return path;
    QStringList folders = pathComponents(jobFile->filePath());
    folders.removeLast();
    const QStringList parts = pathComponents(path);
    qsizetype shared = 0;
    // The last part of the graphic's path is never compared, so its name always stays. With the
    // job at /home/doc/main.tex and the graphic at /home/fig/x.eps one folder is shared, one "../"
    // leaves doc, and the result is "../fig/x.eps".
    while (shared < folders.size() && shared + 1 < parts.size() && folders[shared] == parts[shared])
        ++shared;
    QString relative;
    for (qsizetype i = shared; i < folders.size(); ++i)
        relative += QLatin1String("../");
    return relative + parts.mid(shared).join(QLatin1Char('/'));
}

bool graphicsMarkupForCell(const ZBGraphicsCellForTeX& cell, const ZBFileRefPtr& jobFile, CFStringEncoding encoding,
                           QByteArray* outMarkup)
{
    const SGraphicsInfo info = cell.getGraphicsInfo();
    const CellGeometry g = cellGeometry(info);
    QString name = graphicsPathForTeX(cell, jobFile);
    if (name.isNull())
        name = cell.graphicsName();
    // Checked before anything is built, so outMarkup is untouched when this returns false.
    if (!nameIsSafeInSpecial(name))
        return false;
    // The rule has no height or depth and only gives the box its width. \vfill pushes the special
    // down to the bottom edge, because a PostScript figure is drawn upwards from its lower left
    // corner.
    QByteArray out = QString::asprintf("\\leavevmode \\vbox to %.3fbp{\\hrule width %.3fbp height0pt depth0pt "
                                       "\\vfill \\special{PSfile=",
                                       g.height, g.width)
                         .toLatin1();
    if (!name.isEmpty())
        out += '"' + bytesOf(name, encoding) + '"';
    // rwi counts tenths of a big point, so a width of 75 is written as 750.
    out += QString::asprintf(" llx=%ld lly=%ld urx=%ld ury=%ld rwi=%.3f", g.llx, g.lly, g.urx, g.ury, g.width * 10)
               .toLatin1();
    // Without rhi the height follows the width in proportion, which is right only for equal
    // scales. The scales compared here include the resolution.
    if (std::fabs(g.scaleH - g.scaleV) < 0.0001)
        out += " clip}} ";
    else
        out += QString::asprintf(" rhi=%.3f clip}} ", g.height * 10).toLatin1();
    *outMarkup = out;
    return true;
}

QString includegraphicsTextForCells(const std::vector<const ZBGraphicsCellForTeX*>& cells, const ZBFileRefPtr& jobFile)
{
    QString text;
    for (const ZBGraphicsCellForTeX* cell : cells) {
        if (!cell)
            continue;
        const QString path = graphicsPathForTeX(*cell, jobFile);
        if (path.isNull())
            continue;
        const SGraphicsInfo info = cell->getGraphicsInfo();
        const CellGeometry g = cellGeometry(info);
        QString line = QString::asprintf("\\includegraphics*[bb=%ld %ld %ld %ld, ", g.llx, g.lly, g.urx, g.ury);
        if (std::fabs(info.scaleH - info.scaleV) < 0.0001) {
            // An unknown resolution leaves the size in points: the scale alone.
            const double scale = info.resolutionH > 0 ? info.scaleH * 72 / info.resolutionH : info.scaleH;
            line += QString::asprintf("scale=%.3f", scale);
        } else {
            line += QString::asprintf("width=%.3fpt, height=%.3fpt", g.width, g.height);
        }
        line += QStringLiteral(", clip]{") + path + QLatin1Char('}');
        text = text.isEmpty() ? line : text + QLatin1Char('\n') + line;
    }
    return text;
}

void copyGraphicsAsIncludegraphics(const std::vector<const ZBGraphicsCellForTeX*>& cells, const ZBFileRefPtr& jobFile)
{
    const QString text = includegraphicsTextForCells(cells, jobFile);
    // With nothing to copy, the clipboard keeps what it had.
    if (text.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
