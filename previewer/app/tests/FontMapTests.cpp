// The Japanese font maps as the user edits them: the panel's rows and popups as a table of
// cases, the saved property list (markers, rows without font, faces), a save that changes
// nothing, the installed JFMs added to the pTeX map, and OK and Cancel through the panel
// opened from the preferences.
#include "AppTestSupport.h"

#include "PlistCodec.h"
#include "TestApp.h"
#include "TestFiles.h"
#include "ZBFont.h"
#include "ZBFontMapPanel.h"
#include "ZBPrintPrefWindow.h"
#include "ZTag.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Gives null both for an unknown name and for a font that was found but is not valid, so callers
// need only one check.
ZBFont* font(const char* name)
{
    ZBFont* f = ZBFont::findFontFromName(QString::fromLatin1(name));
    return f && f->isValid() ? f : nullptr;
}

// Gives each test a launched application on its own home and records the refresh flags in place of
// redrawing documents. The tests compare fonts by pointer, so they rely on one font being one
// ZBFont object.
class FontMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // fonts without checking them again.
        ASSERT_TRUE(app.launched());
        mincho = font("IPAexMincho");
        gothic = font("IPAexGothic");
        ASSERT_TRUE(mincho && gothic) << "the IPAex fonts are needed";
        ZBPrintPrefWindow::setDocumentRefresher([this](uint32_t flags) { refreshes.push_back(flags); });
    }
    // The refresher holds a pointer to this fixture, so it must be taken away before the fixture
    // is destroyed, or a later save would call into freed memory.
    void TearDown() override { ZBPrintPrefWindow::setDocumentRefresher(nullptr); }

    QString userMapFile() const { return home.prefFolder() + QStringLiteral("/texts/ptex map.plist"); }

    // The user's map file as rows, by name.
    std::map<QString, PlistDict> savedRows() const
    {
        std::map<QString, PlistDict> out;
        // A file that is missing, cannot be parsed or holds no array gives an empty map, so tests
        // check for a row before they use it. Entries without a "tfm" string are passed over, and
        // of two entries with one name the later wins.
        const PlistReadResult r = readPlistFile(userMapFile());
        if (!r.ok() || !r.value.array())
            return out;
        for (const PlistValue& v : *r.value.array())
            if (const PlistDict* d = v.dict())
                if (const QString* tfm = d->string_ForKey(QStringLiteral("tfm")))
                    out[*tfm] = *d;
        return out;
    }

    TestConfigHome home;
    LaunchedApp app;
    ZBFont* mincho = nullptr;
    ZBFont* gothic = nullptr;
    std::vector<uint32_t> refreshes;
};

