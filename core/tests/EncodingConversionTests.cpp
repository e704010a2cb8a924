#include "EncodingConversion.h"
#include "EncodingSniffer.h"
#include "ZEncodingSniffer.h"
#include "ZRange.h"

#include <gtest/gtest.h>

namespace {

QByteArray sjis(const char* utf8)
{
    return encodeText(QString::fromUtf8(utf8), kCFStringEncodingDOSJapanese).bytes;
}

QString decode(const QByteArray& b, uint64_t* used = nullptr)
{
    std::unique_ptr<ZEncodingSniffer> sniffer;
    newMacJapaneseSniffer(&sniffer);
    return decodeWithSniffer(sniffer.get(), b.constData(), uint64_t(b.size()), used);
}

}  // namespace

TEST(EncodingSniffer, CountsErrorsAndFeaturesAndOrders)
{
    auto sniffer =
        EncodingSniffer::create({kCFStringEncodingMacJapanese, kCFStringEncodingEUC_JP, kCFStringEncodingISO_2022_JP});
    ASSERT_TRUE(sniffer);
    const QByteArray euc = encodeText(QString::fromUtf8("日本語の文章"), kCFStringEncodingEUC_JP).bytes;
    sniffer->sniff(euc.constData(), euc.size(), 100, 0x7FFFFFFF);
    const auto& r = sniffer->results();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].encoding, kCFStringEncodingEUC_JP);
    EXPECT_EQ(r[0].errors, 0u);
    EXPECT_EQ(r[0].features, 6u);
    EXPECT_EQ(r[2].encoding, kCFStringEncodingISO_2022_JP);  // every 8-bit byte is an error
    EXPECT_GT(r[2].errors, 1u);

    // The error limit stops a candidate; clear forgets the counts.
    sniffer->clear();
    sniffer->sniff(euc.constData(), euc.size(), 1, 0x7FFFFFFF);
    EXPECT_EQ(sniffer->results()[2].errors, 1u);
    sniffer->sniff(euc.constData(), euc.size(), 1, 3);
    EXPECT_EQ(sniffer->results()[0].features, 6u);  // already past the limit: not examined
    sniffer->clear();
    sniffer->sniff(euc.constData(), euc.size(), 1, 3);
    EXPECT_EQ(sniffer->results()[0].features, 3u);

    // A character cut between two calls is completed by the second.
    sniffer->clear();
    sniffer->sniff(euc.constData(), 3, 1, 0x7FFFFFFF);
    sniffer->sniff(euc.constData() + 3, euc.size() - 3, 1, 0x7FFFFFFF);
    EXPECT_EQ(sniffer->results()[0].encoding, kCFStringEncodingEUC_JP);
    EXPECT_EQ(sniffer->results()[0].errors, 0u);
    EXPECT_EQ(sniffer->results()[0].features, 6u);

    // Mac Japanese takes its own single bytes; half-width katakana are no features.
    auto mac = EncodingSniffer::create({kCFStringEncodingMacJapanese, kCFStringEncodingDOSJapanese});
    const QByteArray singles("\x80\xA0\xFD\xB1\xB2 \x93\xfa", 8);
    mac->sniff(singles.constData(), singles.size(), 1, 0x7FFFFFFF);
    EXPECT_EQ(mac->results()[0].encoding, kCFStringEncodingMacJapanese);
    EXPECT_EQ(mac->results()[0].errors, 0u);
    EXPECT_EQ(mac->results()[0].features, 1u);
    EXPECT_EQ(mac->results()[1].errors, 1u);

    EXPECT_FALSE(EncodingSniffer::create({}));
    EXPECT_FALSE(EncodingSniffer::create({kCFStringEncodingMacKorean}));
    ZEncodingSniffer none(0, nullptr);
    EXPECT_FALSE(none.sniff("a", 1));
}

TEST(EncodingConversion, DecodeWithSniffer)
{
    // The cut three-byte character waits for the next chunk.
    uint64_t used = 0;
    EXPECT_EQ(decode(QByteArray("abc\xE3\x81", 5), &used), QStringLiteral("abc"));
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(decode(QByteArray("abc"), &used), QStringLiteral("abc"));
    EXPECT_EQ(used, 3u);

    const QString word = QString::fromUtf8("日本語");
    EXPECT_EQ(decode(word.toUtf8()), word);
    EXPECT_EQ(decode(sjis("日本語")), word);
    // Neither UTF-8 nor Shift-JIS: Mac Roman, where 0xE9 is a capital E with grave accent.
    EXPECT_EQ(decode(QByteArray(" \xE9 ")), QString::fromUtf8(" È "));
    EXPECT_EQ(decode(QByteArray(" \x8E ")), QString::fromUtf8(" é "));
    // Runs are decided one by one.
    EXPECT_EQ(decode(sjis("ＴｅＸ") + " : " + QString::fromUtf8("ログ").toUtf8() + "\n"),
              QString::fromUtf8("ＴｅＸ : ログ\n"));
    // Without a sniffer every 8-bit run is Mac Roman.
    EXPECT_EQ(decodeWithSniffer(nullptr, "\x8A", 1, nullptr), QString::fromUtf8("ä"));
    std::unique_ptr<ZEncodingSniffer> holder;
    newMacJapaneseSniffer(&holder);
    EXPECT_TRUE(holder && holder->hasSniffer());
    deleteEncodingSniffer(&holder);
    EXPECT_FALSE(holder);
}

