// The own script language: substitution strings and the compiler, as tables of texts and the
// actions (or the first error) they give.
#include "ZMorvScriptCompiler.h"
#include "ZSubsStr.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// ZSrcFileSubsStr gets its marker per object, so the same rules are checked with "/" and with "$";
// its base class ZSubsStr follows with one text of its own. The given value is the name the marker
// puts in, and a null one puts in nothing.
TEST(SubsStr, MarkersLettersAndTheGivenValue)
{
    struct Case {
        const char* marker;
        QString text;
        QString given;
        QString expected;
    };
    // The marker with "#" gives the value whole and with "." the value without its suffix, so
    // "/..dvi" on paper.tex is "/." giving paper, followed by the plain text ".dvi". Both n and r
    // give a line feed, t a tab, and a doubled marker the marker itself. Before a letter without a
    // meaning the marker stays, as in "a/b", but at the end of the text it is dropped. A dot in a
    // folder name or at the start of a name begins no suffix, so "/dir.d/README" and ".profile"
    // come back whole.
    const Case cases[] = {
        {"/", "/.", "paper.tex", "paper"},
        {"/", "/#", "paper.tex", "paper.tex"},
        {"/", "//", "paper.tex", "/"},
        {"/", "a/b", "paper.tex", "a/b"},
        {"/", "end/", "paper.tex", "end"},
        {"/", "/..dvi", "paper.tex", "paper.dvi"},
        {"/", "x/ny/rz/tw", "", "x\ny\nz\tw"},
        {"$", "$n$r$t$$", "", "\n\n\t$"},
        {"$", "lualatex $#; open $..pdf", "論文.tex", "lualatex 論文.tex; open 論文.pdf"},
        {"$", "$.", "/dir.d/README", "/dir.d/README"},
        {"$", "$.", ".profile", ".profile"},
        {"$", "$#", QString(), ""},
        {"/", "", "a", ""},
        {"/", "plain text", "a", "plain text"},
    };
    for (const Case& c : cases) {
        ZSrcFileSubsStr subs(QString::fromLatin1(c.marker));
        EXPECT_EQ(subs.expand(c.text, c.given).toStdString(), c.expected.toStdString()) << c.text.toStdString();
    }
    // The base class leaves "." as written.
    ZSubsStr plain(QStringLiteral("/"));
    // "/." stays, x is copied and "/#" becomes a.tex. The subclass above would turn the same text
    // into "axa.tex".
    EXPECT_EQ(plain.expand(QStringLiteral("/.x/#"), QStringLiteral("a.tex")), QStringLiteral("/.xa.tex"));
}

// Each action as "code file-kind:file-name target-kind:target-name param".
QStringList dump(const ZBMorvScript& script)
{
    QStringList lines;
    for (size_t i = 0; i < script.count(); ++i) {
        const ZBMSAction& a = *script.actionAtIndex(int64_t(i));
        // The last column is the selector if there is one, else the text in brackets, else the
        // number. The test is isNull and not isEmpty, so the empty body of "shell\nE\nE" shows as
        // [] and can be told from an action without text, which shows its number.
        QString param = a.paramSEL();
        if (param.isEmpty())
            param = a.paramText().isNull() ? QString::number(a.paramInt()) : "[" + a.paramText() + "]";
        // Each arg call fills the lowest place still open, so a file name holding something like
        // %4 would swallow a later value; keep such names out of the tables. The target name and
        // the param go in with one call, which does not search the text it has just put in.
        lines.append(QStringLiteral("%1 %2:%3 %4:%5 %6")
                         .arg(a.code())
                         .arg(a.fileObj().kind)
                         .arg(a.fileObj().name)
                         .arg(a.targObj().kind)
                         .arg(a.targObj().name, param));
    }
    return lines;
}

// The outcome of one compilation. A script without actions leaves both members empty, so error has
// to be looked at as well to tell success from failure.
struct Compiled {
    QStringList actions;
    QString error;  // "key argument" of the first error
};

