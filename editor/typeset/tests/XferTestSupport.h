// Small documents, jobs and a host for driving the transfer and the books without the editor:
// documents hold text in memory, files are read as UTF-8, the shelf menu is a plain menu.
#pragma once

#include "ZBBook.h"
#include "ZBBookMenu.h"
#include "ZBTransfer.h"
#include "ZFileBuff.h"
#include "ZStyleXfer.h"

#include "ZAttrString.h"
#include "ZError.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace zxfer {

using ztest::readFile;
using ztest::writeFile;

// Builds styled text run by run.
class StyledText {
public:
    // The base size is fixed here, since add() falls back on it for each run without a size of its
    // own.
    explicit StyledText(double baseSize = 12) : mAttrs(std::make_shared<ZBQDAttributes>())
    {
        mAttrs->setFontBaseSize(baseSize);
    }
    // Adds one run with its own style. A size of 0 or less stands for the base size.
    StyledText& add(const QString& text, uint8_t face = 0, ZColorPtr color = nullptr, double size = 0,
                    ZAttachmentPtr attachment = nullptr)
    {
        ZBQDStyle style;
        style.setQdFace(face);
        style.setCharColor(std::move(color));
        style.setFontSize(size > 0 ? size : mAttrs->fontBaseSize());
        style.setAttachment(std::move(attachment));
        const uint64_t index = mAttrs->styleList().appendStyle(style);
        // A run stores only where it starts, which is the length of the text so far, so it has to
        // be recorded before the text is appended. Neighbouring runs of equal style stay separate,
        // which lets a test place a run boundary exactly.
        mAttrs->runList().appendRunUnmerged(SNSQDStyleRun{uint64_t(mText.size()), index});
        mText += text;
        return *this;
    }
    // Takes the style as it is: unlike add(), it does not fill in a font size.
    StyledText& addStyle(const QString& text, const ZBQDStyle& style)
    {
        const uint64_t index = mAttrs->styleList().appendStyle(style);
        mAttrs->runList().appendRunUnmerged(SNSQDStyleRun{uint64_t(mText.size()), index});
        mText += text;
        return *this;
    }
    // The text is copied but the attributes are shared with the builder. Adding more text
    // afterwards would also change the runs of a value taken earlier, so take the value last.
    ZStyledText value() const { return ZStyledText{mText, mAttrs}; }

private:
    QString mText;
    std::shared_ptr<ZBQDAttributes> mAttrs;
};

inline ZColorPtr rgb(double r, double g, double b)
{
    return ZColor::make(r, g, b);
}

// Returns whatever the test has put into its public fields, so a graphic can be described without
// a real cell.
class TestGraphicsCell : public PlistObject, public ZBGraphicsCellForTeX {
public:
    SGraphicsInfo info;
    ZBFileRefPtr dataFile;
    QString name;
    SGraphicsInfo getGraphicsInfo() const override { return info; }
    ZBFileRefPtr graphicsDataFile() const override { return dataFile; }
    QString graphicsName() const override { return name; }
};

// Requests to show a line, scroll or close are only recorded, so a test can check what the caller
// asked for and in which order.
class TestDocument : public ZBTeXDocument {
public:
    TestDocument(ZBFileRefPtr file, ZStyledText text) : file(std::move(file)), text(std::move(text)) {}
    ZBFileRefPtr fileRef() const override { return file; }
    ZStyledText getTextDataForTeX() const override { return text; }
    QObject* windowForSheet() const override { return nullptr; }
    void showParagraphAtIndex(int64_t line) override { shownLines.push_back(line); }
    void scrollToRange_display(ZRange range) override { scrolledTo.push_back(range); }
    void performClose() override { ++closed; }

    ZBFileRefPtr file;
    ZStyledText text;
    std::vector<int64_t> shownLines;
    std::vector<ZRange> scrolledTo;
    int closed = 0;
};