TEST(EncodingConversion, UTF8)
{
    uint64_t used = 9;
    auto r = decodeUTF8Prefix("text\xE3", 5, &used);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("text"));
    EXPECT_EQ(used, 4u);
    EXPECT_FALSE(decodeUTF8Prefix("text\xE3", 5, nullptr));
    EXPECT_FALSE(decodeUTF8Prefix("\xFFtext", 5, &used));  // the fault is not at the end
    r = decodeUTF8Prefix("", 0, &used);
    ASSERT_TRUE(r);
    EXPECT_EQ(used, 0u);

    struct Case {
        const char* bytes;
        bool wellFormed;
    } cases[] = {
        // clang-format off
        {"\xC3\xA9", true},       {"\xC0\xAF", false},  {"\xE0\x9F\x80", false},
        {"\xED\xA0\x80", false},  {"\xF4\x90\x80\x80", false}, {"\xF0\x9F\x98\x80", true},
        {"\x80", false},          {"\xE3\x81", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        uint64_t count = 0;
        EXPECT_EQ(validateUTF8(c.bytes, strlen(c.bytes), &count), c.wellFormed) << c.bytes;
    }
    uint64_t trail = 0;
    EXPECT_TRUE(validateUTF8("\xE6\x97\xA5\xE6\x9C\xAC", 6, &trail));
    EXPECT_EQ(trail, 4u);

    // A count limit ends the conversion early, with true.
    const QByteArray many = QString(3000, QChar(0x65E5)).toUtf8();
    trail = 0;
    EXPECT_TRUE(validateUTF8(many.constData(), uint64_t(many.size()) - 1, &trail));
    EXPECT_EQ(trail, 1024u);
    EXPECT_FALSE(validateUTF8(many.constData(), uint64_t(many.size()) - 1, nullptr));

    char16_t out[2];
    const auto* src = reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80");
    char16_t* t = out;
    EXPECT_FALSE(convertUTF8ToUTF16(&src, src + 4, &t, out + 1, true, nullptr));  // full target
    t = out;
    EXPECT_TRUE(convertUTF8ToUTF16(&src, src + 4, &t, out + 2, true, nullptr));
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
}

TEST(EncodingConversion, DecodingThatNeverFails)
{
    EXPECT_EQ(decodeDataWithEncoding(QByteArray("\xFF\xFE"
                                                "A\0"
                                                "B",
                                                5),
                                     kCFStringEncodingUTF16),
              QString::fromUtf8("A\uFFFD"));
    EXPECT_EQ(decodeDataWithEncoding(QByteArray("a\xFF"
                                                "b\xE3\x81",
                                                5),
                                     kCFStringEncodingUTF8),
              QString::fromUtf8("a\uFFFDb\uFFFD\uFFFD"));
    // A lone surrogate and a pair.
    EXPECT_EQ(decodeDataWithEncoding(QByteArray("\xD8\x3D\xDE\x00\xDC\x00", 6), kCFStringEncodingUTF16BE),
              QString::fromUtf8("😀\uFFFD"));
    EXPECT_EQ(decodeDataWithEncoding(QByteArray("A\0\0\0\0\0\x11\0", 8), kCFStringEncodingUTF32LE),
              QString::fromUtf8("A\uFFFD"));
    // An explicit byte order is kept even where the zero bytes suggest the other one.
    EXPECT_EQ(decodeDataWithEncoding(QByteArray("\0a", 2), kCFStringEncodingUTF16LE), QString(QChar(0x6100)));

    QByteArray bad = sjis("日本") + '\x81' + ' ' + sjis("語") + '\xA0';
    auto r = decodeWithTEC(bad.constData(), uint64_t(bad.size()), kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QString::fromUtf8("日本\u0081 語\u00A0"));
    EXPECT_EQ(decodeDataWithEncoding(bad, kCFStringEncodingDOSJapanese), *r);
    EXPECT_FALSE(decodeWithTEC("a", 1, kNoEncoding));
    EXPECT_FALSE(hasTextToUnicodeConverter(kCFStringEncodingMacKorean));

    // A long input is read in slices: a character cut by a slice is read whole, and a bad
    // byte beyond the first slice is found.
    QByteArray longBad = "x" + sjis("漢字").repeated(400000);
    longBad[1 + 1200000] = '\xFD';
    r = decodeWithTEC(longBad.constData(), uint64_t(longBad.size()), kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count(QChar(0xFD)), 1);
    // The bad lead byte and its trail byte, a half-width katakana by itself, replace one kanji.
    EXPECT_EQ(r->size(), 1 + 800000 + 1);
    EXPECT_EQ(r->left(3), QString::fromUtf8("x漢字"));
}

