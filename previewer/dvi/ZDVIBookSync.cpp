/*
 * Lets the search, source sync, bookmark and link routines written against ZDVIBookPages run on a
 * ZDVIBook. Most free functions here wrap the book in a short-lived adapter and call the overload
 * of the same name that takes the pages; the adapter looks the page up again for each call and
 * forwards to it. The search for an AE spec also copies the book's sync fields in and back out.
 * Link targets are sorted by prefix: anchors are looked up in the pages, files and URLs are handed
 * on.
 */
#include "ZDVIBookSync.h"

#include "LaunchServices.h"
#include "ZBDVIPage.h"
#include "ZBTFM.h"
#include "ZDVIBook.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

SDVISyncFields syncFieldsOf(const ZDVIBook& book)
{
    SDVISyncFields f;
    f.syncCreator = book.syncCreator();
    f.syncApplication = book.syncApplication();
    f.jumpsToURL = book.jumpsToURL();
    f.lastSourcePath = book.lastSourcePath();
    f.lastSourceLine = book.lastSourceLine();
    f.lastFoundPage = book.lastFoundPage();
    return f;
}

// Only the URL flag and the last source place and page go back. The sync creator and application
// are input to a search, so a change made to them in the copy is dropped.
void storeSyncFields(ZDVIBook& book, const SDVISyncFields& f)
{
    book.setJumpsToURL(f.jumpsToURL);
    book.setLastSource(f.lastSourcePath, f.lastSourceLine, f.lastFoundPage);
}

}  // namespace

// Null when the page at the index is not a ZBDVIPage. The text and source accessors below use the
// result unchecked, so call them only for an index for which isDVIPage is true.
ZBDVIPage* ZDVIBookSyncPages::page(uint64_t index)
{
    return dynamic_cast<ZBDVIPage*>(mBook.pageAtIndex(index, false));
}

uint64_t ZDVIBookSyncPages::pageCount()
{
    return mBook.pageCount();
}

bool ZDVIBookSyncPages::isDVIPage(uint64_t index)
{
    return page(index) != nullptr;
}

void ZDVIBookSyncPages::getText_runs_eols(uint64_t index, QString* text, ZBScriptRuns* runs,
                                          std::vector<uint64_t>* eols)
{
    page(index)->getText_runs_eols(text, runs, eols);
}

QString ZDVIBookSyncPages::textWithRange_space(uint64_t index, ZRange range, bool space)
{
    return page(index)->textWithRange_space(range, space);
}

bool ZDVIBookSyncPages::getSrcInfo_atTextLoc(uint64_t index, SSrcInfo* info, uint64_t textLocation)
{
    return page(index)->getSrcInfo_atTextLoc(info, textLocation);
}

bool ZDVIBookSyncPages::getLastSrcLine_file(uint64_t index, int64_t* line, int64_t* fileIndex)
{
    return page(index)->getLastSrcLine_file(line, fileIndex);
}

void ZDVIBookSyncPages::addSrcSpcls_withPage(uint64_t index, std::vector<SSrcSpclXRec>& array)
{
    page(index)->addSrcSpcls_withPage(array, index);
}

bool ZDVIBookSyncPages::srcInfoIsAlmostEmpty(uint64_t index)
{
    return page(index)->srcInfoIsAlmostEmpty();
}

void ZDVIBookSyncPages::getBookMarks_hrefMarks_text(uint64_t index, std::vector<ZBBookMarkPtr>* outline,
                                                    ZHRefMarkList* hrefMarks, QString* text)
{
    // The page method takes the outline by reference, so when the caller passes null a local list
    // takes its place and is thrown away.
    std::vector<ZBBookMarkPtr> unused;
    page(index)->getBookMarks_hrefMarks_text(outline ? *outline : unused, hrefMarks, text);
}

const QStringList& ZDVIBookSyncPages::sourceFileNames()
{
    return mBook.spclBuff().srcState.fileNames;
}

QString ZDVIBookSyncPages::dviFilePath()
{
    const ZBFileRefPtr file = mBook.fileRef();
    return file ? file->filePath() : QString();
}

bool findForAESpec(ZDVIBook& book, const ZBFindAESpec& spec, uint64_t* pageIndex, ZRange* range, bool* markOnly)
{
    ZDVIBookSyncPages pages(book);
    SDVISyncFields fields = syncFieldsOf(book);
    const bool found = findForAESpec(pages, fields, spec, pageIndex, range, markOnly);
    // Stored whether or not a place was found: the search works on a copy, and its changes would
    // otherwise be lost.
    storeSyncFields(book, fields);
    return found;
}

uint64_t findTextInPages(ZDVIBook& book, SSearchWindow* window)
{
    ZDVIBookSyncPages pages(book);
    return findTextInPages(pages, window);
}

bool locateSourceLine(ZDVIBook& book, int64_t fileIndex, int64_t line, SSearchWindow* result)
{
    ZDVIBookSyncPages pages(book);
    return locateSourceLine(pages, fileIndex, line, result);
}

bool jumpToSource(ZDVIBook& book, uint64_t pageIndex, uint64_t textLocation, uint64_t selectedLength)
{
    if (book.syncCreator() == 0)
        return false;
    ZDVIBookSyncPages pages(book);
    return jumpToSource(pages, book.syncCreator(), book.syncApplication(), pageIndex, textLocation, selectedLength);
}

bool openURLInPageText(ZDVIBook& book, uint64_t pageIndex, ZRange* range)
{
    ZDVIBookSyncPages pages(book);
    return openURLInPageText(pages, pageIndex, range);
}

std::vector<ZBBookMarkPtr> collectBookMarks(ZDVIBook& book)
{
    ZDVIBookSyncPages pages(book);
    return collectBookMarks(pages);
}

// On success pageIndex is the page of an anchor, with range set, or -1 with range untouched when a
// file or URL was handed on. Pages are tried in order, so the first page holding an anchor wins.
// An empty target returns before pageIndex is written.
bool followLinkTarget(ZDVIBook& book, const QString& target, int64_t* pageIndex, ZRange* range)
{
    if (target.isEmpty())
        return false;
    *pageIndex = -1;
    if (target.startsWith(u'#')) {
        const QByteArray name = target.mid(1).toLatin1();
        for (uint64_t i = 0; i < book.pageCount(); ++i) {
            auto* page = dynamic_cast<ZBDVIPage*>(book.pageAtIndex(i, false));
            if (!page)
                continue;
            const ZRange found = page->findMark(name);
            if (!found.isNotFound()) {
                *pageIndex = int64_t(i);
                *range = found;
                return true;
            }
        }
        return false;
    }
    if (target.startsWith(QLatin1String("file:"))) {
        QString path = target.mid(5);
        if (!path.startsWith(u'/')) {
            const ZBFileRefPtr dvi = book.fileRef();
            // A relative path starts at the DVI file's directory, or at the current directory when
            // the book has no file. For a book at /doc/a.dvi, file:fig/../b.dvi becomes
            // /doc/b.dvi.
            const QDir base = dvi ? QFileInfo(dvi->filePath()).absoluteDir() : QDir::current();
            path = QDir::cleanPath(base.filePath(path));
        }
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        if (!file || !file->fileExists()) {
            reportMissingWithKey_name(QStringLiteral("MissingFile"), path);
            return false;
        }
        return openLinkURL(QUrl::fromLocalFile(path));
    }
    // The URL routine works on a range, so it gets a local one at the start of the target.
    ZRange at{0, 0};
    return openURLInText(target, &at);
}
