// The font panel over a registry and a font manager of its own: families without a plain
// member, the conversion of a face into another family, a one-font family, fonts no
// collection holds; and the installed fonts under Japanese.
#include "ZBFont.h"
#include "ZBFontPanel.h"
#include "ZFontManager.h"
#include "ZResponder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// One row feeds both sides of a test: infoOf turns it into the registry's ZBFontInfo, and SetUp
// turns it into the manager's ZFontFace. Names, weight and slant therefore agree on both sides,
// and a new row reaches both at once.
struct FakeFace {
    const char* ps;
    const char* family;
    const char* style;
    // In the table 80 goes with the Regular and Italic styles and 200 with the bold ones; a slant
    // of 0 is upright and 100 is italic. A family counts as having a plain member here when it has
    // a row with 80 and 0.
    int weight;
    int slant;
    bool mono;
    bool japanese;
};

// Two families with several faces, one with a single face, one with no plain face.
const FakeFace kFaces[] = {
    {"Serif-Regular", "Serif", "Regular", 80, 0, false, false},
    {"Serif-Bold", "Serif", "Bold", 200, 0, false, false},
    {"Serif-Italic", "Serif", "Italic", 80, 100, false, false},
    {"Mono-Regular", "Mono", "Regular", 80, 0, true, false},
    {"Mono-Italic", "Mono", "Italic", 80, 100, true, false},
    {"Mincho-Regular", "Mincho", "Regular", 80, 0, false, true},
    {"Display-Bold", "Display", "Bold", 200, 0, false, false},
    {"Display-BoldItalic", "Display", "Bold Italic", 200, 100, false, false},
};

// The mono flag is not carried over, because nothing here writes it to the info. What the registry
// side knows of Mono is its names, weight and slant; the flag itself reaches the panel through the
// manager's faces.
ZBFontInfo infoOf(const FakeFace& f)
{
    ZBFontInfo info;
    info.psName = QString::fromLatin1(f.ps);
    info.familyNames = {QString::fromLatin1(f.family)};
    // Family and style joined by a space, such as "Mono Regular", which is also the row text that
    // a later test expects in the fonts list.
    info.fullNames = {QString::fromLatin1(f.family) + u' ' + QString::fromLatin1(f.style)};
    info.style = QString::fromLatin1(f.style);
    info.weight = f.weight;
    info.slant = f.slant;
    // Mincho is the one row that gets a language; for the others the list stays as constructed.
    if (f.japanese)
        info.langs = {QStringLiteral("ja")};
    return info;
}

// Answers the registry's queries from kFaces alone, so installed fonts cannot change the results
// of the fixture's tests. An unknown name gives an empty vector.
class FakeSource final : public ZBFontSource {
public:
    std::vector<ZBFontInfo> allFaces() override
    {
        std::vector<ZBFontInfo> out;
        for (const FakeFace& f : kFaces)
            out.push_back(infoOf(f));
        return out;
    }
    // Matches the PostScript name or the family name exactly: "Serif-Bold" gives one face and
    // "Serif" gives three. A full name such as "Serif Bold" matches nothing.
    std::vector<ZBFontInfo> facesNamed(const QString& name) override
    {
        std::vector<ZBFontInfo> out;
        for (const FakeFace& f : kFaces)
            if (name == QLatin1String(f.ps) || name == QLatin1String(f.family))
                out.push_back(infoOf(f));
        return out;
    }
    // Unlike facesNamed, this ignores PostScript names. The faces come in table order, so for
    // Serif the order is regular, bold, italic.
    std::vector<ZBFontInfo> familyFaces(const QString& family) override
    {
        std::vector<ZBFontInfo> out;
        for (const FakeFace& f : kFaces)
            if (family == QLatin1String(f.family))
                out.push_back(infoOf(f));
        return out;
    }
};

// Catches the change-font action at the end of the responder chain.
class ChangeFontCatcher : public ZResponder {
public:
    // Installs itself as the application responder, which is one setting for the whole process.
    // The destructor sets it to null and does not restore an earlier one, so two catchers must not
    // overlap.
    ChangeFontCatcher()
    {
        addResponderAction(QStringLiteral("changeFont:"), [this](QObject* sender) {
            ++count;
            // The cast gives null when the sender is no converter, so tests can check who sent the
            // action. The pointer is borrowed and must not be used once the panel is gone.
            converter = dynamic_cast<ZBFontConverter*>(sender);
        });
        setApplicationResponder(this);
    }
    // The action's lambda holds this object's address, so the application must let go of the
    // catcher before it is destroyed.
    ~ChangeFontCatcher() override { setApplicationResponder(nullptr); }
    int count = 0;
    ZBFontConverter* converter = nullptr;
};