// The job does not own its document, and the document may be null, as it is in XferFixture. The
// file must be set, because jobName() reads from it.
class TestJob : public ZBBookJob {
public:
    TestJob(ZBFileRefPtr file, TestDocument* doc) : file(std::move(file)), doc(doc) {}
    ZBFileRefPtr jobFRef() const override { return file; }
    QString jobName() const override { return file->fileName(); }
    ZBTeXDocument* document() const override { return doc; }
    bool canOpenLog() const override { return hasLog; }
    void openLog() override { ++logsOpened; }

    ZBFileRefPtr file;
    TestDocument* doc;
    bool hasLog = false;
    int logsOpened = 0;
};

// Documents are opened from UTF-8 files on request and kept by path.
class TestHost : public ZBTeXDocumentHost {
public:
    TestDocument* open(const ZBFileRefPtr& file)
    {
        // Indexing creates an empty slot before the file is read. If the read throws, the empty
        // slot stays: find() then gives null for this path, and the next open() tries the read
        // again.
        auto& slot = docs[file->filePath()];
        if (!slot)
            slot = std::make_unique<TestDocument>(file, readDocFileStyledText(file));
        return slot.get();
    }
    TestDocument* find(const QString& path)
    {
        // Searches without indexing, so asking for an unknown path does not add an empty entry to
        // docs.
        auto it = docs.find(path);
        return it == docs.end() ? nullptr : it->second.get();
    }
    ZBTeXDocument* documentForJobFile(const ZBFileRefPtr& file) override { return find(file->filePath()); }
    ZBTeXDocument* documentForJobName(const QString& name) override
    {
        // Walks the documents in order of their paths. If two files in different folders have the
        // same name, the one whose path sorts first is returned.
        for (auto& [path, doc] : docs) {
            if (doc->file->fileName() == name)
                return doc.get();
        }
        return nullptr;
    }
    ZBFileRefPtr jobFileForName(const QString& name) override
    {
        // Only documents already opened are known by name, so for all others the answer is null.
        ZBTeXDocument* doc = documentForJobName(name);
        return doc ? doc->fileRef() : nullptr;
    }
    ZBTeXDocument* documentWithFRef(const ZBFileRefPtr& file) override { return find(file->filePath()); }
    void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t flags, DocumentHandler handler) override
    {
        openFlags.push_back(flags);
        // The handler runs before this function returns, with null when the file does not exist.
        // If reading an existing file throws, the handler is not called and the exception reaches
        // the caller.
        handler(file->fileExists() ? open(file) : nullptr);
    }
    ZStyledText readDocFileStyledText(const ZBFileRefPtr& file) override
    {
        // Counted before the read, so failed attempts are included. Opening a document that is
        // already kept adds nothing.
        ++reads;
        const std::optional<QByteArray> data = file->readData();
        if (!data)
            throw ZFileErr(file, QStringLiteral("File.Read"));
        return ZStyledText{QString::fromUtf8(*data), nullptr};
    }
    // Only the menu's action is put on the shelf. QMenu does not take ownership of it, so the menu
    // still belongs to whoever made it.
    void addBookMenu_forWindow(ZBBookMenu* menu, QObject*) override { shelf.addAction(menu->menuAction()); }
    bool shelfContainsBook(const ZBBook* book) override
    {
        for (QAction* a : shelf.actions()) {
            // Actions without a menu and menus of another class both give null in the cast and are
            // passed over.
            if (auto* m = dynamic_cast<ZBBookMenu*>(a->menu()); m && m->book() == book)
                return true;
        }
        return false;
    }
    std::vector<ZBBook*> booksWithSubFiles() override { return shelfBooks; }
    void forgetFoundBook(const ZBBook* book) override { forgotten.push_back(book); }

    // Owns the documents. The plain pointers handed out by open() and find() stay good until the
    // host is destroyed.
    std::map<QString, std::unique_ptr<TestDocument>> docs;
    QMenu shelf;
    std::vector<ZBBook*> shelfBooks;
    std::vector<const ZBBook*> forgotten;
    std::vector<uint32_t> openFlags;
    int reads = 0;
};

