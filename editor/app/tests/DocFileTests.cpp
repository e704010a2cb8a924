/*
 * Checks how a document's bytes, encoding, line ends and stored settings pass from disk into an
 * edit view and back. Tests write a file in the fixture's tree and then either open it as a
 * ZBDocument, edit and save it, or call the reading and writing functions directly on a ZMorvFile
 * record. Settings sit in a resource fork beside the text, with a stamp that is compared with the
 * file's time, so tests that replace the data first save, then overwrite the bytes, then set the
 * time. Small tables drive the pure functions for line ends, job flags and bad characters.
 */
#include "DocTestSupport.h"

#include "ForkStore.h"
#include "PlistCodec.h"
#include "ZBEncodingAlerts.h"
#include "ZBEncodingSelector.h"
#include "ZBJobConsent.h"
#include "ZResPlist.h"
#include "ZResourceFork.h"
#include "ZSheet.h"

#include <QMenu>
#include <QToolButton>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// ---- sources in every encoding, made by nkf

struct NkfCase {
    // Serves both as the name of the file written and as the trace label of a failure.
    const char* name;
    QStringList make;  // nkf options that make the file from UTF-8
    // Every UTF-16 variant expects the same value here, so byte order and byte order mark are not
    // part of a document's encoding.
    CFStringEncoding encoding;
    // As the cases show: 1 for CR (-Lm), 2 for LF (-Lu), 3 for CR LF (-Lw).
    uint8_t eol;
    QStringList saved;  // nkf options that make what a save writes; empty: the same bytes
    // Compared only after the edited save, where the original bytes can no longer serve as the
    // expected result.
    const char* guess;  // nkf's name of the encoding
};

// nkf acts as an independent encoder and decoder: it makes each file from one UTF-8 sample and
// later turns the saved file back, so an error shared by the editor's own reading and writing
// would still show.
TEST_F(DocTest, NkfFixturesOpenInTheirEncodingAndLineEndsAndSaveBack)
{
    if (!ztest::haveProgram(QStringLiteral("nkf")))
        GTEST_SKIP() << "nkf is not installed";
    const QString text = sampleText();
    const QByteArray utf8 = text.toUtf8();
    // Four rows do not come back byte for byte. UTF-8 loses its mark on saving, and UTF-16 is
    // written little-endian with a mark whatever order it was read in, so "-w16B0" bytes are
    // expected back as "-w16L" ones.
    const NkfCase cases[] = {
        {"sjis-lf.tex", {"-s", "-Lu"}, kCFStringEncodingDOSJapanese, 2, {}, "Shift_JIS"},
        {"sjis-crlf.tex", {"-s", "-Lw"}, kCFStringEncodingDOSJapanese, 3, {}, "Shift_JIS"},
        {"euc-cr.tex", {"-e", "-Lm"}, kCFStringEncodingEUC_JP, 1, {}, "EUC-JP"},
        {"jis.tex", {"-j", "-Lu"}, kCFStringEncodingISO_2022_JP, 2, {}, "ISO-2022-JP"},
        {"utf8.tex", {"-w", "-Lu"}, kCFStringEncodingUTF8, 2, {}, "UTF-8"},
        {"utf8-mark.tex", {"-w8", "-Lu"}, kCFStringEncodingUTF8, 2, {"-w", "-Lu"}, "UTF-8"},
        {"utf16le-mark.tex", {"-w16L", "-Lu"}, kCFStringEncodingUTF16, 2, {}, "UTF-16"},
        {"utf16be-mark.tex", {"-w16B", "-Lu"}, kCFStringEncodingUTF16, 2, {"-w16L", "-Lu"}, "UTF-16"},
        {"utf16le.tex", {"-w16L0", "-Lu"}, kCFStringEncodingUTF16, 2, {"-w16L", "-Lu"}, "UTF-16"},
        {"utf16be-cr.tex", {"-w16B0", "-Lm"}, kCFStringEncodingUTF16, 1, {"-w16L", "-Lm"}, "UTF-16"},
    };
    for (const NkfCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = nkf(c.make, utf8);
        const QString path = tree.write(QString::fromLatin1(c.name), bytes);
        ZBDocument* doc = open(path);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->encoding(), nullptr);
        EXPECT_EQ(doc->encoding()->cfEnc(), c.encoding);
        EXPECT_EQ(doc->EOLType(), c.eol);
        EXPECT_EQ(doc->editView()->string(), text);
        // Detecting the encoding and converting CR or CR LF to the view's LF must not count as an
        // edit.
        EXPECT_FALSE(doc->isDocumentEdited());

        // Saved unchanged.
        doc->saveDocument(nullptr);
        EXPECT_EQ(doc->lastSaveResult(), ZSaveResult::Saved);
        const QByteArray expected = c.saved.isEmpty() ? bytes : nkf(c.saved, utf8);
        EXPECT_EQ(ztest::readFile(path), expected);

        // Edited and saved: still the same encoding, with the new text.
        type(doc, QStringLiteral("追加した行\n"), 0);
        EXPECT_TRUE(doc->isDocumentEdited());
        doc->saveDocument(nullptr);
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_EQ(nkfGuess(path), QString::fromLatin1(c.guess));
        // Decoding to UTF-8 with LF removes the case's own encoding and line ends, so one
        // comparison fits all ten rows.
        const ztest::ProgramRun back = ztest::runProgram(QStringLiteral("nkf"), {"-w", "-Lu", path});
        EXPECT_EQ(QString::fromUtf8(back.output), QStringLiteral("追加した行\n") + text);
        // Pending events run before the next case, so that whatever the close left queued is not
        // carried into it.
        doc->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(DocTest, MixedLineEndsOpenAsTheWinningKindAndSaveInIt)
{
    const QString text = sampleText();
    // The sample uses LF only, so splitting there and rejoining gives full control over which
    // break follows which line.
    QStringList lines = text.split(QLatin1Char('\n'));
    // Every line ends with CR LF but the first, which ends with LF.
    QString mixed = lines[0] + "\n" + lines.mid(1).join(QStringLiteral("\r\n"));
    const QString path = tree.write("mixed.tex", mixed.toUtf8());
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->EOLType(), kEOLTypeCRLF);
    EXPECT_EQ(doc->editView()->string(), text);
    doc->saveDocument(nullptr);
    // The first line's lone LF is expected as CR LF too: a save writes one kind throughout, so a
    // mixed file changes on disk even when nobody edited it.
    QString all = text;
    all.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(ztest::readFile(path), all.toUtf8());
}

