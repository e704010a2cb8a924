// The document and the previewer: the find request filled from the selection (forward
// search), the jump to the previewer, and the place the previewer asks for (inverse search),
// through the lines of the job's book when there is one.
#include "ZBDocument.h"

#include "StringUtils.h"
#include "ZAttrString.h"
#include "ZBRoughFind.h"
#include "ZBTeXJob.h"
#include "ZBXferDirectives.h"
#include "ZBText.h"
#include "ZError.h"
#include "ZPreviewerLink.h"

#include <QApplication>

#include <algorithm>
#include <limits>

namespace {

// Used as the end line of a request that has a start but no length. The walk in
// paragraphStartAfter stops at the last line feed, so so large a count ends there.
constexpr int64_t kNoLine = std::numeric_limits<int64_t>::max();

// The start of the paragraph n paragraphs after the one holding the index (the last one when
// the text has fewer); paragraphs end with line feeds, as the edited text's lines do.
uint64_t paragraphStartAfter(const QString& text, uint64_t index, int64_t n)
{
    index = std::min<uint64_t>(index, uint64_t(text.size()));
    // The index 0 is kept apart because lastIndexOf takes a start of -1 as the last character and
    // would find a line feed far behind. With "ab\ncd\nef", index 4 and n 1, the line feed before
    // is at 2, the paragraph starts at 3, and the next one at 6.
    const qsizetype before = index == 0 ? -1 : text.lastIndexOf(u'\n', qsizetype(index) - 1);
    uint64_t start = uint64_t(before + 1);
    for (; n > 0; --n) {
        const qsizetype lineFeed = text.indexOf(u'\n', qsizetype(start));
        if (lineFeed < 0)
            break;
        // After a final line feed this equals the text's size: an empty last paragraph, from which
        // the next search finds nothing.
        start = uint64_t(lineFeed + 1);
    }
    return start;
}

// The text from the start of paragraph `top` to the start of paragraph `end` (the paragraph
// of `top` alone when that is not beyond it).
ZRange paragraphsRange(const QString& text, int64_t top, int64_t end)
{
    // Paragraphs count from 0 and `end` is not included. In "a\nb\nc\n", top 1 and end 2 give
    // first 2 and later 4, so the range is {2, 2}, "b\n". A negative top counts as 0, and a top
    // beyond the text gives the last paragraph.
    const uint64_t first = paragraphStartAfter(text, 0, std::max<int64_t>(top, 0));
    const uint64_t firstEnd = paragraphStartAfter(text, first, 1);
    const uint64_t later = paragraphStartAfter(text, first, std::max<int64_t>(end - top, 0));
    if (later > first)
        return {first, later - first};
    // In a last paragraph without a line feed firstEnd equals first, so the text's end closes the
    // range instead.
    return {first, (firstEnd > first ? firstEnd : uint64_t(text.size())) - first};
}

bool isWhiteOrLineBreak(QChar c)
{
    static const ZCharSet& set = whitespaceAndLineBreakCharacterSet();
    return set.contains(c.unicode());
}

// Shows the rough match of the texts in the document (within the range when given).
bool findRoughlyInTextView(ZBDocument* document, const QString& previous, const QString& main, bool select,
                           std::optional<ZRange> range)
{
    if (!document || !document->editView())
        return false;
    bool matched = false;
    const std::optional<ZRange> found =
        findRoughlyInText(document->editView()->string(), previous.isNull() ? QStringLiteral("") : previous, main,
                          select, range, &matched);
    // Within lines that do not match, their first character still shows.
    if (found)
        document->showCharRange_selectedRange_ordersFront(*found, true);
    // Tells whether the texts matched, not whether something was shown. The caller uses this to go
    // on to the whole text after a range without a match.
    return matched;
}

}  // namespace

