/*
 * Keeps a DVI book and its source files in step in both directions, opens links and gathers
 * bookmarks from page text. Going forward, request arguments become a spec, findForAESpec turns
 * its line into a window of pages through the source specials, and a text search narrows that
 * window to a range. Going back, jumpToSource describes a place on a page in an event and sends it
 * to the editor. The last page found travels between requests in the caller's sync fields, while
 * the find state, the editor reference and the DVI opener are shared by all callers.
 */
#include "ZDVISourceSync.h"

#include "LaunchServices.h"
#include "PlistValue.h"
#include "ZBAEHelpers.h"
#include "ZBAlias.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>

ZDVIBookPages::~ZDVIBookPages() = default;

namespace {

constexpr AEEventClass kInverseSearchClass = fourCC("zLvn");
constexpr AEEventID kFindID = fourCC("FndR");
// The signature looked for until another editor is set, and the one fallen back to when the editor
// that was set cannot be found.
constexpr FourCharCode kEditorCreator = fourCC("mRvn");

int64_t saturatedDistance(int64_t a, int64_t b)
{
    if (a == kSrcNone || b == kSrcNone)
        return kSrcNone;
    return a > b ? a - b : b - a;
}

// A missing key, a value that is not a string and an empty string all give a null QString, so
// callers need only isNull to tell that nothing was passed.
QString nonEmptyString(const PlistDict& args, const char* key)
{
    const PlistValue* v = args.find(key);
    const QString* s = v ? v->string() : nullptr;
    return s && !s->isEmpty() ? *s : QString();
}

// Zero is accepted as a line; a negative number counts as not given.
std::optional<int64_t> line(const PlistDict& args, const char* key)
{
    const PlistValue* v = args.find(key);
    const std::optional<int64_t> n = v ? v->integer() : std::nullopt;
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

QString normalisedSourcePath(const QString& path, const QDir& base)
{
    return QDir::cleanPath(QFileInfo(path).isAbsolute() ? path : base.filePath(path));
}

}  // namespace

void ZBFindAESpec::initWithArguments(const PlistDict& arguments)
{
    mMainStr = nonEmptyString(arguments, "");
    if (mMainStr.isNull())
        mMainStr = nonEmptyString(arguments, "text");
    mPrevStr = nonEmptyString(arguments, "previousText");
    mSrcPath = nonEmptyString(arguments, "withSource");
    std::optional<int64_t> first = line(arguments, "startLine");
    if (!first)
        first = line(arguments, "sourceLine");
    mSrcLine0 = first.value_or(kSrcNone);
    // An end line counts only with a start line and when it does not come before it: 12 to 12 is
    // kept, 12 to 8 leaves mSrcLine1 as it was.
    if (const std::optional<int64_t> last = line(arguments, "untilLine"); first && last && *last >= *first)
        mSrcLine1 = *last;
    const auto flag = [&arguments](const char* key) {
        const PlistValue* v = arguments.find(key);
        return v && v->boolean().value_or(false);
    };
    mNeedsReopen = flag("reopen");
    mIsSelected = flag("selecting");
    if (const PlistValue* v = arguments.find("selectedLength"); v && v->integer() && *v->integer() > 0)
        mSelectedLength = uint64_t(*v->integer());
}

// Both sides are made absolute against the folder of the DVI file and cleaned before they are
// compared. With the book in /doc, "./ch1.tex" and "/doc/ch1.tex" both become "/doc/ch1.tex" and
// match. The comparison is by spelling, so symbolic links are not followed and case counts. Gives
// -1 for an empty path or no match.
int64_t sourceFileIndex(const QStringList& fileNames, const QString& path, const QString& dviPath)
{
    if (path.isEmpty())
        return -1;
    const QDir base = QFileInfo(dviPath).absoluteDir();
    const QString wanted = normalisedSourcePath(path, base);
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        if (normalisedSourcePath(fileNames[i], base) == wanted)
            return i;
    }
    return -1;
}