// ---- line ends

TEST(LineEnds, TheKindMostUsedAndTheConversion)
{
    struct Case {
        const char* text;
        // The kind found in the text before conversion, not the kind converted to.
        uint8_t kind;
        const char* asLF;
    };
    // CR LF counts as one break of its own kind, not as a CR and an LF. In the second row that
    // gives two CR LF against one LF; counted apart, LF would win with three. A text without
    // breaks reports LF.
    const Case cases[] = {
        {"a\r\nb\nc\n", kEOLTypeLF, "a\nb\nc\n"},
        {"a\r\nb\r\nc\n", kEOLTypeCRLF, "a\nb\nc\n"},
        {"a\rb\n", kEOLTypeLF, "a\nb\n"},  // a tie goes to LF
        {"a\rb\rc\n", kEOLTypeCR, "a\nb\nc\n"},
        {"no breaks", kEOLTypeLF, "no breaks"},
        {"page\fnext\x0Bvt", kEOLTypeLF, "page\nnext\nvt"},  // converted, not counted
        {"", kEOLTypeLF, ""},
    };
    for (const Case& c : cases) {
        QString s = QString::fromUtf8(c.text);
        // One call does two jobs: it returns the winning kind of the old text and rewrites the
        // string in place to the kind passed in.
        EXPECT_EQ(normalizeLineEndsOfString(&s, kEOLTypeLF), c.kind) << c.text;
        EXPECT_EQ(s, QString::fromUtf8(c.asLF)) << c.text;
    }
    // Line separator and next line are converted as well. Each single character here becomes two,
    // so the string grows while it is being converted.
    QString two = QStringLiteral("one\ntwo\u2028three\u0085");
    normalizeLineEndsOfString(&two, kEOLTypeCRLF);
    EXPECT_EQ(two, QStringLiteral("one\r\ntwo\r\nthree\r\n"));
    // The CR LF at the end must collapse to one CR; converting its two characters separately would
    // leave an empty extra line.
    QString cr = QStringLiteral("one\ntwo\r\n");
    normalizeLineEndsOfString(&cr, kEOLTypeCR);
    EXPECT_EQ(cr, QStringLiteral("one\rtwo\r"));
}

// Converting to CR LF lengthens the text, so attribute ranges have to move by the number of
// characters inserted before them.
TEST(LineEnds, AttributedTextKeepsItsRunsOverTheConvertedText)
{
    ZAttrString s(QStringLiteral("ab\ncd\nef"));
    // Position 3 is the "c" of "ab\ncd\nef". After conversion one CR stands before it, so the run
    // is expected at 4, still 2 long.
    s.addAttribute(ZAttr::Underline, 1, {3, 2});  // "cd"
    ZBText t = ZBText::textWithStr_isMutable(s, true);
    normalizeLineEnds(&t, kEOLTypeCRLF);
    const ZAttrString& out = t.attributedString();
    EXPECT_EQ(out.string(), QStringLiteral("ab\r\ncd\r\nef"));
    ZRange run;
    EXPECT_TRUE(out.attributeAtIndex(ZAttr::Underline, 4, &run));
    EXPECT_EQ(run.location, 4u);
    EXPECT_EQ(run.length, 2u);
    // Index 6 is the CR inserted right after "cd"; it must not be drawn into the run that ends
    // there.
    EXPECT_FALSE(out.attributeAtIndex(ZAttr::Underline, 6));
}