// Compiles the text while a sink of its own collects the reports, then dumps the script if there
// is one. A null script without a report fails the test here, whichever table the text came from.
Compiled compile(const QString& text)
{
    Compiled out;
    // The sink holds a reference to the local out, so it must be removed again before this
    // function returns.
    setMorvScriptReportSink([&out](const QString& key, const QString& argument) {
        // Later reports are ignored, which makes the tables check the error that came first.
        if (out.error.isEmpty())
            out.error = key + u' ' + argument;
    });
    const ZBMorvScriptPtr script = compileMorvScriptText(text);
    setMorvScriptReportSink(nullptr);
    if (script)
        out.actions = dump(*script);
    else
        EXPECT_FALSE(out.error.isEmpty()) << "a failure without a report: " << text.toStdString();
    return out;
}

// A word that opens with a quote runs to the next quote followed by a blank or the line end, so "a
// "b"c.tex" in quotes keeps its inner ones; a quote inside a plain word is an ordinary character.
// CR LF, U+2028 and U+0085 end a line like a line feed, and U+3000 separates words like a space.
TEST(MorvScriptCompiler, CommandLinesGiveTheirActions)
{
    // 255 characters is the longest word accepted, and enclosing quotes do not count towards it.
    const QString w255(255, u'w'), w256(256, u'w');
    struct Case {
        QString text;
        QStringList actions;
    };
    // In a wait the param carries either the idle number, 0 to 60, or a negative value for
    // created, deleted and free, so the two cannot collide; quit gives the same action as idle 60.
    // For perl, shell and applescript the next line names the end word, and the body runs up to
    // the line holding just that word, each body line keeping its line feed. An empty end word is
    // met by the first line without words, and "% end" is one because a comment counts as nothing.
    const Case cases[] = {
        {"", {}},
        {"% morv script\n\n   \n% only comments\n", {}},
        {"open paper.tex", {"0 1:paper.tex 0: 0"}},
        {"open \"a b.tex\" using target Galvora\n", {"0 1:a b.tex 2:Galvora 0"}},
        {"open a\"b.tex", {"0 1:a\"b.tex 0: 0"}},
        {"open \"a \"b\"c.tex\"", {"0 1:a \"b\"c.tex 0: 0"}},
        {"open \"" + w255 + "\"", {"0 1:" + w255 + " 0: 0"}},
        {"open " + w255, {"0 1:" + w255 + " 0: 0"}},
        {"open /..log as log", {"8 1:/..log 0: 0"}},
        {"open file x.pdf using helper Galvora", {"0 1:x.pdf 2:Galvora 0"}},
        {"reopen", {"9 0: 0: reopenDocument:"}},
        {"xfer", {"1 0: 0: 0"}},
        {"xfer window", {"1 0: 0: 0"}},
        {"xfer to out.tex", {"1 0: 4:out.tex 0"}},
        {"xfer window to out.tex", {"1 0: 4:out.tex 0"}},
        {"send /..dvi to Galvora", {"2 8: 2:Galvora 0"}},
        {"send window to target Galvora", {"2 8: 2:Galvora 0"}},
        {"send file a.ps to file viewer", {"2 1:a.ps 1:viewer 0"}},
        {"rename /..dvi to old.dvi", {"3 1:/..dvi 4:old.dvi 0"}},
        {"delete junk.aux\nerase \"x y.log\"", {"4 1:junk.aux 0: 0", "5 1:x y.log 0: 0"}},
        {"quit Galvora", {"6 2:Galvora 0: 0"}},
        {"wait Galvora quit", {"7 2:Galvora 0: 60"}},
        {"wait Galvora idle 60", {"7 2:Galvora 0: 60"}},
        {"wait Galvora idle 0", {"7 2:Galvora 0: 0"}},
        {"wait target Galvora idle 30", {"7 2:Galvora 0: 30"}},
        {"wait /..dvi created", {"7 1:/..dvi 0: -10000"}},
        {"wait target x.dvi deleted", {"7 1:x.dvi 0: -10001"}},
        {"wait shell free", {"7 128: 0: -10002"}},
        {"wait minishell free", {"7 128: 0: -10002"}},
        {"save", {"9 0: 0: saveDocument:"}},
        {"save window", {"9 0: 0: saveDocument:"}},
        {"save anything", {"9 0: 0: saveDocument:"}},
        {"save all", {"9 0: 0: saveAllDocuments:"}},
        {"skip on error\nopen gone.tex", {"10 0: 0: 0", "0 1:gone.tex 0: 0"}},
        {"format \"pTeX:platex\"", {"11 4:pTeX:platex 0: 0"}},
        {"format", {"11 4: 0: 0"}},
        {"domenu \"TeX : Typeset\"", {"12 4:TeX : Typeset 0: 0"}},
        {"timing 30", {"13 0: 0: 30"}},
        {"timing -5", {"13 0: 0: -5"}},
        {"select paper", {"17 4:paper 0: 0"}},
        {"select", {"17 4: 0: 0"}},
        {"shell\nEND\nls -l\npwd\nEND\nopen a", {"16 0: 64: [ls -l\npwd\n]", "0 1:a 0: 0"}},
        {"minishell\nEND\nls\nEND", {"16 0: 64: [ls\n]"}},
        {"perl\n\"E\"\nprint 1;\nE", {"14 8: 64: [print 1;\n]"}},
        {"perl to output\nE\nx\nE", {"14 8: 64: [x\n]"}},
        {"perl selection\nE\nx\nE", {"14 32: 32: [x\n]"}},
        {"perl window selection\nE\nx\nE", {"14 32: 32: [x\n]"}},
        {"perl file\nE\nx\nE", {"14 1: 64: [x\n]"}},
        {"shell window\nE\nx\nE", {"16 8: 8: [x\n]"}},
        {"perl\n\nprint 2;\n% end\nopen b", {"14 8: 64: [print 2;\n]", "0 1:b 0: 0"}},
        {"applescript\nE\ntell app \"Finder\" to beep\nE", {"15 0: 0: [tell app \"Finder\" to beep\n]"}},
        {"shell\nE\nE", {"16 0: 64: []"}},
        {"open a.tex\r\nopen b.tex", {"0 1:a.tex 0: 0", "0 1:b.tex 0: 0"}},
        {"open a\u2028open b\u0085open c", {"0 1:a 0: 0", "0 1:b 0: 0", "0 1:c 0: 0"}},
        {"delete a words left over", {"4 1:a 0: 0"}},
        {"\t open\u3000全角.tex", {"0 1:全角.tex 0: 0"}},
    };
    for (const Case& c : cases) {
        const Compiled got = compile(c.text);
        // A script that compiles but still reports something fails here.
        EXPECT_TRUE(got.error.isEmpty()) << c.text.toStdString() << ": " << got.error.toStdString();
        EXPECT_EQ(got.actions.join(u'|').toStdString(), c.actions.join(u'|').toStdString()) << c.text.toStdString();
    }
}

