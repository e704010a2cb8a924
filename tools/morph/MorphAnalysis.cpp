/*
 * Splits Japanese text into pieces with readings, using MeCab, or into converted segments, using
 * Anthy when it is built in. lookupEnvironment turns a name into a shared environment, openContext
 * makes a context that owns one engine handle, and analyze fills an AnalysisResult that no longer
 * depends on the engine. Callers work in UTF-16 units while the engines take UTF-8, so both
 * analyzers build a table that leads from the engine's positions back to the caller's.
 */
#include "MorphAnalysis.h"

#include <mecab.h>
#ifdef ZB_HAVE_ANTHY
#include <anthy/anthy.h>
#endif

namespace morph {

int AnalysisResult::morphemeCount(long* count) const
{
    *count = long(mMorphemes.size());
    return kStatusOK;
}

// Indexes start at 1, so 0 and count + 1 are refused. The range is in UTF-16 units of the analysed
// text.
int AnalysisResult::morphemeRange(long index, TextRange* range) const
{
    if (index < 1 || size_t(index) > mMorphemes.size())
        return kStatusNoSuchItem;
    *range = mMorphemes[size_t(index - 1)].range;
    return kStatusOK;
}

int AnalysisResult::firstHomographReading(long index, std::u16string* reading) const
{
    if (index < 1 || size_t(index) > mMorphemes.size())
        return kStatusNoSuchItem;
    const Morpheme& m = mMorphemes[size_t(index - 1)];
    // Two ways of having no reading, an empty list and a first entry without a value, give the
    // caller the same status. The order matters, as front() on an empty list is undefined.
    if (m.homographs.empty() || !m.homographs.front())
        return kStatusNoSuchItem;
    *reading = *m.homographs.front();
    return kStatusOK;
}

// The two kana blocks run in parallel 0x60 apart: カ (30AB) becomes か (304B). One unit replaces one
// unit, so the length stays the same.
std::u16string katakanaToHiragana(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= 0x30A1 && c <= 0x30F6)  // ァ..ヶ; ー and the marks stay
            c = char16_t(c - 0x60);
    return text;
}

// The reverse shift, ending at 3096 because that is where ヶ (30F6) lands in the other direction.
std::u16string hiraganaToKatakana(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= 0x3041 && c <= 0x3096)
            c = char16_t(c + 0x60);
    return text;
}

// offsets receives, for each byte written, the UTF-16 index where its character starts, and at the
// end the total count. For "aあ" it holds 0, 1, 1, 1, 2. The last entry makes the end of the text a
// valid lookup, so an end offset needs no special case.
std::string toUtf8WithOffsets(const char16_t* text, size_t count, std::vector<uint32_t>* offsets)
{
    std::string out;
    out.reserve(count * 3);
    if (offsets) {
        offsets->clear();
        offsets->reserve(count * 3 + 1);
    }
    for (size_t i = 0; i < count;) {
        const size_t start = i;
        char32_t cp = text[i++];
        // Joins a surrogate pair: D842 DFB7 gives 10000 + (42 << 10) + 3B7 = 20BB7 in hexadecimal.
        // A surrogate without its partner becomes U+FFFD, still one character for one unit, so the
        // offsets stay in step.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < count && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        const size_t before = out.size();
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        if (offsets)
            offsets->insert(offsets->end(), out.size() - before, uint32_t(start));
    }
    if (offsets)
        offsets->push_back(uint32_t(count));
    return out;
}

// A broken or truncated sequence yields one U+FFFD and moves on by a single byte, so decoding
// picks up again at the next valid lead byte.
std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // The number of continuation bytes follows from the lead byte's top bits; -1 stands for a
        // byte that cannot start a character. For E3 81 82 it is 2, and the bits 3, 1 and 2
        // combine to 3042, あ.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + size_t(extra) < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(bytes[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (t & 0x3F);
        }
        if (!ok) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        i += size_t(extra) + 1;
        if (cp >= 0x10000) {
            // Back to a surrogate pair: 20BB7 less 10000 is 10BB7, whose upper part 42 gives D842
            // and lower ten bits 3B7 give DFB7.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

namespace {

// A character that a reader cannot pronounce without a dictionary: kanji and their marks.
bool needsReading(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // 3005 to 3007 are 々, 〆 and 〇; the other ranges are the ideograph blocks, including those
        // beyond the 16-bit range. Kana lie outside them.
        if ((c >= 0x3005 && c <= 0x3007) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF))
            return true;
    }
    return false;
}