// Fills the request from the front selection, or from the word at the caret. A null job stands for
// the work job of this document's own job. srcPath goes both ways: a path given is kept, an empty
// one is replaced by the job's convName. False comes back only without a job, a request or a text
// view.
bool ZBDocument::resetTeXFindSpec_srcPath_forTeXJob(ZBTeXFindSpec* spec, QString* srcPath, ZBTeXJob* job)
{
    if (!job && mTeXJob)
        job = mTeXJob->workJob();
    if (!job || !spec || !mTextView)
        return false;
    spec->needsReopen = false;
    spec->srcLineRange = {0, NSNotFound};
    const QString text = mTextView->string();
    const uint64_t size = uint64_t(text.size());
    const std::vector<ZRange> selection = mTextView->selectedRanges();
    // Only the first range of a multiple selection counts, cut to the text so that the indexing
    // below stays inside it.
    ZRange place = selection.empty() ? ZRange{0, 0} : intersectionRange(selection.front(), {0, size});
    spec->selectedLength = place.length;
    spec->isSelected = place.length > 1;
    if (!spec->isSelected) {
        // A caret or one character: the word at it.
        place.length = 0;
        uint64_t start = place.location;
        // A caret on white space or at the end of the text looks back for the nearest letter. In
        // "foo  bar" with the caret at 4, k goes down to 3 and start becomes 2, which gives the
        // word "foo". With only white space before it, the caret stays.
        if (start >= size || isWhiteOrLineBreak(text[qsizetype(start)])) {
            uint64_t k = std::min(start, size);
            while (k > 0 && isWhiteOrLineBreak(text[qsizetype(k - 1)]))
                --k;
            if (k > 0)
                start = k - 1;
        }
        if (start < size) {
            const ZRange word = wordRangeAtIndex(ZAttrString(text), start);
            if (word.length >= 2) {
                place = word;
                spec->isSelected = true;
            } else if (word.length == 1) {
                // A word of one character is too short to select, so only the caret moves to it.
                start = word.location;
            }
        }
        if (!spec->isSelected)
            place = {start, 0};
    }
    // The lines are those of the place in the text; the texts count reduced letters.
    const ZRange raw = place;
    QString previous, main;
    fillFindSpecTexts(text, &place, &previous, &main);
    spec->prevStr = previous;
    spec->mainStr = main;
    // The call above may shorten the place; fewer than two letters left no longer make a
    // selection.
    if (place.length < 2)
        spec->isSelected = false;
    spec->selectedLength = place.length;

    QString path = srcPath ? *srcPath : QString();
    if (path.isEmpty())
        path = job->convName();
    if (srcPath)
        *srcPath = path;
    spec->srcPath = path;

    // Lines, counted from 1, of the place's start and end, in the job's file.
    const auto lineOfIndex = [&text](uint64_t index) -> int64_t {
        // No text lies before index 0, so its line is given directly.
        if (index == 0)
            return 1;
        uint64_t lineStart = 0;
        lineBoundsAtIndex(text, index, &lineStart, nullptr, nullptr);
        return int64_t(countLinesInRange(text, 0, index)) + (lineStart == index ? 1 : 0);
    };
    const QString name = mTeXJob ? mTeXJob->jobName() : job->jobName();
    const auto mapped = [job, &name](int64_t line) {
        // The job counts lines from 0 and the request from 1, hence the shift both ways. A
        // negative answer leaves the document's own line number in place.
        const int64_t inFile = job->lineInFile_line(name, line - 1);
        return inFile >= 0 ? inFile + 1 : line;
    };
    const int64_t startLine = lineOfIndex(place.location);
    const int64_t start = mapped(startLine);
    int64_t count = 1;
    if (place.length != 0 && raw.length != 0) {
        // The end is the last character inside the place, not the one after it, so a selection
        // that ends with a line feed does not take in the next line. Lines mapped to 13 and 15
        // give a count of 15 + 1 - 13 = 3; the lower bound of 1 covers a mapping that runs
        // backwards.
        const int64_t endLine = lineOfIndex(raw.end() - 1);
        if (endLine != startLine)
            count = std::max<int64_t>(1, mapped(endLine) + 1 - start);
    }
    spec->srcLineRange = {uint64_t(start), uint64_t(count)};
    return true;
}

bool ZBDocument::jumpToPreviewerAndBringFront(bool bringFront)
{
    ZBTeXJob* work = mTeXJob ? mTeXJob->workJob() : nullptr;
    ZPreviewerLink* link = sharedPreviewerLink();
    if (!work || !link)
        return false;
    if (!work->setJumpHelperSign(kGalvoraSign))
        return false;
    ZBFileRefPtr target = work->jobFRef();
    // Without a real book the job is scanned first, so that jobBook() below can be asked for this
    // document's section.
    if (!work->realBook())
        work->doJob_request(kJobScan, nullptr);
    ZBTeXFindSpec spec;
    QString path;
    ZBBook* book = work->jobBook();
    const ZBFileRefPtr own = fileRef();
    // A section of the book is sought in the job's own file, with lines mapped through the work
    // job. For another document the previewer link is asked for the source, and a null answer ends
    // the jump below.
    if (book && own && book->findSection(own) >= 0) {
        path = QStringLiteral("");
        resetTeXFindSpec_srcPath_forTeXJob(&spec, &path, work);
    } else {
        target = own ? previewerSourceOfDvi(*link, own, &path) : nullptr;
        resetTeXFindSpec_srcPath_forTeXJob(&spec, &path, mTeXJob.get());
    }
    spec.needsReopen = false;
    // Without source specials the line range is withdrawn, and the previewer gets the texts alone.
    if (!(work->jobFlags() & kJobSourceSpecials))
        spec.srcLineRange = ZRange::notFound();
    if (!target)
        return false;
    return sendFindToPreviewer(*link, target, spec, bringFront, kFindSendNoReply);
}