class FontPanelTest : public ::testing::Test {
protected:
    // Builds the manager and the registry from the same rows. Neither shares anything with the
    // installed fonts.
    void SetUp() override
    {
        std::vector<ZFontFace> faces;
        for (const FakeFace& f : kFaces) {
            ZFontFace face;
            face.psName = QString::fromLatin1(f.ps);
            face.families = {QString::fromLatin1(f.family)};
            face.style = QString::fromLatin1(f.style);
            face.weight = f.weight;
            face.slant = f.slant;
            face.mono = f.mono;
            face.japanese = f.japanese;
            faces.push_back(face);
        }
        manager = makeFontManagerWithFaces(faces);
        registry = std::make_unique<ZBFontCollection>(std::make_unique<FakeSource>());
        // The result is dropped: the call is there for its effect on the registry before a test
        // looks up a font by name.
        registry->allFonts();
        // The current font is static and would carry over between tests. It is cleared here and
        // again in TearDown, which runs before the registry member with its fonts is destroyed.
        ZBFontPanel::setCurrentFont(nullptr);
    }
    void TearDown() override { ZBFontPanel::setCurrentFont(nullptr); }
    // Tests compare the returned pointers directly, so they rely on two lookups of one name giving
    // the same object.
    ZBFont* font(const char* ps) { return registry->findFontFromAnyName(QString::fromLatin1(ps)); }
    // The panel gets plain pointers to the fixture's manager and registry. As a local of the test
    // body it is destroyed before them.
    std::unique_ptr<ZBFontPanel> makePanel()
    {
        return std::make_unique<ZBFontPanel>(ZBFontPanelSources{manager.get(), registry.get()});
    }
    static QStringList rows(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    }
    // Runs the event loop in turns of up to 20 ms until the condition holds or 10 seconds have
    // passed. It returns in both cases and reports nothing, so the caller has to test the
    // condition again afterwards.
    static void waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::unique_ptr<ZFontManager> manager;
    std::unique_ptr<ZBFontCollection> registry;
};

}  // namespace

TEST_F(FontPanelTest, AFamilyWithoutAPlainMemberLeavesAllFontsAndItsSelection)
{
    // Set before the panel is built, because the panel takes its first selection from the current
    // font.
    ZBFontPanel::setCurrentFont(font("Display-Bold"));
    auto panel = makePanel();
    // Before the background result arrives the family shows, and it holds the current font.
    ZBFC_Collection* all = panel->collection_WithName("All Fonts");
    ASSERT_TRUE(all);
    EXPECT_EQ(panel->selectedCollection(), all);
    ASSERT_TRUE(panel->selectedFamily());
    EXPECT_EQ(panel->selectedFamily()->name(), QStringLiteral("Display"));
    waitFor([&] { return panel->hasOperationResult(); });
    ASSERT_TRUE(panel->hasOperationResult());
    // Both Display rows have weight 200, so the result removes the family. The selection becomes
    // empty and does not move on to a neighbouring family.
    EXPECT_EQ(panel->selectedFamily(), nullptr);
    EXPECT_EQ(rows(panel->familiesView()), QStringList({"Mincho", "Mono", "Serif"}));
    // The widgets have to agree with the model: no current row, and no fonts left over from the
    // removed family.
    EXPECT_EQ(panel->familiesView()->currentRow(), -1);
    EXPECT_EQ(panel->fontsView()->count(), 0);
    // The other collections took their fonts from the result.
    ZBFC_Collection* fixed = panel->collection_WithName("Fixed Width");
    ASSERT_TRUE(fixed && fixed->hasFontList());
    ASSERT_EQ(fixed->families().size(), 1u);
    EXPECT_EQ(fixed->families().front()->name(), QStringLiteral("Mono"));
    // Mono-Italic is fixed width too, but base fonts leave it out.
    EXPECT_EQ(fixed->base_fonts(), std::vector<ZBFont*>({font("Mono-Regular")}));
}

