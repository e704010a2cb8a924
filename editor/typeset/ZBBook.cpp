/*
 * Keeps the list of source files that make up a TeX job and translates between lines of the TeX
 * text and lines of those files. A scan starts by resetting the list to the job file, then adds
 * files and line records, and ends by closing the last record with the total. The records lie in
 * one list, mCounter, where each section owns a slice through its mLineRange, and line lookups
 * walk these slices from section 0 into the included ones. Input files are numbered after the
 * sections. Documents are found and opened through the host, which may be null.
 */
#include "ZBBook.h"

#include "ZBBookMenu.h"
#include "ZBCompanionFile.h"

#include "ZBDirScanner.h"
#include "ZBPaths.h"
#include "ZError.h"

#include <QAction>

#include <functional>

namespace {

// Ignores case and tries name as given, then with its extension toggled. Only name is varied,
// while sectionName is compared as it stands.
bool namesMatch(const QString& name, const QString& sectionName)
{
    return name.compare(sectionName, Qt::CaseInsensitive) == 0 ||
           toggleTeXExtension(name, true).compare(sectionName, Qt::CaseInsensitive) == 0;
}

bool isExistingFile(const ZBFileRefPtr& file)
{
    return file && file->fileExists() && !file->isDirectory();
}

// "a/b.tex" gives "b.tex" and "a/" gives an empty string, for which appendSection_path falls back
// on the file's own name.
QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

}  // namespace

// ---- the file cache

QString ZBFRefCache::normalized(const QString& key) const
{
    // Storing and looking up both go through here, so that spellings which normalize alike share
    // one entry.
    return mNormalizesKey ? toggleTeXExtension(key, false) : key;
}

ZBFileRefPtr ZBFRefCache::fileForKey(const QString& key) const
{
    const auto it = mKey2File.find(normalized(key));
    return it == mKey2File.end() ? nullptr : it->second;
}

void ZBFRefCache::setFile_forKey(const ZBFileRefPtr& file, const QString& key)
{
    // A null file is not stored, so a failed search is not remembered and the next lookup tries
    // again.
    if (file)
        mKey2File[normalized(key)] = file;
}

// ---- life

ZBBook::ZBBook(ZBBookJob* job, ZBTeXDocumentHost* host) : mJob(job), mHost(host)
{
    // The job file is section 0 from the start. The menu item does not exist yet, so the refresh
    // asked for by appendSection_path does nothing here.
    appendSection_path(mJob->jobFRef(), mJob->jobName());
    mBookMenu.reset(ZBBookMenu::addItemForBook_document(this, mJob->document()));
}

ZBBook::~ZBBook()
{
    // The host must drop its pointer to this book before the book is gone.
    if (mHost)
        mHost->forgetFoundBook(this);
    if (mBookMenu)
        mBookMenu->removeFromShelfMenu();
}

void ZBBook::refreshMenu()
{
    if (mBookMenu)
        mBookMenu->setNeedsRefresh();
}

void ZBBook::clearCache()
{
    mSectionFileCache.clearCache();
    mInputFileCache.clearCache();
}

// ---- the scan

void ZBBook::startScanWithAutoInclude(bool autoInclude)
{
    // -1 means that no record is waiting for its end position.
    mPrevCountPos = -1;
    // The records must be cleared before the job file is added, because a new section takes the
    // number of records as the start of its slice; section 0 has to start at 0.
    mCounter.clear();
    mAutoInclude = autoInclude;
    mSections.clear();
    appendSection_path(mJob->jobFRef(), mJob->jobName());
    refreshMenu();
}

void ZBBook::appendSection_path(const ZBFileRefPtr& file, const QString& name)
{
    QString sectionName = lastPathComponent(name);
    if (sectionName.isEmpty() && file)
        sectionName = file->fileName();
    // A section name may be empty but is never null.
    if (sectionName.isNull())
        sectionName = QStringLiteral("");
    // The new section starts with an empty slice at the end of the records: after 5 records it
    // begins at 5.
    mSections.emplace_back(file, sectionName, uint64_t(mCounter.size()));
    refreshMenu();
}

