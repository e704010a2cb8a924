// The built editor under Xvfb as a new user: a drag over the character colour palette colours
// the selection cell by cell and is undone in one step, the face palette makes Japanese text
// bold, the scale sheet takes 12 pt text to 18 pt, and three documents written for another
// default size opened at once give one question naming the three.
#include "MorvaneProgramTest.h"
#include "PlistCodec.h"
#include "RunTestPaths.h"
#include "ZBFileRef.h"
#include "ZResPlist.h"
#include "ResourceMap.h"
#include "ZResourceFork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// A text file with one style run of the size in its classic 'styl' resource: a styled document
// without stored settings, as an older version wrote it.
bool writeStyledFile(const QString& path, const QString& text, int16_t size)
{
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(text.toUtf8());
    }
    QByteArray styl(2 + 20, '\0');
    const int16_t runs = 1;
    std::memcpy(styl.data(), &runs, 2);
    std::memcpy(styl.data() + 2 + 12, &size, 2);
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    if (!file->addResFork())
        return false;
    StResourceFile fork(file, 3);
    return fork.isOpen() && replaceResource(styl, zfiles::fourCharCode("styl"), 128);
}

class StylePanelsRun : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
            GTEST_SKIP() << "xdotool is not installed";
        startDisplayAndBus();
        // The styled files are taken for the old Mac encoding; this user has asked not to be
        // warned about it, so that no other question comes up.
        QFile f(prefFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "\t<key>Each</key>\n\t<dict>\n\t\t<key>Don'tShowPrefAdvice</key>\n\t\t<true/>\n\t</dict>\n"
                "\t<key>File</key>\n\t<dict>\n\t\t<key>WarnsForOldEncoding</key>\n\t\t<false/>\n\t</dict>\n"
                "</dict>\n</plist>\n");
    }
    int send(const QStringList& args, QString* output = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kBin + "/aesend", QStringList{"-r", "-t", "10", "mRvn"} + args);
        p.waitForFinished(15000);
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    }
    int menu(const QString& path) { return send({"zLvn", "DoMn", "path=utf8:" + path}); }
    // The first visible window of the name, waited for.
    QString windowNamed(const QString& name, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const QString id = xdotool({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
            if (!id.isEmpty())
                return id;
            QThread::msleep(200);
        }
        return {};
    }
    QPoint windowOrigin(const QString& id)
    {
        const QString geometry = xdotool({"getwindowgeometry", id});
        const QRegularExpressionMatch m = QRegularExpression("Position: (\\d+),(\\d+)").match(geometry);
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
    }
    // The document's stored styles as XML text, after a save.
    QString savedStyles(const QString& path)
    {
        EXPECT_EQ(menu("File : Save"), 0);
        QThread::msleep(800);
        ZResPlist res;
        bool opened = false;
        res.open(ZBFileRef::fileRefWithPath(path), 1, &opened);
        const PlistDict* styles = res.styleAttributes();
        if (!styles)
            return {};
        return QString::fromUtf8(writePlist(PlistValue(*styles), PlistFormat::XML));
    }
    void settle() { QThread::msleep(700); }
    QString mWindow;
    void shot(const QString& name) { screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/") + name); }
};

}  // namespace

