/*
 * Pins down the document model below the user interface: the encoding registry, the tables that
 * recognise document and script kinds, the application defaults and the settings of a single
 * document. Encodings are compared by pointer, because the registry hands out one object for each
 * entry whichever key found it. Setters are checked by reading the value back, since a refused
 * value shows up only as the old one still being there. The expected numbers and names double as a
 * record of the built-in tables, so a change there has to be matched here.
 */
#include "DocKinds.h"
#include "ZAttrString.h"
#include "ZBDocDefaults.h"
#include "ZBDocParams.h"
#include "ZBEncoding.h"

#include <gtest/gtest.h>

TEST(ZBEncoding, RegistryLookups)
{
    const ZBEncoding* sjis = ZBEncoding::encodingWithCFEnc(0x0420);
    ASSERT_TRUE(sjis);
    EXPECT_EQ(sjis->name(), QStringLiteral("SJIS"));
    EXPECT_EQ(ZBEncoding::encodingWithName(QStringLiteral("SJIS")), sjis);
    // Mac Japanese resolves to the SJIS object, so the two cannot be told apart once looked up.
    EXPECT_EQ(ZBEncoding::encodingWithCFEnc(kCFStringEncodingMacJapanese), sjis);
    EXPECT_EQ(ZBEncoding::encodingWithCFEnc(0x00010000), ZBEncoding::encodingWithCFEnc(0));  // base 0
    EXPECT_EQ(ZBEncoding::encodingWithOldXEnc(0x0420), sjis);
    EXPECT_FALSE(ZBEncoding::encodingWithCFEnc(kNoEncoding));
    EXPECT_FALSE(ZBEncoding::encodingWithOldXEnc(kNoEncoding));

    // A name may also be a hexadecimal number, with or without the prefix and leading zeros. The G
    // in 0x0A0G is no hex digit, so the whole name is refused instead of being read as 0x0A0.
    const ZBEncoding* plain = ZBEncoding::encodingWithName(QStringLiteral("0x00000A01"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->cfEnc(), 0x0A01u);
    EXPECT_EQ(ZBEncoding::encodingWithName(QStringLiteral("A01")), plain);  // one object a number
    EXPECT_FALSE(ZBEncoding::encodingWithName(QStringLiteral("0x0A0G")));
    EXPECT_FALSE(ZBEncoding::encodingWithName(QString()));

    const ZBEncoding* macRoman = ZBEncoding::encodingWithName(QStringLiteral("Mac Roman"));
    ASSERT_TRUE(macRoman);
    EXPECT_EQ(macRoman->cfEnc(), 0u);
    EXPECT_EQ(ZBEncoding::encodingWithOldTypeCode(fourCharCode("McRm")), macRoman);
    EXPECT_FALSE(ZBEncoding::encodingWithOldTypeCode(0));

    // A lookup name may be an alias: UTF-16 finds the entry whose own name is Unicode.
    const ZBEncoding* utf16 = ZBEncoding::encodingWithName(QStringLiteral("UTF-16"));
    ASSERT_TRUE(utf16);
    EXPECT_EQ(utf16->cfEnc(), kCFStringEncodingUTF16);
    EXPECT_EQ(utf16->name(), QStringLiteral("Unicode"));
    EXPECT_EQ(utf16->uti(), QLatin1String(kUTTypeUTF16ExternalPlainText));
    EXPECT_EQ(ZBEncoding::encodingWithUTI(QLatin1String(kUTTypeUTF8PlainText))->cfEnc(), kCFStringEncodingUTF8);
    const ZBEncoding* be = ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF16BE);
    ASSERT_TRUE(be);
    EXPECT_TRUE(be->isUnicode());
    EXPECT_EQ(be->name(), QString(""));

    const ZBEncoding* classic = ZBEncoding::encodingWithName(QStringLiteral("ClassicTEXT"));
    EXPECT_EQ(classic, ZBEncoding::macClassicEncoding());
    EXPECT_EQ(ZBEncoding::encodingWithName(QStringLiteral("Mac")), classic);
    EXPECT_TRUE(classic->isMacClassic());
    EXPECT_FALSE(classic->isNSComplex());
    // In the old stored numbering 0x0FFF means the multi-script classic entry, and 0x10FFF further
    // down means RTF. Neither is to be read as an ordinary encoding number.
    EXPECT_EQ(ZBEncoding::encodingWithOldXEnc(0x0FFF), classic);

    const ZBEncoding* rtf = ZBEncoding::encodingWithName(QLatin1String(kUTTypeRTF));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->name(), QStringLiteral("RTF"));
    EXPECT_EQ(ZBEncoding::encodingWithOldXEnc(0x10FFF), rtf);
    EXPECT_EQ(ZBEncoding::encodingWithUTI(QLatin1String(kNSRTFTextDocumentType)), rtf);
    EXPECT_TRUE(rtf->isNSComplex());
    EXPECT_EQ(rtf->nsTextDocumentType(), QLatin1String(kNSRTFTextDocumentType));
    // The option dictionary exists for entries with a rich document type. A plain encoding such as
    // SJIS returns none, so callers must check before using it.
    ASSERT_TRUE(rtf->optionForNSDocumentType());
    EXPECT_EQ(rtf->optionForNSDocumentType()->value(kNSDocumentTypeDocumentAttribute),
              PlistValue(QLatin1String(kNSRTFTextDocumentType)));
    EXPECT_FALSE(sjis->optionForNSDocumentType());
    EXPECT_EQ(ZBEncoding::encodingWithOldTypeCode(fourCharCode("W8BN"))->name(), QStringLiteral("MSWord"));
    EXPECT_EQ(ZBEncoding::encodingWithName(QStringLiteral("public.xml"))->name(), QStringLiteral("WordML"));
    // WordML has no old stored code.
    EXPECT_NE(ZBEncoding::encodingWithOldXEnc(0), ZBEncoding::encodingWithName(QStringLiteral("WordML")));

    EXPECT_EQ(sjis->description(), QStringLiteral("ZBEncoding: enc = 0x420, uti = '', name = 'SJIS'"));
    EXPECT_EQ(rtf->description(), QStringLiteral("ZBEncoding: enc = '', uti = 'public.rtf', name = 'RTF'"));
}