bool findSrcSpecialForLine(ZDVIBookPages& book, int64_t fileIndex, int64_t line, SSrcLocation* location)
{
    std::vector<SSrcSpclXRec> records;
    for (uint64_t p = 0; p < book.pageCount(); ++p) {
        if (book.isDVIPage(p))
            book.addSrcSpcls_withPage(p, records);
    }
    const SSrcSpclXRec* best = nullptr;
    const SSrcSpclXRec* next = nullptr;
    for (const SSrcSpclXRec& r : records) {
        if (r.fileIndex != fileIndex)
            continue;
        // Among specials of the same line the last one collected wins here, while the first one
        // wins for the next line below.
        if (r.line <= line && (!best || r.line >= best->line))
            best = &r;
        if (r.line > line && (!next || r.line < next->line))
            next = &r;
    }
    if (!best)
        return false;
    *location = {best->fileIndex, best->line, kSrcNone, best->pageIndex, best->textPosition, kSrcNone, kSrcNone};
    // The next line bounds the place only if it also comes later in the book. Text set out of
    // source order, such as a float moved to an earlier page, would otherwise give a window that
    // ends before it starts.
    if (next && (next->pageIndex > best->pageIndex ||
                 (next->pageIndex == best->pageIndex && next->textPosition > best->textPosition))) {
        location->nextLine = next->line;
        location->endPage = next->pageIndex;
        location->endPosition = next->textPosition;
    }
    return true;
}

// Fills in only the start of the window; its end stays as the caller left it.
bool locateSourceLine(ZDVIBookPages& book, int64_t fileIndex, int64_t line, SSearchWindow* result)
{
    SSrcLocation loc;
    if (!findSrcSpecialForLine(book, fileIndex, line, &loc))
        return false;
    result->startPage = loc.startPage;
    result->startPosition = loc.startPosition;
    return true;
}

// Gives the length of the longest match and replaces the window with its place, or gives 0. The
// texts must already have been set in the shared find state. Pages are searched one at a time, so
// a match never spans two of them.
uint64_t findTextInPages(ZDVIBookPages& book, SSearchWindow* window)
{
    const uint64_t count = book.pageCount();
    if (count == 0)
        return 0;
    const ZDVIFindState& state = sharedDVIFindState();
    const uint64_t start = window->startPage == kSrcNone ? 0 : uint64_t(window->startPage);
    uint64_t last = count - 1;
    bool hasEnd = false;
    // An end page beyond the book is ignored along with its position, and the search then runs to
    // the last page.
    if (window->endPage != kSrcNone && uint64_t(window->endPage) <= last) {
        last = uint64_t(window->endPage);
        hasEnd = window->endPosition != kSrcNone;
    }
    const uint64_t full = state.findTextLength();
    uint64_t best = 0, bestPage = 0;
    ZRange bestRange;
    for (uint64_t p = start; p <= last; ++p) {
        if (!book.isDVIPage(p))
            continue;
        QString text;
        ZBScriptRuns runs;
        book.getText_runs_eols(p, &text, &runs, nullptr);
        if (text.isEmpty())
            continue;
        // The start position applies to the first page only and the end position to the last;
        // pages between are searched whole. An end at or before the start gives an empty range
        // instead of wrapping round in unsigned arithmetic.
        const uint64_t from = p == start ? uint64_t(window->startPosition) : 0;
        const uint64_t to = (p == last && hasEnd) ? uint64_t(window->endPosition) : uint64_t(text.size());
        ZRange r{from, to > from ? to - from : 0};
        const uint64_t matched = state.matchInText(text, runs, &r);
        // Strictly greater, so the earliest of equally long matches stays; a match of the full
        // length cannot be beaten and ends the search.
        if (matched > best) {
            best = matched;
            bestPage = p;
            bestRange = r;
            if (matched >= full)
                break;
        }
    }
    if (best > 0) {
        *window = {int64_t(bestPage), int64_t(bestRange.location), int64_t(bestPage), int64_t(bestRange.end())};
        return best;
    }
    const bool wholeBook = window->startPage == 0 && window->startPosition == 0 && window->endPage == kSrcNone &&
                           window->endPosition == kSrcNone;
    // With nothing found, a window that has a position of its own shrinks to one character at its
    // start, so that the caller can still mark the place. A window from position 0 without an end
    // position is left alone.
    if (!wholeBook && !(window->startPosition == 0 && window->endPosition == kSrcNone)) {
        window->endPage = window->startPage;
        window->endPosition = window->startPosition + 1;
    }
    return 0;
}