// The panel's popups, row by row.
TEST_F(FontMapTest, PopupChoicesFollowTheRulesOfEachRow)
{
    ZUnixTeXJFMMap owner;
    ZBFontMapPanel* panel = ZBFontMapPanel::initWithOwner_forTextures(&owner, false);
    // Owner and panel are tied both ways: the panel was made with its owner, and the owner must
    // know the panel so that closing it can clear the pointer, as checked at the end.
    owner.setPanel(panel);
    // The two default rows, min and goth, come first in the table, and their two markers come
    // first in the font menu. Real fonts therefore start at menu index 2.
    ASSERT_EQ(panel->numDefaultCells(), 2);
    ASSERT_EQ(panel->numSpclItems(), 2);
    const std::vector<ZBFontMapPanel::MenuFont>& menu = panel->menuFonts();
    ASSERT_GT(menu.size(), 3u);
    EXPECT_EQ(menu[0].marker, QStringLiteral("min"));
    EXPECT_EQ(menu[1].marker, QStringLiteral("goth"));
    ZBFont* firstJapanese = menu[2].font;
    ASSERT_NE(firstJapanese, nullptr);
    EXPECT_EQ(firstJapanese->xscriptCode(), 1);
    int gothicIndex = -1;
    // The place of the gothic in the menu depends on the fonts installed, so it is looked up by
    // pointer and never written as a number.
    for (size_t i = 0; i < menu.size(); ++i)
        if (menu[i].font == gothic)
            gothicIndex = int(i);
    ASSERT_GE(gothicIndex, 2);
    EXPECT_TRUE(panel->fontMenuTitles()[gothicIndex].startsWith(QStringLiteral("IPAexGothic")));

    // The specs and the names below go together by position: min and goth with real fonts, jis
    // with a marker, and upjisr-h with no font at all.
    const std::vector<ZBFontSpecPtr> specs = {ZBFontSpec::fontSpecWithFont_face(mincho, 0),
                                              ZBFontSpec::fontSpecWithFont_face(gothic, 0),
                                              ZBFontSpec::markerSpec("min"), ZBFontSpec::zeroFontSpec()};
    panel->setupForUnixTeXJFMMaps_tfmNames_comments(
        specs, {QStringLiteral("min"), QStringLiteral("goth"), QStringLiteral("jis"), QStringLiteral("upjisr-h")},
        {{QStringLiteral("jis"), QStringLiteral("JIS 明朝")}});
    ASSERT_EQ(panel->items().size(), 4u);
    // A comment is added to the title in brackets; a name without one stands alone, as in the next
    // row.
    EXPECT_EQ(panel->items()[2]->title(), QStringLiteral("jis (JIS 明朝)"));
    EXPECT_EQ(panel->items()[3]->title(), QStringLiteral("upjisr-h"));

    // One popup choice and the state expected after it: the row and column it is made in, the menu
    // index chosen, then the marker, font and face of the row. A fontValue of -1 means that the
    // Font column is not checked.
    struct Step {
        const char* what;
        int row;
        const char* column;
        int index;
        const char* marker;  // expected marker after the step, "" for none
        ZBFont* expectFont;
        uint8_t face;
        int fontValue;  // what the Font column shows afterwards
    };
    // The steps run in order on one panel, so each starts from what the last one left. In the Face
    // column, item 1 clears all, item 2 flips bit 1 (bold) and item 3 flips bit 2 (italic): the
    // face goes 0, 1, 3, 2 and back to 0. Markers are refused in the min row, since they stand for
    // the default rows themselves.
    const Step steps[] = {
        {"first Japanese font in a JFM row", 2, "Font", 2, "", firstJapanese, 0, 2},
        {"marker goth", 2, "Font", 1, "goth", nullptr, 0, 1},
        {"marker min", 2, "Font", 0, "min", nullptr, 0, 0},
        {"negative index ignored", 2, "Font", -1, "min", nullptr, 0, 0},
        {"IPAexGothic", 2, "Font", gothicIndex, "", gothic, 0, gothicIndex},
        {"bold on", 2, "Face", 2, "", gothic, 1, gothicIndex},
        {"italic on", 2, "Face", 3, "", gothic, 3, gothicIndex},
        {"bold off again", 2, "Face", 2, "", gothic, 2, gothicIndex},
        {"plain clears all", 2, "Face", 1, "", gothic, 0, gothicIndex},
        {"face item 0 does nothing", 2, "Face", 0, "", gothic, 0, gothicIndex},
        {"the min row takes no marker", 0, "Font", 0, "", mincho, 0, -1},
        {"nor the goth marker", 0, "Font", 1, "", mincho, 0, -1},
        {"the min row takes a font", 0, "Font", gothicIndex, "", gothic, 0, gothicIndex},
        {"the default rows have no face", 1, "Face", 2, "", gothic, 0, gothicIndex},
        {"a row without font takes a marker", 3, "Font", 1, "goth", nullptr, 0, 1},
    };
    for (const Step& s : steps) {
        panel->tableView_setObjectValue_forTableColumn_row(s.index, QString::fromLatin1(s.column), s.row);
        // Fetched after the choice was made, because a choice may put another spec into the row.
        const ZBFontSpecPtr& spec = panel->items()[size_t(s.row)]->fontSpec();
        EXPECT_EQ(spec->marker(), QString::fromLatin1(s.marker)) << s.what;
        EXPECT_EQ(spec->font(), s.expectFont) << s.what;
        EXPECT_EQ(spec->face(), s.face) << s.what;
        if (s.fontValue >= 0) {
            EXPECT_EQ(panel->items()[size_t(s.row)]->objectValueForColumnIdentifier("Font").toInt(), s.fontValue)
                << s.what;
        }
    }

    // How the cells draw and what can be edited.
    EXPECT_FALSE(panel->tableView_willDisplayCell_forTableColumn_row("Font", 0).specialFontItemsEnabled);
    EXPECT_TRUE(panel->tableView_willDisplayCell_forTableColumn_row("Font", 2).specialFontItemsEnabled);
    // The default rows take a font but no face; the other rows take both.
    EXPECT_FALSE(panel->tableView_shouldEditTableColumn_row("Face", 1));
    EXPECT_TRUE(panel->tableView_shouldEditTableColumn_row("Font", 1));
    EXPECT_TRUE(panel->tableView_shouldEditTableColumn_row("Face", 2));
    // The steps left this row plain. Items 2 and 5 are now switched on together, which gives the
    // title "BO" and takes the check mark off item 1, Plain.
    panel->tableView_setObjectValue_forTableColumn_row(2, "Face", 2);
    panel->tableView_setObjectValue_forTableColumn_row(5, "Face", 2);
    const ZBFontMapItem::CellLook look = panel->tableView_willDisplayCell_forTableColumn_row("Face", 2);
    EXPECT_EQ(look.faceTitle, QStringLiteral("BO"));
    EXPECT_FALSE(look.faceItemChecked[1]);
    EXPECT_TRUE(look.faceItemChecked[2]);
    EXPECT_TRUE(look.faceItemChecked[5]);
    EXPECT_EQ(panel->tableView_willDisplayCell_forTableColumn_row("Face", 0).faceTitle, QStringLiteral("Plain"));
    // The table shows the rows.
    EXPECT_EQ(panel->tableView()->model()->rowCount(), 4);
    // Column 1 of the table model is the font. The row still has the gothic chosen in the steps,
    // since the face changes did not touch it.
    EXPECT_EQ(panel->tableView()->model()->index(2, 1).data().toString(), panel->fontMenuTitles()[gothicIndex]);

    // 20 is the tag of Cancel and 10 that of OK. Closing must also make the owner forget the
    // panel.
    panel->myAction(20);
    EXPECT_EQ(owner.panel(), nullptr);
    QCoreApplication::processEvents();
}

