/*
 * Drives console windows from appending text to the drawn pixels: line ends, requests to come to
 * the front, typing, fonts, the application's shared console and the output of a real process.
 * Most tests make a console of their own and compare its whole content through text(). The default
 * font and the application console are shared by the process, so the tests that touch them depend
 * on the order of their calls.
 */
#include "KitTestSupport.h"
#include "ZBConsole.h"
#include "ZBKit.h"
#include "ZBText.h"
#include "ZError.h"
#include "ZFontTable.h"

#include <QDir>
#include <QTextDocument>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts the calls that reach makeFront and still passes them on, so the window really comes up
// and isVisible() can be checked too.
class CountingConsole : public ZBConsole {
public:
    CountingConsole() : ZBConsole("Test Console") {}
    void makeFront() override
    {
        ++fronts;
        ZBConsole::makeFront();
    }
    int fronts = 0;
};

// Reads the raw text because toPlainText() would turn U+2028 into a newline as well, and the test
// could not tell a kept U+2028 from a paragraph end.
QString text(const ZBConsole& c)
{
    // The raw text keeps U+2028; paragraphs end in U+2029 there.
    return c.consoleView()->document()->toRawText().replace(QChar(0x2029), QLatin1Char('\n'));
}

ZBText plain(const QString& s)
{
    return ZBText::textWithStr_isMutable(s, false);
}

// Rows of the image that hold pixels clearly darker than the background.
int inkedRows(const QImage& image)
{
    // Takes the pixel near the bottom right corner as the background, so no text may reach that
    // corner.
    const QRgb background = image.pixel(image.width() - 2, image.height() - 2);
    int rows = 0;
    // Counts a row once, at its first pixel more than 100 grey levels darker than the background.
    // Lighter pixels do not count, so light text on a dark ground would give 0.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width() - 20; ++x) {  // not the scroller
            const QRgb p = image.pixel(x, y);
            if (qGray(background) - qGray(p) > 100) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

}  // namespace

TEST(Console, LineEndsOnAppend)
{
    CountingConsole c;
    struct Case {
        QString in;
        QString shown;
    };
    // A line end is added only where the text has none, and U+2028 and U+0085 count as one. CR and
    // LF are each turned into a line end, so "a\r\nb" shows an empty line between a and b. Empty
    // text stays empty.
    const Case cases[] = {
        {"abc", "abc\n"},
        {"cr\r", "cr\n"},
        {QStringLiteral("ls\u2028"), QStringLiteral("ls\u2028")},
        {QStringLiteral("nel\u0085"), QStringLiteral("nel\u0085")},
        {"a\r\nb", "a\n\nb\n"},
        {"", ""},
    };
    for (const Case& k : cases) {
        c.clearText();
        c.appendText_withEOL(plain(k.in), true);
        EXPECT_EQ(text(c), k.shown) << k.in.toStdString();
    }
    c.clearText();
    c.appendText(plain("no end"));
    EXPECT_EQ(text(c), "no end");
    c.insertText_atIndex(plain("<"), 0);
    EXPECT_EQ(text(c), "<no end");
}

TEST(Console, DelayedFrontRequestsMerge)
{
    CountingConsole c;
    c.makeFrontImmediately(false);
    c.makeFrontImmediately(false);
    c.makeFrontImmediately(false);
    EXPECT_EQ(c.fronts, 0);
    // Comes to the front at once without using up the delayed request. The three delayed calls
    // merge into one, so the count ends at 1 + 1 = 2 and not at 4.
    c.makeFrontImmediately(true);
    EXPECT_EQ(c.fronts, 1);
    EXPECT_TRUE(c.hasPendingFront());  // the delayed request stays
    ASSERT_TRUE(waitFor([&] { return !c.hasPendingFront(); }));
    EXPECT_EQ(c.fronts, 2);
    EXPECT_TRUE(c.isVisible());
}

TEST(Console, EditableConsoleTypesOnlyAtTheEnd)
{
    CountingConsole c;
    c.window()->show();
    c.appendText_withEOL(plain("output"), true);
    c.setEditable();
    ZBConsoleView* v = c.consoleView();
    QTextCursor cur = v->textCursor();
    // Position 3 lies inside "output", where Backspace must change nothing; the same view takes
    // the typed letter once the cursor is at the end.
    cur.setPosition(3);
    v->setTextCursor(cur);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(v, &del);
    EXPECT_EQ(text(c), "output\n");
    cur.movePosition(QTextCursor::End);
    v->setTextCursor(cur);
    QKeyEvent type(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, "l");
    QApplication::sendEvent(v, &type);
    EXPECT_EQ(text(c), "output\nl");
}