TEST(EncodingConversion, EncodingRanges)
{
    const QString attached = QStringLiteral("a\uFFFCb");
    uint64_t bad = 0;
    auto data = dataForStringRange(&attached, 0, 3, kCFStringEncodingMacRoman, &bad);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, QByteArray("a b"));
    EXPECT_EQ(bad, uint64_t(NSNotFound));

    const QString kanji = QString::fromUtf8("ab漢c");
    EXPECT_FALSE(dataForStringRange(&kanji, 0, 4, kCFStringEncodingMacRoman, &bad));
    EXPECT_EQ(bad, 2u);
    EXPECT_TRUE(canEncodeStringRange(&kanji, 3, 1, kCFStringEncodingMacRoman, &bad));
    EXPECT_FALSE(canEncodeStringRange(nullptr, 5, 1, kCFStringEncodingMacRoman, &bad));
    EXPECT_EQ(bad, 5u);
    EXPECT_TRUE(canEncodeStringRange(&kanji, 1, 0, kCFStringEncodingMacRoman, &bad));
    // No byte-order mark, the host's order.
    data = dataForStringRange(&kanji, 0, 1, kCFStringEncodingUTF16, &bad);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, QByteArray("a\0", 2));
}

TEST(EncodingConversion, ClassicMultiScriptText)
{
    const QString mixed = QString::fromUtf8("漢字café");
    auto runs = newTextRunArray();
    int64_t bad = 0;
    auto bytes = unicodeToTextRuns(mixed, 0, uint64_t(mixed.size()), runs.get(), &bad);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bad, -1);
    ASSERT_EQ(textRunCount(*runs), 2u);
    EXPECT_EQ(textRunAt(*runs, 0)->textEncoding, kCFStringEncodingDOSJapanese);
    // The runs are packed as they are stored: their offsets are read by value, never bound to.
    EXPECT_EQ(uint64_t{textRunAt(*runs, 0)->offset}, 0u);
    EXPECT_EQ(textRunAt(*runs, 1)->textEncoding, kCFStringEncodingMacRoman);
    EXPECT_EQ(uint64_t{textRunAt(*runs, 1)->offset}, 7u);  // four kanji bytes and "caf"
    EXPECT_EQ(*bytes, sjis("漢字caf") + '\x8E');
    EXPECT_FALSE(textRunAt(*runs, 2));

    // A letter that neither Shift-JIS nor Mac Roman holds sends the text to all classic
    // scripts, Mac Roman first.
    const QString central = QString::fromUtf8("aé漢ő");
    bytes = unicodeToTextRuns(central, 0, 4, runs.get(), &bad);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(textRunCount(*runs), 3u);
    EXPECT_EQ(textRunAt(*runs, 0)->textEncoding, kCFStringEncodingMacRoman);
    EXPECT_EQ(textRunAt(*runs, 1)->textEncoding, kCFStringEncodingDOSJapanese);
    EXPECT_EQ(uint64_t{textRunAt(*runs, 1)->offset}, 2u);
    EXPECT_EQ(textRunAt(*runs, 2)->textEncoding, kCFStringEncodingMacCentralEurRoman);
    EXPECT_EQ(uint64_t{textRunAt(*runs, 2)->offset}, 4u);

    const QString emoji = QString::fromUtf8("ab😀c");
    EXPECT_FALSE(unicodeToTextRuns(emoji, 1, 4, runs.get(), &bad));
    EXPECT_EQ(bad, 2);
    bytes = unicodeToTextRuns(emoji, 0, uint64_t(emoji.size()), nullptr, nullptr);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, QByteArray("abc"));

    EXPECT_EQ(canEncodeMacClassic(&mixed), uint64_t(mixed.size()));
    EXPECT_EQ(canEncodeMacClassic(&emoji), 2u);
    const QString attachment = QStringLiteral("a\uFFFCb");
    EXPECT_EQ(canEncodeMacClassic(&attachment), 3u);
    EXPECT_EQ(canEncodeMacClassic(nullptr), 0u);

    ZTextRunArray merged;
    merged.append({0, 0});
    merged.append({3, 0});
    merged.append({5, 0x420});
    merged.append({9, 0x420});
    merged.append({12, 0});
    mergeTextRuns(merged);
    ASSERT_EQ(merged.count(), 3u);
    EXPECT_EQ(uint64_t{merged[1].offset}, 5u);
    EXPECT_EQ(uint64_t{merged[2].offset}, 12u);

    EXPECT_EQ(makeRunConverter({kCFStringEncodingDOSJapanese}).controlFlags, 0xA0u);
    EXPECT_TRUE(makeRunConverter({kCFStringEncodingMacKorean}).encodings.empty());
    const auto& classic = allClassicScriptEncodings();
    EXPECT_NE(std::find(classic.begin(), classic.end(), kCFStringEncodingDOSJapanese), classic.end());
    EXPECT_EQ(std::find(classic.begin(), classic.end(), kCFStringEncodingMacJapanese), classic.end());
}