TEST_F(FontMapTest, TexturesRowsHaveNoDefaultsAndIndexZeroIsNoFont)
{
    ZTexturesKanjiMap owner;
    ZBFontMapPanel* panel = ZBFontMapPanel::initWithOwner_forTextures(&owner, true);
    owner.setPanel(panel);
    EXPECT_EQ(panel->numDefaultCells(), 0);
    EXPECT_EQ(panel->numSpclItems(), 1);
    // One source name has a plain and a bold font, so it makes two rows, plain first, with
    // different titles.
    panel->setupForTexturesSourceNames_plainMaps_boldMaps({QStringLiteral("中ゴシック体")},
                                                          {ZBFontSpec::fontSpecWithFont_face(gothic, 0)},
                                                          {ZBFontSpec::fontSpecWithFont_face(gothic, 1)});
    ASSERT_EQ(panel->items().size(), 2u);
    EXPECT_TRUE(panel->items()[0]->title().contains(QStringLiteral("中ゴシック体")));
    EXPECT_NE(panel->items()[0]->title(), panel->items()[1]->title());
    // Here the menu has one special entry, "no font", so the real fonts start at index 1 and not
    // at 2.
    ZBFont* firstJapanese = panel->menuFonts()[1].font;
    ASSERT_NE(firstJapanese, nullptr);
    for (const auto& m : panel->menuFonts())
        EXPECT_TRUE(!m.font || m.font->xscriptCode() == 1) << "Japanese fonts only";
    panel->tableView_setObjectValue_forTableColumn_row(0, "Font", 0);
    EXPECT_EQ(panel->items()[0]->fontSpec()->font(), nullptr);
    EXPECT_TRUE(panel->items()[0]->fontSpec()->marker().isEmpty());
    panel->tableView_setObjectValue_forTableColumn_row(1, "Font", 0);
    EXPECT_EQ(panel->items()[0]->fontSpec()->font(), firstJapanese);
    // Faces can be edited in every row.
    panel->tableView_setObjectValue_forTableColumn_row(3, "Face", 1);
    // The bold row started with face 1; item 3 adds italic, bit 2, which makes 3.
    EXPECT_EQ(panel->items()[1]->fontSpec()->face(), 3);
    panel->myAction(20);
    QCoreApplication::processEvents();
}