// ---- reading rules

TEST_F(DocTest, ShiftJISBackslashesStayBackslashes)
{
    // The second byte of both characters, 95 5C and 83 5C, equals the ASCII backslash. Only a
    // decoder that takes the bytes in pairs tells them from the real backslash that starts
    // \section.
    const QByteArray bytes = QByteArray("\\section{") + QByteArray("\x95\x5C\x83\x5C", 4) + "}\n";
    const QString path = tree.write("yen.tex", bytes);
    ZMorvFile rec;
    initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
    const ZBEncoding* e = nullptr;
    // The encoding pointer is null on entry, which leaves the choice to detection, and holds the
    // encoding used on return.
    const std::optional<ZAttrString> text = readDocFileText(&rec, nullptr, &e, nullptr, nullptr, 0);
    ASSERT_TRUE(text);
    EXPECT_EQ(e->cfEnc(), kCFStringEncodingDOSJapanese);
    EXPECT_EQ(text->string(), QStringLiteral("\\section{表ソ}\n"));
    // U+00A5 is the yen sign, which some Shift-JIS tables give for byte 5C; TeX commands would
    // stop working with it.
    EXPECT_FALSE(text->string().contains(QChar(0xA5)));
}

TEST_F(DocTest, ATextTheEncodingCannotHoldIsNotWritten)
{
    const QString path = tree.write("ascii.txt", "plain\n");
    ZMorvFile rec;
    initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
    // The "é" has no ASCII form. The writer has to report failure instead of putting a substitute
    // in its place.
    EXPECT_FALSE(writeDocFileText(&rec, ZAttrString(QStringLiteral("café\n")), kEOLTypeLF, enc(kCFStringEncodingASCII),
                                  nullptr, true, false));
    // The refusal must leave the old data whole, neither emptied nor partly replaced.
    EXPECT_EQ(ztest::readFile(path), QByteArray("plain\n"));
}

TEST_F(DocTest, StoredASCIIDoesNotDropHighBytes)
{
    // A file stored as ASCII but holding UTF-8: decoded as though nothing was stored.
    const QString path = tree.write("stored-ascii.txt", "caf\xC3\xA9 \xE6\x97\xA5\n");
    ZMorvFile rec;
    initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
    // This write exists for its side effect: it stores ASCII and a stamp in the fork, which the
    // plain data write after it leaves alone.
    ASSERT_TRUE(writeDocFileText(&rec, ZAttrString(QStringLiteral("x\n")), kEOLTypeLF, enc(kCFStringEncodingASCII),
                                 nullptr, true, false));
    ztest::writeFile(path, "caf\xC3\xA9 \xE6\x97\xA5\n");  // the data changes, the settings stay
    {
        // The inner scope ends this object before the text is read through the same fork again.
        ZResPlist res;
        bool opened = false;
        res.open(rec.fileRef, 1, &opened);
        ASSERT_TRUE(opened);
        ASSERT_NE(res.storedEncoding(), nullptr);
        EXPECT_EQ(res.storedEncoding()->cfEnc(), kCFStringEncodingASCII);
        // The file's time within a second of the stamp: the settings apply.
        const double saved = res.savedTime();
        // Adding 978307200 turns the stamp into Unix time. The cast drops the fraction, so the
        // file's time is never later than the stamp and less than a second before it.
        struct utimbuf t {
            time_t(saved + 978307200.0), time_t(saved + 978307200.0)
        };
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &t), 0);
    }
    const ZBEncoding* e = nullptr;
    const std::optional<ZAttrString> text = readDocFileText(&rec, nullptr, &e, nullptr, nullptr, 0);
    ASSERT_TRUE(text);
    // Had the stored ASCII been obeyed, the bytes above 7F could not have become "é" and "日".
    EXPECT_EQ(text->string(), QStringLiteral("café 日\n"));
    EXPECT_EQ(e->cfEnc(), kCFStringEncodingUTF8);
    // Read again in ASCII, exactly: no text.
    const ZBEncoding* ascii = enc(kCFStringEncodingASCII);
    // The pointer is an input as well: preset to ASCII, it replaces detection. With high bytes in
    // the file the result is no text at all, not a text with characters missing.
    EXPECT_FALSE(readDocFileText(&rec, nullptr, &ascii, nullptr, nullptr, 5));
}