TEST(ZBEncoding, MenuLists)
{
    const auto standard = ZBEncoding::standardEncodings();
    // The order matters as well as the count, since the first and last entries are checked by
    // position.
    ASSERT_EQ(standard.size(), 9u);
    EXPECT_EQ(standard[0]->name(), QStringLiteral("ASCII"));
    EXPECT_EQ(standard[8]->name(), QStringLiteral("ISO-Latin1"));
    const auto complex = ZBEncoding::complexEncodings();
    ASSERT_EQ(complex.size(), 7u);
    EXPECT_EQ(complex[6]->name(), QStringLiteral("OpenDocument"));
    const auto& others = ZBEncoding::otherSimpleEncodings();
    ASSERT_FALSE(others.empty());
    // The remaining encodings leave out Unicode ones, names that begin with Japanese and the
    // non-lossy ASCII form. They are sorted without regard to case, and equal neighbours are
    // allowed.
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_FALSE(others[i]->isUnicode());
        EXPECT_FALSE(others[i]->name().startsWith(QLatin1String("Japanese"))) << others[i]->name().toStdString();
        EXPECT_NE(others[i]->cfEnc(), kCFStringEncodingNonLossyASCII);
        if (i > 0) {
            EXPECT_LE(others[i - 1]->name().compare(others[i]->name(), Qt::CaseInsensitive), 0);
        }
    }
    // The 9 standard and 7 complex entries make the 16, so an entry added to either list changes
    // this sum.
    EXPECT_EQ(ZBEncoding::allEncodings().size(), 16 + others.size());
}