int64_t ZBBook::sectionIndexForName(const QString& name) const
{
    for (size_t i = 0; i < mSections.size(); ++i) {
        if (namesMatch(name, mSections[i].mName))
            return int64_t(i);
    }
    return -1;
}

// Adds the file that section number from names and returns its index, or -1 when the name is empty
// or the file is found to be a section already. A file that cannot be found still becomes a
// section, without a file reference, and err gets its key. A name with a slash or colon is
// resolved from the job file's folder and compared by file; a plain name is compared by section
// name.
int64_t ZBBook::addSectionFile_filePath_bookErr(int64_t from, const QString& name, ZBBookErr* err)
{
    if (name.isEmpty())
        return -1;
    const ZBFileRefPtr jobFile = mJob->jobFRef();
    if (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('/'))) {
        const ZBFileRefPtr folder = jobFile ? jobFile->parent() : nullptr;
        ZBFileRefPtr file = resolvePathFromFileRef(folder, name, 0);
        if (!isExistingFile(file)) {
            // Only the last part of the path is toggled. For "a:b" there is no slash, so slash is
            // -1, left(0) is empty and the whole name is toggled.
            const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
            const QString toggled = name.left(slash + 1) + toggleTeXExtension(name.mid(slash + 1), true);
            file = resolvePathFromFileRef(folder, toggled, 0);
        }
        if (isExistingFile(file)) {
            if (findSection(file) >= 0)
                return -1;
            appendSection_path(file, name);
        } else {
            if (err)
                err->key = QStringLiteral("Xfer.InclFile");
            appendSection_path(nullptr, name);
        }
        return numSections() - 1;
    }
    if (sectionIndexForName(name) >= 0)
        return -1;
    ZBFileRefPtr file;
    // The host is asked first. Only with an empty list does the name stand for the job file
    // itself.
    if (!mSections.empty())
        file = mHost ? mHost->jobFileForName(name) : nullptr;
    else
        file = jobFile;
    if (!file) {
        file = mSectionFileCache.fileForKey(name);
        // A cached file may have been deleted or moved since, so it is checked and searched for
        // again when it is gone.
        if (!isExistingFile(file)) {
            file = searchFilePath_origin(name, from);
            mSectionFileCache.setFile_forKey(file, name);
        }
    }
    if (!file && err)
        err->key = QStringLiteral("Xfer.InclFile");
    appendSection_path(file, name);
    return numSections() - 1;
}

// Looks near the section that names the file, then near the job file, and last without a folder.
// The first place that has the file wins, so the order decides between files of the same name.
ZBFileRefPtr ZBBook::searchFilePath_origin(const QString& name, int64_t section) const
{
    if (section < 0 || section >= numSections())
        return nullptr;
    if (const ZBFileRefPtr& own = mSections[size_t(section)].mFRef) {
        if (ZBFileRefPtr found = searchPath_withFinder_start(name, own->parent()))
            return found;
    }
    // For section 0 this folder was searched just above.
    if (section > 0 && mSections[0].mFRef) {
        if (ZBFileRefPtr found = searchPath_withFinder_start(name, mSections[0].mFRef->parent()))
            return found;
    }
    return searchPath_withFinder_start(name, nullptr);
}

ZBFileRefPtr ZBBook::searchPath_withFinder_start(const QString& name, const ZBFileRefPtr& folder)
{
    const ZBFileRefPtr direct = resolvePathFromFileRef(folder, name, 0);
    if (isExistingFile(direct))
        return direct;
    // Without a folder there is nowhere for the finder to search, so only the direct path counts.
    if (!folder)
        return nullptr;
    const std::unique_ptr<ZBFileFinder> finder = ZBFileFinder::finder();
    return finder->findFileWithName1_name2_inDirFRef(name, name + QStringLiteral(".tex"), folder);
}

