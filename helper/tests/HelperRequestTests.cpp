// The request handler in-process, as root, against real files in a temporary folder.
#include "ZBHelperFiles.h"
#include "ZBSMJobHelper.h"
#include "ZBSMJobWire.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ztest::writeFile;

// A missing file gives a marker text, so it can't be mistaken for an empty one and a failed
// comparison shows the cause.
QByteArray readOrMissing(const QString& path)
{
    return ztest::readFile(path, "<missing>");
}

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the
// set-user-id, set-group-id and sticky bits; a failed call gives mode_t(-1), which no masked mode
// can equal.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Calls the request handler directly, without a process or a client between. SetUp takes the
// system's configuration and points its trees and folders into a temporary place, and run() passes
// a request to a new handler and returns the reply. The tests then compare both the reply and the
// files left on disk, since a refusal must also leave no trace.
class HelperRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper runs as root";
        ASSERT_TRUE(mDir.isValid());
        // Resolved first, because the helper refuses a path with a link on the way and the
        // expected errors quote the path as given.
        root = QFileInfo(mDir.path()).canonicalFilePath();
        tree = root + QStringLiteral("/texmf");
        source = root + QStringLiteral("/ZTeXInputs");
        QDir().mkpath(tree + QStringLiteral("/tex/latex"));
        writeFile(source + QStringLiteral("/ztex.sty"), "sty 1");
        writeFile(source + QStringLiteral("/sub/zsub.sty"), "sub 1");
        QDir().mkpath(root + QStringLiteral("/helpers"));
        QDir().mkpath(root + QStringLiteral("/policies"));

        config = ZBHelperConfig::systemConfig(ZBHelperKind::Editor);
        // The one path that still names the system: mktexlsr is run from here, and requests must
        // give this folder as texbin to be accepted.
        config.texBin = QFileInfo(QStringLiteral("/usr/bin")).canonicalFilePath();
        config.texTrees = {tree};
        // Keeps the database rebuild to the temporary tree, since the real mktexlsr is run.
        config.mktexlsrTrees = {tree};
        config.ztexInputs = source;
        // Not created here. The font test depends on the folder being absent at first.
        config.localFonts = root + QStringLiteral("/texmf/fonts");
        config.fontFolders = {root + QStringLiteral("/systemfonts")};
        config.helperFolder = root + QStringLiteral("/helpers");
        config.policyFolder = root + QStringLiteral("/policies");
    }

    // Works on a copy of the configuration, so the kind chosen for one call does not stay for the
    // next. The handler is new each time as well, so no error or log carries over. A request of
    // nullopt stands for one that could not be decoded.
    PlistDict run(ZBHelperKind kind, const std::optional<PlistDict>& request)
    {
        ZBHelperConfig c = config;
        c.kind = kind;
        return ZBSMJobHelper(c, request).replyToRequestCommand();
    }
    PlistDict run(const PlistDict& request) { return run(ZBHelperKind::Editor, request); }

    QTemporaryDir mDir;
    QString root;
    QString tree;
    QString source;
    ZBHelperConfig config;
};

// One row of the table: a request for one kind of helper and what must come back. In the rows
// below an empty error goes with a response, and a non-empty one with none.
struct Case {
    const char* what;
    ZBHelperKind kind;
    // nullopt and an empty dictionary are different cases: the first gives "Request not found.",
    // the second "Command not found."
    std::optional<PlistDict> request;
    QString error;  // empty: none expected
    bool response;
};