uint32_t ZBDocument::jumpHelperSign() const
{
    return mTeXJob ? mTeXJob->jumpHelperSign() : 0;
}

void ZBDocument::jumpToViewer()
{
    // The jump works only for a job that already carries this sign; jumpToPreviewerAndBringFront
    // would otherwise set it on the work job.
    if (!mTeXJob || mTeXJob->jumpHelperSign() != kGalvoraSign) {
        QApplication::beep();
        return;
    }
    try {
        if (!jumpToPreviewerAndBringFront(true))
            QApplication::beep();
    } catch (const ZError& e) {
        e.alertForWindow(window());
    }
}

// Inverse search: the request's lines choose the document and the paragraphs, and its texts choose
// the place in them. When a book is asked, true is returned whatever its handler then finds, so it
// is no sign of a match. The handlers hold `this`, so the document must live until they have run.
bool ZBDocument::findRoughAE_inMainDoc(ZBTeXFindSpec& spec, ZBJobDocument* mainDocument)
{
    ZBBook* book = nullptr;
    if (mTeXJob) {
        mTeXJob->setJumpHelperSign(kGalvoraSign);
        book = mTeXJob->realBook();
        // Only the main document may scan the job to get a book; another document makes do with
        // the real book or none.
        if (mainDocument == this && !book) {
            if (!mTeXJob->wasScanned())
                mTeXJob->doJob_request(kJobScan, nullptr);
            book = mTeXJob->jobBook();
        }
    }
    const QString previous = roughFindKey(spec.prevStr);
    const QString main = roughFindKey(spec.mainStr);
    const ZRange lines = spec.srcLineRange;
    if (lines.isNotFound())
        return findRoughlyInTextView(this, previous, main, spec.isSelected, std::nullopt);
    const int64_t start = int64_t(lines.location);
    // With no text to match, the line alone decides and the book goes to it. The text before the
    // place is tried only when the book does not find the line.
    if (main.isEmpty()) {
        if (!book)
            return findRoughlyInTextView(this, previous, main, spec.isSelected, std::nullopt);
        const bool select = spec.isSelected;
        book->findTeXLine_completionHandler(start, [this, previous, main, select](bool found) {
            if (!found)
                findRoughlyInTextView(this, previous, main, select, std::nullopt);
        });
        return true;
    }
    const int64_t end = lines.length == NSNotFound ? kNoLine : start + int64_t(lines.length) - 1;
    if (!book)
        return resume_findRoughAE_spec_prevStr_mainStr_top_end(this, spec, previous, main,
                                                               start >= 1 ? start - 1 : start, end);
    const bool hasCount = lines.length != NSNotFound;
    const int64_t after = hasCount ? start + int64_t(lines.length) : 0;
    const bool inThis = !spec.srcPath.isEmpty();
    const ZBTeXFindSpec request = spec;
    book->documentForTeXLine_completionHandler(
        start, [this, book, request, previous, main, hasCount, after, inThis](ZBTeXDocument* found, int64_t top) {
            // A request with a source path is searched in this document, yet the book must still
            // name a document for the line, since `top` comes from there.
            ZBDocument* target = inThis ? this : dynamic_cast<ZBDocument*>(found);
            if (!found || !target) {
                findRoughlyInTextView(this, previous, main, request.isSelected, std::nullopt);
                return;
            }
            int64_t bottom = -1;
            if (hasCount) {
                int64_t section = 0;
                book->texLineToSectionLine(after, &section, &bottom);
            }
            resume_findRoughAE_spec_prevStr_mainStr_top_end(target, request, previous, main, top, bottom);
        });
    return true;
}

bool ZBDocument::resume_findRoughAE_spec_prevStr_mainStr_top_end(ZBDocument* target, const ZBTeXFindSpec& spec,
                                                                 const QString& previous, const QString& main,
                                                                 int64_t top, int64_t end)
{
    if (!target || !target->editView())
        return findRoughlyInTextView(this, previous, main, spec.isSelected, std::nullopt);
    // A negative end means that no end is known, as when the request had no length; twenty
    // paragraphs from the top are then searched.
    if (end < 0)
        end = top + 20;
    const ZRange range = paragraphsRange(target->editView()->string(), top, end);
    if (findRoughlyInTextView(target, previous, main, spec.isSelected, range))
        return true;
    // The range may lie beside the text sought if lines were added or removed since, so this
    // document's whole text is tried next, even if another document was searched first.
    return findRoughlyInTextView(this, previous, main, spec.isSelected, std::nullopt);
}