void ZBBook::addXferCount_forSectionFile(const SXferCount& record, int64_t section)
{
    SXferCount r = record;
    // A record ends where the next one begins. This comes before the insertion, while
    // mPrevCountPos still points at the previous record.
    if (mPrevCountPos >= 0 && mPrevCountPos < int64_t(mCounter.size()))
        mCounter[size_t(mPrevCountPos)].endPos = r.outputPos;
    if (section < 0 || section >= numSections())
        return;
    ZBSectionInfo& info = mSections[size_t(section)];
    // The record goes to the end of its section's slice and the slices after it move up by one.
    // With slices {0, 2} and {2, 1}, a record for section 0 is inserted at 2 and leaves {0, 3} and
    // {3, 1}. Without the shift, later sections would read their neighbour's records.
    const uint64_t at = info.mLineRange.end();
    mCounter.insert(mCounter.begin() + int64_t(at), r);
    mPrevCountPos = int64_t(at);
    info.mLineRange.length += 1;
    for (size_t i = size_t(section) + 1; i < mSections.size(); ++i)
        mSections[i].mLineRange.location += 1;
}

bool ZBBook::getSectionText_inSectionFile(ZStyledText* outText, int64_t section)
{
    if (section < 0 || section >= numSections())
        return false;
    // An open document takes precedence over the file on disk.
    if (ZBTeXDocument* doc = findSectionDoc(section)) {
        *outText = doc->getTextDataForTeX();
        return true;
    }
    // Returns false with outText untouched when there is nothing to read. Reading can throw a
    // ZError, which is passed on to the caller here, unlike in textOfBookSubfile.
    const ZBFileRefPtr& file = mSections[size_t(section)].mFRef;
    if (!file || !mHost)
        return false;
    *outText = mHost->readDocFileStyledText(file);
    return true;
}

void ZBBook::endScanWithTotalCount(uint64_t total)
{
    // The last record has no successor to close it, so the total does.
    if (mPrevCountPos >= 0 && mPrevCountPos < int64_t(mCounter.size()))
        mCounter[size_t(mPrevCountPos)].endPos = total;
}

PlistDate ZBBook::fileDate() const
{
    // The date is that of the job file; without a file or a readable date it is the current time.
    if (!mSections.empty() && mSections[0].mFRef) {
        if (std::optional<PlistDate> date = mSections[0].mFRef->modificationDate())
            return *date;
    }
    return PlistDate::now();
}

// ---- sub-files

const ZBSectionInfo* ZBBook::sectionAtIndex(int64_t i) const
{
    // The pointer leads into mSections, so it must not be kept across a new scan, which clears the
    // list.
    return i >= 0 && i < numSections() ? &mSections[size_t(i)] : nullptr;
}

int64_t ZBBook::findSection(const ZBFileRefPtr& file) const
{
    if (!file)
        return -1;
    for (size_t i = 0; i < mSections.size(); ++i) {
        if (mSections[i].mFRef && mSections[i].mFRef->isEqualToFileRef(*file))
            return int64_t(i);
    }
    return -1;
}

// Sub-file numbers run through the sections first and then the input paths: with 3 sections, the
// second input path is 4. A file that is both is reported as a section.
int64_t ZBBook::findSubfile(const ZBFileRefPtr& file)
{
    const int64_t section = findSection(file);
    if (section >= 0 || !file)
        return section;
    for (int64_t i = 0; i < int64_t(mVisibleInputPathList.size()); ++i) {
        const ZBFileRefPtr input = inputPathFile(i);
        if (input && input->isEqualToFileRef(*file))
            return numSections() + i;
    }
    return -1;
}

bool ZBBook::isInputSubfile(const ZBFileRefPtr& file)
{
    // An unknown file gives -1, which is below the number of sections, and so false.
    return findSubfile(file) >= numSections();
}

ZBFileRefPtr ZBBook::subFileAtIndex_name_isSection(int64_t i, QString* outName, bool* outIsSection)
{
    const bool isSection = i >= 0 && i < numSections();
    if (outIsSection)
        *outIsSection = isSection;
    if (isSection) {
        const ZBSectionInfo& info = mSections[size_t(i)];
        // An empty section name is handed out as a null string.
        if (outName)
            *outName = info.mName.isEmpty() ? QString() : info.mName;
        return info.mFRef;
    }
    if (i < 0) {
        if (outName)
            *outName = QString();
        return nullptr;
    }
    return inputPathFile_name(i - numSections(), outName);
}