// The rows share one fixture and run in order, so a new row must not depend on a clean tree: the
// successful mktexlsr row has already written its database.
TEST_F(HelperRequestTest, TableOfRequestsAndReplies)
{
    const auto E = ZBHelperKind::Editor;
    const auto P = ZBHelperKind::Previewer;
    const QString bin = config.texBin;
    // Some values are chosen so that only one rule can refuse them. 01777 & ~02 is 01775, which
    // leaves the sticky bit as the sole reason. 420.7 would be cut to 420, the valid mode 0644, if
    // fractions were dropped, and 0100644 would become 0644 if the bits above 07777 were masked
    // away. The ztexinputs rows give a valid source and bin folder, so the target is what fails.
    // Naming the same bin folder twice is accepted.
    const std::vector<Case> cases = {
        // clang-format off
        {"no request", E, std::nullopt, "Request not found.", false},
        {"no command", E, PlistDict{}, "Command not found.", false},
        {"command not a string", E, PlistDict{{"command", 5}}, "Command not found.", false},
        {"unknown command", E, PlistDict{{"command", "reboot"}}, "Invalid command.", false},
        {"editor command to the previewer's helper", P, PlistDict{{"command", "mktexlsr"}}, "Invalid command.", false},
        {"previewer command to the editor's helper", E, PlistDict{{"command", "kanjiembed"}}, "Invalid command.", false},
        {"ztexinputs to the previewer's helper", P, PlistDict{{"command", "ztexinputs"}}, "Invalid command.", false},
        {"mktexlsr without texbin", E, PlistDict{{"command", "mktexlsr"}}, "mktexlsr targets are not specified.", false},
        {"mktexlsr with empty texbin", E, PlistDict{{"command", "mktexlsr"}, {"texbin", PlistArray{}}},
         "mktexlsr targets are not specified.", false},
        {"mktexlsr with texbin a string", E, PlistDict{{"command", "mktexlsr"}, {"texbin", bin}},
         "mktexlsr targets are not specified.", false},
        {"mktexlsr with a foreign bin folder", E,
         PlistDict{{"command", "mktexlsr"}, {"texbin", PlistArray{root}}},
         QStringLiteral("TeX bin folder is not the system's: %1").arg(root), false},
        {"mktexlsr of the system TeX", E, PlistDict{{"command", "mktexlsr"}, {"texbin", PlistArray{bin, bin}}}, "", true},
        {"ztexinputs without copysrc", E, PlistDict{{"command", "ztexinputs"}}, "ztexinputs is not specified.", false},
        {"ztexinputs with empty copysrc", E, PlistDict{{"command", "ztexinputs"}, {"copysrc", ""}},
         "ztexinputs is not specified.", false},
        {"ztexinputs without targets", E, PlistDict{{"command", "ztexinputs"}, {"copysrc", source}},
         "ztexinputs target is not specified.", false},
        {"ztexinputs into /etc", E,
         PlistDict{{"command", "ztexinputs"}, {"copysrc", source}, {"copytrgs", PlistArray{"/etc/"}}, {"texbin", PlistArray{bin}}},
         "ztexinputs target is not in a TeX tree: /etc/", false},
        {"ztexinputs escaping the tree", E,
         PlistDict{{"command", "ztexinputs"}, {"copysrc", source},
                   {"copytrgs", PlistArray{tree + "/../escape/"}}, {"texbin", PlistArray{bin}}},
         QStringLiteral("ztexinputs target is not in a TeX tree: %1/../escape/").arg(tree), false},
        {"ztexinputs onto the tree itself", E,
         PlistDict{{"command", "ztexinputs"}, {"copysrc", source}, {"copytrgs", PlistArray{tree + "/"}}, {"texbin", PlistArray{bin}}},
         QStringLiteral("ztexinputs target is not in a TeX tree: %1/").arg(tree), false},
        {"permission without mode", E, PlistDict{{"command", "permission"}, {"path", source}},
         "path or mode is not specified.", false},
        {"permission with mode a string", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", "644"}},
         "path or mode is not specified.", false},
        {"permission with set-user-id", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", 04755}},
         "Set-user-id, set-group-id and sticky bits are refused.", false},
        {"permission with sticky bit", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", 01777 & ~02}},
         "Set-user-id, set-group-id and sticky bits are refused.", false},
        {"permission writable by everyone", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", 0666}},
         "Write permission for everyone is refused.", false},
        {"permission with mode true", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", true}},
         "path or mode is not specified.", false},
        {"permission with a fractional mode", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", 420.7}},
         "path or mode is not specified.", false},
        {"permission with a negative mode", E, PlistDict{{"command", "permission"}, {"path", source}, {"mode", -1}},
         "path or mode is not specified.", false},
        {"permission with a mode beyond the bits", E,
         PlistDict{{"command", "permission"}, {"path", source}, {"mode", int64_t(0100644)}},
         "path or mode is not specified.", false},
        {"permission on the root folder", E, PlistDict{{"command", "permission"}, {"path", "/"}, {"mode", 0755}},
         QStringLiteral("\u201C/\u201D is the root folder, whose permissions are not changed."), false},
        {"permission on the root folder spelt twice", E, PlistDict{{"command", "permission"}, {"path", "//"}, {"mode", 0755}},
         QStringLiteral("\u201C//\u201D is the root folder, whose permissions are not changed."), false},
        {"permission on a relative path", E, PlistDict{{"command", "permission"}, {"path", "etc/passwd"}, {"mode", 0644}},
         QStringLiteral("\u201Cetc/passwd\u201D is not a plain absolute path."), false},
        {"removeolds without a name", E, PlistDict{{"command", "removeolds"}}, "", true},
        {"removeolds of a path", E, PlistDict{{"command", "removeolds"}, {"helpername", "../../tmp/x"}},
         "Not an old helper of this suite: ../../tmp/x", false},
        {"removeolds of the current helper", E, PlistDict{{"command", "removeolds"}, {"helpername", "Morvane.SMJobHelper2"}},
         "Not an old helper of this suite: Morvane.SMJobHelper2", false},
        {"removeolds of the editor's old helper", E, PlistDict{{"command", "removeolds"}, {"helpername", "Morvane.SMJobHelper"}},
         "", true},
        {"kanjiembed without texbin", P, PlistDict{{"command", "kanjiembed"}, {"embedtype", "ipaex"}},
         "texbin is not specified.", false},
        {"kanjiembed without embed type", P, PlistDict{{"command", "kanjiembed"}, {"texbin", bin}},
         "embed type is not specified.", false},
        {"kanjiembed with a foreign bin folder", P,
         PlistDict{{"command", "kanjiembed"}, {"texbin", root}, {"embedtype", "ipaex"}},
         QStringLiteral("TeX bin folder is not the system's: %1").arg(root), false},
        {"kanjiembed with an option for a type", P,
         PlistDict{{"command", "kanjiembed"}, {"texbin", bin}, {"embedtype", "--help"}},
         "embed type is not available: --help", false},
        {"kanjiembed with a path for a type", P,
         PlistDict{{"command", "kanjiembed"}, {"texbin", bin}, {"embedtype", "../../../etc"}},
         "embed type is not available: ../../../etc", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlistDict reply = run(c.kind, c.request);
        const QString* error = reply.string_ForKey("error");
        // A reply without an error compares as the empty string, which is how the successful rows
        // state it.
        EXPECT_EQ(error ? *error : QString(), c.error);
        EXPECT_EQ(reply.contains("response"), c.response);
        if (c.response) {
            // Success is told by the presence of an empty dictionary, so a caller must test for
            // the key and not for its contents.
            EXPECT_TRUE(reply.dictionary_ForKey("response")->isEmpty());
        }
        // No row asks for a log, so none may be sent back.
        EXPECT_FALSE(reply.contains("log"));
    }
}

// The key alone asks for the log, whatever its value: the first request gives true and the second
// 0, and both get one.
TEST_F(HelperRequestTest, LogIsRepliedAlsoWhenTheCommandFails)
{
    PlistDict ok = run({{"command", "mktexlsr"}, {"texbin", PlistArray{config.texBin}}, {"log", true}});
    ASSERT_TRUE(ok.contains("response"));
    ASSERT_TRUE(ok.string_ForKey("log"));
    EXPECT_TRUE(ok.string_ForKey("log")->contains(config.texBin + "/mktexlsr"));
    // This tree had no database before, so the tool also creates one where none exists.
    EXPECT_TRUE(QFile::exists(tree + "/ls-R"));

    PlistDict failed = run({{"command", "permission"}, {"log", 0}});
    EXPECT_FALSE(failed.contains("response"));
    EXPECT_TRUE(failed.string_ForKey("log"));
}

// Covers the two layers under a request: the property list encoded as data inside a message, and
// the length-prefixed frames that carry messages.
TEST_F(HelperRequestTest, MessagesAreDecodedAndAnswered)
{
    PlistDict message;
    ASSERT_TRUE(setPlistAsXPCData(message, "request", PlistDict{{"command", "nothing"}}));
    std::optional<PlistDict> reply = plistFromXPCData(handleHelperMessage(config, message), "reply");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->string_ForKey("error"), "Invalid command.");

    // A message without "request" data gets only the error.
    reply = plistFromXPCData(handleHelperMessage(config, PlistDict{{"request", "not data"}}), "reply");
    ASSERT_TRUE(reply);
    // Exactly one key: without a decoded request there is neither a response nor a log to send.
    EXPECT_EQ(reply->size(), 1u);
    EXPECT_EQ(*reply->string_ForKey("error"), "Request not found.");

    // Frames survive being cut anywhere; a frame that is no dictionary is used up.
    QByteArray stream = encodeHelperFrame(message) + QByteArray("\0\0\0\3abc", 7) + encodeHelperFrame(message);
    ZBHelperFrameReader reader;
    std::vector<ZBHelperFrameReader::Status> seen;
    // Feeding single bytes tries every possible cut, inside the length prefix as well as inside a
    // body. The inner loop drains the reader until it asks for more, so a status that came too
    // early or twice would show in the list.
    for (char byte : stream) {
        reader.append(QByteArray(1, byte));
        PlistDict m;
        for (auto s = reader.next(&m); s != ZBHelperFrameReader::Status::NeedMore; s = reader.next(&m))
            seen.push_back(s);
    }
    using S = ZBHelperFrameReader::Status;
    EXPECT_EQ(seen, (std::vector<S>{S::Message, S::Malformed, S::Message}));
    ZBHelperFrameReader huge;
    // The prefix 7F 00 00 00 announces 2130706432 bytes. The reader must refuse it from these four
    // bytes alone, before a body is gathered, and no message is written, so a null pointer will
    // do.
    huge.append(QByteArray("\x7f\0\0\0", 4));
    EXPECT_EQ(huge.next(nullptr), S::TooLong);
}