// The fields of a MeCab feature line, honouring double-quoted fields.
std::vector<std::string_view> splitFeature(std::string_view feature)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    // The comparison includes the end so that a trailing comma still gives a last, empty field:
    // "a," has two fields. The views point into the feature string and must not outlive it.
    while (i <= feature.size()) {
        if (i < feature.size() && feature[i] == '"') {
            const size_t close = feature.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? feature.size() : close;
            fields.push_back(feature.substr(i + 1, end - i - 1));
            // Searching from the closing quote keeps commas inside the quotes in the field.
            // Without a closing quote the field runs to the end.
            i = feature.find(',', end);
            if (i == std::string_view::npos)
                break;
            ++i;
            continue;
        }
        const size_t comma = feature.find(',', i);
        const size_t end = comma == std::string_view::npos ? feature.size() : comma;
        fields.push_back(feature.substr(i, end - i));
        if (comma == std::string_view::npos)
            break;
        i = comma + 1;
    }
    return fields;
}

// Hiragana takes the dictionary's spelling of the reading, Pronunciation its spoken form in
// katakana.
enum class ReadingKind { Hiragana, Pronunciation };

// Owns the tagger and destroys it. The nodes of a parse belong to the tagger and point into the
// UTF-8 text, so analyze copies what it needs before returning.
class MeCabContext : public AnalysisContext {
public:
    MeCabContext(mecab_t* tagger, ReadingKind kind) : mTagger(tagger), mKind(kind) {}
    ~MeCabContext() override { mecab_destroy(mTagger); }

    int analyze(const char16_t* text, size_t count, std::unique_ptr<AnalysisResult>* result) override
    {
        if (count > kMaxAnalysisUnits)
            return kStatusTextTooLong;
        std::vector<uint32_t> offsets;
        const std::string utf8 = toUtf8WithOffsets(text, count, &offsets);
        const mecab_node_t* node = mecab_sparse_tonode2(mTagger, utf8.data(), utf8.size());
        if (!node)
            return kStatusAnalysisFailed;

        std::vector<Morpheme> morphemes;
        size_t done = 0;  // UTF-8 offset up to which morphemes cover the text
        // What MeCab skips between morphemes (white space) is a morpheme of its own that
        // reads as itself, so that the readings keep the text's spacing.
        auto addGap = [&](size_t upTo) {
            if (upTo <= done)
                return;
            Morpheme gap;
            // For "東京 駅" the space is byte 6 and 駅 starts at byte 7. offsets[6] is 2 and
            // offsets[7] is 3, so the gap is one unit at index 2.
            gap.range = {offsets[done], offsets[upTo] - offsets[done]};
            gap.homographs.emplace_back(std::u16string(text + gap.range.start, gap.range.length));
            morphemes.push_back(std::move(gap));
            done = upTo;
        };
        for (; node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0)
                continue;
            const size_t start = size_t(node->surface - utf8.data());
            const size_t end = start + node->length;
            // Skips a node that overlaps covered text or runs past the end; done therefore only
            // grows, and the lookups in offsets stay inside the table.
            if (start < done || end > utf8.size())
                continue;
            addGap(start);
            Morpheme m;
            m.range = {offsets[start], offsets[end] - offsets[start]};
            m.homographs.push_back(readingOf(std::u16string_view(text + m.range.start, m.range.length),
                                             node->feature ? node->feature : ""));
            morphemes.push_back(std::move(m));
            done = end;
        }
        // Covers what follows the last node, so the morphemes together span the whole text.
        addGap(utf8.size());
        *result = std::make_unique<AnalysisResult>(std::move(morphemes));
        return kStatusOK;
    }

private:
    std::optional<std::u16string> readingOf(std::u16string_view surface, std::string_view feature) const
    {
        const auto fields = splitFeature(feature);
        // Positions count from 0. In the IPADIC layout 東京 has トウキョウ in field 7 and トーキョー in field
        // 8. Unknown words may have fewer fields or "*", and then fall through to the surface
        // text.
        const size_t index = mKind == ReadingKind::Hiragana ? 7 : 8;
        if (fields.size() > index && !fields[index].empty() && fields[index] != "*") {
            std::u16string reading = fromUtf8(fields[index]);
            return mKind == ReadingKind::Hiragana ? katakanaToHiragana(reading) : reading;
        }
        // Unknown words: kana, Latin letters, digits and signs read as they are written.
        if (needsReading(surface))
            return std::nullopt;
        std::u16string s(surface);
        return mKind == ReadingKind::Hiragana ? katakanaToHiragana(s) : hiraganaToKatakana(s);
    }

    mecab_t* mTagger;
    ReadingKind mKind;
};

class MeCabEnvironment : public AnalysisEnvironment {
public:
    explicit MeCabEnvironment(ReadingKind kind) : mKind(kind) {}
    int openContext(std::unique_ptr<AnalysisContext>* context) const override
    {
        // The dictionary comes from the system's mecabrc.
        mecab_t* tagger = mecab_new2("");
        if (!tagger)
            return kStatusEngineNotFound;
        *context = std::make_unique<MeCabContext>(tagger, mKind);
        return kStatusOK;
    }

private:
    ReadingKind mKind;
};

#ifdef ZB_HAVE_ANTHY
class AnthyContext : public AnalysisContext {
public:
    explicit AnthyContext(anthy_context_t ac) : mContext(ac) {}
    ~AnthyContext() override { anthy_release_context(mContext); }

