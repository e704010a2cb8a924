// The error panel: one line per distinct problem, naming the DVI file being read or drawn.
#include "AppTestSupport.h"

#include "Bundle.h"

#include "DVIDocument.h"
#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawView.h"
#include "ZBErrorPanel.h"
#include "ZBFileRef.h"
#include "ZBookInterfaces.h"
#include "ZError.h"
#include "ZErrorBook.h"
#include "ZTag.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The panel is shared by the whole process, so the tests count the lines that contain a text of
// their own and not all lines.
QStringList linesNaming(const QString& text)
{
    QStringList out;
    for (const QString& line : ZBErrorPanel::errorPanel()->textList())
        if (line.contains(text))
            out << line;
    return out;
}

// Clears by clicking the real button, so its action is tested too. findChild gives the first push
// button it meets, and tag 100 confirms that it is the right one. A failed ASSERT_TRUE leaves only
// this helper, not the test that called it.
void clearPanel()
{
    QPushButton* clear = ZBErrorPanel::errorPanel()->window()->findChild<QPushButton*>();
    ASSERT_TRUE(clear);
    EXPECT_EQ(tagOf(clear), 100);
    clear->click();
    EXPECT_TRUE(ZBErrorPanel::errorPanel()->textList().isEmpty());
    EXPECT_EQ(ZBErrorPanel::errorPanel()->currentTextLength(), 0);
}

TEST(ErrorPanelTest, OneLinePerProblemAndBook)
{
    setMainBundleResourcePath(galvoraResourceDir());
    clearPanel();
    // No error book is current here, so the line carries the localized text for an unknown file
    // where a DVI name would stand.
    ZBErrorPanel::reportMissingWithKey_name("MissingGraphics", "fig.eps");
    const QString unknown = localizedString("ResourceMissing", "UnknownFile");
    // Every string contains the empty string, so without this check the contains() below could
    // pass with the text missing.
    ASSERT_FALSE(unknown.isEmpty());
    EXPECT_EQ(linesNaming("fig.eps").size(), 1);
    EXPECT_TRUE(linesNaming("fig.eps").value(0).contains(unknown));

    QTemporaryDir dir;
    // Neither DVI file is ever written: the books only lend their names to the lines.
    ZBook a(std::make_unique<ZBookFile>(ZBFileRef::fileRefWithPath(dir.filePath("a.dvi"))));
    ZBook b(std::make_unique<ZBookFile>(ZBFileRef::fileRefWithPath(dir.filePath("b.dvi"))));
    {
        // The book is current for the life of this object. The inner one takes over for its block,
        // and its end brings back the outer book, not none.
        StErrorBook first(&a);
        ZBErrorPanel::reportMissingWithKey_name("MissingChar", "cmr10");
        ZBErrorPanel::reportMissingWithKey_name("MissingChar", "cmr10");
        {
            StErrorBook second(&b);
            ZBErrorPanel::reportMissingWithKey_name("MissingChar", "cmr10");
        }
        EXPECT_EQ(currentErrorBook(), &a);
    }
    EXPECT_EQ(currentErrorBook(), nullptr);
    // Three reports give two lines: the second one for a.dvi is a duplicate, while the same font
    // missing in b.dvi counts as a problem of its own.
    EXPECT_EQ(linesNaming("cmr10").size(), 2);
    EXPECT_EQ(linesNaming("a.dvi").size(), 1);
    EXPECT_EQ(linesNaming("b.dvi").size(), 1);
    // Cleared, the same problem is reported again.
    clearPanel();
    {
        StErrorBook first(&a);
        ZBErrorPanel::reportMissingWithKey_name("MissingChar", "cmr10");
    }
    EXPECT_EQ(linesNaming("a.dvi").size(), 1);
    clearPanel();
}