// Goes through a plain change, a repeated one, links, a set-user-id file and a missing file. After
// each refusal of an existing file its mode is read again, since an error reply alone does not
// prove that nothing changed.
TEST_F(HelperRequestTest, PermissionChangesOnlyTheFileNamed)
{
    const QString file = root + "/doc.tex";
    writeFile(file, "x");
    // Starts from a mode that differs from the one requested, so the result can't be there by
    // chance of the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);

    PlistDict reply = run({{"command", "permission"}, {"path", file}, {"mode", 0644}});
    EXPECT_TRUE(reply.contains("response"));
    EXPECT_EQ(modeOf(file), mode_t(0644));
    // The mode already in place: nothing to change, still a success.
    reply = run({{"command", "permission"}, {"path", file}, {"mode", 0644}});
    EXPECT_TRUE(reply.contains("response"));
    EXPECT_FALSE(reply.contains("error"));

    // A link is refused, whether it is the item named or a folder on the way.
    const QString link = root + "/link.tex";
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    reply = run({{"command", "permission"}, {"path", link}, {"mode", 0600}});
    EXPECT_FALSE(reply.contains("response"));
    EXPECT_EQ(*reply.string_ForKey("error"), QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(link));
    QDir().mkpath(root + "/real");
    writeFile(root + "/real/inner.tex", "y");
    ::chmod(QFile::encodeName(root + "/real/inner.tex").constData(), 0644);
    // The link text is relative and resolves beside the link, so via/inner.tex is real/inner.tex.
    // Here the last part of the path is a regular file and only the folder before it is a link,
    // which a check of the last part alone would miss.
    ASSERT_EQ(::symlink("real", QFile::encodeName(root + "/via").constData()), 0);
    reply = run({{"command", "permission"}, {"path", root + "/via/inner.tex"}, {"mode", 0600}});
    EXPECT_FALSE(reply.contains("response"));
    // Both files behind the links are checked, because a change that followed either link would
    // appear there.
    EXPECT_EQ(modeOf(file), mode_t(0644));
    EXPECT_EQ(modeOf(root + "/real/inner.tex"), mode_t(0644));

    // A set-user-id file is left alone.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 04755), 0);
    // 0775 has none of the bits that a request is refused for, so the refusal comes from the
    // set-user-id bit already on the file.
    reply = run({{"command", "permission"}, {"path", file}, {"mode", 0775}});
    EXPECT_FALSE(reply.contains("response"));
    EXPECT_EQ(modeOf(file), mode_t(04755));

    reply = run({{"command", "permission"}, {"path", root + "/missing"}, {"mode", 0644}});
    EXPECT_FALSE(reply.contains("response"));
    // Only the name is looked for, as the rest of the message is not fixed by this test.
    EXPECT_TRUE(reply.string_ForKey("error")->contains("missing"));
}