TEST_F(StylePanelsRun, PalettesAndTheScaleSheetStyleTheSelection)
{
    const QString paper = dir.filePath("work/palette.tex");
    const QString text = QStringLiteral("日本語の文章です。Palettes\n");
    ASSERT_TRUE(writeStyledFile(paper, text, 12));
    startEditor({paper});
    const QString window = windowNamed("palette.tex", 20000);
    ASSERT_FALSE(window.isEmpty());
    mWindow = window;
    settle();
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, "200", "200", "click", "1"});
    settle();
    // Rich text: each selection keeps its own style.
    ASSERT_EQ(menu("Format : Mono-Styled Text"), 0);
    settle();
    shot("stylepanels-rich.png");
    const QString all = QString::number(text.size());
    ASSERT_EQ(send({"core", "setd", "----=prop:SlRg@docu:#1", "data+=long:0", "data+=long:" + all}), 0);

    // A drag along the fifth row of the palette (red 4/7) over its first five cells: blue
    // 0/7 to 4/7.
    ASSERT_EQ(menu("Format : Character Colour Palette"), 0);
    const QString palette = windowNamed("Character Colour");
    ASSERT_FALSE(palette.isEmpty());
    settle();
    const QPoint origin = windowOrigin(palette);
    ASSERT_GE(origin.x(), 0);
    const int y = origin.y() + 1 + 4 * 11 + 5;
    // A cell's last pixel column lies in no earlier cell's enlarged rectangle.
    const auto cellX = [&](int column) { return QString::number(origin.x() + 3 * column + 3); };
    xdotool({"mousemove", cellX(0), QString::number(y), "mousedown", "1"});
    for (int column = 1; column < 5; ++column) {
        QThread::msleep(120);
        xdotool({"mousemove", cellX(column), QString::number(y)});
    }
    QThread::msleep(200);
    xdotool({"mouseup", "1"});
    settle();
    // Out of the text's way (there is no window manager to place it).
    xdotool({"windowmove", palette, "560", "300"});
    shot("stylepanels-colour-drag.png");
    const QString coloured = savedStyles(paper);
    EXPECT_TRUE(coloured.contains("0.571, 0, 0.571")) << coloured.toStdString();
    // One undo takes back the whole drag.
    ASSERT_TRUE(menu("Edit : Undo Style") == 0 || menu("Edit : Undo") == 0);
    const QString undone = savedStyles(paper);
    EXPECT_FALSE(undone.contains("0.571")) << undone.toStdString();
    EXPECT_FALSE(undone.contains("0.429")) << "an earlier cell of the drag stayed";

    // B of the face palette on the Japanese sentence.
    ASSERT_EQ(send({"core", "setd", "----=prop:SlRg@docu:#1", "data+=long:0", "data+=long:9"}), 0);
    ASSERT_EQ(menu("Format : Face Palette"), 0);
    const QString face = windowNamed("Face");
    ASSERT_FALSE(face.isEmpty());
    settle();
    const QPoint faceOrigin = windowOrigin(face);
    xdotool(
        {"mousemove", QString::number(faceOrigin.x() + 23 + 12), QString::number(faceOrigin.y() + 12), "click", "1"});
    settle();
    shot("stylepanels-face.png");
    const QString bold = savedStyles(paper);
    EXPECT_TRUE(bold.contains(QRegularExpression("<key>face</key>\\s*<string>b</string>"))) << bold.toStdString();

    // The scale sheet from 12 to 18.
    ASSERT_EQ(send({"core", "setd", "----=prop:SlRg@docu:#1", "data+=long:0", "data+=long:" + all}), 0);
    ASSERT_EQ(menu("Format : Scale Font Sizes…"), 0);
    const QString sheet = windowNamed("Scale Font Sizes");
    ASSERT_FALSE(sheet.isEmpty());
    settle();
    shot("stylepanels-scale-sheet.png");
    xdotool({"key", "--window", sheet, "Tab", "Tab"});
    xdotool({"type", "--window", sheet, "18"});
    xdotool({"key", "--window", sheet, "Return"});
    settle();
    const QString scaled = savedStyles(paper);
    EXPECT_TRUE(scaled.contains("<real>18</real>") || scaled.contains("<integer>18</integer>")) << scaled.toStdString();
    editor->kill();
}