TEST(ZBEncoding, CanEncodeText)
{
    const QString text = QString::fromUtf8("abc漢d");
    uint64_t index = 0;
    const ZBEncoding* latin1 = ZBEncoding::encodingWithCFEnc(kCFStringEncodingISOLatin1);
    EXPECT_FALSE(latin1->canEncodeText_errorLoc(&text, &index));
    // The reported location is the index of the first character that does not fit, here the kanji
    // after abc.
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF8)->canEncodeText_errorLoc(&text, &index));
    // A null text passes for RTF but fails for a plain encoding, while an empty string passes for
    // Latin-1.
    EXPECT_TRUE(ZBEncoding::encodingWithName(QStringLiteral("RTF"))->canEncodeText_errorLoc(nullptr, &index));
    EXPECT_FALSE(ZBEncoding::encodingWithCFEnc(0)->canEncodeText_errorLoc(nullptr, &index));
    const QString empty(QStringLiteral(""));
    EXPECT_TRUE(latin1->canEncodeText_errorLoc(&empty, &index));
    // The kanji and the accented letter belong to different Mac scripts, yet both pass because the
    // classic type may mix scripts. The emoji has none, and index 2 is where its surrogate pair
    // begins.
    const QString emoji = QString::fromUtf8("漢é😀");
    EXPECT_FALSE(ZBEncoding::macClassicEncoding()->canEncodeText_errorLoc(&emoji, &index));
    EXPECT_EQ(index, 2u);
}

TEST(DocKinds, TablesAndDefaults)
{
    // This lookup takes the comment mark, not the kind's name, so TeX falls to the other kind. The
    // lookup by name is docKindNamed, which accepts tex.
    EXPECT_EQ(docKindFromName(QStringLiteral("%")), kDocKindTeX);
    EXPECT_EQ(docKindFromName(QStringLiteral("#")), kDocKindShell);
    EXPECT_EQ(docKindFromName(QStringLiteral("TeX")), kDocKindOther);
    EXPECT_EQ(docKindFromName(QString()), kDocKindOther);
    EXPECT_EQ(docKindNamed(QStringLiteral("tex")), kDocKindTeX);
    EXPECT_EQ(docKindName(4), QStringLiteral("C"));
    EXPECT_EQ(commentMarkOfScriptKind(0), QStringLiteral("%"));
    EXPECT_EQ(commentMarkOfScriptKind(1), QStringLiteral("#"));
    EXPECT_EQ(commentMarkOfScriptKind(3), QStringLiteral("--"));
    EXPECT_TRUE(commentMarkOfScriptKind(4).isNull());

    DocKindDefaults d;
    // The encoding is passed in and rewritten in place: a shell document turns Latin-1 into UTF-8.
    const ZBEncoding* enc = ZBEncoding::encodingWithCFEnc(kCFStringEncodingISOLatin1);
    ASSERT_TRUE(getDocKindDefaults(kDocKindShell, &d, &enc));
    EXPECT_EQ(enc->cfEnc(), kCFStringEncodingUTF8);
    EXPECT_TRUE(d.isScript);
    EXPECT_EQ(d.eolType, 2);
    EXPECT_EQ(d.commentMark, QStringLiteral("#"));
    // TeX keeps an encoding typesetting can name, else Shift-JIS.
    enc = ZBEncoding::encodingWithCFEnc(kCFStringEncodingEUC_JP);
    ASSERT_TRUE(getDocKindDefaults(kDocKindTeX, &d, &enc));
    EXPECT_EQ(enc->cfEnc(), kCFStringEncodingEUC_JP);
    EXPECT_FALSE(d.isScript);
    enc = ZBEncoding::encodingWithCFEnc(kCFStringEncodingISO_2022_JP);
    getDocKindDefaults(kDocKindTeX, &d, &enc);
    EXPECT_EQ(enc->cfEnc(), kCFStringEncodingDOSJapanese);
    // A null encoding on entry is allowed for TeX and ends in the same Shift-JIS fallback.
    enc = nullptr;
    getDocKindDefaults(kDocKindTeX, &d, &enc);
    EXPECT_EQ(enc->cfEnc(), kCFStringEncodingDOSJapanese);
    // A kind without defaults returns false and must leave both outputs as they were, so callers
    // can fill them beforehand.
    const ZBEncoding* before = ZBEncoding::encodingWithCFEnc(0);
    enc = before;
    d.commentMark = QStringLiteral("kept");
    EXPECT_FALSE(getDocKindDefaults(kDocKindOther, &d, &enc));
    EXPECT_EQ(enc, before);
    EXPECT_EQ(d.commentMark, QStringLiteral("kept"));

    // Popup tag 7 falls back to line end type 2 and tag 5 to kind 0, whereas 3 and 4 pass through
    // unchanged.
    EXPECT_EQ(eolTypeFromPopupTag(7), 2);
    EXPECT_EQ(eolTypeFromPopupTag(3), 3);
    EXPECT_EQ(docKindFromPopupTag(5), 0);
    EXPECT_EQ(docKindFromPopupTag(4), 4);
}

