// Documents of the editor in tests: files made with nkf from the sample source, documents
// opened through the editor's controller, and their window's undo and save commands.
#pragma once

#include "AppTestSupport.h"

#include "TestApp.h"
#include "TestFiles.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEditDocTextView.h"
#include "ZBEncoding.h"
#include "ZBTeXJob.h"
#include "ZBViewerMenu.h"
#include "ZMorvFile.h"

#include <QApplication>
#include <QCoreApplication>

// The sample source with a line whose Shift-JIS bytes end in 0x5C (表, ソ) and a backslash.
inline QString sampleText()
{
    QString s = QString::fromUtf8(ztest::readFile(QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex")));
    s.replace(QStringLiteral("\\end{document}"), QStringLiteral("表示するソース\\input{ソ表}\n\\end{document}"));
    return s;
}

// The bytes nkf makes of the UTF-8 text with the options.
inline QByteArray nkf(const QStringList& options, const QByteArray& utf8)
{
    ztest::TempTree tree;
    const QString in = tree.write(QStringLiteral("in.txt"), utf8);
    const ztest::ProgramRun run = ztest::runProgram(QStringLiteral("nkf"), options + QStringList{in});
    EXPECT_TRUE(run.succeeded()) << run.errors.constData();
    return run.output;
}

// The first word of nkf's guess ("Shift_JIS", "EUC-JP", "UTF-8", ...).
inline QString nkfGuess(const QString& path)
{
    const ztest::ProgramRun run = ztest::runProgram(QStringLiteral("nkf"), {QStringLiteral("--guess"), path});
    return QString::fromUtf8(run.output).section(QLatin1Char(' '), 0, 0).trimmed();
}

class DocTest : public PrefsTest {
protected:
    void SetUp() override
    {
        PrefsTest::SetUp();
        ZBDocumentController::sharedDocumentController();
    }
    void TearDown() override
    {
        ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
        QCoreApplication::processEvents();
        PrefsTest::TearDown();
    }

    ZBDocument* open(const QString& path, uint8_t flags = 0)
    {
        ZBDocument* doc = nullptr;
        ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
            ZBFileRef::fileRefWithPath(path), flags, [&doc](ZBDocument* d, bool, const QString&) { doc = d; });
        return doc;
    }
    ZBDocument* untitled(uint8_t flags = 0)
    {
        ZBDocument* doc = nullptr;
        ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
            nullptr, flags, [&doc](ZBDocument* d, bool, const QString&) { doc = d; });
        return doc;
    }
    static void type(ZBDocument* doc, const QString& text, int64_t at = -1)
    {
        const uint64_t where = at < 0 ? uint64_t(doc->editView()->length()) : uint64_t(at);
        doc->editView()->insertString_atRange_smartFlag_undoKey(text, {where, 0}, false, QStringLiteral("Typing"));
    }
    static const ZBEncoding* enc(CFStringEncoding cf) { return ZBEncoding::encodingWithCFEnc(cf); }

    ztest::TempTree tree;
};

// Documents in the program's own editing view, their windows shown.
class EditViewDocTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        installEditView();
    }
    ZBDocument* openText(const QString& name, const QString& text)
    {
        ZBDocument* doc = open(tree.write(name, text.toUtf8()));
        EXPECT_NE(doc, nullptr);
        if (doc)
            doc->showWindows();
        return doc;
    }
};