TEST_F(FontMapTest, SavedMapKeepsMarkersAndFacesAndDropsRowsWithoutFont)
{
    ZUnixTeXJFMMap owner;
    owner.readMaps();
    owner.addJFMNames({QStringLiteral("jis"), QStringLiteral("jisg"), QStringLiteral("ujis")}, nullptr);
    // Rows 0 and 1 are min and goth. The added rows are looked up by name, so the test does not
    // depend on their order. The check for 2 or more also catches a missing name, which gives -1.
    const qsizetype jis = owner.names().indexOf("jis");
    const qsizetype upjis = owner.names().indexOf("jisg");
    const qsizetype nml = owner.names().indexOf("ujis");
    ASSERT_TRUE(jis >= 2 && upjis >= 2 && nml >= 2);
    // setMaps takes one spec per name in the same order, so the list is first filled to full
    // length with the min marker and then changed row by row.
    std::vector<ZBFontSpecPtr> specs(size_t(owner.names().size()), ZBFontSpec::markerSpec("min"));
    specs[0] = ZBFontSpec::fontSpecWithFont_face(mincho, 0);
    specs[1] = ZBFontSpec::fontSpecWithFont_face(gothic, 1);  // bold
    specs[size_t(jis)] = ZBFontSpec::markerSpec("goth", 2);   // italic gothic
    specs[size_t(upjis)] = ZBFontSpec::zeroFontSpec();
    specs[size_t(nml)] = ZBFontSpec::fontSpecWithFont_face(gothic, 0x11);  // bold and shadow
    // Writes the user's file and calls the refresher once, with flag 1.
    owner.setMaps(specs);
    EXPECT_EQ(refreshes, std::vector<uint32_t>{1});

    const std::map<QString, PlistDict> rows = savedRows();
    ASSERT_TRUE(rows.count("min"));
    EXPECT_EQ(*rows.at("min").string_ForKey("ps"), QStringLiteral("IPAexMincho"));
    EXPECT_EQ(rows.at("min").string_ForKey("face"), nullptr) << "plain writes no face";
    EXPECT_EQ(*rows.at("goth").string_ForKey("face"), QStringLiteral("B"));
    ASSERT_TRUE(rows.count("jis"));
    // A row with a marker is saved under "map" and has no "ps", so it goes on following the goth
    // row and is not tied to the font that row has now.
    EXPECT_EQ(*rows.at("jis").string_ForKey("map"), QStringLiteral("goth"));
    EXPECT_EQ(rows.at("jis").string_ForKey("ps"), nullptr);
    // Faces are saved as letters: 1 is B, 2 is I, and 0x11, which is 1 and 0x10 together, is BS.
    EXPECT_EQ(*rows.at("jis").string_ForKey("face"), QStringLiteral("I"));
    EXPECT_EQ(rows.count("jisg"), 0u) << "a row without font is not written";
    ASSERT_TRUE(rows.count("ujis"));
    EXPECT_EQ(*rows.at("ujis").string_ForKey("face"), QStringLiteral("BS"));
    EXPECT_EQ(*rows.at("ujis").string_ForKey("qd"), gothic->displayName());

    // Read back by a new owner: the same rows, faces and markers.
    ZUnixTeXJFMMap again;
    // A second owner starts with nothing from the first, so what it has must come from the file.
    again.readMaps();
    const std::map<QString, ZBFontSpecPtr> map = again.jfmMap();
    EXPECT_EQ(map.at("min")->font(), mincho);
    EXPECT_EQ(map.at("goth")->face(), 1);
    EXPECT_EQ(map.at("jis")->marker(), QStringLiteral("goth"));
    EXPECT_EQ(map.at("jis")->face(), 2);
    EXPECT_EQ(map.at("ujis")->font(), gothic);
    EXPECT_EQ(map.at("ujis")->face(), 0x11);
    EXPECT_EQ(map.count("jisg"), 0u);

    // Saving the same maps again leaves the file as it is.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    QFile file(userMapFile());
    // The time can be set only on an open file, and ReadWrite opens it without emptying it, as
    // WriteOnly would.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    again.setMaps(again.maps());
    EXPECT_EQ(QFileInfo(userMapFile()).lastModified(), old);
    // One refresh came from the first save and one from this one, although nothing was written.
    EXPECT_EQ(refreshes.size(), 2u) << "the documents are redrawn all the same";
}

