// Completion on real editing views: control sequences from the names dictionary ordered by
// what was learned and what the document uses, environments with their templates and caret,
// the learned store's limit and its migration from the old line files, and the list window
// driven by keys.
#include "PlistCodec.h"
#include "TestFiles.h"
#include "ZBDirScanner.h"
#include "ZBEditView.h"
#include "ZCompletion.h"
#include "ZTeXCSHash.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Runs ZBEditView's completion against a temporary tree that plays both the default and the user
// preference folders. SetUp points the folder lookup and the completion sources at that tree,
// rebuilds the shared name hash and then makes a view in TeX mode. The tests place text and a
// caret, ask the view for the range to complete and then for the candidates of that range, and go
// on to insert one or to drive the list window. Hash, stores and sources outlive a fixture, so
// TearDown has to clear them for the next test.
class Completion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Spaces, tabs, CR LF and LF all separate the names here, also doubled, so the splitting
        // of the dictionary is tested along with its content.
        tree.write("default/TextPrefs/TeXCSName/latex.words",
                   "\\section \\subsection\r\n\\secnumdepth\t\t\\sec@internal  \\secz \\setlength \\begin\n");
        tree.write("default/TextPrefs/TeXCSName/a.envs.plist",
                   envsFile({{"itemize", "\n\t\\item \n"}, {"tabular", "{cc}\n\ta & b \\\\\n"}, {"equation", "\n\n"}}));
        tree.mkdir("user/TextPrefs/TeXCSName");
        // Level 1 is the default folder and other levels the user's. A folder that is not in the
        // tree gives a null reference instead of one to a missing path. It is installed before the
        // rebuild below, which needs it to find the words file.
        ZBPrefDirScanner::setPrefFolderLookup([this](const QString& name, int level) -> ZBFileRefPtr {
            const QString folder = tree.path(QString(level == 1 ? "default/" : "user/") + name);
            return QFileInfo(folder).isDir() ? ZBFileRef::fileRefWithPath(folder) : nullptr;
        });
        rebuildTeXCSNameHash(sharedTeXCSHash());
        // The sources are matched by position: the support folder, the names folder of a level,
        // the plain words for a prefix, and the way to trash a file.
        setCompletionSources(ZCompletionSources{
            [this](bool create) {
                if (create)
                    QDir().mkpath(tree.path("user/TextPrefs"));
                return tree.path("user/TextPrefs");
            },
            [this](int level) { return tree.path(QString(level == 1 ? "default" : "user") + "/TextPrefs/TeXCSName"); },
            [](const QString& partial) {
                QStringList out;
                for (const char* w : {"seconds", "secret", "sector"})
                    if (QString::fromLatin1(w).startsWith(partial))
                        out << QString::fromLatin1(w);
                return out;
            },
            [this](const QString& path) {
                // Records the name and really removes the file, so a migrated line file is gone
                // from the tree as it would be from the user's folder.
                trashed << QFileInfo(path).fileName();
                return QFile::remove(path);
            },
        });
        resetCompletionStores();
        resetEnvTemplates();
        view = std::make_unique<ZBEditView>();
        view->setupInitialStatus();
        view->setCommentMark(QStringLiteral("%"));
        view->resize(500, 300);
    }
    void TearDown() override
    {
        // The view goes first, while the stores and sources it completes from are still in place.
        // The lambdas hold this fixture's pointer, so they must be replaced before it is
        // destroyed.
        view.reset();
        resetCompletionStores();
        resetEnvTemplates();
        setCompletionSources({});
        ZBPrefDirScanner::setPrefFolderLookup(nullptr);
        sharedTeXCSHash().removeAll(true);
        sharedTeXCSHash().dropSortedIndex();
    }
    // Wraps name and body pairs in the dictionary under "environments" that a template file has at
    // its root. The bodies start right after "\begin{name}", which is why tabular's begins with
    // its column argument.
    static QByteArray envsFile(std::initializer_list<std::pair<const char*, const char*>> envs)
    {
        PlistDict e;
        for (const auto& [name, body] : envs)
            e.set(QString::fromLatin1(name), PlistValue(QString::fromLatin1(body)));
        return writePlist(PlistValue(PlistDict{{"environments", PlistValue(e)}}), PlistFormat::XML);
    }
    void setText(const QString& text, qsizetype caret)
    {
        ZAttrString s(text);
        view->useAttributedString_monoStyledFlag(&s, 1);
        view->setSelectedRange({uint64_t(caret), 0});
    }
    QStringList listAt(const QString& text, qsizetype caret, int* index = nullptr)
    {
        setText(text, caret);
        const ZRange r = view->rangeForUserCompletion();
        // Starts at -2, which no test expects, so a call that leaves the index unset shows up as a
        // mismatch.
        int i = -2;
        const QStringList out = view->completionsForPartialWordRange_indexOfSelectedItem(r, &i);
        if (index)
            *index = i;
        return out;
    }

    ztest::TempTree tree;
    std::unique_ptr<ZBEditView> view;
    QStringList trashed;
};