// Line information is tried first and text refines it; text alone is used when the line leads
// nowhere. False only when there is text, no special was found for the line and the text is
// nowhere in the book; pageIndex and range are then not written.
bool findForAESpec(ZDVIBookPages& book, SDVISyncFields& sync, const ZBFindAESpec& spec, uint64_t* pageIndex,
                   ZRange* range, bool* markOnly)
{
    *markOnly = false;
    const QString& path = spec.srcPath();
    const int64_t l0 = spec.srcLine0(), l1 = spec.srcLine1();
    if ((l0 != kSrcNone && saturatedDistance(l0, sync.lastSourceLine) > 10) || sync.lastSourcePath.isEmpty() ||
        sync.lastSourcePath != path) {
        sync.lastFoundPage = kSrcNone;
        sync.lastSourcePath = path;
    }
    const SSearchWindow whole;
    SSearchWindow window;
    const bool hasText = !spec.prevStr().isNull() || !spec.mainStr().isNull();
    bool located = false;
    if (l0 != kSrcNone) {
        // A source file that is not in the book's list gives -1, which is taken as file 0.
        const int64_t fileIndex =
            std::max<int64_t>(0, sourceFileIndex(book.sourceFileNames(), path, book.dviFilePath()));
        SSrcLocation loc;
        if (findSrcSpecialForLine(book, fileIndex, l0, &loc)) {
            located = true;
            SSrcLocation before;
            if (l0 >= 2 && hasText && findSrcSpecialForLine(book, fileIndex, l0 - 1, &before) &&
                before.nextLine == loc.line)
                loc = before;
            window.startPage = loc.startPage;
            window.startPosition = loc.startPosition;
            if (l1 != kSrcNone) {
                SSrcLocation until;
                // The end depends on where the last line falls. With specials at 10, 20, 30 and 40
                // in page order and a start at 10, an end line of 15 stops at special 20, 30 stops
                // at special 30, and 35 stops at special 40.
                if (loc.nextLine != kSrcNone && l1 > loc.nextLine) {
                    if (findSrcSpecialForLine(book, fileIndex, l1, &until)) {
                        window.endPage = l1 > until.line ? until.endPage : until.startPage;
                        window.endPosition = l1 > until.line ? until.endPosition : until.startPosition;
                    }
                } else {
                    window.endPage = loc.endPage;
                    window.endPosition = loc.endPosition;
                }
            }
        }
    }
    uint64_t matched = 0;
    if (hasText) {
        ZDVIFindState& state = sharedDVIFindState();
        state.setTexts(spec.prevStr(), spec.mainStr());
        if (located) {
            matched = findTextInPages(book, &window);
            const uint64_t at = uint64_t(window.startPage);
            // A match under 5 for a text of 11 or more is too weak to keep when its page has next
            // to no source information, so the whole book is searched instead.
            if (matched < 5 && state.findTextLength() >= 11 &&
                (at >= book.pageCount() || !book.isDVIPage(at) || book.srcInfoIsAlmostEmpty(at))) {
                window = whole;
                matched = findTextInPages(book, &window);
            }
        } else {
            if (sync.lastFoundPage != kSrcNone) {
                const int64_t last = int64_t(book.pageCount()) - 1;
                // Looks at the last found page and the three after it: page 5 of a ten-page book
                // searches 5 to 8. From page 7 on, the end is left open and the search runs to the
                // end of the book.
                window = {sync.lastFoundPage, 0, sync.lastFoundPage + 3 > last ? kSrcNone : sync.lastFoundPage + 3,
                          kSrcNone};
                matched = findTextInPages(book, &window);
            }
            // A match of 19 or less near the last page may be chance, so the whole book gets a
            // say. This also covers the case of no last page, where matched is still 0.
            if (matched <= 19) {
                window = whole;
                matched = findTextInPages(book, &window);
                if (matched == 0) {
                    sync.lastFoundPage = kSrcNone;
                    return false;
                }
            }
        }
    }
    *pageIndex = uint64_t(window.startPage);
    range->location = uint64_t(window.startPosition);
    range->length = window.endPosition == kSrcNone || window.endPosition < window.startPosition
                        ? NSNotFound
                        : uint64_t(window.endPosition - window.startPosition);
    const bool selects = spec.isSelected() || spec.selectedLength() != 0;
    if (matched == 0 || !selects)
        *markOnly = true;
    // Without a selection the range is just a mark of length 2. Otherwise an explicit length
    // overrides the matched one, and an empty range grows to 1 so that there is something to
    // select.
    if (!selects)
        range->length = 2;
    else if (spec.selectedLength() != 0)
        range->length = spec.selectedLength();
    else if (range->length == 0)
        range->length = 1;
    // Remembered for the distance test and the nearby search of the next request; a failed search
    // returns before this and keeps the old line.
    sync.lastSourceLine = l0;
    sync.lastFoundPage = int64_t(*pageIndex);
    sync.jumpsToURL = false;
    return true;
}