TEST_F(DocTest, SettingsApplyOnlyWhenTheFileIsNotNewerThanTheirStamp)
{
    // Saved as ISO Latin-1; read back as Latin-1 while the settings apply, by detection
    // (UTF-8) once another program changed the file later.
    struct Case {
        // Seconds from the stamp to the file's time.
        double after;
        const QString* expected;
    };
    const QByteArray utf8 = QStringLiteral("日本語のテキスト\n").toUtf8();
    // Latin-1 turns each byte into one character, so the same bytes give two clearly different
    // strings and the result tells which encoding was used.
    const QString asLatin1 = QString::fromLatin1(utf8);
    const QString asUTF8 = QString::fromUtf8(utf8);
    // The tolerance is one second, inclusive: at 1.0 the stored Latin-1 still applies, at 1.5 it
    // does not.
    const Case cases[] = {{1.0, &asLatin1}, {1.5, &asUTF8}, {0.0, &asLatin1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const QString path = tree.write(QStringLiteral("stamp-%1.txt").arg(c.after), "x\n");
        ZMorvFile rec;
        initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
        ASSERT_TRUE(writeDocFileText(&rec, ZAttrString(QStringLiteral("x\n")), kEOLTypeLF,
                                     enc(kCFStringEncodingISOLatin1), nullptr, true, false));
        // Must come after writeDocFileText, which would overwrite these bytes, and before the time
        // is set, since writing renews the file's time.
        ztest::writeFile(path, utf8);
        double saved = 0;
        {
            ZResPlist res;
            bool opened = false;
            res.open(rec.fileRef, 1, &opened);
            ASSERT_TRUE(opened);
            saved = res.savedTime();
        }
        const double unix = saved + 978307200.0 + c.after;
        struct timespec times[2];
        times[0].tv_sec = time_t(unix);
        // The fraction needs nanoseconds. With a stamp of 100.0 and 1.5 added, whole seconds would
        // give 101, inside the tolerance, and the second case would test nothing; 101.5 lies
        // outside it.
        times[0].tv_nsec = long((unix - double(time_t(unix))) * 1e9);
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const ZBEncoding* e = nullptr;
        const std::optional<ZAttrString> text = readDocFileText(&rec, nullptr, &e, nullptr, nullptr, 0);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->string(), *c.expected);
    }
}

// ---- settings in both stores

TEST_F(DocTest, SettingsSurviveSaveAndReopenInBothStores)
{
    const QString path = tree.write("settings.tex", sampleText().toUtf8());
    // The second round starts from the file the first one left, so it also covers saving over
    // settings that already exist.
    for (zfiles::ForkStore store : {zfiles::ForkStore::ExtendedAttribute, zfiles::ForkStore::AppleDouble}) {
        SCOPED_TRACE(int(store));
        ZBDocument* doc = open(path);
        ASSERT_NE(doc, nullptr);
        doc->editView()->setTabNumChars(7);
        doc->editView()->setCommentMark(QStringLiteral("#"));
        const uint16_t flags = 0x0100 | 0x0020 | 0x0001;
        doc->texJob()->setJobFlag_format_viewer(&flags, nullptr, nullptr);
        doc->setEOLType(kEOLTypeCRLF);
        // Changes to settings alone, with no typing, have to mark the document as edited, or
        // closing could lose them.
        EXPECT_TRUE(doc->isDocumentEdited());
        doc->saveDocument(nullptr);
        EXPECT_FALSE(doc->isDocumentEdited());
        doc->close();
        QCoreApplication::processEvents();

        // The fork moves to the store of the case.
        const std::optional<QByteArray> fork = zfiles::readResourceForkData(path);
        ASSERT_TRUE(fork);
        // Moves the very bytes the save produced, so that reopening tests the lookup in each store
        // and not a different fork.
        ASSERT_TRUE(zfiles::writeResourceForkData(path, *fork, store));
        ASSERT_EQ(zfiles::resourceForkStoreOf(path), store);

        doc = open(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_DOUBLE_EQ(doc->editView()->tabNumChars(), 7);
        EXPECT_EQ(doc->editView()->commentMark(), QStringLiteral("#"));
        EXPECT_EQ(doc->texJob()->jobFlags(), flags);
        EXPECT_EQ(doc->EOLType(), kEOLTypeCRLF);
        EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingUTF8);
        EXPECT_FALSE(doc->isDocumentEdited());
        // Put back for the next store.
        doc->editView()->setTabNumChars(4);
        // The tab width is now 4 on disk, so setting 7 in the next round is a real change; the
        // mark, flags and line ends stay as stored.
        doc->saveDocument(nullptr);
        doc->close();
        QCoreApplication::processEvents();
    }
    // What every save leaves in the fork: 'Plst' 1000 with its stamp, no legacy resources.
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // getResourceData takes no file argument and works on the fork opened here, so this object has
    // to stay alive for the lookups below.
    StResourceFile fork(file, 1);
    ASSERT_TRUE(fork.isOpen());
    const std::optional<QByteArray> plst = getResourceData(kPlstResType, kPlstResID);
    ASSERT_TRUE(plst);
    const PlistReadResult r = readPlist(*plst);
    ASSERT_TRUE(r.value.dict());
    EXPECT_TRUE(r.value.dict()->date_ForKey(QStringLiteral("SavedTime")));
    EXPECT_FALSE(getResourceData(fourCharCode("TabC"), 1000));
    uint32_t creator = 0, type = 0;
    ASSERT_TRUE(file->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, kCreatorMorvane);
}

