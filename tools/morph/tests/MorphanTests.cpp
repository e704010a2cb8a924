// Morphan run as a child process over byte streams, with the real MeCab dictionary.
#include "MorphAnalysis.h"
#include "PlistCodec.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

// What one finished child left behind; the output streams are kept as raw bytes because replies
// are framed by byte counts.
struct ChildRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts a fresh process for each call, so no context or environment name carries over from one
// call to the next. Input is handed over whole and output is collected after the exit.
ChildRun runMorphan(const QByteArray& input, const QStringList& args = {})
{
    QProcess p;
    p.start(QStringLiteral(ZB_BIN_DIR "/Morphan"), args);
    EXPECT_TRUE(p.waitForStarted(60000));
    p.write(input);
    // Closing the channel gives the child its end of input; without it a stream that lacks a zero
    // length would wait for another header until the timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    ChildRun r;
    // A crash is reported as -2, which no exit code expected here equals, so it cannot pass for a
    // regular failure (255).
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The length counts bytes, not characters: a body of "hello" becomes "5", a line feed and "hello".
QByteArray frame(const QByteArray& body)
{
    return QByteArray::number(body.size()) + '\n' + body;
}

QByteArray request(const QString& type, const QStringList& texts, std::optional<bool> lossy = {})
{
    PlistArray list;
    for (const QString& t : texts)
        list.append(t);
    PlistDict d{{"type", PlistValue(type)}, {"list", PlistValue(list)}};
    // The key is left out unless a value is given, so the tests also cover a request that does not
    // mention it.
    if (lossy)
        d.set("lossy", PlistValue(*lossy));
    return writePlist(PlistValue(d), PlistFormat::XML);
}

// Splits a reply stream into its frames; fails the test on a malformed frame.
std::vector<PlistDict> replies(const QByteArray& stream)
{
    std::vector<PlistDict> out;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const qsizetype lf = stream.indexOf('\n', pos);
        EXPECT_GT(lf, pos) << "no header at " << pos;
        // Covers both a missing line feed (-1) and an empty header. Expectations do not stop the
        // function, so the loop has to be left here or it would not advance.
        if (lf <= pos)
            break;
        bool ok = false;
        const qsizetype len = stream.mid(pos, lf - pos).toLongLong(&ok);
        EXPECT_TRUE(ok);
        EXPECT_LE(lf + 1 + len, stream.size());
        const PlistReadResult r = readPlist(stream.mid(lf + 1, len));
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(r.value.isDict());
        // A reply that is no dictionary still takes a slot, so later frames keep their index and
        // the tests compare the right pairs.
        out.push_back(r.value.isDict() ? *r.value.dict() : PlistDict());
        pos = lf + 1 + len;
    }
    return out;
}

QStringList readingsOf(const PlistDict& reply)
{
    EXPECT_FALSE(reply.contains("error")) << reply.integer_ForKey("error");
    QStringList out;
    // A list element of another type shows up as a marker instead of being dropped, which would
    // shift the readings after it.
    if (const PlistArray* list = reply.array_ForKey("list"))
        for (const PlistValue& v : *list)
            out << (v.string() ? *v.string() : QStringLiteral("<not a string>"));
    return out;
}

int64_t errorOf(const PlistDict& reply)
{
    EXPECT_FALSE(reply.contains("list"));
    return reply.integer_ForKey("error");
}

constexpr int64_t kBadParameterReply = 4294965581;  // -1715 as an unsigned 32-bit value