// Three documents of 18 pt text opened at once by a new user (default 12 pt, mode "ask"):
// one dialog names the three; each of its buttons does what it says.
class FontSizeAlertRun : public StylePanelsRun {
protected:
    QStringList openThree(const QString& prefix)
    {
        QStringList paths;
        for (const char* name : {"erste.tex", "zweite.tex", "dritte.tex"}) {
            paths << dir.filePath(QStringLiteral("work/") + prefix + name);
            EXPECT_TRUE(writeStyledFile(paths.last(), QStringLiteral("大きな文字の文書。Large\n"), 18));
        }
        startEditor(paths);
        return paths;
    }
    // The visible windows of the name.
    QStringList windowsNamed(const QString& name)
    {
        const QString ids = xdotool({"search", "--onlyvisible", "--name", name});
        return ids.isEmpty() ? QStringList() : ids.split('\n', Qt::SkipEmptyParts);
    }
    // The dialog's button at the bottom row, counted from its right edge in button widths.
    void clickButton(const QString& dialog, double fromRight)
    {
        const QString geometry = xdotool({"getwindowgeometry", dialog});
        const QRegularExpressionMatch size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
        const QPoint origin = windowOrigin(dialog);
        ASSERT_TRUE(size.hasMatch());
        const int width = size.captured(1).toInt(), height = size.captured(2).toInt();
        const int x = fromRight >= 0 ? origin.x() + width - int(fromRight) : origin.x() - int(fromRight);
        xdotool({"mousemove", QString::number(x), QString::number(origin.y() + height - 22), "click", "1"});
    }
    // The sizes each file was saved with.
    QStringList savedSizes(const QStringList& paths)
    {
        EXPECT_EQ(menu("File : Save All"), 0);
        QThread::msleep(1200);
        QStringList sizes;
        for (const QString& path : paths) {
            ZResPlist res;
            bool opened = false;
            res.open(ZBFileRef::fileRefWithPath(path), 1, &opened);
            const PlistDict* styles = res.styleAttributes();
            const QString xml =
                styles ? QString::fromUtf8(writePlist(PlistValue(*styles), PlistFormat::XML)) : QString();
            const QRegularExpressionMatch m =
                QRegularExpression("<key>fontSize</key>\\s*<(?:real|integer)>([\\d.]+)<").match(xml);
            sizes << (m.hasMatch() ? m.captured(1) : xml);
        }
        return sizes;
    }
};

TEST_F(FontSizeAlertRun, OneDialogAsksAboutTheThreeAndItsButtonsAct)
{
    struct Case {
        const char* button;
        double fromRight;  // where the button lies
        const char* size;  // the size the three are saved with; none: they stay unedited
    } cases[] = {{"adjust", 60, "12"}, {"leave", 160, nullptr}, {"one by one", -80, "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QStringList paths = openThree(QString::fromLatin1(c.button).left(3));
        const QString dialog = windowNamed("Font Size", 20000);
        shot(QStringLiteral("fontsize-alert-%1.png").arg(QString::fromLatin1(c.button).replace(' ', '-')));
        ASSERT_FALSE(dialog.isEmpty());
        settle();
        EXPECT_EQ(windowsNamed("Font Size").size(), 1) << "one dialog for the three";
        shot(QStringLiteral("fontsize-alert-%1.png").arg(QString::fromLatin1(c.button).replace(' ', '-')));
        clickButton(dialog, c.fromRight);
        settle();
        if (std::strcmp(c.button, "one by one") == 0) {
            // A sheet on each window, without the choice of the mode; each is answered with
            // its adjust button.
            const QStringList sheets = windowsNamed("Font Size");
            EXPECT_EQ(sheets.size(), 3);
            shot("fontsize-alert-sheets.png");
            for (int i = 0; i < 3; ++i) {
                const QStringList open = windowsNamed("Font Size");
                if (open.isEmpty())
                    break;
                // Stacked without a window manager: each is given the keyboard and answered
                // with its default button.
                xdotool({"windowfocus", "--sync", open.last()});
                xdotool({"key", "Return"});
                settle();
            }
            EXPECT_TRUE(windowsNamed("Font Size").isEmpty());
        }
        if (c.size) {
            EXPECT_EQ(savedSizes(paths), QStringList({c.size, c.size, c.size}));
        } else {
            // Nothing changed: no document is edited.
            const QStringList windows = windowsNamed(QStringLiteral("\\.tex"));
            EXPECT_FALSE(windows.isEmpty());
            for (const QString& id : windows) {
                const QString title = xdotool({"getwindowname", id});
                EXPECT_FALSE(title.contains('*')) << title.toStdString();
            }
        }
        editor->kill();
        editor->waitForFinished(5000);
    }
}