TEST_F(HelperRequestTest, RemoveOldsRemovesOnlyTheNamedOldHelper)
{
    const QString program = root + "/helpers/Morvane.SMJobHelper";
    const QString policy = root + "/policies/Morvane.SMJobHelper.policy";
    // The old helper's name is a prefix of this one, so a removal by pattern or prefix would take
    // the current helper along.
    const QString other = root + "/helpers/Morvane.SMJobHelper2";
    const QString outside = root + "/victim";
    writeFile(program, "old");
    writeFile(policy, "old");
    writeFile(other, "current");
    writeFile(outside, "keep");
    writeFile(outside + ".policy", "keep");

    // From the helper folder and from the policy folder this name leads to the two victim files,
    // so both must survive.
    PlistDict reply = run({{"command", "removeolds"}, {"helpername", "../victim"}});
    EXPECT_FALSE(reply.contains("response"));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(outside + ".policy"));
    EXPECT_TRUE(QFile::exists(program));

    // One request removes the program and its policy file, though they lie in different folders.
    reply = run({{"command", "removeolds"}, {"helpername", "Morvane.SMJobHelper"}});
    EXPECT_TRUE(reply.contains("response"));
    EXPECT_FALSE(QFile::exists(program));
    EXPECT_FALSE(QFile::exists(policy));
    EXPECT_TRUE(QFile::exists(other));
    // Already gone: nothing to do.
    EXPECT_TRUE(run({{"command", "removeolds"}, {"helpername", "Morvane.SMJobHelper"}}).contains("response"));
}

