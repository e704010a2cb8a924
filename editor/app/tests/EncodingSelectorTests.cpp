// The encoding pop-ups: which encodings a text or a file's bytes leave enabled when the menu
// opens, with the tests running in the background.
#include "EncodingConversion.h"
#include "ZBEncoding.h"
#include "ZBEncodingSelector.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

const ZBEncoding* enc(CFStringEncoding cf)
{
    return ZBEncoding::encodingWithCFEnc(cf);
}

struct SelectorFixture {
    QToolButton button;
    ZBEncodingSelector* selector = new ZBEncodingSelector(&button);

    // Opens the menu as a person does (it fills itself before it shows) and closes it again.
    void openMenu()
    {
        QMenu* m = selector->menu();
        m->popup(QPoint(0, 0));
        m->hide();
    }
    bool enabled(const ZBEncoding* e) const
    {
        QAction* a = selector->itemForEncoding(e);
        return a && a->isEnabled();
    }
};

QString repeatToSize(const QString& unit, qsizetype size)
{
    QString s;
    s.reserve(size + unit.size());
    while (s.size() < size)
        s += unit;
    return s;
}

}  // namespace

TEST(EncodingSelector, WhichEncodingsATextLeavesEnabled)
{
    const ZBEncoding* ascii = enc(kCFStringEncodingASCII);
    const ZBEncoding* utf8 = enc(kCFStringEncodingUTF8);
    const ZBEncoding* utf16 = enc(kCFStringEncodingUTF16);
    const ZBEncoding* sjis = enc(kCFStringEncodingDOSJapanese);
    const ZBEncoding* euc = enc(kCFStringEncodingEUC_JP);
    const ZBEncoding* iso = enc(kCFStringEncodingISO_2022_JP);
    const ZBEncoding* latin1 = enc(kCFStringEncodingISOLatin1);
    const ZBEncoding* roman = enc(kCFStringEncodingMacRoman);
    const ZBEncoding* classic = ZBEncoding::macClassicEncoding();
    struct Case {
        const char* name;
        QString text;
        std::vector<const ZBEncoding*> on;
        std::vector<const ZBEncoding*> off;
    };
    const Case cases[] = {
        // clang-format off
        {"short ASCII", QStringLiteral("\\section{abc}\n"), {ascii, utf8, utf16, sjis, euc, iso, latin1, roman, classic}, {}},
        {"a kanji", QStringLiteral("漢字の文書\n"), {utf8, utf16, sjis, euc, iso, classic}, {ascii, latin1, roman}},
        {"Latin accents", QStringLiteral("café naïve"), {utf8, latin1, roman}, {ascii, sjis}},
        // An emoji and a kanji outside JIS X 0208 fit none of the Japanese byte encodings.
        {"emoji", QStringLiteral("日本語😀"), {utf8, utf16}, {sjis, euc, iso, latin1}},
        {"rare kanji", QStringLiteral("𠮷野家"), {utf8, utf16}, {sjis, euc, iso, ascii}},
        {"1 MB of Japanese, menu opened at once", repeatToSize(QStringLiteral("日本語のテキスト、かなと漢字。\n"), 1 << 20),
         {utf8, utf16, sjis, euc, iso}, {ascii, latin1, roman}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SelectorFixture f;
        f.selector->selectEncoding(utf8);
        f.selector->setFilterSample(c.text);
        f.openMenu();
        for (const ZBEncoding* e : c.on)
            EXPECT_TRUE(f.enabled(e)) << c.name << ": " << e->name().toStdString();
        for (const ZBEncoding* e : c.off)
            EXPECT_FALSE(f.enabled(e)) << c.name << ": " << e->name().toStdString();
        // The wait merged everything: nothing is left pending, the selected item is marked.
        EXPECT_EQ(f.selector->encodingOpQueue(), nullptr) << c.name;
        ASSERT_NE(f.selector->itemForEncoding(utf8), nullptr);
        EXPECT_TRUE(f.selector->itemForEncoding(utf8)->isChecked()) << c.name;
        EXPECT_EQ(f.button.text(), QStringLiteral("UTF-8"));
    }
}

TEST(EncodingSelector, AnASCIITextPassesEveryTestAndShortOnesTakeUnicodeAtOnce)
{
    SelectorFixture f;
    f.selector->setFilterSample(QStringLiteral("plain text"));
    // Unicode forms and the types read whole need no test.
    const ZBEncodingOpQueuePtr queue = f.selector->encodingOpQueue();
    ASSERT_NE(queue, nullptr);
    const auto& early = queue->testedEncodings();
    EXPECT_TRUE(early.count(enc(kCFStringEncodingUTF8)) && early.at(enc(kCFStringEncodingUTF8)));
    EXPECT_TRUE(early.count(enc(kCFStringEncodingUTF32)) && early.at(enc(kCFStringEncodingUTF32)));
    f.selector->finishEncodingOperations();
    int incompatible = 0;
    for (const auto& [e, ok] : f.selector->testedEncodings())
        if (!ok)
            ++incompatible;
    EXPECT_EQ(f.selector->testedEncodings().size(), ZBEncoding::allEncodings().size());
    EXPECT_EQ(incompatible, 0);
}

TEST(EncodingSelector, FileBytesWithoutFilteringGoByLengthAndConverter)
{
    SelectorFixture f;
    f.selector->setShouldFilter(false);
    f.selector->setFilterSample(QByteArray("abcde"));
    f.openMenu();
    EXPECT_TRUE(f.selector->is_GoodEncoding(enc(kCFStringEncodingUTF8)));
    EXPECT_TRUE(f.selector->is_GoodEncoding(enc(kCFStringEncodingDOSJapanese)));
    // Five bytes are no whole number of UTF-16 or UTF-32 units; the tests find these bytes
    // valid in neither, and without filtering that leaves the length rule.
    EXPECT_FALSE(f.selector->is_GoodEncoding(enc(kCFStringEncodingUTF16)));
    EXPECT_FALSE(f.selector->is_GoodEncoding(enc(kCFStringEncodingUTF32)));
    EXPECT_TRUE(f.enabled(enc(kCFStringEncodingUTF8)));
    EXPECT_FALSE(f.enabled(enc(kCFStringEncodingUTF32)));

    // Filtered, Shift-JIS bytes of a kanji text are no UTF-8.
    SelectorFixture g;
    const QByteArray sjis = encodeText(QStringLiteral("漢字かな"), kCFStringEncodingDOSJapanese).bytes;
    g.selector->setFilterSample(sjis);
    g.openMenu();
    EXPECT_TRUE(g.enabled(enc(kCFStringEncodingDOSJapanese)));
    EXPECT_FALSE(g.enabled(enc(kCFStringEncodingUTF8)));
    EXPECT_FALSE(g.enabled(enc(kCFStringEncodingASCII)));
    EXPECT_TRUE(g.enabled(ZBEncoding::macClassicEncoding()));
}

TEST(EncodingSelector, DisallowedEncodingsAreOffOnlyWhileFiltering)
{
    const ZBEncoding* utf16 = enc(kCFStringEncodingUTF16);
    SelectorFixture f;
    f.selector->setFilterSample(QStringLiteral("text"));
    f.selector->disallowEncoding(utf16);
    f.openMenu();
    EXPECT_FALSE(f.enabled(utf16));
    EXPECT_TRUE(f.enabled(enc(kCFStringEncodingUTF8)));
    f.selector->setShouldFilter(false);
    f.openMenu();
    EXPECT_TRUE(f.enabled(utf16));
}

TEST(EncodingSelector, AnIncompatibleVerdictIsNeverLost)
{
    const ZBEncoding* e = enc(kCFStringEncodingEUC_JP);
    struct Case {
        std::vector<bool> verdicts;
        bool result;
    };
    const Case cases[] = {{{true}, true},
                          {{false}, false},
                          {{false, true}, false},
                          {{true, false}, false},
                          {{true, true, false, true}, false}};
    for (const Case& c : cases) {
        std::map<const ZBEncoding*, bool> results;
        for (bool v : c.verdicts)
            recordEncodingVerdict(results, e, v);
        EXPECT_EQ(results.at(e), c.result);
    }
    // Through a queue: messages of another queue, or of a released one, change nothing.
    ZBEncodingOpQueue queue;
    queue.handle_OperationInfo({e, false, queue.queueID()});
    queue.handle_OperationInfo({e, true, queue.queueID()});
    const ZBEncoding* sjis = enc(kCFStringEncodingDOSJapanese);
    queue.handle_OperationInfo({sjis, false, queue.queueID() + 1000});
    queue.handle_OperationInfo({sjis, false, 0});
    EXPECT_FALSE(queue.testedEncodings().at(e));
    EXPECT_EQ(queue.testedEncodings().count(sjis), 0u);
    EXPECT_NE(queue.queueID(), 0);
}

TEST(EncodingSelector, TheVerdictsAlsoArriveOnTheMainLoop)
{
    // Without opening the menu, the queued messages bring the results to the live queue.
    auto queue = std::make_shared<ZBEncodingOpQueue>();
    ZBEncodingSample s;
    s.text = QStringLiteral("漢字");
    queue->addSample_forEncodings(s, {enc(kCFStringEncodingISOLatin1), enc(kCFStringEncodingEUC_JP)});
    queue->waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->pendingOperationCount(), 0);
    EXPECT_FALSE(queue->testedEncodings().at(enc(kCFStringEncodingISOLatin1)));
    EXPECT_TRUE(queue->testedEncodings().at(enc(kCFStringEncodingEUC_JP)));
}