    int analyze(const char16_t* text, size_t count, std::unique_ptr<AnalysisResult>* result) override
    {
        if (count > kMaxAnalysisUnits)
            return kStatusTextTooLong;
        std::vector<Morpheme> morphemes;
        if (count == 0) {
            *result = std::make_unique<AnalysisResult>(std::move(morphemes));
            return kStatusOK;
        }
        const std::string utf8 = toUtf8WithOffsets(text, count, nullptr);
        // A null character would end the C string early and leave the rest of the text unanalysed.
        if (utf8.find('\0') != std::string::npos)
            return kStatusAnalysisFailed;  // the engine takes a C string
        // The engine counts segment lengths in code points; map them back to UTF-16.
        std::vector<uint32_t> cpStart;
        // Holds the UTF-16 index of each code point, then the total count. "𠮷a" gives 0, 2, 3. A
        // lone surrogate counts as one, matching the U+FFFD it became in the UTF-8 text.
        for (size_t i = 0; i < count; ++i) {
            cpStart.push_back(uint32_t(i));
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                ++i;
        }
        cpStart.push_back(uint32_t(count));

        anthy_reset_context(mContext);
        if (anthy_set_string(mContext, utf8.c_str()) != 0)
            return kStatusAnalysisFailed;
        anthy_conv_stat stat{};
        if (anthy_get_stat(mContext, &stat) != 0)
            return kStatusAnalysisFailed;
        size_t cp = 0;
        for (int seg = 0; seg < stat.nr_segment; ++seg) {
            anthy_segment_stat ss{};
            if (anthy_get_segment_stat(mContext, seg, &ss) != 0)
                return kStatusAnalysisFailed;
            // Both ends are clamped to the last entry, so segment lengths that add up to more than
            // the text cannot read past the table.
            const size_t from = std::min(cp, cpStart.size() - 1);
            const size_t to = std::min(cp + size_t(std::max(ss.seg_len, 0)), cpStart.size() - 1);
            cp += size_t(std::max(ss.seg_len, 0));
            Morpheme m;
            m.range = {cpStart[from], cpStart[to] - cpStart[from]};
            if (ss.nr_candidate > 0) {
                // A call without a buffer returns the length in bytes; the second call fills a
                // buffer with one more byte for the terminator, which resize then drops. Just the
                // first candidate is kept.
                const int len = anthy_get_segment(mContext, seg, 0, nullptr, 0);
                if (len >= 0) {
                    std::string buf(size_t(len) + 1, '\0');
                    const int got = anthy_get_segment(mContext, seg, 0, buf.data(), len + 1);
                    if (got >= 0) {
                        buf.resize(size_t(got));
                        m.homographs.emplace_back(fromUtf8(buf));
                    } else {
                        m.homographs.emplace_back(std::nullopt);
                    }
                } else {
                    m.homographs.emplace_back(std::nullopt);
                }
            }
            morphemes.push_back(std::move(m));
        }
        *result = std::make_unique<AnalysisResult>(std::move(morphemes));
        return kStatusOK;
    }

private:
    anthy_context_t mContext;
};

class AnthyEnvironment : public AnalysisEnvironment {
public:
    int openContext(std::unique_ptr<AnalysisContext>* context) const override
    {
        // The static makes the library start once per process, at the first open. A failure is
        // remembered too, so later calls return the same status without another try.
        static const bool started = anthy_init() == 0;
        if (!started)
            return kStatusEngineNotFound;
        anthy_context_t ac = anthy_create_context();
        if (!ac)
            return kStatusEngineNotFound;
        // Has to match the UTF-8 that analyze passes in and decodes from the candidates.
        anthy_context_set_encoding(ac, ANTHY_UTF8_ENCODING);
        *context = std::make_unique<AnthyContext>(ac);
        return kStatusOK;
    }
};
#endif

}  // namespace

// The environments are statics, so the pointer handed out stays valid until the program ends and
// the caller must not delete it. Names must match exactly; for an unknown one, or for
// KanaKanjiConversion in a build without Anthy, *environment is left untouched.
int lookupEnvironment(std::string_view name, const AnalysisEnvironment** environment)
{
    static const MeCabEnvironment morphemes(ReadingKind::Hiragana);
    static const MeCabEnvironment speech(ReadingKind::Pronunciation);
    if (name == "JapaneseMorphemeAnalysis") {
        *environment = &morphemes;
        return kStatusOK;
    }
    if (name == "JapaneseTextToSpeech") {
        *environment = &speech;
        return kStatusOK;
    }
#ifdef ZB_HAVE_ANTHY
    static const AnthyEnvironment kanaKanji;
    if (name == "KanaKanjiConversion") {
        *environment = &kanaKanji;
        return kStatusOK;
    }
#endif
    return kStatusEnvironmentNotFound;
}

}  // namespace morph