// ---- per-file settings

TEST(DocSettings, JobFlagsAndTheShellEscapeRule)
{
    struct Case {
        PlistDict settings;
        // The flags before reading. Bits whose key is absent keep this value.
        uint16_t start;
        uint16_t read;
        bool writtenNoShellEscape;
    };
    // Shell escape wins when both keys are true, giving 0x40 without 0x80. In the third row a
    // false clears 0x0001 while 0x0100 is set. The number 1 counts as true, and an empty
    // dictionary leaves 0x002B untouched.
    const Case cases[] = {
        {PlistDict{{"TeXShellEscape", true}, {"TeXNoShellEscape", true}}, 0, 0x0040, false},
        {PlistDict{{"TeXNoShellEscape", true}}, 0x0001, 0x0081, true},
        {PlistDict{{"TeXXfersToSJIS", true}, {"TeXAutoIncludes", false}}, 0x0001, 0x0100, false},
        {PlistDict{{"TeXSourceSpecial", 1}, {"TeXMultiCompiles", "yes"}}, 0, 0x0020, false},  // a string is no flag
        {PlistDict{}, 0x002B, 0x002B, false},
    };
    for (const Case& c : cases) {
        uint16_t flags = c.start;
        readJobFlagPrefs(c.settings, &flags);
        EXPECT_EQ(flags, c.read) << c.settings.value("TeXShellEscape").description().toStdString();
        PlistDict out;
        // For the row read as 0x40 this passes 0xC0, a contradictory pair of bits, to show that
        // the writer too lets shell escape win.
        writeJobFlagPrefs(out, flags | (c.read & 0x40 ? 0x80 : 0));
        // A missing key would read as true, so the rows expecting false also prove that the key is
        // written out.
        EXPECT_EQ(settingsBool(out, "TeXNoShellEscape").value_or(true), c.writtenNoShellEscape);
        EXPECT_EQ(settingsBool(out, "TeXXfersToSJIS").value_or(false), (flags & 0x100) != 0);
    }
}