TEST(ConsoleFont, DefaultsAreRoundedAndChecked)
{
    QString name;
    double size = 0, scale = 0;
    // The size is rounded to a whole number, 11.6 to 12. The scale is rounded to two decimals but
    // never below 0.01, so 0.004 does not become 0.
    ZBConsoleFont::setDefaultFontName_fontSize_sizingScale("Courier", 11.6, 0.004);
    ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&name, &size, &scale);
    EXPECT_EQ(name, "Courier");
    EXPECT_DOUBLE_EQ(size, 12);
    EXPECT_DOUBLE_EQ(scale, 0.01);
    // Each value is checked by itself: the unknown font and the size 0.3 leave the earlier ones in
    // place, while the scale is still taken, as 1.23.
    ZBConsoleFont::setDefaultFontName_fontSize_sizingScale("NoSuchFont", 0.3, 1.234);
    ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&name, &size, &scale);
    EXPECT_EQ(name, "Courier");
    EXPECT_DOUBLE_EQ(size, 12);
    EXPECT_DOUBLE_EQ(scale, 1.23);
    // The old form has no scale, so the size is turned into one: 18 becomes size 12 at 18 / 12 =
    // 1.5.
    ZBConsoleFont::setOldDefaultFontName_fontSize("Monaco", 18);
    ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&name, &size, &scale);
    EXPECT_EQ(name, "Monaco");
    EXPECT_DOUBLE_EQ(size, 12);
    EXPECT_DOUBLE_EQ(scale, 1.5);
    ZBConsoleFont font;
    EXPECT_GE(font.tableFontForWindow().pointSizeF(), 1.0);
    // 12 points at this scale would be about 0.001, yet the font for the window keeps at least 1
    // point.
    font.saveSizingScale(0.0001);
    EXPECT_GE(font.tableFontForWindow().pointSizeF(), 1.0);
    ZBConsoleFont::setDefaultFontName_fontSize_sizingScale("Courier", 12, 1.0);

    // A font of another size changes the face, not the size.
    CountingConsole c;
    QFont chosen = *fontForName("Courier-Bold", 30);
    c.consoleView()->changeFont(chosen);
    EXPECT_EQ(c.consoleView()->consoleFont().fontName(), "Courier-Bold");
    EXPECT_DOUBLE_EQ(c.consoleView()->baseFont().pointSizeF(), 12);
    EXPECT_TRUE(c.consoleView()->baseFont().bold());
}

TEST(AppConsole, MadeOnFirstUseAndFedByErrors)
{
    initInterfaceKit();
    EXPECT_EQ(appConsoleTextLength(), 0);
    EXPECT_FALSE(appConsoleHasText());
    // Null text gets no line end although one is asked for, so the console is visible and still
    // counts as having no text.
    appendAppConsoleText(QString(), true);  // makes and shows it
    ASSERT_TRUE(waitFor([] { return sharedAppConsole()->isVisible(); }));
    EXPECT_FALSE(appConsoleHasText());
    ZError("Kit.Test", QStringLiteral("the kit")).logToConsole(false);
    EXPECT_EQ(sharedAppConsole()->consoleView()->toPlainText(), "Something went wrong with the kit.\n");
    insertAppConsoleText("> ", 0);
    EXPECT_TRUE(appConsoleHasText());
    // The message has 34 characters, its line end makes 35, and the inserted "> " makes 37.
    EXPECT_EQ(appConsoleTextLength(), 37);
    setAlertPresenter(nullptr);
}

TEST(Console, ShowsTheOutputOfPlatexWithItsLineEnds)
{
    QTemporaryDir dir;
    QFile tex(dir.filePath("hello.tex"));
    ASSERT_TRUE(tex.open(QIODevice::WriteOnly));
    tex.write("\\documentclass{jarticle}\n\\begin{document}\n日本語のテスト。\n\\end{document}\n");
    tex.close();

    CountingConsole c;
    c.window()->resize(640, 420);
    c.window()->show();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Where platex is not installed, a shell prints three lines instead. Their CR LF gives two
    // line ends and the single LF a third, which just meets the minimum of 3 checked below.
    const bool havePlatex = !QStandardPaths::findExecutable("platex").isEmpty();
    if (havePlatex)
        process.start("platex", {"-interaction=nonstopmode", "hello.tex"});
    else
        process.start("sh", {"-c", "printf 'line one\\r\\nline two\\nline three'"});
    // Connecting after the start loses nothing, as the signal comes through the event loop, which
    // first runs in waitFor. What is left at the end is read once more after the wait.
    QObject::connect(&process, &QProcess::readyRead,
                     [&] { c.appendText(plain(QString::fromUtf8(process.readAll()))); });
    ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    c.appendText(plain(QString::fromUtf8(process.readAll())));
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    const QString shown = text(c);
    if (havePlatex) {
        EXPECT_TRUE(shown.contains("pTeX")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("Output written on hello.dvi")) << shown.toStdString();
    }
    EXPECT_FALSE(shown.contains('\r'));
    EXPECT_GE(shown.count('\n'), 3);

    c.scrollToFirst();
    QApplication::processEvents();
    // Grabbed after scrolling to the top and handling pending events, so the first lines are in
    // the picture. The last check wants more than 24 inked rows, that is three lines of 8 rows.
    const QImage shot = c.window()->grab().toImage();
    // Kept for a person to look at.
    shot.save(qEnvironmentVariable("ZB_SCREENSHOT_DIR", QDir::tempPath()) + "/console-platex.png");
    // Drawn text: several separate lines of dark pixels.
    EXPECT_GT(inkedRows(shot), 3 * 8);
}