// Alerts and console lines, recorded.
class RecordingPresenter : public ZAlertPresenter {
public:
    // Registers itself for the whole process. The destructor sets null rather than the presenter
    // from before, so do not nest two of these.
    RecordingPresenter() { setAlertPresenter(this); }
    ~RecordingPresenter() override { setAlertPresenter(nullptr); }
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { alerts.push_back(text); }
    // Sheets and modal alerts go into the same list, so a test sees their common order but not
    // which kind each one was.
    void beginSheetAlert(QObject*, const QString& text) override { alerts.push_back(text); }
    void appendAppConsoleText(const QString& text, bool) override { console.push_back(text); }
    std::vector<QString> alerts;
    std::vector<QString> console;
};

// A job file in a temporary folder with its book, transferred on request.
struct XferFixture {
    // Members are destroyed in reverse order: the book goes before the job and the host whose
    // pointers it was given, and the folder is removed after them.
    QTemporaryDir dir;
    TestHost host;
    ZBFileRefPtr jobFile;
    std::unique_ptr<TestDocument> doc;
    std::unique_ptr<TestJob> job;
    std::unique_ptr<ZBBook> book;
    ZBXferResult result;
    ZBFileRefPtr xferFile;

    explicit XferFixture(const QString& jobName = QStringLiteral("main.tex"))
    {
        const QString path = dir.path() + "/" + jobName;
        // The file is left empty. The text to transfer is passed to transfer(), and the file
        // mainly gives the job its path.
        writeFile(path, "");
        jobFile = ZBFileRef::fileRefWithPath(path);
        job = std::make_unique<TestJob>(jobFile, nullptr);
        book = std::make_unique<ZBBook>(job.get(), &host);
    }
    QString pathOf(const QString& name) const { return dir.path() + "/" + name; }

    // The record holds a plain pointer to the fixture's book, so it must not outlive the fixture.
    SXferRec rec(uint16_t flags = kJobTransfersStyles, CFStringEncoding enc = kCFStringEncodingUTF8) const
    {
        SXferRec r;
        r.jobFlags = flags;
        r.styleMask = 0x7E;
        r.jobFile = jobFile;
        r.book = book.get();
        r.format = ZBTeXFormat::make("platex", "texlive", "platex", QString(), "euc|jis|sjis|utf8", "e-pTeX");
        r.encoding = enc;
        return r;
    }
    // Transfers the text; the bytes written, or null when the transfer failed.
    std::optional<QByteArray> transfer(const ZStyledText& text, uint16_t flags = kJobTransfersStyles,
                                       CFStringEncoding enc = kCFStringEncodingUTF8, int mode = kXferModeTypeset)
    {
        // Starts from an empty result, so an error or a format directive from an earlier transfer
        // on the same fixture does not show up in this one.
        result = ZBXferResult();
        ZXferContext context;
        // The text is captured by value, so the callback does not depend on how long the caller's
        // argument lives.
        initXferContext(
            &context, rec(flags, enc), [text] { return text; }, mode);
        // Kept in the fixture so that a test can run TeX on the file afterwards. A failed transfer
        // sets it back to null.
        xferFile = writeTransferFile(context, result, nullptr);
        if (!xferFile)
            return std::nullopt;
        return readFile(xferFile->filePath());
    }
    // Plain text has no attributes and always goes through the typeset mode. Use the overload
    // above for styles or another mode.
    std::optional<QByteArray> transfer(const QString& text, uint16_t flags = kJobTransfersStyles,
                                       CFStringEncoding enc = kCFStringEncodingUTF8)
    {
        return transfer(ZStyledText{text, nullptr}, flags, enc);
    }
    // The book keeps the records of all sections in one counter, and a section names its part by a
    // half-open range. Only the line counts of that part are returned. The section must exist, as
    // the index is not checked here.
    std::vector<int64_t> lines(int64_t section = 0) const
    {
        std::vector<int64_t> out;
        const ZRange r = book->sectionAtIndex(section)->mLineRange;
        for (uint64_t i = r.location; i < r.end(); ++i)
            out.push_back(book->counter()[i].lines);
        return out;
    }
};

}  // namespace zxfer