// A target ending in a slash asks for a copy of the whole folder, which must not exist yet.
// Without the slash the source is merged into what is there.
TEST_F(HelperRequestTest, ZTeXInputsCopiesAFolderWholeOnlyWhereNothingIs)
{
    const QString target = tree + "/tex/latex/ztex";
    // copysrc must not be empty, but its path is not used: the files come from the folder in the
    // helper's own configuration, as the contents checked below show.
    const PlistDict request{{"command", "ztexinputs"},
                            {"copysrc", "/anything/the/client/says"},
                            {"copytrgs", PlistArray{target + "/"}},
                            {"texbin", PlistArray{config.texBin}}};
    PlistDict reply = run(request);
    ASSERT_TRUE(reply.contains("response")) << reply.string_ForKey("error")->toStdString();
    EXPECT_EQ(readOrMissing(target + "/ztex.sty"), "sty 1");
    EXPECT_EQ(readOrMissing(target + "/sub/zsub.sty"), "sub 1");
    // The database is rebuilt within the same command, which is why the request has to name a
    // texbin.
    EXPECT_TRUE(readOrMissing(tree + "/ls-R").contains("ztex.sty"));

    // The same request now fails because the first run made the folder. A second whole copy never
    // turns into a merge.
    reply = run(request);
    EXPECT_FALSE(reply.contains("response"));
    // The message gives the target without its trailing slash. What follows "Description = " is
    // left open.
    EXPECT_TRUE(reply.string_ForKey("error")->startsWith(
        QStringLiteral("Failed [NSFileManager copyItemAtPath:'%1' toPath:'%2' error:]\nDescription = ")
            .arg(source, target)));
}