// Adds the DVI path, the source file and lines, and the text on both sides of the place. Without
// source information the text before runs from the start of the page and the text after to its
// end.
bool fillSourceJumpEvent(ZDVIBookPages& book, AEDesc& event, uint64_t pageIndex, uint64_t textLocation,
                         uint64_t selectedLength)
{
    if (!putTextParam(&event, fourCC("iDvi"), book.dviFilePath()))
        return false;
    SSrcInfo info;
    const bool hasInfo = book.getSrcInfo_atTextLoc(pageIndex, &info, textLocation);
    int64_t rangeStart = 0, rangeEnd = kSrcNone;
    if (hasInfo) {
        // The loop tests p before lowering it, so from page 3 it visits 2, 1 and 0, and from page
        // 0 none.
        if (info.line == 0) {
            // The place lies before the page's first source special: the last one before it.
            for (uint64_t p = pageIndex; p-- > 0;) {
                int64_t line = 0, file = 0;
                if (book.isDVIPage(p) && book.getLastSrcLine_file(p, &line, &file)) {
                    info.line = line;
                    // The next line was counted in the other file and means nothing in this one.
                    if (file != info.fileIndex) {
                        info.fileIndex = file;
                        info.nextLine = kSrcNone;
                    }
                    break;
                }
            }
        }
        if (info.nextLine == kSrcNone && info.line != 0 && info.line != kSrcNone) {
            SSrcLocation loc;
            if (findSrcSpecialForLine(book, info.fileIndex, info.line, &loc) && loc.startPage > int64_t(pageIndex))
                info.nextLine = loc.line;
        }
        info.fileIndex = std::max<int64_t>(0, info.fileIndex);
        rangeStart = info.start;
        // An end of 0 stands for no end on this page.
        rangeEnd = info.end == 0 ? kSrcNone : info.end;
        const QStringList& names = book.sourceFileNames();
        if (info.fileIndex < names.size() && !names[info.fileIndex].isEmpty())
            putTextParam(&event, fourCC("At  "), names[info.fileIndex]);
        if (info.line != kSrcNone) {
            putSourceLineParam(event, fourCC("FndB"), info.line, kPreviewerSourceLineType);
            // The end line goes out one higher than the next special's line, 43 for 42, and as -1
            // when there is none.
            putSourceLineParam(event, fourCC("FndE"), info.nextLine == kSrcNone ? -1 : info.nextLine + 1,
                               kPreviewerSourceLineType);
        }
    }
    // A selection shorter than 3 is treated as a plain click: it is not announced, and below it
    // does not limit the text sent.
    if (selectedLength >= 3) {
        const uint8_t yes = 1;
        putParamPtr(&event, fourCC("Selc"), aetype::Boolean, &yes, 1);
    }
    const uint64_t t = textLocation;
    const uint64_t start = uint64_t(std::max<int64_t>(0, rangeStart));
    if (t > start) {
        const QString prev = normalizeFindText(book.textWithRange_space(pageIndex, {start, t - start}, false));
        if (!prev.isEmpty())
            putTextParam(&event, fourCC("Prev"), prev);
    }
    uint64_t end = rangeEnd == kSrcNone ? NSNotFound : uint64_t(rangeEnd);
    // The selection can only shorten the text. At 100 with the range ending at 180, a selection of
    // 20 ends the text at 120, while one of 90 leaves the end at 180.
    if (selectedLength >= 3 && (end == NSNotFound || t + selectedLength < end))
        end = t + selectedLength;
    const ZRange at = end == NSNotFound ? ZRange{t, NSNotFound} : ZRange{t, end > t ? end - t : 0};
    if (at.length != 0) {
        const QString text = normalizeFindText(book.textWithRange_space(pageIndex, at, false));
        if (!text.isEmpty())
            putTextParam(&event, fourCC("Text"), text);
    }
    return true;
}