TEST_F(FontMapTest, InstalledJFMsAreAddedByTheirBaseNames)
{
    // The installation's own JFMs, once a document has used them.
    ZUnixTFMFinder* finder = unixTFMFinder();
    ASSERT_NE(finder, nullptr);
    // Looking up a JFM is what puts it on the finder's list, so both have to be found before
    // jfmNames is read.
    ASSERT_NE(finder->findTFMRsrc(QStringLiteral("jis"), true), nullptr);
    ASSERT_NE(finder->findTFMRsrc(QStringLiteral("upjisr-h"), true), nullptr);
    const QStringList installed = finder->jfmNames();
    ASSERT_TRUE(installed.contains("jis") || installed.contains("JIS")) << installed.join(',').left(300).toStdString();
    ZUnixTeXJFMMap owner;
    owner.readMaps();
    const qsizetype before = owner.names().size();
    // Without arguments the names come from the installation; further down the test hands over a
    // list of its own.
    owner.addJFMNames();
    // Installed as jis and upjisr-h; the latter is mapped by its base name upjisr.
    EXPECT_TRUE(owner.names().contains("jis"));
    EXPECT_TRUE(installed.contains("upjisr-h"));
    EXPECT_TRUE(owner.names().contains("upjisr"));
    EXPECT_FALSE(owner.names().contains("upjisr-h"));
    EXPECT_GT(owner.names().size(), before);
    for (const QString& n : owner.names())
        EXPECT_FALSE(hasFaceSuffix(n)) << n.toStdString();
    // Names and specs are matched by position, so every name added needs a spec as well.
    EXPECT_EQ(owner.names().size(), owner.maps().size());

    // A JFM drawn by the gothic row's font gets the gothic marker; names are lower-cased and
    // rows are added once.
    ZUnixTeXJFMMap listed;
    listed.readMaps();
    const ZBFontSpecPtr gothRow = listed.maps()[1];
    // Of the four names only one makes a row. "JISG" becomes "jisg" and meets its double, "jis+b"
    // carries a face suffix, and "min" is there already. The function tells which font a JFM is
    // drawn with, and null means that none is known.
    listed.addJFMNames({QStringLiteral("JISG"), QStringLiteral("jisg"), QStringLiteral("jis+b"), QStringLiteral("min")},
                       [&](const QString& name) {
                           return name == QLatin1String("jisg") && gothRow->font()
                                      ? ZBFontSpec::fontSpecWithFont_face(gothRow->font(), 0)
                                      : ZBFontSpecPtr();
                       });
    EXPECT_EQ(listed.names().count("jisg"), 1);
    EXPECT_FALSE(listed.names().contains("jis+b"));
    const qsizetype at = listed.names().indexOf("jisg");
    ASSERT_GE(at, 0);
    // If the goth row has no font, the function above gives none for jisg either, and the new row
    // gets the min marker.
    EXPECT_EQ(listed.maps()[size_t(at)]->marker(), gothRow->font() ? QStringLiteral("goth") : QStringLiteral("min"));
}