// Three kinds of error are told apart. MorvScript.format is a word too long or a quote never
// closed, MorvScript.word a first word that is no keyword, and MorvScript.command a keyword that
// starts no command or has the wrong words after it.
TEST(MorvScriptCompiler, TheFirstErrorEndsTheCompilation)
{
    const QString w256(256, u'w');
    struct Case {
        QString text;
        QString error;
    };
    // The argument of MorvScript.format is the offset of the bad word in the whole text, from 0:
    // "open a" and its line feed take 7 characters and the next "open " 5, so the open quote is at
    // 12. The other two name the word. Keywords are case-sensitive and lose their meaning in
    // quotes. "END now" does not close a block, and 255 digits pass the word limit but are no
    // usable number.
    const Case cases[] = {
        {"open \"" + w256 + "\"", "MorvScript.format 5"},
        {"open " + w256, "MorvScript.format 5"},
        {"open a\nopen \"unterminated", "MorvScript.format 12"},
        {"open \"ends\"inside", "MorvScript.format 5"},
        {"file x", "MorvScript.command file"},
        {"typeset now", "MorvScript.word typeset"},
        {"\"open\" a", "MorvScript.word open"},
        {"Open a", "MorvScript.word Open"},
        {"wait Galvora idle 61", "MorvScript.command wait"},
        {"wait Galvora idle -1", "MorvScript.command wait"},
        {"wait Galvora idle soon", "MorvScript.command wait"},
        {"wait Galvora", "MorvScript.command wait"},
        {"wait shell quit", "MorvScript.command wait"},
        {"wait shell idle 10", "MorvScript.command wait"},
        {"send a.dvi Galvora", "MorvScript.command send"},
        {"send selection to Galvora", "MorvScript.command send"},
        {"rename a.dvi", "MorvScript.command rename"},
        {"rename a to file b", "MorvScript.command rename"},
        {"open a using window", "MorvScript.command open"},
        {"open a as text", "MorvScript.command open"},
        {"open a later", "MorvScript.command open"},
        {"open window", "MorvScript.command open"},
        {"reopen now", "MorvScript.command reopen"},
        {"xfer out.tex", "MorvScript.command xfer"},
        {"skip error", "MorvScript.command skip"},
        {"skip on", "MorvScript.command skip"},
        {"timing", "MorvScript.command timing"},
        {"timing 1.5", "MorvScript.command timing"},
        {"timing " + QString(255, u'1'), "MorvScript.command timing"},
        {"perl\nEND\nprint 1;\n", "MorvScript.command perl"},
        {"shell\nEND\nls\nEND now\n", "MorvScript.command shell"},
        {"shell extra\nE\nls\nE", "MorvScript.command shell"},
        {"perl to window\nE\nx\nE", "MorvScript.command perl"},
        {"perl selection window\nE\nx\nE", "MorvScript.command perl"},
        {"perl\nE F\nx\nE F", "MorvScript.command perl"},
        {"applescript now\nE\nx\nE", "MorvScript.command applescript"},
        {"perl", "MorvScript.command perl"},
        {"output", "MorvScript.command output"},
    };
    for (const Case& c : cases) {
        const Compiled got = compile(c.text);
        EXPECT_TRUE(got.actions.isEmpty()) << c.text.toStdString();
        // This check is the one that proves the failure, since a script without actions would pass
        // the line before it.
        EXPECT_EQ(got.error.toStdString(), c.error.toStdString()) << c.text.toStdString();
    }
}