TEST_F(Completion, ControlSequencesComeLearnedFirstThenFromTheDocumentThenTheDictionary)
{
    SCompletionStore* cs = completionStoreOfKind(kCompleteCS, true);
    learnCompletion(cs, "\\secz", 2);         // learned after typing "\s": not for this prefix
    learnCompletion(cs, "\\secnumdepth", 4);  // learned after exactly "\sec"
    // "\secret" is in no words file and can come only from the document. "\secz" was learned at a
    // shorter prefix, yet it still ranks above "\section", which the document uses twice.
    const QString text = "\\section{a} \\section{b} \\secret \\sec";
    int index = -2;
    const QStringList list = listAt(text, text.size(), &index);
    EXPECT_EQ(index, 0);
    // The name with "@" is never offered; the walk goes on past it.
    EXPECT_EQ(list, (QStringList{"\\secnumdepth", "\\secz", "\\section", "\\secret"}));
    // With only one candidate nothing learned is promoted.
    SCompletionStore* env = completionStoreOfKind(kCompleteEnv, true);
    learnCompletion(env, "equation", 1);
    // The caret at 10 is the end of the typed text. The candidate shows line feeds as ⏎ and tabs
    // as ⇥, which keeps a template of several lines on one row of the list.
    EXPECT_EQ(listAt("\\begin{ite", 10), (QStringList{"\\begin{itemize}⏎⇥\\item ⏎\\end{itemize}"}));
}

TEST_F(Completion, KindsFollowTheBackslashes)
{
    // The first two backslashes form a pair of their own, so "sec" is a plain word and the range
    // {2, 3} leaves them out. In "x \sec" the single backslash belongs to the name, hence {2, 4}.
    setText("\\\\sec", 5);
    const ZRange r = view->rangeForUserCompletion();
    EXPECT_EQ(r, (ZRange{2, 3}));
    const QStringList words = view->completionsForPartialWordRange_indexOfSelectedItem(r, nullptr);
    EXPECT_EQ(words, (QStringList{"seconds", "secret", "sector"}));
    setText("x \\sec", 6);
    EXPECT_EQ(view->rangeForUserCompletion(), (ZRange{2, 4}));
    // Outside TeX mode everything is a word.
    view->setCommentMark(QStringLiteral("#"));
    EXPECT_EQ(view->completionType_ForString("\\sec"), kCompleteWord);
}

TEST_F(Completion, EnvironmentRangeTakesTheBraceAndTheTemplateKeepsOne)
{
    setText("\\begin{ite}\n", 10);
    const ZRange r = view->rangeForUserCompletion();
    // The caret is at 10 but the range runs to 11, over the "}" already typed. The template brings
    // its own brace, so without this the result would have two.
    EXPECT_EQ(r, (ZRange{0, 11}));
    int index = -1;
    const QStringList list = view->completionsForPartialWordRange_indexOfSelectedItem(r, &index);
    ASSERT_EQ(list.size(), 1);
    // The candidate still carries the ⏎ and ⇥ signs; inserting it writes real line feeds and tabs.
    view->insertCompletion_forPartialWordRange_movement_isFinal(list[0], r, 16, true);
    EXPECT_EQ(view->plainString(), "\\begin{itemize}\n\t\\item \n\\end{itemize}\n");
    // No empty line, no "&": the caret goes before the line feed of "\end".
    EXPECT_EQ(view->selectedRange().location, uint64_t(QString("\\begin{itemize}\n\t\\item ").size()));
    // What is learned is the bare environment name, not the template that was inserted.
    EXPECT_EQ(completionStoreOfKind(kCompleteEnv, false)->list.value(0), "itemize");
}