TEST_F(FontPanelTest, TheResultBeforeAllFontsWasListedKeepsItsOtherFamilies)
{
    auto panel = makePanel();
    // With no current font the panel starts with no collection selected, which leaves All Fonts
    // unlisted when the result comes in.
    EXPECT_EQ(panel->selectedCollection(), nullptr);
    ZBFCResult result;
    result.removeEmptyFamilies = {"Display"};
    // The result is handed over directly, without waiting for the background work. It names a
    // family to remove from a list that has not been asked for yet.
    panel->receive_Operation(result);
    ZBFC_Collection* all = panel->collection_WithName("All Fonts");
    QStringList names;
    for (const auto& family : all->families())
        names.append(family->name());
    // The removal must still hold when the list is read later, and the early result must not pass
    // for the whole list, which would leave it without these three.
    EXPECT_EQ(names, QStringList({"Mincho", "Mono", "Serif"}));
}

TEST_F(FontPanelTest, AFaceIsConvertedIntoTheCurrentFamily)
{
    auto panel = makePanel();
    struct Case {
        const char* current;
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Serif-Regular", "Mono-Italic", "Serif-Italic"},  // the italic member of Serif
        {"Mono-Regular", "Serif-Bold", "Mono-Regular"},    // Mono has no bold: the plain current font
        {"Serif-Regular", "Serif-Bold", "Serif-Bold"},     // a member of the family keeps its face
    };
    for (const Case& c : cases) {
        // The one panel was built without a current font, so convertFont has to read the static
        // current font at the time of the call.
        ZBFontPanel::setCurrentFont(font(c.current));
        const QFont given = platformFontOfRegistryFont(font(c.given), 14);
        const QFont converted = panel->convertFont(given);
        // The converted font is mapped back to its registry entry, so the check is on the exact
        // face and not on how QFont describes it.
        EXPECT_EQ(registryFontOfPlatformFont(converted, registry.get()), font(c.expected)) << c.given;
        // Conversion changes the face and keeps the size of the font it was given.
        EXPECT_EQ(converted.pointSizeF(), 14);
    }
    // Without a current font the font comes back as it was.
    ZBFontPanel::setCurrentFont(nullptr);
    const QFont given = platformFontOfRegistryFont(font("Serif-Bold"), 9);
    EXPECT_EQ(panel->convertFont(given), given);
}

TEST_F(FontPanelTest, ChoosingAOneFontFamilySendsAtOnce)
{
    // Created before the panel so that an action sent during the panel's construction would be
    // counted as well.
    ChangeFontCatcher catcher;
    ZBFontPanel::setCurrentFont(font("Serif-Regular"));
    auto panel = makePanel();
    ASSERT_EQ(panel->selectedFamily()->name(), QStringLiteral("Serif"));
    EXPECT_EQ(catcher.count, 0);  // a reported font is selected without sending
    // A family lists base fonts only: Mono's one font is chosen with the family.
    ZBFC_Family* mono = nullptr;
    for (const auto& family : panel->selectedCollection()->families())
        if (family->name() == QLatin1String("Mono"))
            mono = family.get();
    // This pointer is compared again further down, after a foreign font is reported, so the family
    // object has to stay the same one in between.
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->fonts(), std::vector<ZBFont*>({font("Mono-Regular")}));
    // The row is the family's index in the collection, which works because the list shows families
    // in the collection's order.
    panel->familiesView()->setCurrentRow(
        int(std::find_if(panel->selectedCollection()->families().begin(), panel->selectedCollection()->families().end(),
                         [&](const auto& f) { return f.get() == mono; }) -
            panel->selectedCollection()->families().begin()));
    // The test calls the list's action itself, in place of a user's click on the row just set.
    panel->myAction(panel->familiesView());
    EXPECT_EQ(catcher.count, 1);
    EXPECT_EQ(catcher.converter, panel.get());
    // Choosing the family also moves the static current font from Serif-Regular to Mono-Regular.
    EXPECT_EQ(ZBFontPanel::currentFont(), font("Mono-Regular"));
    EXPECT_EQ(rows(panel->fontsView()), QStringList({"Mono Regular"}));
    EXPECT_EQ(panel->fontsView()->currentRow(), 0);

    // A reported font that no collection holds becomes current; the lists keep their choice.
    ZBFont other(ZBFontInfo{"Other", {"Other"}, {"Other"}, "Regular", {}, 80, 0, 100, {}}, nullptr);
    panel->selectFont_sendAction(&other, false);
    EXPECT_EQ(ZBFontPanel::currentFont(), &other);
    EXPECT_EQ(panel->selectedFamily(), mono);
    // The foreign font has no row in Mono's list, so the font row is cleared while the family
    // stays chosen.
    EXPECT_EQ(panel->fontsView()->currentRow(), -1);
    // The Japanese collection lists only its family.
    panel->collectionsView()->setCurrentRow(1);
    panel->myAction(panel->collectionsView());
    EXPECT_EQ(rows(panel->familiesView()), QStringList({"Mincho"}));
    // Mono is not in this collection, so the earlier family choice is dropped.
    EXPECT_EQ(panel->selectedFamily(), nullptr);
}

