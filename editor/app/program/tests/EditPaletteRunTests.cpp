// The edit palette in the built editor, tried as a new user would under a window manager: the
// palette opened from its key equivalent, α clicked into the document, a drag off every cell,
// typing that still goes to the document, and the remembered palette back at the next launch.
#include "MorvaneProgramTest.h"
#include "PlistCodec.h"
#include "XvfbScreen.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class EditPaletteRun : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override { startDesktop(); }
    // The pane's white cells: the box of the rows with many white pixels. xdotool may give the
    // window's top lower by its title bar, so the search starts above it.
    static QRect whiteCells(const QImage& screen, const QRect& palette)
    {
        QRect box;
        for (int y = std::max(0, palette.top() - 40); y <= std::min(screen.height() - 1, palette.bottom()); ++y) {
            int white = 0, first = -1, last = -1;
            for (int x = palette.left(); x <= palette.right(); ++x)
                if (screen.pixel(x, y) == qRgb(255, 255, 255)) {
                    ++white;
                    first = first < 0 ? x : first;
                    last = x;
                }
            // Rows of the window's own frame run from edge to edge.
            if (white > 60 && first > palette.left() + 2 && last < palette.right() - 2)
                box |= QRect(first, y, last - first + 1, 1);
        }
        return box;
    }
    QByteArray saveAndRead(const QString& window, const QString& file)
    {
        xdotool({"key", "--clearmodifiers", "ctrl+s"});
        QElapsedTimer t;
        t.start();
        QByteArray bytes;
        while (t.elapsed() < 10000) {
            QThread::msleep(300);
            if (!xdotool({"getwindowname", window}).contains(u'*')) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly))
                    bytes = f.readAll();
                break;
            }
        }
        return bytes;
    }
};