// The keyword table is the language's: 36 words, "minishell" standing for "shell".
TEST(MorvScriptCompiler, KeywordsAndWords)
{
    EXPECT_EQ(morvScriptKeywords().size(), 36);
    // The two positions fix the order of the table and not just its size; 35 is the last index.
    EXPECT_EQ(morvScriptKeywords().at(18), QStringLiteral("minishell"));
    EXPECT_EQ(morvScriptKeywords().at(35), QStringLiteral("error"));
    ZMorvScriptScanner scanner(QStringLiteral("  minishell \"q w\" plain %c\nnext"));
    // Sets the end of the current line, which bounds the nextWord calls below.
    scanner.findLineEnd();
    QString word, key;
    ASSERT_TRUE(scanner.nextWord(&word, &key));
    EXPECT_EQ(word, QStringLiteral("minishell"));
    EXPECT_EQ(key, QStringLiteral("shell"));
    ASSERT_TRUE(scanner.nextWord(&word, &key));
    EXPECT_EQ(word, QStringLiteral("q w"));
    // The key for a quoted word matches no keyword, which is why "open" in quotes is not taken as
    // a command.
    EXPECT_EQ(key, QStringLiteral("_quoted"));
    ASSERT_TRUE(scanner.nextWord(&word, &key));
    EXPECT_EQ(word, QStringLiteral("plain"));
    EXPECT_TRUE(key.isNull());
    // The end of the line is told by an empty word; the call itself still succeeds, since false is
    // kept for real failures.
    ASSERT_TRUE(scanner.nextWord(&word, &key));
    EXPECT_TRUE(word.isEmpty()) << "a comment ends the line";
    EXPECT_EQ(scanner.position(), scanner.lineEnd());
    ASSERT_TRUE(scanner.nextWord(&word));
    EXPECT_TRUE(word.isEmpty()) << "never past the line";
}

}  // namespace