TEST(FontPanelInstalled, TheJapaneseCollectionListsTheIPAexFamilies)
{
    ZBFontCollection* registry = ZBFontCollection::sharedFontCollection();
    // Unlike the fixture's tests, this one works on the shared registry of installed fonts, so its
    // outcome depends on the machine; without the IPAex font it is skipped.
    registry->allFonts();
    if (!registry->findFontFromAnyName("IPAexMincho"))
        GTEST_SKIP() << "IPAex fonts are not installed";
    ZBFontPanel::setCurrentFont(nullptr);
    ZBFontPanel panel({&ZFontManager::sharedFontManager(), registry});
    ZBFC_Collection* japanese = panel.collection_WithName("Japanese");
    ASSERT_TRUE(japanese);
    QStringList names;
    // Family names are compared here, not row texts: the rows may show a localized name, as the
    // next test allows for.
    for (const auto& family : japanese->families())
        names.append(family->name());
    EXPECT_TRUE(names.contains("IPAexMincho")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("IPAexGothic"));
    // A family without Japanese must stay out, otherwise a collection that simply listed
    // everything would pass.
    EXPECT_FALSE(names.contains("Liberation Serif"));
}

// Liberation Serif chosen in the panel while bold text is current: the sent font stays bold.
// The panel is kept as a picture showing the Japanese collection.
TEST(FontPanelInstalled, LiberationSerifChosenOnBoldTextStaysBold)
{
    ZBFontCollection* registry = ZBFontCollection::sharedFontCollection();
    registry->allFonts();
    ZBFont* bold = registry->findFontFromAnyName("LiberationMono-Bold");
    ZBFont* serifBold = registry->findFontFromAnyName("LiberationSerif-Bold");
    if (!bold || !serifBold || !registry->findFontFromAnyName("IPAexMincho"))
        GTEST_SKIP() << "Liberation or IPAex fonts are not installed";
    ChangeFontCatcher catcher;
    // The bold face has to be current before Liberation Serif is chosen, since it is what the
    // choice should carry over.
    ZBFontPanel::setCurrentFont(bold);
    ZBFontPanel panel({&ZFontManager::sharedFontManager(), registry});
    panel.show();
    ZBFC_Collection* all = panel.collection_WithName("All Fonts");
    ASSERT_TRUE(all);
    // Stays at -1 when the family is not listed, which the assertion below turns into a failure
    // before the row is used.
    int row = -1;
    for (size_t i = 0; i < all->families().size(); ++i)
        if (all->families()[i]->name() == QLatin1String("Liberation Serif"))
            row = int(i);
    ASSERT_GE(row, 0);
    // Row 0 is All Fonts. It must be the shown collection first, because the family row was
    // counted in that collection's list.
    panel.collectionsView()->setCurrentRow(0);
    panel.myAction(panel.collectionsView());
    panel.familiesView()->setCurrentRow(row);
    panel.myAction(panel.familiesView());
    // One action for both steps: choosing the collection sends nothing, choosing the family sends
    // once.
    ASSERT_EQ(catcher.count, 1);
    ASSERT_TRUE(catcher.converter);
    // Does what a text view would do on receiving the action: it asks the sender to convert its
    // own font, here Liberation Mono Bold at 12 points.
    const QFont sent = catcher.converter->convertFont(platformFontOfRegistryFont(bold, 12));
    EXPECT_EQ(registryFontOfPlatformFont(sent, registry), serifBold) << sent.family().toStdString();

    panel.collectionsView()->setCurrentRow(1);
    panel.myAction(panel.collectionsView());
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    // QImage does not create folders, so saving would fail if the output folder were absent.
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    const QImage picture = panel.grab().toImage();
    EXPECT_TRUE(picture.save(QStringLiteral(ZB_OUTPUT_DIR "/fontpanel-japanese.png")));
    QStringList listed;
    for (int i = 0; i < panel.familiesView()->count(); ++i)
        listed.append(panel.familiesView()->item(i)->text());
    EXPECT_TRUE(listed.contains(QStringLiteral("IPAex明朝")) || listed.contains(QStringLiteral("IPAexMincho")))
        << listed.join(", ").toStdString();
    // There is no fixture here to clear the static current font, so the test does it for whichever
    // test runs next.
    ZBFontPanel::setCurrentFont(nullptr);
}