// The legacy resources of older versions, written into a fork that has no 'Plst'.
TEST_F(DocTest, LegacyResourcesGiveTheSettings)
{
    struct Res {
        // Exactly four characters: the pointer is cast to a five-byte array, terminator included,
        // and a shorter type would be read past its end.
        const char* type;
        int16_t id;
        QByteArray data;
    };
    struct Case {
        const char* name;
        std::vector<Res> resources;
        std::optional<uint16_t> flags;  // none: no job-flag keys
        std::optional<double> tab;
        std::optional<QString> mark;
        bool hasFormat;
    };
    // Flag 1000 counts with one byte but is ignored with three; its single zero byte still gives
    // 0x002B. TabC holds a big-endian 16-bit number, so 00 08 becomes 8. A format of one space
    // counts as none.
    const Case cases[] = {
        // clang-format off
        {"flag1000-1byte", {{"Flag", 1000, QByteArray(1, '\0')}}, uint16_t(0x0001 | 0x0002 | 0x0008 | 0x0020), {}, {}, false},
        {"flag1000-3bytes", {{"Flag", 1000, QByteArray(3, '\0')}}, {}, {}, {}, false},
        {"flag1001", {{"Flag", 1001, QByteArray("\0\0\0\0\0\0\x02\x19", 8)}}, uint16_t(0x0001 | 0x0004 | 0x0008), {}, {}, false},
        {"tab-and-mark", {{"TabC", 1000, QByteArray("\0\x08", 2)}, {"TEXT", 1710, "#"}}, {}, 8.0, QStringLiteral("#"), false},
        {"format-one-space", {{"*FMT", 128, " "}, {"TabC", 1000, QByteArray("\0\x02", 2)}}, {}, 2.0, {}, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tree.write(QString::fromLatin1(c.name) + ".tex", "x\n");
        ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        // A file just written as plain data has no fork to open for writing.
        ASSERT_TRUE(file->addResFork());
        {
            // Closed at the end of the scope, before the settings are read from the same file.
            StResourceFile fork(file, 3);
            ASSERT_TRUE(fork.isOpen());
            for (const Res& r : c.resources)
                ASSERT_TRUE(replaceResource(r.data, fourCharCode(*reinterpret_cast<const char(*)[5]>(r.type)), r.id));
        }
        ZMorvFile rec;
        initDocFile(&rec, file);
        const std::optional<PlistDict> s = readDocFileSettings(&rec);
        // With nothing usable in the fork the reader returns no settings at all, not an empty
        // dictionary.
        if (!c.flags && !c.tab && !c.mark) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        if (c.flags) {
            // Starting from zero means that each bit seen comes from a key the reader produced.
            uint16_t flags = 0;
            readJobFlagPrefs(*s, &flags);
            EXPECT_EQ(flags, *c.flags);
        } else {
            EXPECT_FALSE(s->contains("TeXAutoIncludes"));
        }
        if (c.tab) {
            EXPECT_EQ(settingsNumber(*s, "TabNumChars").value_or(0), *c.tab);
        }
        if (c.mark) {
            EXPECT_EQ(*s->string_ForKey("CommentMark"), *c.mark);
        }
        EXPECT_EQ(s->contains("TeXFormat"), c.hasFormat);
    }
}

TEST_F(DocTest, SavingRemovesOldKeysAndAnEmptyCommentMark)
{
    const QString path = tree.write("old.tex", "x\n");
    ZMorvFile rec;
    initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
    // Written straight to the fork, because a document's own save would not produce the two old
    // keys.
    writeDocFileSettings(&rec, PlistDict{{"SelectedRange", "{1, 2}"}, {"Splitting", PlistDict()}, {"CommentMark", "%"}},
                         {});
    EXPECT_TRUE(rec.hasResFork);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->editView()->commentMark(), QStringLiteral("%"));
    doc->editView()->setCommentMark(QString());
    doc->saveDocument(nullptr);
    const std::optional<PlistDict> s = readDocFileSettings(doc->morvFile());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->contains("SelectedRange"));
    EXPECT_FALSE(s->contains("Splitting"));
    EXPECT_FALSE(s->contains("CommentMark"));
    // These two keys show that the save really wrote settings; without them an empty dictionary
    // would pass the checks above.
    EXPECT_TRUE(s->contains("TabNumChars"));
    EXPECT_TRUE(s->contains("DefaultFonts"));
}

TEST_F(DocTest, AStoredShellEscapeIsUsedOnlyWithTheUsersConsentForThatFile)
{
    const QString path = tree.write("escape.tex", "x\n");
    ZMorvFile rec;
    initDocFile(&rec, ZBFileRef::fileRefWithPath(path));
    writeDocFileSettings(&rec, PlistDict{{"TeXShellEscape", true}, {"TeXViewer", "evince"}}, {});
    int asked = 0;
    bool answer = false;
    // The replacement question captures the local counter and answer by reference, so later
    // assignments change its reply. It has to be removed before the test returns, or a later call
    // would use dead variables.
    jobConsentQuestion() = [&](ZJobConsentKind, const ZBFileRefPtr&, const QString&, QWidget*) {
        ++asked;
        return answer;
    };
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // The flag round-trips with the file; using it is another matter.
    EXPECT_EQ(doc->texJob()->jobFlags() & 0x40, 0x40);
    struct Case {
        bool answer;
        bool expected;
        int askedAfter;
    };
    // Asked once per file: the first answer stands.
    for (const Case& c : {Case{false, false, 1}, Case{true, false, 1}}) {
        // In the second round the user would say yes, yet the result stays false and the counter
        // stays at 1: a refusal is remembered like a consent.
        answer = c.answer;
        EXPECT_EQ(shellEscapeConsented(doc->fileRef()), c.expected);
        EXPECT_EQ(asked, c.askedAfter);
    }
    // Another file asks again; the stored viewer is asked about apart, the previewer never.
    const ZBFileRefPtr other = ZBFileRef::fileRefWithPath(tree.write("other.tex", "y\n"));
    answer = true;
    EXPECT_TRUE(shellEscapeConsented(other));
    EXPECT_EQ(asked, 2);
    // Neither of these names raises a question, so the counter stays at 2. The refusal of shell
    // escape for this same file has no effect on its viewer.
    EXPECT_TRUE(storedViewerConsented(doc->fileRef(), QStringLiteral("Galvora")));
    EXPECT_TRUE(storedViewerConsented(doc->fileRef(), QStringLiteral("None")));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(storedViewerConsented(doc->fileRef(), QStringLiteral("evince")));
    EXPECT_EQ(asked, 3);
    answer = false;
    // The mirror of the refusal above: a yes already given outlasts a later no.
    EXPECT_TRUE(storedViewerConsented(doc->fileRef(), QStringLiteral("evince")));
    EXPECT_EQ(asked, 3);
    // The answers are kept outside the file.
    const std::optional<QByteArray> fork = zfiles::readResourceForkData(path);
    ASSERT_TRUE(fork);
    // Searches the raw fork bytes, so it would find the word under whatever key it was stored. A
    // copy of the file thus brings no answer along.
    EXPECT_FALSE(fork->contains("Consent"));
    jobConsentQuestion() = nullptr;
}

