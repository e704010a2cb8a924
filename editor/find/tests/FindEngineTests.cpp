// The find engine on real editing views with Japanese text: every mode, wrap, backwards, math
// only, replace all with its one undo step, and the empty-matching patterns of replace all.
#include "ZBEditView.h"
#include "ZBFindHistory.h"
#include "ZBTextConversion.h"
#include "ZFindEngine.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class FindEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ZBEditView>();
        view->setupInitialStatus();
        view->resize(600, 400);
        ZBEditView::setBeepHandler([this] { ++beeps; });
        setConversionErrorSink([this](const QString& text) { errors << text; });
        engine = std::make_unique<ZFindEngine>();
        setFindPrefSources({});
    }
    void TearDown() override
    {
        ZBEditView::setBeepHandler(nullptr);
        setConversionErrorSink(nullptr);
        setFindPrefSources({});
        ZBTextConversion::setUsesPerlRegEx(true);
    }
    void setText(const QString& text)
    {
        ZAttrString s(text);
        view->useAttributedString_monoStyledFlag(&s, 1);
        view->clearUndo();
    }
    QString text() const { return view->plainString(); }
    ZRange sel() const { return view->selectedRange(); }
    void set(uint8_t mode, uint16_t options, const QString& find, const QString& replace = QString())
    {
        engine->setFindParameters(mode, options, find, replace);
    }
    void find() { engine->performFindAction(view.get(), 2); }
    void replaceAll() { engine->performFindAction(view.get(), 4); }
    // Where successive finds stop, from the caret at the start.
    std::vector<ZRange> stops(int count)
    {
        std::vector<ZRange> out;
        for (int i = 0; i < count; ++i) {
            const int before = beeps;
            find();
            out.push_back(beeps == before ? sel() : ZRange::notFound());
        }
        return out;
    }

    std::unique_ptr<ZBEditView> view;
    std::unique_ptr<ZFindEngine> engine;
    int beeps = 0;
    QStringList errors;
};

const QString kJapanese =
    QStringLiteral("\\section{漢字の話}\n漢字かな交じり文はＡＢＣや abc を含む。\n漢字と感じ。\n");

}  // namespace

TEST_F(FindEngine, PlainFindWrapsAndBeepsOnTheOnlyMatch)
{
    setText(kJapanese);
    set(kFindPlain, 0x200, "漢字");
    const std::vector<ZRange> found = stops(4);
    const uint64_t a = uint64_t(kJapanese.indexOf("漢字")), b = uint64_t(kJapanese.indexOf("漢字", a + 1)),
                   c = uint64_t(kJapanese.lastIndexOf("漢字"));
    EXPECT_EQ(found, (std::vector<ZRange>{{a, 2}, {b, 2}, {c, 2}, {a, 2}}));
    // Without wrap the end beeps and the selection stays.
    set(kFindPlain, 0, "漢字");
    view->setSelectedRange({c, 2});
    find();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(sel(), (ZRange{c, 2}));
    // The only match selected, with wrap: beep, selection kept.
    setText("一つだけの単語");
    set(kFindPlain, 0x200, "単語");
    find();
    EXPECT_EQ(beeps, 1);
    find();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(sel(), (ZRange{5, 2}));
    // An empty find text finds nothing.
    set(kFindPlain, 0x200, "");
    EXPECT_FALSE(engine->canFind());
}