TEST(DocKinds, ScriptRecognition)
{
    QString rest, interpreter;
    // Blanks after the mark are skipped, the rest stops at the line end, and the interpreter is
    // its first word. A line with nothing but blanks after the mark fails and does not read on
    // into the next line.
    EXPECT_TRUE(parseShebangLine(QStringLiteral("#!  /usr/bin/perl -w\nprint"), &rest, &interpreter));
    EXPECT_EQ(rest, QStringLiteral("/usr/bin/perl -w"));
    EXPECT_EQ(interpreter, QStringLiteral("/usr/bin/perl"));
    EXPECT_FALSE(parseShebangLine(QStringLiteral("#!"), &rest, &interpreter));
    EXPECT_FALSE(parseShebangLine(QStringLiteral("#!   \nx"), &rest, &interpreter));
    EXPECT_FALSE(parseShebangLine(QStringLiteral("# !/bin/sh"), &rest, &interpreter));

    // Text and path are each optional. The cases show that a shebang counts only on the first
    // line, that morv must stand as a whole word, and that the extension decides when the text
    // says nothing, whatever its case.
    struct Case {
        const char* text;  // null: none
        const char* path;  // null: none
        int kind;
    } cases[] = {
        {"#!/usr/bin/perl -w\n", nullptr, kScriptKindPerl},
        {"#!/bin/sh\n", nullptr, kScriptKindShell},
        {"#!/bin/zsh\n", nullptr, kScriptKindShell},  // not "sh" as a word: any interpreter
        {"-- AppleScript to run\n", nullptr, kScriptKindAppleScript},
        {"% morv\n", nullptr, kScriptKindMorv},
        {"%morvane\n", nullptr, kScriptKindNone},
        {"print 1\n", "/tmp/x.py", kScriptKindShell},
        {nullptr, "/tmp/X.PL", kScriptKindPerl},
        {"\\documentclass{article}\n", "/tmp/a.tex", kScriptKindNone},
        {"x\n#!/bin/perl", nullptr, kScriptKindNone},
    };
    for (const Case& c : cases) {
        // QString::fromUtf8 turns a null pointer into a null string, so the conversion can run for
        // each case. Absence is signalled by the null pointer handed to the call below.
        const QString text = QString::fromUtf8(c.text);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(scriptKindOfText(c.text ? &text : nullptr, c.path ? &path : nullptr), c.kind)
            << (c.text ? c.text : "") << (c.path ? c.path : "");
    }
    QString mark;
    EXPECT_EQ(scriptKindOfExtension(QStringLiteral("/a/b/run.PL"), &mark), kScriptKindPerl);
    EXPECT_EQ(mark, QStringLiteral("#"));
    // An unknown extension must also reset the mark, or the one from the previous call would
    // linger.
    EXPECT_EQ(scriptKindOfExtension(QStringLiteral("/a/b/file.txt"), &mark), kScriptKindNone);
    EXPECT_TRUE(mark.isNull());
    // The number is how far to search. In the second call 7 covers only perlish, so the separate
    // word starting at 8 is not seen. Case is ignored, and a kanji ends a word just as punctuation
    // does.
    EXPECT_TRUE(containsWordInRange(QStringLiteral("use Perl;"), 9, QStringLiteral("perl")));
    EXPECT_FALSE(containsWordInRange(QStringLiteral("perlish perl"), 7, QStringLiteral("perl")));
    EXPECT_TRUE(containsWordInRange(QString::fromUtf8("perl漢"), 5, QStringLiteral("perl")));
}