// ---- nothing lost

TEST_F(DocTest, AShiftJISFileWithABrokenByteSavesBackUnchanged)
{
    QByteArray bytes = sampleText().toUtf8();
    bytes = nkf({"-s", "-Lu"}, bytes);
    // Inserted after the first line break, so the broken pair forms a line of its own. 82 opens a
    // two-byte character, but 0A cannot complete one.
    bytes.insert(bytes.indexOf('\n') + 1, QByteArray("\x82\x0A", 2));  // a lead byte without its trail
    const QString path = tree.write("broken.tex", bytes);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // Zero matters because each character removed on reading would be missing from the bytes
    // saved.
    EXPECT_EQ(doc->removedChars(), 0u);
    doc->saveDocument(nullptr);
    EXPECT_EQ(ztest::readFile(path), bytes);
}

TEST_F(DocTest, AFileNoEncodingDecodesKeepsItsBytes)
{
    // Nearly UTF-8, with bytes no encoding of the detection takes: read byte for byte as
    // ISO Latin-1 and kept so, C1 controls included.
    const QByteArray bytes = QByteArray("\\section{") + QStringLiteral("日本語").toUtf8() + "\x80\x85\x9F\xFF}\n" +
                             QStringLiteral("本文のテキスト\n").toUtf8();
    const QString path = tree.write("broken-utf8.tex", bytes);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // Read as Latin-1, 80 and 9F are controls of the sort removed from other texts, and 85 is a
    // next line that would otherwise become a line feed. Either change would alter the saved
    // bytes.
    EXPECT_EQ(doc->removedChars(), 0u);
    doc->saveDocument(nullptr);
    EXPECT_EQ(ztest::readFile(path), bytes);
}

TEST_F(DocTest, ISO2022JPWithHalfWidthKatakanaAsksBeforeSaving)
{
    const QByteArray utf8 = QStringLiteral("\\section{ｶﾀｶﾅ}\n半角のカナ\n").toUtf8();
    // The -x option keeps half-width kana; by default nkf would make them full-width, and the text
    // would then fit the encoding.
    const QByteArray bytes = nkf({"-j", "-x", "-Lu"}, utf8);
    const QString path = tree.write("kana.tex", bytes);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingISO_2022_JP);
    EXPECT_EQ(doc->editView()->string(), QString::fromUtf8(utf8));
    // Save: the encoding sheet comes and the file stays as it was.
    doc->showWindows();
    doc->saveDocument(nullptr);
    QDialog* sheet = attachedSheet(doc->window());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("EncodingAlert"));
    EXPECT_EQ(ztest::readFile(path), bytes);
    // The sheet's pop-up offers only the encodings that hold the text: not the document's own,
    // not Mac Roman; Shift-JIS (half-width kana has its bytes) and UTF-8 are there.
    auto* popUp = sheet->findChild<QToolButton*>(QStringLiteral("encoding"));
    ASSERT_NE(popUp, nullptr);
    ASSERT_NE(popUp->menu(), nullptr);
    // The menu is never popped up here, so the signal that precedes showing is sent by hand;
    // handlers that prepare the items must run before their enabled state is read.
    emit popUp->menu()->aboutToShow();
    ZBEncodingSelector* selector = nullptr;
    for (QObject* child : popUp->children())
        if (auto* s = qobject_cast<ZBEncodingSelector*>(child))
            selector = s;
    ASSERT_NE(selector, nullptr);
    // The default encoding is proposed, as it holds the text.
    EXPECT_EQ(selector->selectedEncoding(), enc(kCFStringEncodingDOSJapanese));
    const struct {
        CFStringEncoding encoding;
        bool enabled;
    } offers[] = {{kCFStringEncodingISO_2022_JP, false},
                  {kCFStringEncodingMacRoman, false},
                  {kCFStringEncodingDOSJapanese, true},
                  {kCFStringEncodingEUC_JP, true},
                  {kCFStringEncodingUTF8, true}};
    for (const auto& o : offers) {
        QAction* item = selector->itemForEncoding(enc(o.encoding));
        ASSERT_NE(item, nullptr) << o.encoding;
        EXPECT_EQ(item->isEnabled(), o.enabled) << o.encoding;
    }
    // UTF-8 chosen there writes it.
    selector->itemForEncoding(enc(kCFStringEncodingUTF8))->trigger();
    sheet->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    // The write follows the click at some later point, so the test waits. The result equals the
    // UTF-8 source exactly: LF line ends and no byte order mark.
    ASSERT_TRUE(ztest::waitUntil([&] { return ztest::readFile(path) == utf8; }, 5000));
    EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingUTF8);
}

