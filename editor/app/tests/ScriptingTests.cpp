// The scripting handlers in the program's own process: what the helper is sent, the rescan,
// finding applications by name in folder trees, and document properties with their undo.
#include "DocTestSupport.h"

#include "AEDesc.h"
#include "ZBTeXFormat.h"
#include "ZBTeXInputs.h"
#include "ZMorvScripting.h"

#include <QUndoStack>

namespace {

// Holds what the scripting tests share and clears what they leave in process-wide state. The job
// sender and the script variables live outside the fixture, so without this cleanup one test's
// settings would reach the next.
class Scripting : public DocTest {
protected:
    void TearDown() override
    {
        // A test may install a lambda that captures its own locals by reference. Those locals are
        // gone once the body returns, so the sender must be taken out before anything else can
        // call it.
        setSMJobSender(nullptr);
        // Variables stored with SetV would otherwise still be there in a repeated run, and the row
        // that expects a variable never set would fail.
        clearScriptVariables();
        DocTest::TearDown();
    }
    // Returns the path that tree.write gives, so a test can compare it with the answer of the
    // search.
    QString exe(const QString& rel) { return tree.write(rel, "#!/bin/sh\n", true); }
};

TEST_F(Scripting, MktexlsrGoesToTheHelperAndTheRescanRebuildsTheFormats)
{
    launch();
    std::vector<PlistDict> sent;
    // The fake sender keeps a copy of each request and returns true, after which the command
    // answers error 0. It captures sent by reference, which is why TearDown removes it.
    setSMJobSender([&](const PlistDict& request, const QString&) {
        sent.push_back(request);
        return true;
    });
    EXPECT_EQ(runApplicationScriptCommand(fourCC("Mktx"), {}).error, 0);
    // Stops the test here if nothing was sent, since the next lines index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*sent[0].value("command").string(), QStringLiteral("mktexlsr"));
    const PlistValue bins = sent[0].value("texbin");
    ASSERT_TRUE(bins.isArray());
    EXPECT_FALSE(bins.array()->isEmpty());

    int rescans = 0;
    // The observer is added after launch(), so a scan made while launching is not counted and the
    // expected number is exactly one.
    shellTeXGroupListHolder().addRescanObserver([&] { ++rescans; });
    EXPECT_EQ(runApplicationScriptCommand(fourCC("ScTX"), {}).error, 0);
    EXPECT_EQ(rescans, 1);
}

TEST_F(Scripting, VariablesAndTrimmingWithTheirErrors)
{
    // The rows run from top to bottom and share the variable x. The SetV without a value must fail
    // and store nothing, which the GetV after it proves; only then is a list stored and read back
    // with its number and text intact. GetV, SetV and DoMn answer a missing or empty argument with
    // -1715, while TrmE, Conv and LAcv answer -10000. Keep the order when adding rows.
    const struct {
        uint32_t id;
        PlistDict arguments;
        int32_t error;
        PlistValue result;
        const char* what;
    } cases[] = {
        // clang-format off
        {fourCC("GetV"), {{"", PlistValue("x")}}, 0, PlistValue(""), "never set: empty"},
        {fourCC("SetV"), {{"", PlistValue("x")}}, -1715, PlistValue(), "no value"},
        {fourCC("GetV"), {{"", PlistValue("x")}}, 0, PlistValue(""), "nothing was stored"},
        {fourCC("SetV"), {{"", PlistValue("x")}, {"to", PlistValue(PlistArray{PlistValue(1), PlistValue("二")})}}, 0, PlistValue(), "a list"},
        {fourCC("GetV"), {{"", PlistValue("x")}}, 0, PlistValue(PlistArray{PlistValue(1), PlistValue("二")}), "the list back"},
        {fourCC("GetV"), {}, -1715, PlistValue(), "no name"},
        {fourCC("TrmE"), {{"Path", PlistValue("/a.b/c.tar.gz")}}, 0, PlistValue("/a.b/c.tar"), "the last extension"},
        {fourCC("TrmE"), {{"Path", PlistValue("/a.b/.profile")}}, 0, PlistValue("/a.b/.profile"), "a dot name has none"},
        {fourCC("TrmE"), {}, -10000, PlistValue(), "no path"},
        {fourCC("DoMn"), {{"path", PlistValue("")}}, -1715, PlistValue(), "empty path"},
        {fourCC("Conv"), {}, -10000, PlistValue(), "no arguments"},
        {fourCC("Conv"), {{"", PlistValue("file:///no/such.tex")}}, -10000, PlistValue(), "a URL of nothing"},
        {fourCC("LAcv"), {}, -10000, PlistValue(), "no convType"},
        // clang-format on
    };
    // Error and result are both compared, so a failing command must also leave its result null.
    // For TrmE only the last component counts: the dot in the folder a.b is left alone, and
    // c.tar.gz loses just .gz.
    for (const auto& c : cases) {
        const ZScriptAnswer a = runApplicationScriptCommand(c.id, c.arguments);
        EXPECT_EQ(a.error, c.error) << c.what;
        EXPECT_EQ(a.result, c.result) << c.what;
    }
}

TEST_F(Scripting, EventArgumentsBecomeTheNamedValues)
{
    AEDesc event = AEDesc::event(fourCC("zLvn"), fourCC("LAcv"), AEDesc::fromCode(aetype::Signature, fourCC("mRvn")));
    // The two items arrive as different text types, Unicode text and UTF-8, yet must come out as
    // equal plain strings in the order they were appended.
    AEDesc list = AEDesc::list();
    list.append(AEDesc::fromUnicodeText(QStringLiteral("東京")));
    list.append(AEDesc::fromUTF8(QStringLiteral("大阪")));
    event.putParam(aekey::DirectObject, list);
    event.putParam(fourCC("cnvT"), AEDesc::fromCode(aetype::Type, fourCC("LAmr")));
    event.putParam(fourCC("lssy"), AEDesc::fromBool(true));
    event.putParam(fourCC("zzzz"), AEDesc::fromInt32(3));  // not the command's: left out
    const PlistDict args = scriptArgumentsOfEvent(event);
    EXPECT_EQ(args.value(""), PlistValue(PlistArray{PlistValue("東京"), PlistValue("大阪")}));
    // A type code has no string form here: it is handed on as the integer value of its four
    // characters.
    EXPECT_EQ(args.value("convType").integer(), int64_t(fourCC("LAmr")));
    EXPECT_EQ(args.value("lossy").boolean(), true);
    // The direct object, convType and lossy make three. A fourth entry would mean that the unknown
    // zzzz had been let through.
    EXPECT_EQ(args.size(), 3u);

    AEDesc convert = AEDesc::event(fourCC("zLvn"), fourCC("Conv"), AEDesc());
    // A file reference becomes a plain path with its blank unescaped, not a file URL.
    convert.putParam(aekey::DirectObject, AEDesc::fromFilePath(QStringLiteral("/tmp/a b.tex")));
    EXPECT_EQ(scriptArgumentsOfEvent(convert).value(""), PlistValue("/tmp/a b.tex"));
}

TEST_F(Scripting, AnApplicationByName)
{
    // A near miss for the exact-name rows: dvilj4 begins with dvilj, so a search that took the
    // first prefix match could return it in place of dvilj.
    exe("apps/dvilj4");
    const QString exact = exe("apps/dvilj");
    exe("apps/.dvihidden");
    const QString nested = exe("apps/TeX/Preview");
    // Two folders down, and neither Tools nor Deep begins with the name searched for, so
    // PreviewDeep must stay unfound even when its full name is given.
    exe("apps/Tools/Deep/PreviewDeep");
    // Reached for "office" because both folders on the way, Office and OfficeSuite, begin with
    // that name.
    const QString deepOk = exe("apps/Office/OfficeSuite/OfficeWriter");
    // Also begins with the name but lies three folders down, under a/b/c, so it must not be the
    // answer for "office".
    exe("apps/a/b/c/Office9");
    const QString root = tree.path(QStringLiteral("apps"));
    const struct {
        QString name;
        QString found;
        const char* what;
    } cases[] = {
        {"dvilj", exact, "the exact name wins over a prefix listed first"},
        {"DVILJ", exact, "case aside"},
        {"preview", nested, "in a first-level folder"},
        {"office", deepOk, "two levels down through a folder beginning with the name"},
        {"PreviewDeep", QString(), "two levels down through a folder that does not"},
        {"dvihidden", QString(), "dot names are skipped"},
        {"nothing", QString(), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findApplicationInFolder(root, c.name), c.found) << c.what;
    // This looks at the real system and not at the test's tree, so it passes only on a machine
    // that has kpsewhich in /usr/bin.
    EXPECT_EQ(findApplicationInApplicationsFolder(QStringLiteral("kpsewhich")), QStringLiteral("/usr/bin/kpsewhich"));
    // The .app ending is dropped before the search, so both spellings lead to the same program.
    EXPECT_EQ(findApplicationInApplicationsFolder(QStringLiteral("kpsewhich.app")),
              QStringLiteral("/usr/bin/kpsewhich"));
}

TEST_F(Scripting, DocumentPropertiesAndTheUndoOfASetSelection)
{
    launch();
    // Ten digits, six Japanese characters and four letters make 20 characters, though the UTF-8
    // file is longer in bytes. The ranges below count characters, and 漢字 stands at 10 with length
    // 2.
    const QString path = tree.write(QStringLiteral("paper.tex"), QByteArray("0123456789漢字かなカナabcd"));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->editView()->length(), 20);

    // The rows run in order, and a rejected value must leave the range of the row before it. A
    // start of 1000 is clamped to the end, giving 20 and 0. Starting at 5, a length of 100 is cut
    // to 20 - 5 = 15. The list of three numbers and the string are refused, so 5 and 15 stay. The
    // last row selects 漢字 for the checks that follow.
    const struct {
        PlistValue value;
        PlistArray expected;
    } ranges[] = {
        {PlistValue(PlistArray{PlistValue(1000), PlistValue(50)}), {PlistValue(20), PlistValue(0)}},
        {PlistValue(PlistArray{PlistValue(5), PlistValue(100)}), {PlistValue(5), PlistValue(15)}},
        {PlistValue(PlistArray{PlistValue(1), PlistValue(2), PlistValue(3)}), {PlistValue(5), PlistValue(15)}},
        {PlistValue("5, 3"), {PlistValue(5), PlistValue(15)}},
        {PlistValue(PlistArray{PlistValue(10), PlistValue(2)}), {PlistValue(10), PlistValue(2)}},
    };
    for (const auto& r : ranges) {
        setDocumentScriptProperty(*doc, "selectedRangeInArrayFormat", r.value);
        EXPECT_EQ(documentScriptProperty(*doc, "selectedRangeInArrayFormat"), PlistValue(r.expected));
    }
    EXPECT_EQ(documentScriptProperty(*doc, "selection"), PlistValue("漢字"));

    QUndoStack* undo = doc->undoStack();
    // Only the growth is compared, so commands already on the stack do not matter.
    const int before = undo->count();
    // The CR LF in the new text is stored as a single LF. The two selected characters give way to
    // three, and the whole replacement is one undo step, so a single undo brings the old text
    // back.
    setDocumentScriptProperty(*doc, "selection", PlistValue("語\r\n句"));
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("0123456789語\n句かなカナabcd"));
    EXPECT_EQ(undo->count(), before + 1);
    EXPECT_TRUE(undo->undoText().contains(QStringLiteral("Replace"))) << undo->undoText().toStdString();
    undo->undo();
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("0123456789漢字かなカナabcd"));

    // Kinds: case aside, "other" and unknown names change nothing.
    EXPECT_EQ(documentScriptProperty(*doc, "documentKind"), PlistValue("TeX"));
    setDocumentScriptProperty(*doc, "documentKind", PlistValue("other"));
    EXPECT_EQ(documentScriptProperty(*doc, "kind"), PlistValue("TeX"));
    // The lower-case name is accepted and read back as "Shell". The names kind and documentKind
    // reach the same property, which is why the test sets one and reads the other.
    setDocumentScriptProperty(*doc, "kind", PlistValue("shell"));
    EXPECT_EQ(documentScriptProperty(*doc, "documentKind"), PlistValue("Shell"));
    EXPECT_EQ(doc->encoding()->name(), QStringLiteral("UTF-8"));
    EXPECT_EQ(doc->EOLType(), kEOLTypeLF);
    EXPECT_TRUE(doc->isScriptDocument());

    // Kept for comparison, because an unknown encoding name must leave the current encoding as it
    // was.
    const PlistValue encoding = documentScriptProperty(*doc, "encodingType");
    setDocumentScriptProperty(*doc, "encodingType", PlistValue("No Such Encoding"));
    EXPECT_EQ(documentScriptProperty(*doc, "encodingType"), encoding);
    setDocumentScriptProperty(*doc, "encodingType", PlistValue("Shift_JIS"));
    // The set above is made in any case, but reading it back is checked only where the program
    // knows Shift_JIS.
    if (ZBEncoding::encodingWithName(QStringLiteral("Shift_JIS"))) {
        EXPECT_EQ(documentScriptProperty(*doc, "encodingType"), PlistValue("Shift_JIS"));
    }

    const QFileInfo info(path);
    // The five parts come in a fixed order: folder, name without extension, extension, file name,
    // full path. For /x/paper.tex that is /x, paper, tex, paper.tex and /x/paper.tex.
    EXPECT_EQ(documentScriptProperty(*doc, "pathParts"),
              PlistValue(PlistArray{PlistValue(info.absolutePath()), PlistValue("paper"), PlistValue("tex"),
                                    PlistValue("paper.tex"), PlistValue(path)}));
    EXPECT_EQ(documentScriptProperty(*doc, "absoluteFilePath"), PlistValue(path));

    // The format by its title, and back.
    const PlistValue format = documentScriptProperty(*doc, "TeXFormat");
    ASSERT_TRUE(format.isString());
    // The title begins with Shell because the document's kind was set to shell further up. Moving
    // this block before that change would break the check.
    EXPECT_TRUE(format.string()->startsWith(QStringLiteral("Shell:"))) << format.string()->toStdString();
    setDocumentScriptProperty(*doc, "TeXFormat", PlistValue("no such format at all"));
    EXPECT_EQ(documentScriptProperty(*doc, "TeXFormat"), format);
    setDocumentScriptProperty(*doc, "DVIViewer", PlistValue("xdvi"));
    EXPECT_EQ(documentScriptProperty(*doc, "DVIViewer"), PlistValue("xdvi"));
    // This assignment is ignored, and the viewer set just before stays.
    setDocumentScriptProperty(*doc, "DVIViewer", PlistValue(""));
    EXPECT_EQ(documentScriptProperty(*doc, "DVIViewer"), PlistValue("xdvi"));

    // Never typeset: no log to show.
    EXPECT_EQ(runDocumentScriptCommand(*doc, fourCC("ShLg"), {}).error, -43);
}

TEST_F(Scripting, PathPartsOfAnUntitledDocument)
{
    launch();
    ZBDocument* doc = untitled();
    ASSERT_NE(doc, nullptr);
    const PlistValue parts = documentScriptProperty(*doc, "pathParts");
    // Both outcomes are accepted, but each has its own rule: with a file reference there are five
    // parts ending in the full path, and without one the property is null instead of a list with
    // gaps.
    if (doc->fileRef()) {
        ASSERT_TRUE(parts.isArray());
        EXPECT_EQ(parts.array()->size(), 5u);
        EXPECT_EQ((*parts.array())[4], PlistValue(doc->fileRef()->filePath()));
    } else {
        EXPECT_TRUE(parts.isNull());
    }
}

}  // namespace