// A running process with the creator's signature gets the event directly; the application is used
// only when there is none, and has to be opened before the event to it is made.
bool jumpToSource(ZDVIBookPages& book, FourCharCode creator, const ZBFileRefPtr& application, uint64_t pageIndex,
                  uint64_t textLocation, uint64_t selectedLength)
{
    if (pageIndex >= book.pageCount() || !book.isDVIPage(pageIndex))
        return false;
    ZProcessSerial process = 0;
    AEDesc event;
    if (findProcessBySignature(creator, &process)) {
        event = AEDesc::event(kInverseSearchClass, kFindID, AEDesc::fromProcess(process));
    } else {
        if (!application || !application->fileExists() || !application->openAsApplicationWithSyncFlag(true))
            return false;
        if (!createAppleEventToApplication(*application, kInverseSearchClass, kFindID, &event))
            return false;
    }
    if (!fillSourceJumpEvent(book, event, pageIndex, textLocation, selectedLength))
        return false;
    return sendAppleEvent(event, nullptr);
}

// Grows a run of URL characters both ways from the index, finds where an address starts in it and
// cuts closing punctuation. The range is in positions of the given text and is written only on
// success.
QString urlAtIndex(const QString& text, uint64_t index, ZRange* range)
{
    if (index >= uint64_t(text.size()))
        return {};
    const auto inURL = [](QChar c) {
        const char16_t u = c.unicode();
        return u > 32 && u < 127 && !QStringLiteral("<>\"'`{}|\\^").contains(c);
    };
    qsizetype from = qsizetype(index), to = qsizetype(index);
    if (!inURL(text[from]))
        return {};
    while (from > 0 && inURL(text[from - 1]))
        --from;
    while (to < text.size() && inURL(text[to]))
        ++to;
    const QString token = text.mid(from, to - from);
    static const char* const kStarts[] = {"https://", "http://", "ftp://", "file://", "mailto:", "www."};
    qsizetype begin = -1;
    for (const char* s : kStarts) {
        const qsizetype i = token.indexOf(QLatin1String(s), 0, Qt::CaseInsensitive);
        if (i >= 0 && (begin < 0 || i < begin))
            begin = i;
    }
    if (begin < 0)
        return {};
    qsizetype end = token.size();
    while (end > begin && QStringLiteral(".,;:!?)]").contains(token[end - 1]))
        --end;
    const uint64_t start = uint64_t(from + begin), stop = uint64_t(from + end);
    // The index may lie in the part cut off, such as a bracket before the address or the full stop
    // after it; that is not a hit.
    if (index < start || index >= stop)
        return {};
    *range = {start, stop - start};
    QString url = token.mid(begin, end - begin);
    // Added after the range was set, so the range still covers just the characters on the page.
    if (url.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        url.prepend(QLatin1String("http://"));
    return url;
}

namespace {

// A static inside the function exists from its first use, whatever the order in which other
// statics are built. It holds an empty function until one is set.
std::function<bool(const ZBFileRefPtr&)>& linkDVIOpener()
{
    static std::function<bool(const ZBFileRefPtr&)> opener;
    return opener;
}

// A desktop entry starts a program when opened, whatever its mode: known by its name or by
// its first group.
bool isDesktopEntry(const QString& path)
{
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".directory"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    // The first line that is neither blank nor a comment decides, so "[Desktop Entry]" further
    // down does not count.
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        return line == "[Desktop Entry]";
    }
    return false;
}

}  // namespace