// Each case gets its own child because each of these inputs ends the process. The program's -1
// arrives as exit code 255. In "header too long" the first nine digits make 214748354, one above
// the bound, so the tenth is refused. 100000000 passes that bound and fails on the 64 MiB cap
// (67108864) instead.
TEST(MorphanStream, FramingTable)
{
    struct Case {
        const char* name;
        QByteArray input;
        int exitCode;
        const char* log;  // expected on standard error, or nullptr for nothing
    };
    const Case cases[] = {
        {"empty input", "", 0, nullptr},
        {"zero length", "0\n", 0, nullptr},
        {"bare line feed", "\n", 0, nullptr},
        {"letter in header", "12x\n", 255, "Length of data required"},
        {"header too long", "2147483540\n", 255, "Length of data required"},
        {"end inside header", "12", 255, "Length of data required"},
        {"above the size cap", "100000000\n", 255, "Length of data required"},
        {"truncated body", "50\n<?xml", 255, "Not enough input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun r = runMorphan(c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // None of these inputs holds a complete request, so not even an error reply may appear on
        // standard output.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        if (c.log) {
            EXPECT_TRUE(r.err.contains(c.log)) << r.err.toStdString();
        }
    }
}

// The zero length has to end the stream with success although a complete third frame follows. The
// empty text in the second request checks that it keeps its place in the list as an empty reading.
TEST(MorphanStream, TwoRequestsThenZeroLength)
{
    const QString env = QStringLiteral("JapaneseMorphemeAnalysis");
    const ChildRun r = runMorphan(frame(request(env, {QStringLiteral("日本語")})) +
                                  frame(request(env, {QStringLiteral("私は学生です。"), QString()})) + "0\n" +
                                  frame(request(env, {QStringLiteral("never read")})));
    EXPECT_EQ(r.exitCode, 0);
    const auto frames = replies(r.out);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(readingsOf(frames[0]), QStringList{QStringLiteral("にほんご")});
    EXPECT_EQ(readingsOf(frames[1]), (QStringList{QStringLiteral("わたしはがくせいです。"), QString()}));
}

// All cases run through one child, so their order matters: the repeated unknown environment takes
// the remembered-status path of Set_LAAMode, and the last case shows that a working environment
// can still be opened after those failures.
TEST(MorphanStream, BadRequestsGetErrorRepliesAndTheStreamGoesOn)
{
    const QString env = QStringLiteral("JapaneseMorphemeAnalysis");
    // The first element is a proper string, so the error shows that one bad element rejects the
    // whole list.
    PlistDict notStrings{{"type", PlistValue(env)}, {"list", PlistValue(PlistArray{PlistValue("a"), PlistValue(3)})}};
    PlistDict noList{{"type", PlistValue(env)}};
    const QByteArray binary = writePlist(
        PlistValue(PlistDict{{"type", PlistValue(env)}, {"list", PlistValue(PlistArray{PlistValue("東京")})}}),
        PlistFormat::Binary);
    struct Case {
        const char* name;
        QByteArray body;
        int64_t error;  // 0: a list reply
    };
    // The two overlong types are refused in different places: 64 bytes by Set_LAAMode, 256 by
    // Parse_Input before the length byte is built. The type cases send an empty list, so the error
    // can only come from the name.
    const Case cases[] = {
        // clang-format off
        {"not a property list", "hello", kBadParameterReply},
        {"not a dictionary", writePlist(PlistValue(PlistArray{}), PlistFormat::XML),
         kBadParameterReply},
        {"no list", writePlist(PlistValue(noList), PlistFormat::XML), kBadParameterReply},
        {"non-string element", writePlist(PlistValue(notStrings), PlistFormat::XML),
         kBadParameterReply},
        {"empty type", request(QString(), {}), kBadParameterReply},
        {"non-ASCII type", request(QStringLiteral("日本語"), {}), kBadParameterReply},
        {"type of 64 bytes", request(QString(64, QChar('A')), {}), kBadParameterReply},
        {"type of 256 bytes", request(QString(256, QChar('A')), {}), kBadParameterReply},
        {"unknown environment", request(QStringLiteral("NoSuchEnvironment"), {}),
         uint32_t(morph::kStatusEnvironmentNotFound)},
        {"same unknown environment again", request(QStringLiteral("NoSuchEnvironment"), {}),
         uint32_t(morph::kStatusEnvironmentNotFound)},
        {"binary request, empty list reply", binary, 0},
        // clang-format on
    };
    QByteArray stream;
    for (const Case& c : cases)
        stream += frame(c.body);
    const ChildRun r = runMorphan(stream);
    EXPECT_EQ(r.exitCode, 0);
    const auto frames = replies(r.out);
    // Has to stop the test on a mismatch, since the loop below uses the frame index on the table
    // of cases.
    ASSERT_EQ(frames.size(), std::size(cases));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].error)
            EXPECT_EQ(errorOf(frames[i]), cases[i].error);
        else
            EXPECT_EQ(readingsOf(frames[i]), QStringList{QStringLiteral("とうきょう")});
    }
}