TEST(EncodingSelector, OnlyTheSelectedTypeInModeOne)
{
    SelectorFixture f;
    const ZBEncoding* classic = ZBEncoding::macClassicEncoding();
    f.selector->selectEncoding(classic);
    f.selector->disallowEncs_comment(ZBEncodingSelector::kShowOnlySelected, QStringLiteral("kept as it is"));
    f.openMenu();
    const QList<QAction*> items = f.selector->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), encodingDisplayName(classic));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), QStringLiteral("kept as it is"));
    EXPECT_FALSE(items[1]->isEnabled());
    // Choosing the one item changes nothing.
    bool changed = false;
    QObject::connect(f.selector, &ZBEncodingSelector::encodingChanged, [&] { changed = true; });
    items[0]->trigger();
    EXPECT_FALSE(changed);
    EXPECT_EQ(f.selector->selectedEncoding(), classic);
}

TEST(EncodingSelector, FamiliesOfEncodingsShareASubmenu)
{
    SelectorFixture f;
    f.selector->setFilterSample(QStringLiteral("漢字"));
    f.openMenu();
    // The other encodings: every name with " (" is in the submenu of the part before it.
    std::map<QString, QMenu*> groups;
    QAction* classicItem = f.selector->itemForEncoding(ZBEncoding::macClassicEncoding());
    for (QAction* a : f.selector->menu()->actions())
        if (a->menu() && !a->menu()->actions().contains(classicItem))
            groups[a->text()] = a->menu();
    const std::vector<const ZBEncoding*>& others = ZBEncoding::otherSimpleEncodings();
    int grouped = 0;
    for (const ZBEncoding* e : others) {
        const qsizetype at = e->name().indexOf(QStringLiteral(" ("));
        if (at < 0)
            continue;
        const QString family = e->name().left(at);
        ASSERT_TRUE(groups.count(family)) << family.toStdString();
        QAction* item = f.selector->itemForEncoding(e);
        if (!item)
            continue;  // not good and not the first of its family
        ++grouped;
        QString member = e->name().mid(at + 2);
        member.chop(1);
        EXPECT_EQ(item->text(), member);
        EXPECT_TRUE(groups[family]->actions().contains(item)) << e->name().toStdString();
    }
    EXPECT_GT(grouped, 5);
    // The first of a family is listed even when the text does not fit it.
    const auto western = std::find_if(others.begin(), others.end(), [](const ZBEncoding* e) {
        return e->name().startsWith(QStringLiteral("Western ("));
    });
    ASSERT_NE(western, others.end());
    QAction* first = f.selector->itemForEncoding(*western);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isEnabled());

    // Choosing an item in a submenu selects it and marks the submenu's item.
    const ZBEncoding* chosen = nullptr;
    for (const ZBEncoding* e : others)
        if (e->name().contains(QStringLiteral(" (")) && f.enabled(e)) {
            chosen = e;
            break;
        }
    ASSERT_NE(chosen, nullptr);
    bool changed = false;
    QObject::connect(f.selector, &ZBEncodingSelector::encodingChanged, [&] { changed = true; });
    f.selector->itemForEncoding(chosen)->trigger();
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.selector->selectedEncoding(), chosen);
    EXPECT_EQ(f.button.text(), chosen->name());
    EXPECT_TRUE(groups[chosen->name().left(chosen->name().indexOf(QStringLiteral(" (")))]->menuAction()->isChecked());
}