TEST_F(Completion, EnvironmentCaretGoesToTheEmptyLineOrTheFirstAmpersand)
{
    // Caret offsets: "\begin{equation}" is 16 characters and its line feed one more, so 17 is the
    // empty line. In tabular the "&" is at 23. Nothing follows the typed text here and a line feed
    // is added after "\end{...}"; the previous test has one there already and gets no second.
    struct Case {
        const char* typed;
        const char* text;
        qsizetype caret;
    } cases[] = {
        {"\\begin{equ", "\\begin{equation}\n\n\\end{equation}\n", 17},
        {"\\begin{tab", "\\begin{tabular}{cc}\n\ta & b \\\\\n\\end{tabular}\n", 23},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        setText(typed, typed.size());
        const ZRange r = view->rangeForUserCompletion();
        const QStringList list = view->completionsForPartialWordRange_indexOfSelectedItem(r, nullptr);
        ASSERT_FALSE(list.isEmpty()) << c.typed;
        view->insertCompletion_forPartialWordRange_movement_isFinal(list[0], r, 16, true);
        EXPECT_EQ(view->plainString(), QString::fromLatin1(c.text)) << c.typed;
        EXPECT_EQ(view->selectedRange().location, uint64_t(c.caret)) << c.typed;
    }
}

TEST_F(Completion, TheLearnedListKeeps2000AndDropsEmptiedPrefixes)
{
    SCompletionStore* store = completionStoreOfKind(kCompleteWord, true);
    learnCompletion(store, "oldest", 3);
    // With "oldest" this makes 2001 entries, one over the limit, so the first one learned falls
    // out. It was the only entry under "old", and that prefix must go with it.
    for (int i = 0; i < 2000; ++i)
        learnCompletion(store, QString("w%1").arg(i), 1);
    EXPECT_EQ(store->list.size(), 2000);
    EXPECT_FALSE(store->list.contains("oldest"));
    EXPECT_FALSE(store->match.contains("old"));
    EXPECT_EQ(store->match.value("w").size(), 2000);
    // The store file round trip.
    ASSERT_TRUE(writeCompletionStores());
    // Forgets the stores in memory, so the next access has to read the file just written. The
    // newest entry, w1999, comes back at the front.
    resetCompletionStores();
    EXPECT_EQ(completionStoreOfKind(kCompleteWord, true)->list.value(0), "w1999");
}

TEST_F(Completion, OldLineFilesMoveIntoTheStoreFileAtOnce)
{
    // CR, LF and an empty line are mixed on purpose: each line ends at either character, and the
    // empty one makes no entry. The order of the file is kept.
    tree.write("user/TextPrefs/CompletedWords.utf8", "\\alpha\r\\beta\n\n\\gamma\n");
    tree.write("user/TextPrefs/CompletedLaTeXEnvs.utf8", "itemize\nalign\n");
    EXPECT_EQ(completionStoreOfKind(kCompleteCS, true)->list, (QStringList{"\\alpha", "\\beta", "\\gamma"}));
    EXPECT_EQ(completionStoreOfKind(kCompleteEnv, false)->list, (QStringList{"itemize", "align"}));
    // Sorted because the order in which the two files are trashed is not part of the rule.
    trashed.sort();
    EXPECT_EQ(trashed, (QStringList{"CompletedLaTeXEnvs.utf8", "CompletedWords.utf8"}));
    const PlistReadResult r = readPlistFile(tree.path("user/TextPrefs/CompletedWords.plist"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.dict()->value("cs").dict()->value("list").array()->size(), 3u);
}

TEST_F(Completion, TheListWindowCompletesSecToSection)
{
    view->show();
    view->setFocus();
    setText("", 0);
    QTest::keyClicks(view.get(), "\\sect");
    // Escape in the text opens the list; Escape in the list, further down, closes it and takes the
    // shown candidate out of the text.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    auto* popup = qobject_cast<QListWidget*>(view->completionPopup());
    ASSERT_NE(popup, nullptr);
    QStringList items;
    for (int i = 0; i < popup->count(); ++i)
        items << popup->item(i)->text();
    EXPECT_EQ(items, (QStringList{"\\section"}));
    // The candidate shows in the text while the list is up.
    EXPECT_EQ(view->plainString(), "\\section");
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(view->completionPopup(), nullptr);
    EXPECT_EQ(view->plainString(), "\\section");
    // One undo step takes the completion back to what was typed.
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), "\\sect");
    // Escape in the list cancels.
    view->setSelectedRange({5, 0});
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // The earlier popup closed on Return, so its pointer must not be used again.
    popup = qobject_cast<QListWidget*>(view->completionPopup());
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(view->plainString(), "\\sect");
}

}  // namespace