TEST_F(FontMapTest, OKSavesAndAppliesCancelLeavesEverything)
{
    ZUnixTFMFinder* finder = unixTFMFinder();
    ASSERT_NE(finder, nullptr);
    // This is the finder's own map and not a local one, because the button in the preferences
    // opens the panel for it.
    ZUnixTeXJFMMap* owner = finder->jfmMapOwner();
    ASSERT_NE(owner, nullptr);
    ZBPrintPrefWindow* prefs = ZBPrintPrefWindow::openPrefDialog();
    prefs->tabView()->setCurrentIndex(0);
    // Tag 130 is the button on the first tab that opens the font map panel.
    qobject_cast<QAbstractButton*>(prefs->ctrlWithTag(130))->click();
    auto* panel = dynamic_cast<ZBFontMapPanel*>(owner->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->items().size() > 2);
    int gothicIndex = -1;
    for (size_t i = 0; i < panel->menuFonts().size(); ++i)
        if (panel->menuFonts()[i].font == gothic)
            gothicIndex = int(i);
    ASSERT_GE(gothicIndex, 0);

    // The panel as a person sees it: one row per JFM with its font and face.
    panel->window()->resize(640, 420);
    const QImage shot = panel->window()->grab().toImage();
    // Saving an image does not make its folder. The picture is for people to look at; no check
    // compares it.
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    shot.save(QStringLiteral(ZB_OUTPUT_DIR "/fontmap-panel.png"));
    EXPECT_TRUE(panel->tableView()->model()->index(0, 0).data().toString().startsWith(QStringLiteral("min (")));
    EXPECT_FALSE(panel->tableView()->model()->index(0, 1).data().toString().isEmpty());

    // Cancel after an edit: no file, no redraw.
    panel->tableView_setObjectValue_forTableColumn_row(gothicIndex, "Font", 0);
    qobject_cast<QAbstractButton*>(viewWithTag(panel->window(), 20))->click();
    EXPECT_EQ(owner->panel(), nullptr);
    // This home had no map file before, so its absence shows that Cancel wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(userMapFile()));
    EXPECT_TRUE(refreshes.empty());
    // The condition never becomes true, so this waits the full 100 ms, giving events of the closed
    // panel time to run before the next one opens.
    ztest::waitUntil([] { return false; }, 100);

    // OK: the file, the finder's map and one redraw.
    qobject_cast<QAbstractButton*>(prefs->ctrlWithTag(130))->click();
    // Opening makes the owner hold a panel again, so the pointer is fetched anew; the old one
    // belonged to the cancelled panel.
    panel = dynamic_cast<ZBFontMapPanel*>(owner->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel->items()[0]->fontSpec()->font(), gothic) << "the cancelled edit is gone";
    panel->tableView_setObjectValue_forTableColumn_row(gothicIndex, "Font", 0);
    qobject_cast<QAbstractButton*>(viewWithTag(panel->window(), 10))->click();
    EXPECT_EQ(owner->panel(), nullptr);
    // One refresh in all: OK made it, and the cancelled round before added none.
    EXPECT_EQ(refreshes, std::vector<uint32_t>{1});
    const std::map<QString, PlistDict> rows = savedRows();
    ASSERT_TRUE(rows.count("min"));
    EXPECT_EQ(*rows.at("min").string_ForKey("ps"), QStringLiteral("IPAexGothic"));
    // The edit touched only the min row. That min10 now gives the gothic shows that the finder
    // itself uses the new map, not only the file.
    const ZBFontSpecPtr min10 = finder->jfmFontSpec(QStringLiteral("min10"));
    ASSERT_NE(min10, nullptr);
    EXPECT_EQ(min10->font(), gothic) << "JFMs that use the default mincho now draw in gothic";
    ZBPrintPrefWindow::releaseShared();
    // The finder and its map outlive this test. The file is removed before the maps are reset, so
    // nothing read after that can bring the gothic back into a later test.
    QFile::remove(userMapFile());
    resetKanjiMapsOfKind(0);
}

}  // namespace

