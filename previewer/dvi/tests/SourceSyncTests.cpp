// Source specials and the synchronisation built on them: pages typeset by platex with
// -src-specials from several source files, where every source line maps to a page and a text
// range and that place maps back to the line; the inverse-search event as the editor receives
// it on the bus; find in pages on Japanese text.
#include "DVIStateTestKit.h"
#include "TestFiles.h"

#include "AEBus.h"
#include "PlistValue.h"
#include "TextEncoding.h"
#include "ZBAEHelpers.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIBookSync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// A source whose paragraphs are one line each, with a word of their own.
struct SourceLine {
    QString file;
    int64_t line;
    QString text;  // empty for lines that set nothing
};

// Run on the document opened from its file and from its bytes.
class SourceSync : public testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        setUpTeXFonts();
        static int argc = 1;
        static char name[] = "previewer_dvi_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() { releaseTeXFonts(); }

    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        const QStringList main = {QStringLiteral("\\documentclass{jarticle}"),
                                  QStringLiteral("\\pagestyle{empty}"),
                                  QStringLiteral("\\begin{document}"),
                                  QString(),
                                  QStringLiteral("第一段落のテキストです。alpha"),
                                  QString(),
                                  QStringLiteral("第二段落のテキストです。beta"),
                                  QString(),
                                  QStringLiteral("\\input{chap1}"),
                                  QString(),
                                  QStringLiteral("最後の段落です。omega"),
                                  QStringLiteral("\\end{document}")};
        QStringList chap = {QStringLiteral("章の最初の段落です。gamma"), QString(),
                            QStringLiteral("章の二番目の段落です。delta"), QStringLiteral("\\newpage")};
        // A long paragraph that breaks over several lines of the page.
        chap << QStringLiteral("改ページの後の長い段落です。") +
                    QString(QStringLiteral("吾輩は猫である。名前はまだ無い。")).repeated(8)
             << QString() << QStringLiteral("更に次の段落。zeta");
        for (qsizetype i = 0; i < main.size(); ++i)
            mLines.push_back({QStringLiteral("main.tex"), i + 1, main[i].startsWith(u'\\') ? QString() : main[i]});
        for (qsizetype i = 0; i < chap.size(); ++i)
            mLines.push_back({QStringLiteral("chap1.tex"), i + 1, chap[i].startsWith(u'\\') ? QString() : chap[i]});
        QString log;
        mDVI = ztest::typeset(mDir.path(), "platex",
                              {{QStringLiteral("main.tex"), main.join(u'\n').toUtf8() + '\n'},
                               {QStringLiteral("chap1.tex"), chap.join(u'\n').toUtf8() + '\n'}},
                              {QStringLiteral("-src-specials")}, &log);
        ASSERT_FALSE(mDVI.isEmpty()) << log.toStdString();
        mBook = TestDVIBook::open(mDVI, !GetParam());
        ASSERT_TRUE(mBook->isOpen());
        ASSERT_EQ(book().pageCount(), 2u);
    }

    ZDVIBookPages& book() { return *mBook; }
    QString pageText(uint64_t page) { return book().textWithRange_space(page, {0, NSNotFound}, false); }
    int64_t fileIndex(const QString& name) { return sourceFileIndex(book().sourceFileNames(), name, mDVI); }

    QTemporaryDir mDir;
    QString mDVI;
    std::vector<SourceLine> mLines;
    std::unique_ptr<TestDVIBook> mBook;
};

TEST_P(SourceSync, EverySourceLineMapsToAPlaceThatMapsBack)
{
    EXPECT_EQ(book().sourceFileNames(), QStringList({QStringLiteral("main.tex"), QStringLiteral("chap1.tex")}));
    int64_t lastTextLine = 0;
    QString lastFile;
    int mapped = 0;
    for (const SourceLine& s : mLines) {
        if (s.file != lastFile) {
            lastFile = s.file;
            lastTextLine = 0;
        }
        if (!s.text.isEmpty())
            lastTextLine = s.line;
        SSrcLocation loc;
        const bool found = findSrcSpecialForLine(book(), fileIndex(s.file), s.line, &loc);
        if (lastTextLine == 0) {
            EXPECT_FALSE(found) << s.file.toStdString() << ":" << s.line << " lies before the file's first text";
            continue;
        }
        ASSERT_TRUE(found) << s.file.toStdString() << ":" << s.line;
        // A line that sets nothing belongs to the paragraph before it.
        EXPECT_EQ(loc.line, lastTextLine) << s.file.toStdString() << ":" << s.line;
        if (s.text.isEmpty())
            continue;
        // The forward range starts with the paragraph; it runs to the file's next special.
        const QString text = pageText(uint64_t(loc.startPage));
        EXPECT_TRUE(normalizeFindText(text.mid(qsizetype(loc.startPosition))).startsWith(normalizeFindText(s.text)))
            << s.file.toStdString() << ":" << s.line;
        // Back from its start: the same line, and a source range that is the paragraph.
        SSrcInfo info;
        ASSERT_TRUE(book().getSrcInfo_atTextLoc(uint64_t(loc.startPage), &info, uint64_t(loc.startPosition)));
        EXPECT_EQ(info.fileIndex, fileIndex(s.file));
        EXPECT_EQ(info.line, s.line);
        EXPECT_EQ(info.start, loc.startPosition);
        const int64_t end = info.end == kSrcNone ? int64_t(text.size()) : info.end;
        EXPECT_EQ(normalizeFindText(text.mid(qsizetype(info.start), qsizetype(end - info.start))),
                  normalizeFindText(s.text))
            << s.file.toStdString() << ":" << s.line;
        // And from inside it.
        SSrcInfo inside;
        ASSERT_TRUE(book().getSrcInfo_atTextLoc(uint64_t(loc.startPage), &inside, uint64_t((info.start + end) / 2)));
        EXPECT_EQ(inside, info);
        ++mapped;
    }
    EXPECT_EQ(mapped, 7);
}