// A local object is used for the changes, so the shared defaults that the ZBDocParams test reads
// stay untouched.
TEST(ZBDocDefaults, InitialValuesAndSetterRules)
{
    ZBDocDefaults d;
    EXPECT_EQ(d.eolType(), 2);
    EXPECT_EQ(d.encoding()->cfEnc(), kCFStringEncodingDOSJapanese);
    EXPECT_EQ(d.commentMark(), QStringLiteral("%"));
    EXPECT_EQ(d.tabNumChars(), 4.0);
    EXPECT_EQ(d.bracketTiming(), 0.3);
    EXPECT_EQ(d.balanceChars(), QStringLiteral("(){}[]"));
    int32_t num = 0;
    bool japanese2 = false;
    d.getSplitLinesNumChars_countsJapanese2(&num, &japanese2);
    EXPECT_EQ(num, 80);
    EXPECT_TRUE(japanese2);
    EXPECT_EQ(d.graphicsLocsBackupCount(), 10u);
    EXPECT_EQ(d.fontSizeAdjustMode(), 2);
    EXPECT_EQ(d.printMargin(), QMarginsF(15, 0, 15, 0));
    EXPECT_EQ(d.windowFrameRatio(), QRectF(0, 0, 0.5, 0.8));
    EXPECT_EQ(d.windowOffset(), QPointF(6, 15));
    EXPECT_TRUE(d.autoOpensDVI() && d.autoClosesDVI() && !d.autoClosesTeXViewer());

    // The multi-script classic type and null both end up as UTF-8 here, while Mac Roman, number 0,
    // is a real choice and must not be taken for missing.
    d.setEncodingForOldEncoding(ZBEncoding::macClassicEncoding());
    EXPECT_EQ(d.encodingForOldEncoding()->cfEnc(), kCFStringEncodingUTF8);
    d.setEncodingForOldEncoding(nullptr);
    EXPECT_EQ(d.encodingForOldEncoding()->cfEnc(), kCFStringEncodingUTF8);
    d.setEncodingForOldEncoding(ZBEncoding::encodingWithCFEnc(0));
    EXPECT_EQ(d.encodingForOldEncoding()->cfEnc(), 0u);

    // Sizes are kept to one decimal: 11.96 becomes 12.0 and 10.44 becomes 10.4. The size 0.04
    // would round to zero, so it is ignored and 12.0 stays.
    d.setFontSize(11.96);
    EXPECT_EQ(d.biFont().size, 12.0);
    d.setFontSize(0.04);
    EXPECT_EQ(d.biFont().size, 12.0);
    d.setFontSize(10.44);
    EXPECT_DOUBLE_EQ(d.biFont().size, 10.4);
    EXPECT_EQ(d.biFont().romanName, QStringLiteral("Courier"));
    // A null name leaves that half of the pair alone, so one font can be changed without knowing
    // the other.
    d.setBiFontNameBase_kanji(QString(), QStringLiteral("IPAMincho"));
    EXPECT_EQ(d.biFont().romanName, QStringLiteral("Courier"));
    EXPECT_EQ(d.biFont().kanjiName, QStringLiteral("IPAMincho"));

    // The smallest scale shown to be accepted is 0.01; 0.009 leaves the old 1.0.
    d.setSizingScale(0.009);
    EXPECT_EQ(d.sizingScale(), 1.0);
    d.setSizingScale(0.01);
    EXPECT_EQ(d.sizingScale(), 0.01);
    d.setTabNumChars(0);
    d.setBracketTiming(-1);
    EXPECT_EQ(d.tabNumChars(), 4.0);
    EXPECT_EQ(d.bracketTiming(), 0.3);
    d.setFontSizeAdjustMode(3);
    EXPECT_EQ(d.fontSizeAdjustMode(), 2);
    d.setFontSizeAdjustMode(0);
    EXPECT_EQ(d.fontSizeAdjustMode(), 0);
    d.setCommentMark(QString());
    EXPECT_EQ(d.commentMark(), QStringLiteral("%"));
    // The two arguments are judged apart: a width of 0 is ignored and 80 stays, but the flag is
    // still taken.
    d.setSplitLinesNumChars_countsJapanese2(0, false);
    d.getSplitLinesNumChars_countsJapanese2(&num, &japanese2);
    EXPECT_EQ(num, 80);
    EXPECT_FALSE(japanese2);

    // The lookup goes from closing to opening bracket only, so an opening one gives 0.
    EXPECT_EQ(d.balanceLeftChar(')'), u'(');
    EXPECT_EQ(d.balanceLeftChar('('), 0);
    // Characters that are no brackets are dropped, and either side brings in its whole pair. In
    // the second string the closing square bracket adds both, the opening one that follows adds
    // nothing new, and x is skipped.
    d.setBalanceChars(QStringLiteral("<a("));
    EXPECT_EQ(d.balanceChars(), QStringLiteral("<>()"));
    d.setBalanceChars(QStringLiteral("][x{<"));
    EXPECT_EQ(d.balanceChars(), QStringLiteral("[]{}<>"));
    // A null string leaves the pairs as they were.
    d.setBalanceChars(QString());
    EXPECT_EQ(d.balanceChars(), QStringLiteral("[]{}<>"));
    d.setBalanceChars(QStringLiteral(""));
    EXPECT_EQ(d.balanceLeftChar(')'), 0);

    auto pink = d.colorForTeX(2);
    ASSERT_TRUE(pink);
    EXPECT_EQ(pink->red, 1.0);
    EXPECT_EQ(pink->green, 0.0);
    EXPECT_EQ(pink->blue, 0.75);
    EXPECT_EQ(d.colorForTeX(2), pink);  // held
    d.setColor_forTeX(ZColor::make(0, 1, 0), 2);
    EXPECT_EQ(d.colorForTeX(2)->green, 1.0);
    // Null does not reset a colour; the green set just before stays. Indexes 0 and 6 below lie
    // outside the table and give none.
    d.setColor_forTeX(nullptr, 2);
    EXPECT_EQ(d.colorForTeX(2)->green, 1.0);
    EXPECT_FALSE(d.colorForTeX(0));
    EXPECT_FALSE(d.colorForTeX(6));
    EXPECT_EQ(d.colorForTeX(3)->red, 1.0);
    EXPECT_EQ(d.colorForTeX(1)->blue, 1.0);

    d.setWindowFrameRatio(QRectF(0, 0, 0.05, 0.5));  // 64 points wide on a 1280 screen
    EXPECT_EQ(d.windowFrameRatio(), QRectF(0, 0, 0.5, 0.8));
    d.setWindowFrameRatio(QRectF(0.6, 0, 0.5, 0.5));  // runs off the screen
    EXPECT_EQ(d.windowFrameRatio(), QRectF(0, 0, 0.5, 0.8));
    // Here 0.1 + 0.6 = 0.7 stays within the screen both ways, so the frame is taken; the refused
    // one reached 0.6 + 0.5 = 1.1.
    d.setWindowFrameRatio(QRectF(0.1, 0.1, 0.6, 0.6));
    EXPECT_EQ(d.windowFrameRatio(), QRectF(0.1, 0.1, 0.6, 0.6));
    EXPECT_EQ(&ZBDocDefaults::sharedDocDefaults(), &ZBDocDefaults::sharedDocDefaults());
}