ZBFileRefPtr ZBBook::inputPathFile_name(int64_t i, QString* outName)
{
    if (i < 0 || i >= int64_t(mVisibleInputPathList.size())) {
        if (outName)
            *outName = QString();
        return nullptr;
    }
    const QString& path = mVisibleInputPathList[i];
    if (outName)
        *outName = lastPathComponent(path);
    ZBFileRefPtr file = mInputFileCache.fileForKey(path);
    // A cached file is used only while it still exists; otherwise the path is resolved anew.
    if (file && file->fileExists())
        return file;
    file = resolveInputPath_root(path, mJob->jobFRef());
    mInputFileCache.setFile_forKey(file, path);
    return file;
}

void ZBBook::setInputPathList(const QStringList& list)
{
    // An unchanged list needs no menu refresh.
    if (list == mVisibleInputPathList)
        return;
    mVisibleInputPathList = list;
    refreshMenu();
}

ZBFileRefPtr ZBBook::resolveInputPath_root(const QString& path, const ZBFileRefPtr& jobFile)
{
    // "./fig/a.tex" is looked up as "fig/a.tex" in the job file's folder; other paths are resolved
    // without a folder.
    if (path.startsWith(QLatin1String("./")) && jobFile) {
        const ZBFileRefPtr file = resolvePathFromFileRef(jobFile->parent(), path.mid(2), 0);
        // TeX reads the transfer file in the source's place.
        const ZBFileRefPtr transfer = companionFile(jobFile, QStringLiteral("xfer"));
        if (file && transfer && file->isEqualToFileRef(*transfer))
            return jobFile;
        return file;
    }
    return resolvePathFromFileRef(nullptr, path, 0);
}

// ---- lines

bool ZBBook::walkToSectionLine(int64_t section, int64_t* remaining, int64_t* outSection, int64_t* outLine,
                               int64_t* outLocal) const
{
    int64_t c = 0;
    const ZRange range = mSections[size_t(section)].mLineRange;
    for (uint64_t k = range.location; k < range.end() && k < mCounter.size(); ++k) {
        const SXferCount& r = mCounter[k];
        if (r.section >= 0 && r.section < numSections() && r.section != section) {
            int64_t inner = 0;
            if (walkToSectionLine(r.section, remaining, outSection, outLine, &inner))
                return true;
            // The include command is one line in this file, however many TeX lines the included
            // section gave.
            c += 1;
        } else if (r.lines > 0) {
            if (*remaining < r.lines) {
                *outSection = section;
                *outLine = c + *remaining;
                return true;
            }
            *remaining -= r.lines;
            c += r.lines;
        } else {
            // A count below zero stands for source lines that have no TeX line, so only c moves
            // on.
            c += -r.lines;
        }
    }
    *outLocal = c;
    return false;
}

void ZBBook::texLineToSectionLine(int64_t texLine, int64_t* outSection, int64_t* outLine) const
{
    // TeX lines count from 1 and section lines from 0; anything below 1 is taken as the first
    // line.
    int64_t remaining = texLine < 1 ? 0 : texLine - 1;
    int64_t section = 0, line = 0, local = 0;
    // The empty list is tested first because the walk reads section 0 without a check. A line past
    // the end goes to section 0, just after its last counted line.
    if (mSections.empty() || !walkToSectionLine(0, &remaining, &section, &line, &local)) {
        section = 0;
        line = local + 1;
    }
    // Section 0 counts the auto-include line as its first, but its source does not have it. On
    // that line itself the result would be -1, which is raised to 0 below.
    if (section == 0 && mAutoInclude)
        line -= 1;
    *outSection = section;
    *outLine = std::max<int64_t>(line, 0);
}