TEST_P(SourceSync, ForwardFindOfALineAndItsText)
{
    SDVISyncFields sync;
    const auto find = [&](const char* path, int64_t line, const QString& prev, const QString& text, uint64_t* page,
                          ZRange* range, bool* mark) {
        const bool selecting = !text.isEmpty();
        PlistDict args;
        args.set("withSource", QString::fromLatin1(path));
        args.set("startLine", line);
        if (!prev.isEmpty())
            args.set("previousText", prev);
        if (!text.isEmpty())
            args.set("text", text);
        if (selecting)
            args.set("selecting", true);
        return findForAESpec(book(), sync, ZBFindAESpec(args), page, range, mark);
    };
    uint64_t page = 0;
    ZRange range;
    bool mark = true;
    // "./chap1.tex" is the "chap1.tex" the specials name.
    ASSERT_TRUE(find("./chap1.tex", 3, QStringLiteral("二番目の"), QStringLiteral("段落です"), &page, &range, &mark));
    EXPECT_EQ(page, 0u);
    EXPECT_FALSE(mark);
    EXPECT_EQ(book().textWithRange_space(page, range, false), QStringLiteral("段落です"));
    EXPECT_EQ(sync.lastFoundPage, 0);
    // A line without text: the place of the line.
    ASSERT_TRUE(find(qPrintable(mDir.filePath(QStringLiteral("chap1.tex"))), 7, {}, {}, &page, &range, &mark));
    EXPECT_EQ(page, 1u);
    EXPECT_TRUE(mark);
    EXPECT_EQ(range.length, 2u);
    EXPECT_EQ(normalizeFindText(book().textWithRange_space(page, range, false)), QStringLiteral("更に"));
    // Text that is nowhere, with no line: false, and the last page is forgotten.
    PlistDict nowhere{{"text", QStringLiteral("どこにもない言葉")}};
    EXPECT_FALSE(findForAESpec(book(), sync, ZBFindAESpec(nowhere), &page, &range, &mark));
    EXPECT_EQ(sync.lastFoundPage, kSrcNone);
}

TEST_P(SourceSync, FindInPagesAcrossALineBreak)
{
    // Where the long paragraph breaks its first line: the styled text has a newline there.
    const QString styled = book().textWithRange_space(1, {0, NSNotFound}, true);
    const qsizetype br = styled.indexOf(u'\n');
    ASSERT_GT(br, 3) << styled.toStdString();
    const QString word = styled.mid(br - 2, 2) + styled.mid(br + 1, 2);
    ASSERT_EQ(normalizeFindText(word).size(), 4) << word.toStdString();

    sharedDVIFindState().setTexts(QString(), word);
    SSearchWindow window;
    const uint64_t matched = findTextInPages(book(), &window);
    EXPECT_EQ(matched, 4u);
    EXPECT_EQ(window.startPage, 1);
    const QString plain = pageText(1);
    EXPECT_EQ(plain.mid(qsizetype(window.startPosition), qsizetype(window.endPosition - window.startPosition)), word);
    // The plain page text has no break there.
    EXPECT_TRUE(plain.contains(word));
}