#include "ZBFontScanProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace {

// Finds the panel as a user would see it: a panel that is closed but not yet deleted is still a
// top-level widget, and the check for visibility leaves it out.
QProgressDialog* shownScanPanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FontScanProgress") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

// A scan on a clock of the test's own: a short one shows nothing, a slow one shows the bar in
// steps and closes it at the end.
TEST(FontScanPanelTest, ASlowScanShowsTheBarAndClosesIt)
{
    ztest::ensureApp();
    // The scans read this variable through a reference, so the test moves time by setting it and
    // never has to wait.
    double now = 0;
    {
        // The quick scan lives in its own block and is gone before the slow one begins, so a panel
        // found later can only belong to the slow one.
        ZBFontScanProgress quick([&] { return now; }, makeFontScanPanel);
        quick.prepareForTotalCount(1000);
        // 999 fonts in half a second leave one font and about half a millisecond of work, so a bar
        // would not be worth showing.
        now = 0.5;
        quick.showProgressForCount(999);
        EXPECT_FALSE(quick.isShown());
        quick.endProgress();
    }
    EXPECT_EQ(shownScanPanel(), nullptr);

    now = 0;
    ZBFontScanProgress slow([&] { return now; }, makeFontScanPanel);
    slow.prepareForTotalCount(1000);
    // At this pace about 13.5 seconds are left, so the bar appears at once.
    now = 1.5;
    slow.showProgressForCount(100);  // 900 left at 15 ms each
    ASSERT_TRUE(slow.isShown());
    QProgressDialog* panel = shownScanPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->maximum(), 1000);
    EXPECT_EQ(panel->value(), 100);
    now = 1.6;
    // Each call adds to the count. A hundredth of 1000 is 10: at 105 the bar is only 5 behind and
    // stays at 100, and at 110 it is 10 behind and moves.
    slow.showProgressForCount(5);  // less than a hundredth: the bar stays
    EXPECT_EQ(panel->value(), 100);
    slow.showProgressForCount(5);
    EXPECT_EQ(panel->value(), 110);
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    panel->grab().save(QStringLiteral(ZB_OUTPUT_DIR "/font-scan-panel.png"));
    slow.endProgress();
    EXPECT_EQ(shownScanPanel(), nullptr);
}

}  // namespace

#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawView.h"
#include "ZViewPref.h"

#include <QTemporaryDir>

namespace {

// The page of a pLaTeX document at a fixed size, as the window shows it.
QImage pageShot(const QString& dvi)
{
    // Opens the document and leaves it open, because the test below grabs the same window again
    // after the map has changed. A document that fails to open gives a null image.
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    if (!doc)
        return {};
    // The size is fixed because the pictures are compared pixel by pixel, which makes sense only
    // for equal sizes.
    doc->window()->resize(700, 500);
    QApplication::processEvents();
    ZBDrawView* view = doc->drawView();
    // Set after the resize has been handled, so that the page is fitted to the final width; the
    // next round of events lets the view draw it.
    view->setViewSizingAdjust(kTagFitToWidth);
    QApplication::processEvents();
    return view->grabViewport();
}

void closeAll()
{
    // Walks a copy, because closing a document may change the list.
    for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
        d->close();
    QApplication::processEvents();
}

// Pixels that differ by more than a little in any channel.
int differingPixels(const QImage& a, const QImage& b)
{
    // Pictures of different sizes cannot be compared by position, so the whole area of the first
    // counts as different.
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // One channel that is more than 40 of 255 apart is enough, and a pixel counts once
            // however many channels differ. Small differences at the smoothed edges of glyphs are
            // let through.
            if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
                std::abs(qBlue(p) - qBlue(q)) > 40)
                ++n;
        }
    return n;
}