bool ZBBook::walkToTeXLine(int64_t section, int64_t target, int64_t line, int64_t* t, int64_t* result) const
{
    int64_t c = 0;
    const ZRange range = mSections[size_t(section)].mLineRange;
    for (uint64_t k = range.location; k < range.end() && k < mCounter.size(); ++k) {
        const SXferCount& r = mCounter[k];
        if (r.section >= 0 && r.section < numSections() && r.section != section) {
            if (walkToTeXLine(r.section, target, line, t, result))
                return true;
            c += 1;
            continue;
        }
        c += r.lines < 0 ? -r.lines : r.lines;
        if (r.lines > 0)
            *t += r.lines;
        if (section == target && line <= c) {
            *result = *t - c + line;
            return true;
        }
    }
    return false;
}

int64_t ZBBook::getLineForFile_line(const QString& name, int64_t line) const
{
    const int64_t target = sectionIndexForName(name);
    if (target < 0)
        return -1;
    // The auto-include line is the first line counted in section 0 but no line of its source:
    // the source line is found one counted line further down. (Adding the one line to the
    // result instead would compare the line with counts that hold the extra line, and give
    // the line before it wherever an include or dropped lines follow.)
    const int64_t counted = target == 0 && mAutoInclude ? line + 1 : line;
    // When the walk does not reach the line, t holds the TeX lines counted, and the result is t -
    // 1, or -1 if there were none.
    int64_t t = 0, result = 0;
    if (!walkToTeXLine(0, target, counted, &t, &result))
        result = t < 1 ? -1 : t - 1;
    return result;
}

void ZBBook::documentForTeXLine_completionHandler(int64_t texLine, DocumentLineHandler handler)
{
    int64_t section = 0, line = 0;
    texLineToSectionLine(texLine, &section, &line);
    // The line is worked out before the document is opened and captured by value, as the handler
    // may run after this call has returned. It is passed on even when doc is null.
    openSectionDoc_completionHandler(section, [handler, line](ZBTeXDocument* doc) {
        if (handler)
            handler(doc, line);
    });
}

void ZBBook::findTeXLine_completionHandler(int64_t texLine, std::function<void(bool)> handler)
{
    documentForTeXLine_completionHandler(texLine, [handler](ZBTeXDocument* doc, int64_t line) {
        if (doc)
            doc->showParagraphAtIndex(line);
        if (handler)
            handler(doc != nullptr);
    });
}

// ---- documents

ZBTeXDocument* ZBBook::findSectionDoc(int64_t i) const
{
    const ZBSectionInfo* info = sectionAtIndex(i);
    if (!info || !mHost)
        return nullptr;
    // The file is tried first and its name second. A section whose file was not found has no
    // document.
    if (info->mFRef) {
        if (ZBTeXDocument* doc = mHost->documentForJobFile(info->mFRef))
            return doc;
        return mHost->documentForJobName(info->mFRef->fileName());
    }
    return nullptr;
}

ZBTeXDocument* ZBBook::findSubfileDoc(int64_t i)
{
    // A negative index also goes this way and ends as null in sectionAtIndex.
    if (i < numSections())
        return findSectionDoc(i);
    const ZBFileRefPtr file = subFileAtIndex(i);
    return file && mHost ? mHost->documentWithFRef(file) : nullptr;
}

void ZBBook::openSectionDoc_completionHandler(int64_t i, ZBTeXDocumentHost::DocumentHandler handler)
{
    // For an open document the handler runs before this call returns. It is called without a test,
    // so it must not be empty, and it gets null when there is no file or no host.
    if (ZBTeXDocument* doc = findSectionDoc(i)) {
        handler(doc);
        return;
    }
    const ZBSectionInfo* info = sectionAtIndex(i);
    if (info && info->mFRef && mHost) {
        mHost->openDocumentWithFRef_openFlags(info->mFRef, 2, handler);
        return;
    }
    handler(nullptr);
}