TEST_F(HelperRequestTest, ZTeXInputsNeverLeavesTheTreeWritableByOthers)
{
    // A source that everyone may write: its modes do not travel into the TeX tree.
    ASSERT_EQ(::chmod(QFile::encodeName(source + "/ztex.sty").constData(), 0666), 0);
    // Group write is dropped while the execute bits stay, so 0775 becomes 0755 and the 0666 file
    // becomes 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(source + "/sub/zsub.sty").constData(), 0775), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source + "/sub").constData(), 0777), 0);
    // This folder does not exist and the next one is created first, so one request goes through
    // both the whole copy and the merge, which must give the same modes.
    const QString whole = tree + "/tex/latex/whole";
    const QString merged = tree + "/tex/latex/merged";
    QDir().mkpath(merged);
    PlistDict reply = run({{"command", "ztexinputs"},
                           {"copysrc", source},
                           {"copytrgs", PlistArray{whole + "/", merged}},
                           {"texbin", PlistArray{config.texBin}}});
    ASSERT_TRUE(reply.contains("response")) << reply.string_ForKey("error")->toStdString();
    for (const QString& top : {whole, merged}) {
        SCOPED_TRACE(top.toStdString());
        EXPECT_EQ(modeOf(top + "/ztex.sty"), mode_t(0644));
        EXPECT_EQ(modeOf(top + "/sub/zsub.sty"), mode_t(0755));
        EXPECT_EQ(modeOf(top + "/sub"), mode_t(0755));
    }
    // The source keeps its own modes; only the copies are tightened.
    EXPECT_EQ(modeOf(source + "/ztex.sty"), mode_t(0666));
}

TEST_F(HelperRequestTest, ZTeXInputsMergeKeepsWhatOnlyTheTargetHas)
{
    const QString target = tree + "/tex/latex/ztex";
    // Sets up each case of a merge: ztex.sty equals the source, sub/zsub.sty differs from it, and
    // mine.sty and local.sty exist only in the target, at two depths.
    writeFile(target + "/ztex.sty", "sty 1");
    writeFile(target + "/sub/zsub.sty", "sub 0");
    writeFile(target + "/sub/mine.sty", "mine");
    writeFile(target + "/local.sty", "local");
    struct stat before;
    // The inode number is noted before the merge, since a file replaced by a newly created one
    // would normally get another number even with equal contents.
    ASSERT_EQ(::stat(QFile::encodeName(target + "/ztex.sty").constData(), &before), 0);

    const PlistDict request{{"command", "ztexinputs"},
                            {"copysrc", source},
                            {"copytrgs", PlistArray{target}},
                            {"texbin", PlistArray{config.texBin}}};
    PlistDict reply = run(request);
    ASSERT_TRUE(reply.contains("response")) << reply.string_ForKey("error")->toStdString();
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(target + "/ztex.sty").constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // equal contents: untouched
    EXPECT_EQ(readOrMissing(target + "/sub/zsub.sty"), "sub 1");
    EXPECT_EQ(readOrMissing(target + "/sub/mine.sty"), "mine");
    EXPECT_EQ(readOrMissing(target + "/local.sty"), "local");

    // Links are refused on either side.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(source + "/passwd.sty").constData()), 0);
    // The link points to a file outside the source, whose contents must not be copied into the
    // tree.
    reply = run(request);
    EXPECT_FALSE(reply.contains("response"));
    EXPECT_EQ(*reply.string_ForKey("error"),
              QStringLiteral("\u201C%1/passwd.sty\u201D is a symbolic link.").arg(source));
    // Removed again so that the next refusal can only be due to the target.
    QFile::remove(source + "/passwd.sty");
    QDir().mkpath(root + "/elsewhere");
    // By its spelling this target lies inside the tree, but the link leads out of it, so a
    // comparison of path prefixes would let it pass.
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/elsewhere").constData(),
                        QFile::encodeName(tree + "/tex/latex/jump").constData()),
              0);
    reply = run({{"command", "ztexinputs"},
                 {"copysrc", source},
                 {"copytrgs", PlistArray{tree + "/tex/latex/jump"}},
                 {"texbin", PlistArray{config.texBin}}});
    EXPECT_FALSE(reply.contains("response"));
    // Nothing may have been written through the link before the refusal.
    EXPECT_TRUE(QDir(root + "/elsewhere").isEmpty());
}