// A request nested some 200,000 deep (3 MB): refused with the error reply, and the next
// request of the stream is answered.
TEST(MorphanStream, ADeeplyNestedRequestGetsAnErrorAndTheStreamGoesOn)
{
    const QString env = QStringLiteral("JapaneseMorphemeAnalysis");
    QByteArray deep =
        "<plist version=\"1.0\"><dict><key>type</key><string>" + env.toUtf8() + "</string><key>list</key>";
    deep += QByteArray("<array>").repeated(200000) + QByteArray("</array>").repeated(200000);
    deep += "</dict></plist>";
    // Each level adds 7 + 8 = 15 bytes, so the arrays alone make 3,000,000. That is well below the
    // request cap, so the refusal comes from handling the content and not from the framing.
    ASSERT_GT(deep.size(), 3000000);
    const ChildRun r = runMorphan(frame(deep) + frame(request(env, {QStringLiteral("東京")})));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto frames = replies(r.out);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(errorOf(frames[0]), kBadParameterReply);
    EXPECT_EQ(readingsOf(frames[1]), QStringList{QStringLiteral("とうきょう")});
}

// The five requests switch from one environment to the other and back within one process. The
// third and fourth share their first two texts and differ in lossy, which turns the same overlong
// text from a placeholder into an error for the whole request.
TEST(MorphanStream, EnvironmentsAndLossyPlaceholders)
{
    // One unit above the limit: 65536 hiragana characters of one UTF-16 unit each.
    const QString tooLong(int(morph::kMaxAnalysisUnits) + 1, QChar(0x3042));
    const QString unreadable = QStringLiteral("𠮷");  // a kanji the dictionary has no reading of
    const QByteArray stream =
        frame(request(QStringLiteral("JapaneseMorphemeAnalysis"), {})) +
        frame(request(QStringLiteral("JapaneseTextToSpeech"),
                      {QStringLiteral("私は日本語"), QStringLiteral("ひらがな abc")})) +
        frame(request(QStringLiteral("JapaneseMorphemeAnalysis"),
                      {QStringLiteral("今日"), tooLong, unreadable + QStringLiteral("と本")}, true)) +
        frame(request(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("今日"), tooLong}, false)) +
        frame(request(QStringLiteral("JapaneseMorphemeAnalysis"), {unreadable}));
    const ChildRun r = runMorphan(stream);
    EXPECT_EQ(r.exitCode, 0);
    const auto frames = replies(r.out);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(readingsOf(frames[0]), QStringList{});
    EXPECT_EQ(readingsOf(frames[1]), (QStringList{QStringLiteral("ワタシワニホンゴ"), QStringLiteral("ヒラガナ abc")}));
    // The unreadable kanji is a surrogate pair, yet it gives a single question mark, because
    // placeholders are added per morpheme and not per UTF-16 unit.
    EXPECT_EQ(readingsOf(frames[2]),
              (QStringList{QStringLiteral("きょう"), QStringLiteral("TextTooLong"), QStringLiteral("?とほん")}));
    EXPECT_EQ(errorOf(frames[3]), uint32_t(morph::kStatusTextTooLong));
    // This request leaves lossy out, so the missing reading comes back as the error, which also
    // fixes strict mode as the default.
    EXPECT_EQ(errorOf(frames[4]), uint32_t(morph::kStatusNoSuchItem));
}