TEST_F(FindEngine, CaseAndDiacriticFoldsAsNamed)
{
    struct Case {
        const char* text;
        const char* pattern;
        uint16_t options;
        bool found;
    };
    const Case cases[] = {
        // clang-format off
        {"ＡＢＣを", "ａｂｃ", 0, false},
        {"ＡＢＣを", "ａｂｃ", kFindIgnoreCase, true},   // full-width letters fold their case
        {"ABCを", "ａｂｃ", kFindIgnoreCase, false},    // but not their width
        {"かな", "カナ", kFindIgnoreCase | kFindIgnoreDiacritics, false},  // nor kana
        {"がくせい", "かく", 0, false},
        {"がくせい", "かく", kFindIgnoreDiacritics, true},  // dakuten are diacritics
        {"café au lait", "cafe", kFindIgnoreDiacritics, true},
        {"Café", "CAFE", kFindIgnoreCase | kFindIgnoreDiacritics, true},
        {"the cat scat", "cat", kFindWordStart | kFindWordEnd, true},
        {"scatter", "cat", kFindWordStart, false},
        {"ｶﾞｯｺｳ", "ガッコウ", kFindIgnoreCase | kFindIgnoreDiacritics, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        setText(QString::fromUtf8(c.text));
        view->setSelectedRange({0, 0});
        set(kFindPlain, c.options, QString::fromUtf8(c.pattern));
        const int before = beeps;
        find();
        EXPECT_EQ(beeps == before, c.found) << c.text << " / " << c.pattern;
    }
}

TEST_F(FindEngine, BackwardsFindsTheLastMatchEndingBeforeTheSelection)
{
    setText("あいあいあい");
    set(kFindPlain, kFindBackwards, "あい");
    view->setSelectedRange({5, 0});
    find();
    EXPECT_EQ(sel(), (ZRange{2, 2}));
    find();
    EXPECT_EQ(sel(), (ZRange{0, 2}));
    find();
    EXPECT_EQ(beeps, 1);
    // A zero-length match just before the range end is found once, not endlessly.
    ZBTextConversion::setUsesPerlRegEx(false);
    setText("ab\ncd\n");
    set(kFindGrep, kFindBackwards, "$");
    view->setSelectedRange({6, 0});
    find();
    EXPECT_EQ(sel(), (ZRange{6, 0}));
}

TEST_F(FindEngine, GrepFindsTheSameMatchesThroughPerlAndIcu)
{
    if (!QFileInfo::exists("/usr/bin/perl"))
        GTEST_SKIP() << "no perl";
    const QString source = kJapanese + "𠮷野家の漢字、ひらがな。\n";
    for (const char* pattern : {"漢字", "[ぁ-ん]+", "^漢字", "\\p{Han}+", "(?<=の)漢字", "。$"}) {
        std::vector<ZRange> perl, icu;
        for (bool usesPerl : {true, false}) {
            ZBTextConversion::setUsesPerlRegEx(usesPerl);
            setText(source);
            set(kFindGrep, 0, QString::fromUtf8(pattern));
            (usesPerl ? perl : icu) = stops(4);
        }
        EXPECT_EQ(perl, icu) << pattern;
        EXPECT_NE(icu.front(), ZRange::notFound()) << pattern;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(FindEngine, FindNextStepsThroughLineStarts)
{
    ZBTextConversion::setUsesPerlRegEx(false);
    setText("一行目\n二行目\n三行目");
    set(kFindGrep, 0, "(?m)^");
    const std::vector<ZRange> found = stops(4);
    EXPECT_EQ(found, (std::vector<ZRange>{{0, 0}, {4, 0}, {8, 0}, ZRange::notFound()}));
    // With wrap, an empty selection at a zero-length match is still a match (regular expressions).
    setText("一行目\n二行目");
    view->setSelectedRange({0, 0});
    set(kFindGrep, 0x200, "(?m)^");
    const std::vector<ZRange> wrapped = stops(3);
    EXPECT_EQ(wrapped, (std::vector<ZRange>{{0, 0}, {4, 0}, {0, 0}}));
}

TEST_F(FindEngine, ReplaceAllIsOneUndoStepAndKeepsTheSelection)
{
    setText(kJapanese);
    const uint64_t at = uint64_t(kJapanese.indexOf("ＡＢＣ"));
    view->setSelectedRange({at, 3});
    set(kFindPlain, 0x200, "漢字", "かんじ");
    replaceAll();
    QString expected = kJapanese;
    expected.replace("漢字", "かんじ");
    EXPECT_EQ(text(), expected);
    // Two matches before the selection, each one longer.
    EXPECT_EQ(sel(), (ZRange{at + 2, 3}));
    EXPECT_EQ(view->undoStack()->count(), 1);
    EXPECT_EQ(view->undoStack()->undoText(), "Replace");
    view->undoStack()->undo();
    EXPECT_EQ(text(), kJapanese);

    // Without wrap only from the selection on.
    view->setSelectedRange({at, 0});
    set(kFindPlain, 0, "漢字", "感じ");
    replaceAll();
    expected = kJapanese;
    expected.replace(qsizetype(kJapanese.lastIndexOf("漢字")), 2, "感じ");
    EXPECT_EQ(text(), expected);

    // Nothing to replace: a beep, the text and the undo stack unchanged.
    setText(kJapanese);
    set(kFindPlain, 0x200, "存在しない", "x");
    replaceAll();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(view->undoStack()->count(), 0);
}

TEST_F(FindEngine, ReplaceAllOfEmptyMatchesEndsLikePerl)
{
    const bool havePerl = QFileInfo::exists("/usr/bin/perl");
    const char* patterns[] = {"x*", " *$", "^", "\\b", "(?m)^", "か*"};
    const char* texts[] = {"abc", "xab", "ab cd  ", "かなかな\nabc\n"};
    for (bool usesPerl : {false, true}) {
        if (usesPerl && !havePerl)
            continue;
        ZBTextConversion::setUsesPerlRegEx(usesPerl);
        for (const char* p : patterns) {
            for (const char* t : texts) {
                // Through perl every match is a run of its own: a few cases show the same rule.
                if (usesPerl && (std::string(p) == " *$" || std::string(p) == "か*" || std::string(t) == "xab"))
                    continue;
                const QString source = QString::fromUtf8(t);
                QString expected;
                if (havePerl) {
                    QProcess perl;
                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                    env.insert("PERL_UNICODE", "SDA");
                    perl.setProcessEnvironment(env);
                    perl.start("/usr/bin/perl",
                               {"-e", "$_ = $ARGV[1]; s/$ARGV[0]/-/gm; print", QString::fromUtf8(p), source});
                    ASSERT_TRUE(perl.waitForFinished(10000));
                    expected = QString::fromUtf8(perl.readAllStandardOutput());
                }
                setText(source);
                view->setSelectedRange({0, 0});
                set(kFindGrep, 0x200, QString::fromUtf8(p), "-");
                replaceAll();
                if (havePerl) {
                    EXPECT_EQ(text().toStdString(), expected.toStdString()) << p << " on " << t << " perl " << usesPerl;
                }
            }
        }
    }
    // The example stands whatever perl says.
    ZBTextConversion::setUsesPerlRegEx(false);
    setText("abc");
    set(kFindGrep, 0x200, "x*", "-");
    replaceAll();
    EXPECT_EQ(text(), "-a-b-c-");
}

TEST_F(FindEngine, GrepReplaceWithGroupsAndWholeCommands)
{
    ZBTextConversion::setUsesPerlRegEx(false);
    setText("第1章と第22章");
    set(kFindGrep, 0x200, "第(\\d+)章", "Chapter $1");
    replaceAll();
    EXPECT_EQ(text(), "Chapter 1とChapter 22");
    // A whole command carries its own replacement.
    setText("漢字と漢字");
    set(kFindGrep, 0x200, "s/漢字/かんじ/");
    replaceAll();
    EXPECT_EQ(text(), "かんじとかんじ");
    // Replace after find, one match at a time.
    setText("漢字と漢字");
    view->setSelectedRange({0, 0});
    set(kFindGrep, 0, "漢(字)", "[$1]");
    find();
    EXPECT_TRUE(engine->canReplace(view.get()));
    engine->performFindAction(view.get(), 6);
    EXPECT_EQ(text(), "[字]と漢字");
    EXPECT_EQ(sel(), (ZRange{4, 2}));
    // A bad pattern is reported, beeps and keeps the selection.
    errors.clear();
    set(kFindGrep, 0, "(漢字");
    find();
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(sel(), (ZRange{4, 2}));
}

TEST_F(FindEngine, PerlFindScriptGivesMatchAndReplacement)
{
    if (!QFileInfo::exists("/usr/bin/perl"))
        GTEST_SKIP() << "no perl";
    const QString script = "my ($Top_, $End_, $File_) = @ARGV;\n"
                           "open(my $in, '<', $File_) or die; my $Text_ = join('', <$in>);\n"
                           "pos($Text_) = $Top_;\n"
                           "if ($Text_ =~ /(\\p{Katakana}+)/g) {\n"
                           "  my $e = pos($Text_); my $t = $e - length($1);\n"
                           "  print \"$t\\n$e\\n<$1>\\x01\";\n}\n";
    setFindPrefSources({[script] { return script; }, nullptr, nullptr});
    setText("ひらがなとカタカナとカナ");
    set(kFindPerl, 0x200, QString());
    find();
    EXPECT_EQ(sel(), (ZRange{5, 4}));
    replaceAll();
    EXPECT_EQ(text(), "ひらがなと<カタカナ>と<カナ>");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(FindEngine, ParallelFindTakesTheEarliestString)
{
    const QStringList finds{"漢字", "かな", "字か"};
    setFindPrefSources({nullptr, [finds] { return finds; },
                        [finds](const QString& s) -> std::optional<QString> {
                            const qsizetype i = finds.indexOf(s);
                            if (i < 0)
                                return std::nullopt;
                            return QStringList{"KANJI", "KANA", "X"}[i];
                        }});
    setText("漢字かな交じり");
    set(kFindParallel, 0x200, QString());
    EXPECT_EQ(stops(3), (std::vector<ZRange>{{0, 2}, {2, 2}, {0, 2}}));
    replaceAll();
    EXPECT_EQ(text(), "KANJIKANA交じり");
}

TEST_F(FindEngine, JapaneseSpacingChecks)
{
    struct Case {
        uint8_t mode;
        uint16_t options;
        const char* text;
        const char* afterReplaceAll;
    };
    const Case cases[] = {
        {kFindMissingJapaneseSpace, 0, "漢字TeX漢字", "漢字 TeX 漢字"},
        {kFindMissingJapaneseSpace, 0, "日本(語)です", "日本 ( 語 ) です"},
        {kFindMissingJapaneseSpace, kFindPunctuationExempt, "日本(語)です", "日本 (語) です"},
        {kFindMissingJapaneseSpace, kFindPunctuationExempt, "日本語,abc", "日本語,abc"},
        {kFindMissingJapaneseSpace, 0, "abc def", "abc def"},
        {kFindJapaneseSpace, 0, "漢字 TeX 漢字", "漢字TeX漢字"},
        {kFindJapaneseSpace, 0, "two words と 漢字 漢字", "two wordsと 漢字 漢字"},
        {kFindNonShiftJIS, 0, "ｶﾞｯｺｳ\tで\x01学ぶ", "カ゛ッコウ\tで学ぶ"},
    };
    for (const Case& c : cases) {
        setText(QString::fromUtf8(c.text));
        view->setSelectedRange({0, 0});
        set(c.mode, uint16_t(c.options | 0x200), QString());
        replaceAll();
        EXPECT_EQ(text().toStdString(), std::string(c.afterReplaceAll)) << c.text << " mode " << int(c.mode);
    }
    // Mode 7: tabs and line ends never match, DEL does; a character DOS Japanese lacks is found
    // but not replaced.
    setText("a\tb\nc\x7f𠮷");
    set(kFindNonShiftJIS, 0x200, QString());
    EXPECT_EQ(stops(2), (std::vector<ZRange>{{5, 1}, {6, 1}}));
    EXPECT_FALSE(engine->canReplace(view.get()));
    EXPECT_TRUE(isHankakuKanaSetChar(0xFF76));
    EXPECT_EQ(zenkakuFormOf(0xFF76), char16_t(0x30AB));
    EXPECT_EQ(zenkakuFormOf(0xFF9E), char16_t(0x309B));
    // A mode 5 search from the end finds nothing there and wraps to the start.
    beeps = 0;
    setText("漢字abc");
    view->setSelectedRange({5, 0});
    set(kFindMissingJapaneseSpace, 0, QString());
    find();
    EXPECT_EQ(beeps, 1);
    set(kFindMissingJapaneseSpace, 0x200, QString());
    find();
    EXPECT_EQ(sel(), (ZRange{2, 0}));
}

TEST_F(FindEngine, MathOnlySkipsNamesAndNotesUnbalancedDelimiters)
{
    setText("x outside $x + \\max{x}$ and \\begin{x} $\\end{x} y = x$\n");
    set(kFindPlain, kFindInMath, "x");
    const std::vector<ZRange> found = stops(4);
    const QString t = text();
    EXPECT_EQ(found[0], (ZRange{uint64_t(t.indexOf("$x") + 1), 1}));
    EXPECT_EQ(found[1], (ZRange{uint64_t(t.indexOf("{x}")) + 1, 1}));
    EXPECT_EQ(found[2], (ZRange{uint64_t(t.lastIndexOf("x$")), 1}));
    EXPECT_EQ(found[3], ZRange::notFound());
    // "\max" holds an x that is a name's, never a match.
    setText("$\\max$");
    view->setSelectedRange({0, 0});
    set(kFindPlain, kFindInMath, "x");
    find();
    EXPECT_EQ(beeps, 2);
    // A double dollar inside a single-dollar formula is shown and selected.
    setText("前 $a $$ b$ 後の文");
    view->setSelectedRange({0, 0});
    set(kFindPlain, kFindInMath, "b");
    find();
    EXPECT_TRUE(engine->mathNote());
    EXPECT_EQ(sel(), (ZRange{5, 2}));
}

TEST_F(FindEngine, HistoryKeepsNewestPairs)
{
    ZBFindHistory& h = ZBFindHistory::findHistory();
    h.clearHistory();
    setFindHistoryMaxCount(50);
    const QString x = "X", y = "Y";
    h.addSearchText_replaceText_withRegExFlag("A", &x, false);
    // A with another replace text keeps the older A.
    h.addSearchText_replaceText_withRegExFlag("A", &y, false);
    h.addSearchText_replaceText_withRegExFlag("B", nullptr, false);
    // A with X again removes only the newest older A whose replace text is absent or X.
    h.addSearchText_replaceText_withRegExFlag("A", &x, false);
    auto summary = [&] {
        QStringList out;
        for (size_t i = 0; i < h.itemInfoList().size(); ++i) {
            QString f, r;
            const int type = parseFindHistoryItem(h.itemInfoList()[i], &f, &r);
            out << f + ":" + (r.isNull() ? "-" : r) + ":" + QString::number(type);
        }
        return out.join(" ");
    };
    EXPECT_EQ(summary(), "A:X:0 B:-:0 A:Y:0");
    // Without a replace text the newest older A goes, whatever its replace text.
    h.addSearchText_replaceText_withRegExFlag("A", nullptr, true);
    EXPECT_EQ(summary(), "A:-:1 B:-:0 A:Y:0");
    // The round trip through the cache preferences keeps the items as they are.
    const PlistValue saved = h.historyPref();
    h.clearHistory();
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(saved, "FindHistory");
    h.setupHistory();
    EXPECT_EQ(summary(), "A:-:1 B:-:0 A:Y:0");
    setFindHistoryMaxCount(1);
    h.addSearchText_replaceText_withRegExFlag("C", nullptr, false);
    EXPECT_EQ(summary(), "C:-:0");
    setFindHistoryMaxCount(50);
}

namespace {

// A book of three sources; only the open ones have editing views, the others are read as text
// until a match opens them.
class ThreeFileBook : public ZFindBook {
public:
    explicit ThreeFileBook(std::vector<QString> texts) : mTexts(std::move(texts)), mViews(mTexts.size()) {}
    int64_t numSubfiles() const override { return int64_t(mTexts.size()); }
    ZBEditView* subfileView(int64_t index) const override { return mViews[size_t(index)].get(); }
    QString subfileText(int64_t index) const override
    {
        return mViews[size_t(index)] ? mViews[size_t(index)]->plainString() : mTexts[size_t(index)];
    }
    void openSubfile(int64_t index, std::function<void(ZBEditView*)> handler) override
    {
        opened.push_back(index);
        handler(open(index));
    }
    ZBEditView* open(int64_t index)
    {
        std::unique_ptr<ZBEditView>& v = mViews[size_t(index)];
        if (!v) {
            v = std::make_unique<ZBEditView>();
            v->setupInitialStatus();
            ZAttrString s(mTexts[size_t(index)]);
            v->useAttributedString_monoStyledFlag(&s, 1);
            v->setSelectedRange({0, 0});
        }
        return v.get();
    }
    std::vector<int64_t> opened;

private:
    std::vector<QString> mTexts;
    std::vector<std::unique_ptr<ZBEditView>> mViews;
};

}  // namespace

TEST_F(FindEngine, WholeBookFindOpensTheMatchingFileAndWrapsToTheStartOnce)
{
    // 猫 stands before the caret in the first file and in the closed second file; the third
    // file is open and has none.
    ThreeFileBook book({"猫が一匹。\n", "\\section{二}\n白い猫と黒い犬。\n", "\\section{三}\n犬だけ。\n"});
    ZBEditView* first = book.open(0);
    ZBEditView* third = book.open(2);
    engine->setBook(&book);
    first->setSelectedRange({3, 0});
    set(kFindPlain, kFindWholeBook | kFindWraps, "猫");

    engine->performFindAction(first, 2);
    ASSERT_EQ(book.opened, std::vector<int64_t>{1});
    ZBEditView* second = book.subfileView(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->selectedRange(), (ZRange{14, 1}));
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(engine->validateFindAction(second, 100));
    EXPECT_FALSE(engine->validateFindAction(third, 100));

    // On from the second file: nothing in the third, so the first is searched once more from
    // its beginning, as text, and the match there is shown in its view.
    engine->performFindAction(second, 2);
    EXPECT_EQ(book.opened, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(first->selectedRange(), (ZRange{0, 1}));
    EXPECT_EQ(beeps, 0);

    // 白 stands only in the second file, before its caret: the third and first files have
    // none, so the second is searched once more from its beginning.
    set(kFindPlain, kFindWholeBook | kFindWraps, "白");
    engine->performFindAction(second, 2);
    EXPECT_EQ(book.opened, (std::vector<int64_t>{1, 0, 1}));
    EXPECT_EQ(second->selectedRange(), (ZRange{12, 1}));
    EXPECT_EQ(beeps, 0);

    // A word in no file: every file is searched, the start file once more, then it ends.
    set(kFindPlain, kFindWholeBook | kFindWraps, "鳥");
    engine->performFindAction(first, 2);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(first->selectedRange(), (ZRange{0, 1}));
    EXPECT_EQ(book.opened.size(), 3u);
}

TEST_F(FindEngine, WholeBookFindFromAnOutsideViewAndTheNextFileCommand)
{
    ThreeFileBook book({"犬。\n", "猫。\n", "猫と犬。\n"});
    engine->setBook(&book);
    set(kFindPlain, kFindWholeBook, "犬");
    // The front view is no file of the book: the search starts with the file at the
    // iteration index, the first.
    setText("犬の話。");
    engine->performFindAction(view.get(), 2);
    ASSERT_EQ(book.opened, std::vector<int64_t>{0});
    EXPECT_EQ(book.subfileView(0)->selectedRange(), (ZRange{0, 1}));

    // Next book file: the search goes on from the second file, which has no 犬, to the third.
    engine->performFindAction(nullptr, 100);
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(book.opened, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(book.subfileView(2)->selectedRange(), (ZRange{2, 1}));
    // At the last file the next-file command does not wrap: it beeps.
    const int before = beeps;
    engine->performFindAction(nullptr, 100);
    EXPECT_EQ(beeps, before + 1);
    EXPECT_EQ(book.opened.size(), 2u);
    // Fewer than two files: whole-book find is a find in the front view.
    ThreeFileBook single({"犬"});
    engine->setBook(&single);
    engine->performFindAction(view.get(), 2);
    EXPECT_TRUE(single.opened.empty());
    EXPECT_EQ(sel(), (ZRange{0, 1}));
}