void ZBBook::openSubfileDoc_completionHandler(int64_t i, ZBTeXDocumentHost::DocumentHandler handler)
{
    if (i < numSections()) {
        openSectionDoc_completionHandler(i, std::move(handler));
        return;
    }
    const ZBFileRefPtr file = subFileAtIndex(i);
    if (file && mHost)
        mHost->openDocumentWithFRef_openFlags(file, 2, std::move(handler));
    else
        handler(nullptr);
}

void ZBBook::showError(const ZBBookErr& err)
{
    if (err.key.isNull())
        return;
    // The message names err.file if there is one, otherwise the section where the error stands,
    // err.text.
    const int64_t named = err.file >= 0 ? err.file : err.text;
    const ZBSectionInfo* namedInfo = sectionAtIndex(named);
    const QString name = namedInfo ? namedInfo->mName : QString();
    const QString key = err.key;
    // Key and name are captured by value because err may be gone when the document has opened. The
    // book itself is captured by pointer and has to live until then.
    auto show = [this, key, name, named](ZBTeXDocument* opened) {
        const ZError error(key);
        appendToLastErrorMessage(name);
        ZBTeXDocument* doc = opened ? opened : findSectionDoc(named);
        error.alertForWindow(doc ? doc->windowForSheet() : nullptr);
    };
    // Without a position there is nothing to open or scroll to, so the alert comes at once.
    if (err.offs < 0) {
        show(nullptr);
        return;
    }
    const uint64_t offset = uint64_t(err.offs);
    openSectionDoc_completionHandler(err.text, [show, offset](ZBTeXDocument* doc) {
        if (doc)
            doc->scrollToRange_display(ZRange{offset, 0});
        show(doc);
    });
}

// ---- book commands

void ZBBook::updateBookCmdStatus(QAction* item) const
{
    if (!item)
        return;
    const int tag = item->property("tag").toInt();
    // Tag 1 is the log command in processBookCommand; the other tags, and an item without a tag,
    // stay enabled.
    item->setEnabled(tag != 1 || mJob->canOpenLog());
}

void ZBBook::closeSubfileDocuments()
{
    // Stops at 1, so the document of the job file, section 0, stays open.
    for (int64_t i = numSubfiles() - 1; i >= 1; --i) {
        if (ZBTeXDocument* doc = findSubfileDoc(i))
            doc->performClose();
    }
}

void ZBBook::processBookCommand(int tag)
{
    switch (tag) {
    case 1: mJob->openLog(); break;
    case 3:
        // The handler does nothing but cannot be left out, since it is called without a test.
        for (int64_t i = 0; i < numSubfiles(); ++i)
            openSubfileDoc_completionHandler(i, [](ZBTeXDocument*) {});
        break;
    case 4: closeSubfileDocuments(); break;
    case 5:
        closeSubfileDocuments();
        // The main document is closed last, and only when the book is on the shelf.
        if (mHost && mHost->shelfContainsBook(this)) {
            if (ZBTeXDocument* doc = mJob->document())
                doc->performClose();
        }
        break;
    default: break;
    }
}

// Returns the text of an open document if there is one, otherwise that of the file. Whatever goes
// wrong gives an empty string that is not null, and a read error is only logged. outDocument is
// set only when the text came from an open document.
QString textOfBookSubfile(ZBBook* book, int64_t i, ZBTeXDocument** outDocument)
{
    if (outDocument)
        *outDocument = nullptr;
    if (!book)
        return QStringLiteral("");
    QString name;
    bool isSection = false;
    const ZBFileRefPtr file = book->subFileAtIndex_name_isSection(i, &name, &isSection);
    ZBTeXDocumentHost* host = book->host();
    if (host && file) {
        // Sections are looked up by file name, input files by the file itself.
        ZBTeXDocument* doc = isSection ? host->documentForJobName(file->fileName()) : host->documentForJobFile(file);
        if (doc) {
            if (outDocument)
                *outDocument = doc;
            return doc->getTextDataForTeX().text;
        }
        try {
            return host->readDocFileStyledText(file).text;
        } catch (const ZError& error) {
            error.logToConsole(false);
        }
    }
    return QStringLiteral("");
}