void setLinkDVIOpener(std::function<bool(const ZBFileRefPtr&)> opener)
{
    linkDVIOpener() = std::move(opener);
}

// Sorts a link by what opening it would do. The path is written only for File and DVI, and is the
// canonical one.
LinkTargetKind linkTargetKind(const QUrl& url, QString* filePath)
{
    if (!url.isValid())
        return LinkTargetKind::Refused;
    const QString scheme = url.scheme().toLower();
    // There must be something after the scheme and its colon: "mailto:" has 7 characters, not more
    // than 6 + 1, and is refused.
    if (scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"mailto")
        return url.toString().size() > scheme.size() + 1 ? LinkTargetKind::Address : LinkTargetKind::Refused;
    if (scheme != u"file" || !url.host().isEmpty())
        return LinkTargetKind::Refused;
    // The file itself, through any links to it, decides.
    const QFileInfo info(url.toLocalFile());
    const QString path = info.canonicalFilePath();
    // canonicalFilePath gives an empty string for a file that does not exist.
    if (path.isEmpty())
        return LinkTargetKind::Refused;
    const QFileInfo target(path);
    if (!target.isFile())
        return LinkTargetKind::Refused;
    const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if ((target.permissions() & exec) || isDesktopEntry(path))
        return LinkTargetKind::Refused;
    if (filePath)
        *filePath = path;
    return target.suffix().compare(QLatin1String("dvi"), Qt::CaseInsensitive) == 0 ? LinkTargetKind::DVI
                                                                                   : LinkTargetKind::File;
}

bool openLinkURL(const QUrl& url)
{
    QString path;
    switch (linkTargetKind(url, &path)) {
    case LinkTargetKind::Address: return launcher().openUrl(url);
    // Opens the resolved path that was examined rather than the link as written, which may reach
    // the file through symbolic links.
    case LinkTargetKind::File: return launcher().openUrl(QUrl::fromLocalFile(path));
    case LinkTargetKind::DVI: return linkDVIOpener() && linkDVIOpener()(ZBFileRef::fileRefWithPath(path));
    case LinkTargetKind::Refused: break;
    }
    return false;
}

// Takes range->location as the place to look at. Once an address is found the range is set to it,
// even if opening it is then refused; with none found it is unchanged.
bool openURLInText(const QString& text, ZRange* range)
{
    ZRange found;
    const QString url = urlAtIndex(text, range->location, &found);
    if (url.isEmpty())
        return false;
    *range = found;
    return openLinkURL(QUrl(url));
}

bool openURLInPageText(ZDVIBookPages& book, uint64_t pageIndex, ZRange* range)
{
    if (pageIndex >= book.pageCount() || !book.isDVIPage(pageIndex))
        return false;
    // An empty range is a click, looked up in the text of the whole page so that the address can
    // extend to both sides.
    if (range->length == 0)
        return openURLInText(book.textWithRange_space(pageIndex, {0, NSNotFound}, true), range);
    const uint64_t start = range->location;
    // For a selection the look-up is at its first character, so the address has to begin there.
    // The result counts from the selection's start and is moved back: a selection at 200 with an
    // address of 24 gives {200, 24}.
    ZRange r{0, 0};
    if (!openURLInText(book.textWithRange_space(pageIndex, *range, false), &r))
        return false;
    *range = {r.location + start, r.length};
    return true;
}