// Calls the linking step directly instead of through a request, since its result and its "updated"
// flag have to be seen apart: success with nothing to do is not the same as success with new
// links.
TEST_F(HelperRequestTest, FontLinksAreMadeOnceForFontsTheSystemHas)
{
    ZBSMJobHelper helper(config, PlistDict{{"command", "kanjiembed"}, {"log", true}});
    // Starts as true, so the false seen later proves that the method sets it also when it returns
    // early.
    bool updated = true;
    // No local fonts folder: nothing to do, which is no failure (the option is set all the same).
    EXPECT_TRUE(helper.linkFontsToBin_updated(config.texBin, &updated));
    EXPECT_FALSE(updated);
    EXPECT_FALSE(helper.helperError());

    const QString font = QStringLiteral("/usr/share/texmf/fonts/opentype/public/lm/lmroman10-bolditalic.otf");
    // Skips only the rest; the case without a local fonts folder has been checked by now.
    if (!QFile::exists(font))
        GTEST_SKIP() << "no OpenType font to stand in";
    QDir().mkpath(config.localFonts);
    // The name is stored decomposed: U+30AE becomes U+30AD followed by U+3099, so four characters
    // turn into five. Matching against a composed name without normalizing first would not find
    // the file.
    const QString name = QStringLiteral("\u30D2\u30E9\u30AE\u30CE").normalized(QString::NormalizationForm_D);
    QDir().mkpath(root + "/systemfonts");
    ASSERT_TRUE(QFile::copy(font, root + "/systemfonts/" + name + "W3.otf"));
    // The same font under a name that is not looked for. Its PostScript names are equal, so the
    // link target checked below tells which of the two files was used.
    ASSERT_TRUE(QFile::copy(font, root + "/systemfonts/Other.otf"));
    const QStringList names = postScriptNamesOfFontFile(font);
    ASSERT_FALSE(names.isEmpty());

    EXPECT_TRUE(helper.linkFontsToBin_updated(config.texBin, &updated));
    EXPECT_TRUE(updated);
    // The link is named after the PostScript name read from the font, not after the file.
    const QString link = config.localFonts + "/opentype/" + names.first() + ".otf";
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), root + "/systemfonts/" + name + "W3.otf");
    // One link for each PostScript name and nothing else. QDir::System makes the list include
    // broken links, which would otherwise go uncounted.
    EXPECT_EQ(
        QDir(config.localFonts + "/opentype").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
        names.size());

    // The links are in place now, so the second run succeeds without reporting an update.
    EXPECT_TRUE(helper.linkFontsToBin_updated(config.texBin, &updated));
    EXPECT_FALSE(updated);
}

// A Linux pipe holds 65536 bytes by default, so 300000 on each stream would block the tool for
// good if one stream were read to its end before the other.
TEST(HelperToolTest, BothOutputsAreReadToTheEndAndFailuresCount)
{
    // Far more than a pipe holds, on both streams at once.
    const ZBToolResult big =
        runHelperTool("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; exit 3"},
                      {"PATH=/usr/bin:/bin"}, 60);
    EXPECT_TRUE(big.started);
    // The tool ran and ended with 3, so started is true while succeeded() is false; callers need
    // both to tell a failing tool from one that never ran.
    EXPECT_EQ(big.status, 3);
    EXPECT_FALSE(big.succeeded());
    EXPECT_EQ(big.out.size(), 300000);
    EXPECT_EQ(big.err.size(), 300000);

    const ZBToolResult env = runHelperTool("/usr/bin/env", {}, {"PATH=/x", "LC_ALL=C"}, 60);
    // The output equals the list passed in, in its order, so nothing of the caller's environment
    // reaches the tool.
    EXPECT_EQ(env.out, "PATH=/x\nLC_ALL=C\n");

    const ZBToolResult missing = runHelperTool("/no/such/tool", {}, {}, 60);
    // A program that can't be started is reported through started and an error text, not through
    // an exit status.
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.isEmpty());
}

}  // namespace