TEST_F(DocTest, ControlCharactersAreRemovedAndToldAfterASecond)
{
    const QString path =
        tree.write("controls.txt", QStringLiteral("bell\u0007 c1\u009F tab\t nel\u0085 ok\n").toUtf8());
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // Next line is a line end and becomes a line feed; it is never removed.
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("bell c1 tab\t nel\n ok\n"));
    // The bell and U+009F. The tab is kept, and the next line is converted, not counted.
    EXPECT_EQ(doc->removedChars(), 2u);
    // Right after opening, the alert is only scheduled; the presenter must have received nothing
    // yet.
    EXPECT_TRUE(ZBLoadedFinalTester::shared().isAlertPending());
    EXPECT_TRUE(presenter.alerts.empty());
    ASSERT_TRUE(ztest::waitUntil([&] { return !presenter.alerts.empty(); }, 3000));
    EXPECT_TRUE(presenter.alerts.front().contains(QStringLiteral("2 invalid characters")))
        << presenter.alerts.front().toStdString();
}

TEST(BadCharacters, RemoverTable)
{
    struct Case {
        QString in;
        QString out;
    };
    // Two halves of one surrogate pair: valid together in this order, bad characters when alone.
    const QChar high(0xD83D), low(0xDE00);
    // In the row with two high halves, only the second pairs with the low one: three units go in,
    // two come out, one is counted. Next line stays although its neighbours U+0080 and U+009F go.
    const Case cases[] = {
        {QStringLiteral("a\u0007\tb\u0085"), QStringLiteral("a\tb\u0085")},
        {QStringLiteral("\u0001\u0002x\u0080\u009Fy"), QStringLiteral("xy")},
        {QString("ok") + low + "x", QStringLiteral("okx")},
        {QString("pair") + high + low, QString("pair") + high + low},
        {QString("end") + high, QStringLiteral("end")},
        {QString(high) + high + low, QString(high) + low},
        {QStringLiteral("\n\v\f\r"), QStringLiteral("\n\v\f\r")},
    };
    for (const Case& c : cases) {
        QString s = c.in;
        const uint64_t removed = StBadCharRemover::removeBadCharacters(&s);
        EXPECT_EQ(s, c.out);
        // The count is in UTF-16 units, so it always equals the loss in length.
        EXPECT_EQ(removed, uint64_t(c.in.size() - c.out.size()));
    }
}

TEST_F(DocTest, RevertWithTheFileUnreadableKeepsTheText)
{
    const QString path = tree.write("revert.tex", "first version\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->saveDocument(nullptr);  // the file gets its settings
    const std::optional<QByteArray> fork = zfiles::readResourceForkData(path);
    ASSERT_TRUE(fork);
    // Gives the document an unsaved edit, which a failed revert has to keep.
    type(doc, QStringLiteral("typed "), 0);
    ztest::writeFile(path, "second version\n");
    // A damaged fork cannot be read, by anyone.
    ASSERT_TRUE(zfiles::writeResourceForkData(path, QByteArray("damaged fork")));
    // The data fork is readable and new, yet the revert must give up as a whole: the typed text
    // and the edited state stay and an alert is shown.
    doc->revert_ToSaved();
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("typed first version\n"));
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_FALSE(presenter.alerts.empty());
    ASSERT_TRUE(zfiles::writeResourceForkData(path, *fork));
    // Reaches past the end of both the typed text, 20 characters, and the one to be read, 15.
    doc->editView()->setSelectedRanges({{3, 40}});
    doc->revert_ToSaved();
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("second version\n"));
    EXPECT_FALSE(doc->isDocumentEdited());
    // The selection is kept, cut to the new text.
    const std::vector<ZRange> sel = doc->editView()->selectedRanges();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].location, 3u);
    // 15 characters less the start at 3 leave 12.
    EXPECT_EQ(sel[0].length, 12u);
}

}  // namespace
