// The TeX documentation menu in the built editor, tried as a new user would under a window
// manager: TeX > TeX Documentation lists the documentation trees of the installed TeX, and the
// first tree's submenu lists its folders, read from the disk as it opens.
#include "MorvaneProgramTest.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class FolderMenuRun : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override { startDesktop(); }
};

bool dark(QRgb p)
{
    return qGray(p) < 110;
}

// The runs of columns with dark ink in the rows: words, when the gaps inside a word are
// narrower than `gap`.
std::vector<std::pair<int, int>> inkRuns(const QImage& image, int top, int bottom, int left, int right, int gap)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = dark(image.pixel(x, y));
        if (!ink)
            continue;
        if (start >= 0 && x - last > gap) {
            runs.emplace_back(start, last);
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        runs.emplace_back(start, last);
    return runs;
}

// The middle of the menu bar's title of that index (0 the program's menu): the menu bar is the
// first band of inked rows in the window whose words are the menu titles. (-1, -1) when none.
QPoint menuTitlePoint(const QImage& screen, const QRect& frame, int index)
{
    int barTop = -1;
    for (int y = std::max(0, frame.top() - 40); y < frame.top() + 80; ++y) {
        bool ink = false;
        for (int x = frame.left() + 2; x < frame.right() - 2 && !ink; ++x)
            ink = dark(screen.pixel(x, y));
        if (ink && barTop < 0) {
            barTop = y;
        } else if (!ink && barTop >= 0) {
            const auto titles = inkRuns(screen, barTop, y, frame.left() + 2, frame.right() - 2, 6);
            if (titles.size() >= 8)
                return titles.size() > size_t(index)
                           ? QPoint((titles[size_t(index)].first + titles[size_t(index)].second) / 2, (barTop + y) / 2)
                           : QPoint(-1, -1);
            barTop = -1;
        }
    }
    return QPoint(-1, -1);
}

// The lines of text in a column band: runs of rows with pixels far from the row's own
// background (dark text on the menu, light text on the highlighted item).
int textLines(const QImage& image, const QRect& band)
{
    // A line of text is at least 4 rows high; frames and the edges of the highlight are thinner.
    int lines = 0;
    int run = 0;
    for (int y = band.top(); y <= band.bottom() + 1; ++y) {
        bool ink = false;
        if (y <= band.bottom()) {
            const int background = qGray(image.pixel(band.left(), y));
            for (int x = band.left(); x <= band.right() && !ink; ++x)
                ink = std::abs(qGray(image.pixel(x, y)) - background) > 80;
        }
        if (ink) {
            ++run;
            continue;
        }
        lines += run >= 4;
        run = 0;
    }
    return lines;
}