TEST_F(EditPaletteRun, ANewUserClicksAlphaDragsOffAndFindsThePaletteAgainAtTheNextLaunch)
{
    const QString file = dir.filePath("work/greek.tex");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("$$\n");
    }
    startEditor({file});
    const QString window = waitForWindowNamed(QStringLiteral("greek.tex"));
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowactivate", "--sync", window});
    QThread::msleep(500);
    xdotool({"key", "--clearmodifiers", "Right"});  // the caret between the dollars

    // Edit > Edit Palette (Ctrl+Alt+P) opens the first pane, the Greek letters.
    xdotool({"key", "--clearmodifiers", "ctrl+alt+p"});
    const QString palette = waitForWindowNamed(QStringLiteral("Edit Palette - Greek"));
    ASSERT_FALSE(palette.isEmpty()) << "no palette";
    QThread::msleep(1200);
    const QRect paletteFrame = frameOf(palette);
    QImage screen = screenNow();
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-open.png"));
    const QRect cells = whiteCells(screen, paletteFrame);
    ASSERT_GT(cells.width(), 150) << "no pane drawn";
    // Eight letters a row, five rows, each with dark ink of a glyph.
    const double cw = cells.width() / 8.0, ch = cells.height() / 5.0;
    EXPECT_NEAR(cw, ch, 2.0);
    int inked = 0;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 8; ++col) {
            int dark = 0;
            for (int y = int(cells.top() + row * ch + 2); y < int(cells.top() + (row + 1) * ch - 2); ++y)
                for (int x = int(cells.left() + col * cw + 2); x < int(cells.left() + (col + 1) * cw - 2); ++x)
                    dark += qGray(screen.pixel(x, y)) < 128;
            inked += dark > 4;
        }
    EXPECT_EQ(inked, 40) << "every letter of the pane shows";
    // The document keeps the keyboard.
    EXPECT_EQ(xdotool({"getwindowfocus"}), window);

    // Pressed on α: the cell is highlighted; released: \alpha goes into the document.
    const QPoint alpha(int(cells.left() + cw / 2), int(cells.top() + ch / 2));
    xdotool({"mousemove", "--sync", QString::number(alpha.x()), QString::number(alpha.y())});
    xdotool({"mousedown", "1"});
    QThread::msleep(400);
    const QImage pressed = screenNow();
    pressed.save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-pressed.png"));
    int tinted = 0;
    for (int y = int(cells.top() + 2); y < int(cells.top() + ch - 2); ++y)
        for (int x = int(cells.left() + 2); x < int(cells.left() + cw - 2); ++x) {
            const QRgb p = pressed.pixel(x, y);
            tinted += qBlue(p) > qRed(p) + 20 && qGray(p) > 100;
        }
    EXPECT_GT(tinted, int(cw * ch / 3)) << "α is not highlighted";
    xdotool({"mouseup", "1"});
    QThread::msleep(600);
    EXPECT_EQ(xdotool({"getwindowfocus"}), window);
    xdotool({"type", "--delay", "30", "+"});
    QByteArray saved = saveAndRead(window, file);
    EXPECT_EQ(saved, QByteArray("$\\alpha+$\n"));

    // Pressed on β, dragged onto γ (which takes the highlight) and off every cell: nothing.
    const auto tintIn = [&](const QImage& image, int col) {
        int n = 0;
        for (int y = int(cells.top() + 2); y < int(cells.top() + ch - 2); ++y)
            for (int x = int(cells.left() + col * cw + 2); x < int(cells.left() + (col + 1) * cw - 2); ++x) {
                const QRgb p = image.pixel(x, y);
                n += qBlue(p) > qRed(p) + 20 && qGray(p) > 100;
            }
        return n;
    };
    const QPoint beta(int(cells.left() + 1.5 * cw), alpha.y());
    xdotool({"mousemove", "--sync", QString::number(beta.x()), QString::number(beta.y())});
    xdotool({"mousedown", "1"});
    QThread::msleep(150);
    xdotool({"mousemove", "--sync", QString::number(int(cells.left() + 2.5 * cw)), QString::number(beta.y())});
    QThread::msleep(300);
    const QImage overGamma = screenNow();
    EXPECT_GT(tintIn(overGamma, 2), int(cw * ch / 3)) << "γ is not highlighted";
    EXPECT_EQ(tintIn(overGamma, 1), 0) << "β is still highlighted";
    // Left of the grid, inside the palette: no cell there.
    xdotool({"mousemove", "--sync", QString::number(cells.left() - 10), QString::number(cells.center().y())});
    QThread::msleep(300);
    const QImage offCells = screenNow();
    offCells.save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-dragged-off.png"));
    EXPECT_EQ(tintIn(offCells, 2), 0) << "γ is still highlighted off the cells";
    xdotool({"mouseup", "1"});
    QThread::msleep(600);
    // Typing still goes to the document, after \alpha+.
    xdotool({"type", "--delay", "30", "1"});
    saved = saveAndRead(window, file);
    EXPECT_EQ(saved, QByteArray("$\\alpha+1$\n"));

    // The palette's action menu remembers the open palettes (its sixth item).
    const QImage after = screenNow();
    // The gear is the last dark thing of the toolbar row.
    int gearRight = -1;
    for (int y = cells.top() - 30; y < cells.top() - 3; ++y)
        for (int x = paletteFrame.right() - 4; x > gearRight; --x)
            if (qGray(after.pixel(x, y)) < 120) {
                gearRight = x;
                break;
            }
    ASSERT_GT(gearRight, 0);
    double sx = 0, sy = 0, n = 0;
    for (int y = cells.top() - 30; y < cells.top() - 3; ++y)
        for (int x = gearRight - 20; x <= gearRight; ++x)
            if (qGray(after.pixel(x, y)) < 120)
                sx += x, sy += y, ++n;
    const QPoint gear(int(sx / n), int(sy / n));
    xdotool({"mousemove", "--sync", QString::number(gear.x()), QString::number(gear.y())});
    xdotool({"click", "1"});
    QThread::msleep(700);
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-action-menu.png"));
    for (int i = 0; i < 5; ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    QThread::msleep(500);

    // Edit > Edit Palettes > Hide Edit Palettes, from the document's menu bar: the last item of
    // the Edit menu, its first item.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--window", window, "122", "8"});
    xdotool({"click", "1"});
    QThread::msleep(500);
    xdotool({"key", "Up"});
    xdotool({"key", "Right"});
    QThread::msleep(600);
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-main-menu.png"));
    xdotool({"key", "Return"});
    QElapsedTimer hidden;
    hidden.start();
    while (hidden.elapsed() < 5000 && !xdotool({"search", "--onlyvisible", "--name", "Edit Palette - Greek"}).isEmpty())
        QThread::msleep(200);
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "Edit Palette - Greek"}).isEmpty())
        << "the palette still shows";
    ASSERT_TRUE(quitEditor());

    const QString prefFile = dir.filePath("config/Morvane Preferences/Morvane.pref.plist");
    PlistReadResult read = readPlistFile(prefFile);
    ASSERT_NE(read.value.dict(), nullptr) << read.error.toStdString();
    PlistDict root = *read.value.dict();
    PlistDict group = root.dictionary_ForKey("Edit.Dialog") ? *root.dictionary_ForKey("Edit.Dialog") : PlistDict();
    const PlistArray* list = group.array_ForKey("edit palette list");
    ASSERT_NE(list, nullptr) << "the open palette was not remembered";
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0).dict()->value("names"), PlistValue(PlistArray{"Greek.plist"}));
    EXPECT_EQ(group.value("edit palette pane name"), PlistValue());  // no segment was clicked
    // The user ticks "Reopen the edit palettes at launch" (the preferences window's 270).
    group.set("edit palette restores", true);
    root.set("Edit.Dialog", group);
    ASSERT_TRUE(writePlistFile(PlistValue(root), prefFile, PlistFormat::XML));

    startEditor({file});
    const QString again = waitForWindowNamed(QStringLiteral("Edit Palette - Greek"));
    ASSERT_FALSE(again.isEmpty()) << "the remembered palette did not come back";
    QThread::msleep(1500);
    const QRect back = frameOf(again);
    EXPECT_NEAR(back.x(), paletteFrame.x(), 30);
    EXPECT_NEAR(back.y(), paletteFrame.y(), 40);
    EXPECT_EQ(back.size(), paletteFrame.size());
    const QImage relaunched = screenNow();
    relaunched.save(QStringLiteral(ZB_OUTPUT_DIR "/edit-palette-relaunched.png"));
    EXPECT_GT(whiteCells(relaunched, back).width(), 150);
    ASSERT_TRUE(quitEditor());
}

}  // namespace