TEST(MorphanStream, KanaKanjiConversion)
{
    const ChildRun r =
        runMorphan(frame(request(QStringLiteral("KanaKanjiConversion"), {QStringLiteral("にほんご"), QString()})));
    EXPECT_EQ(r.exitCode, 0);
    const auto frames = replies(r.out);
    ASSERT_EQ(frames.size(), 1u);
    // Both builds are checked: with the converter the kana become kanji, without it the name has
    // to be reported as unknown.
    if (ZB_HAVE_ANTHY_TESTS)
        EXPECT_EQ(readingsOf(frames[0]), (QStringList{QStringLiteral("日本語"), QString()}));
    else
        EXPECT_EQ(errorOf(frames[0]), uint32_t(morph::kStatusEnvironmentNotFound));
}

// Covers the three outcomes of the argument form: a reading, an error reply that still exits with
// 0, and too many arguments, which exit with 255 and print nothing.
TEST(MorphanArgument, OneRequestWithoutHeader)
{
    const QByteArray body = request(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("日本語")});
    ChildRun r = runMorphan({}, {QString::fromUtf8(body)});
    EXPECT_EQ(r.exitCode, 0);
    const PlistReadResult parsed = readPlist(r.out);  // no length header in front
    ASSERT_TRUE(parsed.value.isDict()) << r.out.toStdString();
    EXPECT_EQ(readingsOf(*parsed.value.dict()), QStringList{QStringLiteral("にほんご")});

    r = runMorphan({}, {QStringLiteral("not a plist")});
    EXPECT_EQ(r.exitCode, 0);
    const PlistReadResult bad = readPlist(r.out);
    ASSERT_TRUE(bad.value.isDict());
    EXPECT_EQ(errorOf(*bad.value.dict()), kBadParameterReply);

    r = runMorphan({}, {QString::fromUtf8(body), QString::fromUtf8(body)});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.isEmpty());
}

// Calls the component directly, without a child process. The ranges have to join without gaps up
// to the end of the text, and readingOf relies on that end to stop its loop.
TEST(MorphComponent, RangesCoverTheTextInUtf16Units)
{
    const morph::AnalysisEnvironment* env = nullptr;
    ASSERT_EQ(morph::lookupEnvironment("JapaneseMorphemeAnalysis", &env), 0);
    std::unique_ptr<morph::AnalysisContext> context;
    ASSERT_EQ(env->openContext(&context), 0);
    // The first kanji takes two UTF-16 units, so the text has 10 units but 9 characters, and
    // ranges counted in characters would miss the end. The inner and trailing spaces check that
    // white space belongs to some range too.
    const std::u16string text = u"𠮷野家  の牛丼 ";
    std::unique_ptr<morph::AnalysisResult> result;
    ASSERT_EQ(context->analyze(text.data(), text.size(), &result), 0);
    uint32_t next = 0;
    for (const morph::Morpheme& m : result->morphemes()) {
        EXPECT_EQ(m.range.start, next);
        EXPECT_GT(m.range.length, 0u);
        next = m.range.start + m.range.length;
    }
    EXPECT_EQ(next, text.size());
    morph::TextRange range;
    // Indexes run from 1 to the number of morphemes, so 0 and one past the last are the nearest
    // invalid ones.
    EXPECT_EQ(result->morphemeRange(0, &range), morph::kStatusNoSuchItem);
    EXPECT_EQ(result->morphemeRange(long(result->morphemes().size()) + 1, &range), morph::kStatusNoSuchItem);
}

// The samples mix in characters that have no counterpart, such as the middle dot, the long-vowel
// mark, the space and Latin letters; these have to come through unchanged.
TEST(MorphComponent, KanaConversions)
{
    EXPECT_EQ(morph::katakanaToHiragana(u"ヴァイオリン・ケース"), u"ゔぁいおりん・けーす");
    EXPECT_EQ(morph::hiraganaToKatakana(u"ゔぁいおりん abc"), u"ヴァイオリン abc");
}

}  // namespace
