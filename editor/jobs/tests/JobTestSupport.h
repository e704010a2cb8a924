// Documents and a host for driving typeset jobs without the editor: documents hold their text
// in memory, record what they were asked to show, and own their jobs; the host lists them.
#pragma once

#include "ZBJobDocument.h"
#include "ZBTeXJob.h"
#include "ZJobHandler.h"
#include "ZLogParser.h"
#include "ZTerminalMonitor.h"
#include "ZBTypesetGlue.h"

#include "ZBEncoding.h"
#include "ZBBookMenu.h"
#include "ZError.h"
#include "ZProcessEnv.h"

#include "TestApp.h"
#include "TestFiles.h"

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace zjobs {

using ztest::readFile;
using ztest::writeFile;

// The names between the bars are the Japanese encodings and UTF-8 that go with the engine. The
// pdflatex format below passes an empty list there.
inline ZBTeXFormatRef platexFormat()
{
    return ZBTeXFormat::make("platex", "texlive", "platex", QString(), "euc|jis|sjis|utf8", "e-pTeX");
}
inline ZBTeXFormatRef uplatexFormat()
{
    return ZBTeXFormat::make("uplatex", "texlive", "uplatex", QString(), "euc|jis|sjis|utf8", "e-upTeX");
}
inline ZBTeXFormatRef pdflatexFormat()
{
    return ZBTeXFormat::make("pdflatex", "texlive", "pdflatex", QString(), QString(), "pdfTeX", true);
}

// The marks of the default text preferences that the scan and the tests rely on.
inline PlistArray defaultMarks()
{
    auto mark = [](const char* key, const char* line, const char* type) {
        return PlistValue(PlistDict{{"key", key}, {"line", line}, {"type", type}});
    };
    return PlistArray{mark("! ", "l.", "hilite"),
                      mark("Missing character:", "", "warning"),
                      mark("LaTeX Warning: Reference ", "input line ", "menu"),
                      mark("LaTeX Warning: Label(s) ", "", "menu"),
                      mark("LaTeX Warning: Citation ", "input line ", "menu"),
                      mark("Overfull \\hbox", "at lines ", "warning")};
}

// The document owns its flash task and its job, and both are given a plain pointer back to it. It
// must therefore stay at one address, which is why the host keeps each document in its own heap
// object.
class TestJobDocument : public ZBJobDocument {
public:
    // The parameters hide the members of the same names. Inside the body, file and text mean the
    // parameters that have already been moved from, so code added there must write this->file to
    // reach the member.
    TestJobDocument(ZBFileRefPtr file, QString text, CFStringEncoding encoding = kCFStringEncodingUTF8)
        : file(std::move(file)), text(std::move(text)), encoding(ZBEncoding::encodingWithCFEnc(encoding))
    {
        // The flash task comes before the job because typesetDidStart and flashAfterTimeInterval
        // use it without a null check.
        flash = std::make_unique<ZBFlashTask>(this);
        // A fixed point stands in for the real mouse, so moving the pointer during a run cannot
        // change the outcome.
        flash->mousePosition = [] { return QPoint(1, 1); };
        job = ZBTeXJob::initWithDocument(this);
    }
    // The job goes first, while the document is still whole. Left to the member order, the vectors
    // declared after it would already be destroyed when the job's destructor ran, and a callback
    // would write into them.
    ~TestJobDocument() override { job.reset(); }
    void typesetDidStart() override { flash->noteTypesetStarted(); }

    ZBFileRefPtr fileRef() const override { return file; }
    ZStyledText getTextDataForTeX() const override { return ZStyledText{text, nullptr}; }
    QObject* windowForSheet() const override { return nullptr; }
    void showParagraphAtIndex(int64_t line) override { shownLines.push_back(line); }
    void scrollToRange_display(ZRange range) override { selected.push_back(range); }
    void performClose() override {}
    ZBTeXJob* texJob() const override { return job.get(); }
    int docKind() const override { return kind; }
    void setDocType(int k) override { kind = k; }
    const ZBEncoding* documentEncoding() const override { return encoding; }
    void showSavedStatus() override { ++savedStatusShown; }
    // The latest status and the full sequence are both kept, so a test can check the steps in
    // between as well as the end.
    void setTeXStatus(int status) override
    {
        texStatusValue = status;
        statuses.push_back(status);
    }
    int texStatus() const override { return texStatusValue; }
    bool fileIsVisible() const override { return true; }
    // The interval is recorded and then passed on, so the real flash task still runs.
    void flashAfterTimeInterval(double seconds) override
    {
        flashIntervals.push_back(seconds);
        flash->flashAfterTimeInterval(seconds);
    }
    // Ranges from here and from scrollToRange_display go into the same list in call order; the
    // flag for ordering the window to the front is not kept.
    void showCharRange_selectedRange_ordersFront(ZRange range, bool) override { selected.push_back(range); }
    void makeKeyDocument() override { ++madeKey; }

    ZBFileRefPtr file;
    QString text;
    ZBEncodingRef encoding;
    std::unique_ptr<ZBFlashTask> flash;
    std::unique_ptr<ZBTeXJob> job;
    int kind = kDocKindTeX;
    std::vector<int64_t> shownLines;
    std::vector<ZRange> selected;
    std::vector<int> statuses;
    std::vector<double> flashIntervals;
    int texStatusValue = 0;
    int savedStatusShown = 0;
    int madeKey = 0;
};

// Constructing the host makes it the current one for the job code, and destroying it leaves none
// set, so a test keeps one alive for as long as its jobs run.
class TestJobHost : public ZBJobHost {
public:
    TestJobHost() { setJobHost(this); }
    ~TestJobHost() override
    {
        // Documents and their jobs are destroyed while the host is still registered, so a job that
        // asks for the host on its way out finds one.
        docs.clear();
        setJobHost(nullptr);
    }

    // The returned pointer stays good when more documents are added, since the vector moves only
    // the owning pointers. It ends with the host. A path added twice gives two documents, and
    // lookups return the first.
    TestJobDocument* add(const QString& path, const QString& text, CFStringEncoding encoding = kCFStringEncodingUTF8)
    {
        docs.push_back(std::make_unique<TestJobDocument>(ZBFileRef::fileRefWithPath(path), text, encoding));
        return docs.back().get();
    }

    std::vector<ZBJobDocument*> jobDocuments() override
    {
        std::vector<ZBJobDocument*> list;
        for (auto& d : docs)
            list.push_back(d.get());
        return list;
    }
    void saveAllDocumentsForSaveOp(int op) override { saves.push_back(op); }
    QStringList texAutoDeleteList() override { return autoDelete; }
    // The question is noted before the answer is given, so a test can check that it was asked even
    // when it is refused. Refusal is the default until allowStored is set.
    bool consentsToStoredShellEscape(const ZBFileRefPtr& f) override
    {
        shellEscapeQuestions.push_back(f->fileName());
        return allowStored;
    }
    bool consentsToStoredViewer(const ZBFileRefPtr& f, const QString& viewer) override
    {
        viewerQuestions.push_back(f->fileName() + " " + viewer);
        return allowStored;
    }
    bool flashMode() override { return flash; }

    ZBTeXDocument* documentForJobFile(const ZBFileRefPtr& file) override { return find(file); }
    ZBTeXDocument* documentForJobName(const QString& name) override
    {
        // Only the file name is compared, without its folder, so for two documents both called
        // main.tex the one added first is found.
        for (auto& d : docs)
            if (d->file->fileName() == name)
                return d.get();
        return nullptr;
    }
    ZBFileRefPtr jobFileForName(const QString& name) override
    {
        ZBTeXDocument* d = documentForJobName(name);
        return d ? d->fileRef() : nullptr;
    }
    ZBTeXDocument* documentWithFRef(const ZBFileRefPtr& file) override { return find(file); }
    // The flags are recorded even when nothing opens. A document that is already open is reused,
    // otherwise an existing file is read as UTF-8 and added. The handler runs before this returns
    // and gets null if the file does not exist.
    void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t flags, DocumentHandler handler) override
    {
        openFlags.push_back(flags);
        TestJobDocument* d = find(file);
        if (!d && file->fileExists())
            d = add(file->filePath(), QString::fromUtf8(*file->readData()));
        if (handler)
            handler(d);
    }
    // This reads the disk even when the file is open as a document, so text held only in memory is
    // not seen. A failed read is thrown as ZFileErr, never returned as empty text.
    ZStyledText readDocFileStyledText(const ZBFileRefPtr& file) override
    {
        const std::optional<QByteArray> data = file->readData();
        if (!data)
            throw ZFileErr(file, QStringLiteral("File.Read"));
        return ZStyledText{QString::fromUtf8(*data), nullptr};
    }
    void addBookMenu_forWindow(ZBBookMenu* menu, QObject*) override { shelf.addAction(menu->menuAction()); }
    bool shelfContainsBook(const ZBBook*) override { return false; }
    std::vector<ZBBook*> booksWithSubFiles() override { return {}; }
    void forgetFoundBook(const ZBBook*) override {}

    // A null file matches no document, so callers may pass on the result of a failed lookup.
    TestJobDocument* find(const ZBFileRefPtr& file)
    {
        for (auto& d : docs)
            if (file && d->file->isEqualToFileRef(*file))
                return d.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<TestJobDocument>> docs;
    std::vector<int> saves;
    QStringList autoDelete;
    std::vector<QString> shellEscapeQuestions;
    std::vector<QString> viewerQuestions;
    std::vector<uint32_t> openFlags;
    bool allowStored = false;
    bool flash = false;
    // A menu is a widget, so Qt needs its application object to exist before a host is created.
    QMenu shelf;
};

// Alerts and console lines, recorded.
class RecordingPresenter : public ZAlertPresenter {
public:
    // The destructor sets no presenter instead of restoring an earlier one, so two recorders
    // should not overlap.
    RecordingPresenter() { setAlertPresenter(this); }
    ~RecordingPresenter() override { setAlertPresenter(nullptr); }
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    // A modal alert returns at once here, so a test never stops to wait for a click. Sheets go
    // into the same list, which keeps the order of both kinds.
    void runModalAlert(const QString& text) override { alerts.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { alerts.push_back(text); }
    void appendAppConsoleText(const QString& text, bool) override { console.push_back(text); }
    std::vector<QString> alerts;
    std::vector<QString> console;
};

// Every pass as the terminal showed its command line, from the mini terminal's text.
inline QStringList passLines(const QString& terminalText, const QString& engine)
{
    QStringList lines;
    for (const QString& l : terminalText.split('\n'))
        if (l.contains(engine + " ") && l.contains("-interaction="))
            lines.append(l);
    return lines;
}

// Both conditions are needed: the terminal may be idle between two passes of a job that is still
// typesetting, and it may be running a command that belongs to no job. The default limit of 120000
// ms is two minutes.
inline bool waitForIdle(int deadlineMs = 120000)
{
    return ztest::waitUntil(
        [] { return !isTypesetting() && !ZTerminalMonitor::sharedTerminalMonitor()->isTerminalBusy(); }, deadlineMs);
}

}  // namespace zjobs