TEST_P(SourceSync, InverseSearchReachesTheEditorOnTheBus)
{
    ZAEBus& bus = ZAEBus::shared();
    QString error;
    ASSERT_TRUE(bus.registerProgram(fourCC("mRvn"), QString(), &error)) << error.toStdString();
    std::vector<AEDesc> received;
    bus.installHandler(fourCC("zLvn"), fourCC("FndR"), [&received](const AEDesc& e, AEDesc&) -> OSErr {
        received.push_back(e);
        return 0;
    });
    const auto waitForEvent = [&received](size_t n) {
        QElapsedTimer t;
        t.start();
        while (received.size() < n && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return received.size() >= n;
    };

    // A click in "delta"'s paragraph with a selection of 3 characters.
    SSrcLocation loc;
    ASSERT_TRUE(findSrcSpecialForLine(book(), fileIndex(QStringLiteral("chap1.tex")), 3, &loc));
    const QString text = pageText(uint64_t(loc.startPage));
    const uint64_t click = uint64_t(text.indexOf(QStringLiteral("二番目"), qsizetype(loc.startPosition)));
    ASSERT_TRUE(jumpToSource(book(), fourCC("mRvn"), nullptr, uint64_t(loc.startPage), click, 3));
    ASSERT_TRUE(waitForEvent(1));
    const AEDesc& e = received[0];
    EXPECT_EQ(e.param(fourCC("iDvi"))->toString(), mDVI);
    EXPECT_EQ(e.param(fourCC("At  "))->toString(), QStringLiteral("chap1.tex"));
    const AEDesc* fndB = e.param(fourCC("FndB"));
    ASSERT_TRUE(fndB);
    EXPECT_EQ(fndB->type(), fourCC("long"));
    EXPECT_EQ(fndB->data().size(), 8);
    EXPECT_EQ(sourceLineFromParam(e, fourCC("FndB")), 3);
    // The paragraph is the last on its page and its file goes on later: no next line here.
    EXPECT_EQ(sourceLineFromParam(e, fourCC("FndE")), -1);
    EXPECT_EQ(e.param(fourCC("Selc"))->toBool(), true);
    EXPECT_EQ(e.param(fourCC("Prev"))->toString(), QStringLiteral("章の"));
    EXPECT_EQ(e.param(fourCC("Text"))->toString(), QStringLiteral("二番目"));

    // A click on the first paragraph with no selection: the text runs to the next special.
    ASSERT_TRUE(findSrcSpecialForLine(book(), fileIndex(QStringLiteral("main.tex")), 5, &loc));
    ASSERT_TRUE(jumpToSource(book(), fourCC("mRvn"), nullptr, uint64_t(loc.startPage), uint64_t(loc.startPosition), 0));
    ASSERT_TRUE(waitForEvent(2));
    const AEDesc& first = received[1];
    EXPECT_EQ(sourceLineFromParam(first, fourCC("FndB")), 5);
    EXPECT_EQ(sourceLineFromParam(first, fourCC("FndE")), 8);
    EXPECT_FALSE(first.param(fourCC("Selc")));
    // Nothing before the click: no 'Prev' at all, and the event still goes.
    EXPECT_FALSE(first.param(fourCC("Prev")));
    EXPECT_EQ(first.param(fourCC("Text"))->toString(),
              normalizeFindText(QStringLiteral("第一段落のテキストです。alpha")));

    // No editor running and no application to launch: nothing is sent.
    EXPECT_FALSE(jumpToSource(book(), fourCC("zzNo"), nullptr, 0, 0, 0));
    bus.removeHandler(fourCC("zLvn"), fourCC("FndR"));
    bus.unregisterProgram();
}

TEST_P(SourceSync, APageWithoutSourceSpecialsSendsOnlyItsText)
{
    QString log;
    const QString dvi =
        ztest::typeset(mDir.path(), "platex",
                       {{QStringLiteral("plain.tex"), "\\documentclass{jarticle}\\pagestyle{empty}\\begin{document}\n"
                                                      "源の印のない頁です。\n\\end{document}\n"}},
                       {}, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    const std::unique_ptr<TestDVIBook> pages = TestDVIBook::open(dvi, !GetParam());
    ASSERT_TRUE(pages->isOpen());
    AEDesc event = AEDesc::event(fourCC("zLvn"), fourCC("FndR"), AEDesc::fromProcess(1));
    ASSERT_TRUE(fillSourceJumpEvent(*pages, event, 0, 3, 0));
    std::vector<QString> keys;
    for (int64_t i = 1; i <= event.count(); ++i)
        keys.push_back(fourCCString(event.keyAt(i)));
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("iDvi"), QStringLiteral("Prev"), QStringLiteral("Text")}));
    EXPECT_EQ(event.param(fourCC("Prev"))->toString(), QStringLiteral("源の印"));
    EXPECT_EQ(event.param(fourCC("Text"))->toString(), QStringLiteral("のない頁です。"));
}

TEST(EditorReference, FollowsTheApplicationAndForgetsAMissingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Morvane"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const ZBFileRefPtr app = ZBFileRef::fileRefWithPath(path);
    uint32_t creator = 0;
    ASSERT_TRUE(app->isApplicationWithSign(&creator));
    ASSERT_EQ(creator, fourCC("mRvn"));
    setEditorApplication(app);
    EXPECT_EQ(editorApplicationCreator(), fourCC("mRvn"));
    ASSERT_TRUE(editorApplicationFRef());
    EXPECT_EQ(editorApplicationFRef()->filePath(), path);
    // Gone, and no editor runs: the reference is cleared.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(editorApplicationFRef());
    EXPECT_EQ(editorApplicationCreator(), fourCC("mRvn"));
}

INSTANTIATE_TEST_SUITE_P(, SourceSync, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
    return std::string(row.param ? "FromFile" : "FromBytes");
});

}  // namespace