// An outline on the first page is returned as it is. Otherwise bookmarks are made from the link
// marks of a run of consecutive pages, as a table of contents would have.
std::vector<ZBBookMarkPtr> collectBookMarks(ZDVIBookPages& book)
{
    std::vector<ZBBookMarkPtr> marks;
    const uint64_t count = book.pageCount();
    if (count == 0 || !book.isDVIPage(0))
        return marks;
    std::vector<ZBBookMarkPtr> outline;
    ZHRefMarkList hrefs;
    QString text;
    book.getBookMarks_hrefMarks_text(0, &outline, &hrefs, &text);
    if (!outline.empty())
        return outline;
    uint64_t page = 0;
    if (hrefs.isEmpty()) {
        // Only pages 1 to 4 are tried after page 0, and the first with link marks starts the run.
        for (page = 1; page < std::min<uint64_t>(5, count); ++page) {
            hrefs.removeAll();
            text.clear();
            if (book.isDVIPage(page))
                book.getBookMarks_hrefMarks_text(page, nullptr, &hrefs, &text);
            if (!hrefs.isEmpty())
                break;
        }
        if (hrefs.isEmpty())
            return marks;
    }
    for (;;) {
        for (const ZBHRefMarkPtr& m : hrefs.array()) {
            const ZRange r = m->range();
            // A mark reaching past the page's text has no full title; it and the rest of that
            // page's marks are left out, but the next page is still read.
            if (r.end() > uint64_t(text.size()))
                break;
            marks.push_back(ZBBookMark::bookMarkWithLevel_title_mark(
                m->level(), bookMarkTitleFromText(text.mid(qsizetype(r.location), qsizetype(r.length))), m->mark()));
        }
        // The run ends at the first page that is not DVI or has no link marks, so links further on
        // in the book do not become bookmarks.
        if (++page >= count || !book.isDVIPage(page))
            break;
        hrefs.removeAll();
        text.clear();
        book.getBookMarks_hrefMarks_text(page, nullptr, &hrefs, &text);
        if (hrefs.isEmpty())
            break;
    }
    return marks;
}

namespace {

struct SEditorReference {
    FourCharCode creator = kEditorCreator;
    ZBAliasPtr alias;
};

SEditorReference& editorReference()
{
    static SEditorReference ref;
    return ref;
}

bool isApplicationOf(const ZBFileRefPtr& file, FourCharCode creator)
{
    uint32_t sign = 0;
    return file && file->fileExists() && file->isApplicationWithSign(&sign) && sign == creator;
}

}  // namespace

// Anything that is not an application is ignored and the previous editor stays. Signature and
// alias are set together, since later checks compare the alias's target with the signature.
void setEditorApplication(const ZBFileRefPtr& application)
{
    uint32_t sign = 0;
    if (!application || !application->isApplicationWithSign(&sign))
        return;
    SEditorReference& ref = editorReference();
    ref.creator = sign;
    ref.alias = ZBAlias::aliasWithFRef(application);
}

// Tries the cheapest source first: the alias as it stands, the alias resolved again, then a
// running process with the same signature. If these fail for an editor other than the default, a
// running default editor takes its place.
void resolveEditorApplication()
{
    SEditorReference& ref = editorReference();
    if (ref.alias && isApplicationOf(ref.alias->targetFRef(), ref.creator))
        return;
    if (ref.alias && ref.alias->resolveWithMountFlag(false) && isApplicationOf(ref.alias->targetFRef(), ref.creator))
        return;
    ZProcessSerial process = 0;
    if (ZBFileRefPtr running = findProcessBySignature(ref.creator, &process)) {
        ref.alias = ZBAlias::aliasWithFRef(running);
        return;
    }
    // The default editor has nothing further to fall back to, so the stale alias is dropped. For
    // another editor it is kept if the default is not running either, so a later call can try it
    // again.
    if (ref.creator == kEditorCreator) {
        ref.alias.reset();
        return;
    }
    if (ZBFileRefPtr editor = findProcessBySignature(kEditorCreator, &process)) {
        ref.creator = kEditorCreator;
        ref.alias = ZBAlias::aliasWithFRef(editor);
    }
}

ZBFileRefPtr editorApplicationFRef()
{
    resolveEditorApplication();
    const SEditorReference& ref = editorReference();
    ZBFileRefPtr target = ref.alias ? ref.alias->targetFRef() : nullptr;
    // The alias may have been kept although its target is gone, so the file is checked once more;
    // null means no editor is known.
    return target && target->fileExists() ? target : nullptr;
}

// Does not resolve anything itself: a change to the default editor shows here only after
// resolveEditorApplication has run.
FourCharCode editorApplicationCreator()
{
    return editorReference().creator;
}