// The columns where the image differs from the one before in the rows: a popup that opened.
QRect changedBox(const QImage& before, const QImage& after)
{
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST_F(FolderMenuRun, TheTeXDocumentationMenuListsTheInstalledTrees)
{
    const QString texlive = QFileInfo(QStringLiteral("/usr/share/texlive/texmf-dist/doc")).canonicalFilePath();
    if (texlive.isEmpty() || !QFileInfo(QStringLiteral("/usr/share/texmf/doc")).isDir())
        GTEST_SKIP() << "the documentation trees of Debian's TeX Live are needed";
    const int treeEntries = int(QDir(texlive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());

    startEditor({});
    const QString window = waitForWindowNamed(QStringLiteral("Untitled"));
    ASSERT_FALSE(window.isEmpty()) << "no document window";
    xdotool({"windowactivate", "--sync", window});
    QThread::msleep(800);
    const QRect frame = frameOf(window);
    const QImage start = screenNow();

    const QPoint tex = menuTitlePoint(start, frame, 5);
    ASSERT_GE(tex.x(), 0) << "no menu bar";
    const int texX = tex.x();
    const int texY = tex.y();
    xdotool({"mousemove", "--sync", QString::number(texX), QString::number(texY)});
    xdotool({"click", "1"});
    QThread::msleep(700);
    const QImage texMenu = screenNow();
    const QRect texBox = changedBox(start, texMenu);
    ASSERT_GT(texBox.height(), 100) << "the TeX menu did not open";

    // Its last item, TeX Documentation, opens the submenu of the trees.
    xdotool({"key", "Up"});
    QThread::msleep(300);
    xdotool({"key", "Right"});
    QThread::msleep(900);
    const QImage trees = screenNow();
    trees.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-texdoc-menu.png"));
    QRect treeBox = changedBox(texMenu, trees);
    treeBox = treeBox.intersected(QRect(texBox.right() + 1, 0, trees.width(), trees.height()));
    ASSERT_GT(treeBox.width(), 60) << "no submenu of the trees";
    // Two trees, no recent files yet: two lines of text.
    EXPECT_EQ(textLines(trees, treeBox.adjusted(4, 3, -4, -3)), 2);

    // TeX Live's tree, entered, is read from the disk: one line per entry of the tree.
    xdotool({"key", "Down"});
    QThread::msleep(300);
    xdotool({"key", "Right"});
    QThread::msleep(900);
    const QImage tree = screenNow();
    tree.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-texdoc-tree.png"));
    QRect folderBox = changedBox(trees, tree);
    folderBox = folderBox.intersected(QRect(treeBox.right() + 1, 0, tree.width(), tree.height()));
    ASSERT_GT(folderBox.height(), 100) << "the tree's submenu did not open";
    EXPECT_EQ(textLines(tree, folderBox.adjusted(4, 3, -4, -3)), treeEntries);

    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
}

TEST_F(FolderMenuRun, ARecordedMemoIsInTheMemoMenuAndItsWindowOnTheShelf)
{
    QDir().mkpath(dir.filePath("thesis"));
    const QString notes = dir.filePath("thesis/notes.tex");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\\documentclass{jarticle}\n% 覚え書き\n");
    }
    startEditor({notes});
    const QString window = waitForWindowNamed(QStringLiteral("notes.tex"));
    ASSERT_FALSE(window.isEmpty()) << "no document window";
    // Wide enough for every menu title.
    xdotool({"windowsize", "--sync", window, "1000", "600"});
    xdotool({"windowactivate", "--sync", window});
    QThread::msleep(800);
    const QRect frame = frameOf(window);
    // The titles where they are before any menu opened (an open menu's title is highlighted).
    const QImage start = screenNow();
    const auto openMenuTitle = [&](int index) {
        const QImage before = screenNow();
        const QPoint at = menuTitlePoint(start, frame, index);
        EXPECT_GE(at.x(), 0) << "no menu title " << index;
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "1"});
        QThread::msleep(700);
        return before;
    };

    // Document > Record as Memo, the menu's last item.
    openMenuTitle(4);
    xdotool({"key", "Up"});
    xdotool({"key", "Return"});
    QThread::msleep(500);

    // File > Memo (the sixth item) lists the file.
    const QImage beforeFile = openMenuTitle(1);
    const QImage fileMenu = screenNow();
    const QRect fileBox = changedBox(beforeFile, fileMenu);
    ASSERT_GT(fileBox.height(), 100) << "the File menu did not open";
    for (int i = 0; i < 6; ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Right"});
    QThread::msleep(800);
    const QImage memos = screenNow();
    memos.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-memo-menu.png"));
    QRect memoBox =
        changedBox(fileMenu, memos).intersected(QRect(fileBox.right() + 1, 0, memos.width(), memos.height()));
    ASSERT_GT(memoBox.width(), 40) << "no Memo submenu";
    EXPECT_EQ(textLines(memos, memoBox.adjusted(4, 3, -4, -3)), 1) << "one memo";
    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
    QThread::msleep(400);

    // The Shelf menu lists the document's window.
    const QImage beforeShelf = openMenuTitle(10);
    const QImage shelf = screenNow();
    shelf.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-shelf-menu.png"));
    const QRect shelfBox = changedBox(beforeShelf, shelf);
    ASSERT_GT(shelfBox.height(), 10) << "the Shelf menu did not open";
    // Below the highlighted title: the popup, one checked line for the window.
    const int popupTop = menuTitlePoint(start, frame, 10).y() + 12;
    const QRect popup = shelfBox.intersected(QRect(0, popupTop, shelf.width(), shelf.height()));
    EXPECT_EQ(textLines(shelf, popup.adjusted(4, 2, -4, -2)), 1);
    xdotool({"key", "Escape"});

    // The memo is kept at quit in the main preference file.
    QProcess quit;
    quit.setProcessEnvironment(environment);
    quit.start(QStringLiteral(ZB_BIN_DIR "/aesend"), {"-t", "10", "mRvn", "aevt", "quit"});
    ASSERT_TRUE(quit.waitForFinished(15000));
    ASSERT_TRUE(editor->waitForFinished(20000));
    QFile pref(prefFile());
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    const QByteArray written = pref.readAll();
    EXPECT_TRUE(written.contains("MemoFiles"));
    EXPECT_TRUE(written.contains("notes.tex"));
}