// Whether to save is worked out by comparing the current values with the stored ones, the setters
// with Res in their name, and is not a flag that sticks. Setting a value back, or bringing the
// stored one in line, therefore clears it.
TEST(ZBDocParams, NeedsToSave)
{
    ZBDocParams p;
    EXPECT_FALSE(p.needsToSave());
    EXPECT_EQ(p.encoding(), ZBDocDefaults::sharedDocDefaults().encoding());
    EXPECT_EQ(p.lastModifiedLocation(), uint64_t(NSNotFound));
    EXPECT_EQ(p.resCommentMark(), QStringLiteral("%"));
    EXPECT_EQ(p.resViewer(), QStringLiteral("Galvora"));
    EXPECT_EQ(p.resLineSpaceMultiple(), 1.0);
    p.setEolType(3);
    EXPECT_TRUE(p.needsToSave());
    p.setEolType(2);
    EXPECT_FALSE(p.needsToSave());
    p.setEncoding(ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF8));
    EXPECT_TRUE(p.needsToSave());
    p.setResEncoding(p.encoding());
    EXPECT_FALSE(p.needsToSave());
    p.setPerformsAtDrop(false);
    EXPECT_TRUE(p.needsToSave());
    p.setResPerformsAtDrop(false);
    p.setResTabNumChars(8);  // compared by the document, not here
    EXPECT_FALSE(p.needsToSave());
    // 0x1FF needs nine bits, so the flag must not be narrowed to a byte on its way through.
    p.setResJobFlag(0x1FF);
    EXPECT_EQ(p.resJobFlag(), 0x1FF);
}