TEST(ErrorPanelTest, AMissingTFMIsListedOnceForItsDVI)
{
    TestConfigHome home;
    LaunchedApp app;
    ASSERT_TRUE(app.launched());
    clearPanel();
    QTemporaryDir dir;
    const std::optional<QString> dvi = typesetWithPlatex(dir.path(), "yoko", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);
    // The same document under two names, its math font renamed to one no TeX tree has.
    QFile in(*dvi);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    ASSERT_TRUE(bytes.contains("cmmi10"));
    // Both names are six bytes long. A DVI file stores the length of each font name and the byte
    // offsets of its pages, so a name of another length would damage the file instead of only
    // losing the font.
    bytes.replace("cmmi10", "zzmi10");
    for (const char* name : {"broken.dvi", "again.dvi"}) {
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dir.filePath("broken.dvi"), false);
    ASSERT_TRUE(doc);
    doc->window()->resize(700, 900);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(linesNaming("zzmi10").size(), 1);
    EXPECT_TRUE(linesNaming("zzmi10").value(0).contains("broken.dvi"));
    // The rest of the page still shows.
    const QImage shot = doc->drawView()->grabViewport();
    int ink = 0;
    // Counts dark pixels, each comparison adding 0 or 1, to show that the text in the other fonts
    // was drawn despite the missing one.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ink += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(ink, 200);
    // Reading it again adds nothing; another DVI gets its own line.
    doc->reopen();
    QApplication::processEvents();
    EXPECT_EQ(linesNaming("zzmi10").size(), 1);
    ZBDocument* other = ZBDocumentController::openDocumentWithPath(dir.filePath("again.dvi"), false);
    ASSERT_TRUE(other);
    // One line for broken.dvi is still there and again.dvi adds its own.
    EXPECT_EQ(linesNaming("zzmi10").size(), 2);
    EXPECT_EQ(linesNaming("again.dvi").size(), 1);
    clearPanel();
    doc->reopen();
    // Clearing also forgets what was reported, so reading the file again lists the problem once
    // more, for this document only.
    EXPECT_EQ(linesNaming("zzmi10").size(), 1);
    doc->close();
    other->close();
    QApplication::processEvents();
    clearPanel();
}

}  // namespace

namespace {

// logo10 has metrics in every TeX Live but no outline font: its pages cannot draw it. However
// often and by whatever caller they are drawn, the panel has one line for it per DVI file.
TEST(ErrorPanelTest, AMissingFontIsListedOncePerDVIHoweverOftenItIsDrawn)
{
    TestConfigHome home;
    LaunchedApp app;
    ASSERT_TRUE(app.launched());
    clearPanel();
    QTemporaryDir dir;
    // The font is used on both sides of the page break, so each of the two pages runs into it when
    // drawn.
    const char* source = "\\documentclass{jarticle}\n\\begin{document}\n\\font\\logo=logo10 \\logo META\\newpage\n"
                         "\\logo FONT\n\\end{document}\n";
    const std::optional<QString> first = typesetWithPlatex(dir.path(), "one", QString::fromUtf8(source));
    const std::optional<QString> second = typesetWithPlatex(dir.path(), "two", QString::fromUtf8(source));
    ASSERT_TRUE(first && second);
    for (const QString& path : {*first, *second}) {
        QString error;
        const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(path, &error);
        ASSERT_TRUE(dvi) << error.toStdString();
        // Twenty rounds over two pages make 40 renderings per file. Each must give an image, and
        // together they may add only one line.
        for (int redraw = 0; redraw < 20; ++redraw)
            for (uint64_t page = 0; page < dvi->pageCount(); ++page)
                EXPECT_FALSE(dvi->renderPage(page, 36).isNull());
        // The panel is not cleared between the files, so the line of the first is still counted
        // with the second: 1, then 2.
        EXPECT_EQ(linesNaming(QStringLiteral("logo10")).size(), path == *first ? 1 : 2)
            << ZBErrorPanel::errorPanel()->textList().join(u'\n').toStdString();
    }
    EXPECT_EQ(linesNaming(QStringLiteral("one.dvi")).size(), 1);
    EXPECT_EQ(linesNaming(QStringLiteral("two.dvi")).size(), 1);
    clearPanel();
}

}  // namespace