// The "min" row set to IPAexGothic redraws a pLaTeX page in gothic, as a fresh render with
// that map draws it; a restart keeps it; Cancel changes neither the file nor the page.
TEST(FontMapPageTest, TheMinchoRowInGothicRedrawsThePage)
{
    // The home is declared outside the two blocks below, so the map saved in the first launch is
    // there for the second.
    TestConfigHome home;
    QTemporaryDir docs;
    const QString dvi =
        typesetWithPlatex(docs.path(), "kanji",
                          QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n\\Huge 永遠の日本語\n\n"
                                         "吾輩は猫である。\n\\end{document}\n"))
            .value_or(QString());
    ASSERT_FALSE(dvi.isEmpty());
    const QString mapFile = home.prefFolder() + QStringLiteral("/texts/ptex map.plist");
    ZBFont* gothic = font("IPAexGothic");
    ASSERT_NE(gothic, nullptr);
    // The pictures are kept outside the blocks, so that the page after the restart can be compared
    // with those of the first launch.
    QImage before, after, cancelled;
    {
        // The application lives only in this block; its end is the quit before the restart.
        auto app = std::make_unique<LaunchedApp>();
        ASSERT_TRUE(app->launched());
        before = pageShot(dvi);
        ASSERT_FALSE(before.isNull());
        ZUnixTeXJFMMap* owner = unixTFMFinder()->jfmMapOwner();

        // Cancel after choosing gothic: nothing changes.
        openUnixJFMMapDialog();
        auto* panel = dynamic_cast<ZBFontMapPanel*>(owner->panel());
        ASSERT_NE(panel, nullptr);
        int gothicIndex = -1;
        for (size_t i = 0; i < panel->menuFonts().size(); ++i)
            if (panel->menuFonts()[i].font == gothic)
                gothicIndex = int(i);
        ASSERT_GE(gothicIndex, 0);
        panel->tableView_setObjectValue_forTableColumn_row(gothicIndex, "Font", 0);
        panel->myAction(20);
        QApplication::processEvents();
        // pageShot opened only one document, so the front one is the page to look at.
        cancelled = ZBDocument::documents().front()->drawView()->grabViewport();
        EXPECT_FALSE(QFileInfo::exists(mapFile));
        EXPECT_EQ(differingPixels(before, cancelled), 0);

        // OK: the page is drawn anew in gothic.
        openUnixJFMMapDialog();
        // Fetched again, since the cancelled panel is gone. The menu index still holds, because
        // the menu is built from the same fonts.
        panel = dynamic_cast<ZBFontMapPanel*>(owner->panel());
        ASSERT_NE(panel, nullptr);
        panel->tableView_setObjectValue_forTableColumn_row(gothicIndex, "Font", 0);
        panel->myAction(10);
        // The redraw has to be handled before the page is grabbed, or the old picture could be
        // compared.
        QApplication::processEvents();
        ASSERT_TRUE(QFileInfo::exists(mapFile));
        after = ZBDocument::documents().front()->drawView()->grabViewport();
        EXPECT_GT(differingPixels(before, after), 200) << "the kanji changed their shapes";

        // A fresh render with the saved map draws the same page.
        closeAll();
        // The documents were closed before, so this page is opened and drawn from nothing.
        // Agreement with it shows that the redraw left no rest of the mincho page.
        const QImage fresh = pageShot(dvi);
        EXPECT_LT(differingPixels(after, fresh), 20);
        closeAll();
    }
    // The next launch reads the saved map.
    {
        auto app = std::make_unique<LaunchedApp>();
        ASSERT_TRUE(app->launched());
        const QImage restarted = pageShot(dvi);
        // Two bounds are needed: close to the gothic page and far from the mincho one. Together
        // they show that the saved map was read, not the defaults.
        EXPECT_LT(differingPixels(after, restarted), 20);
        EXPECT_GT(differingPixels(before, restarted), 200);
        QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
        before.save(QStringLiteral(ZB_OUTPUT_DIR "/fontmap-page-mincho.png"));
        restarted.save(QStringLiteral(ZB_OUTPUT_DIR "/fontmap-page-gothic.png"));
        // The documents are closed before the block ends and the application with it.
        closeAll();
    }
}

}  // namespace
