// The analysis component behind Morphan: named environments, contexts opened on them and the
// results of one analysed text. Every operation answers a status (0 for success) and gives
// its result through an out-parameter, so that the request handling decides what a failure
// means (an error reply, or a placeholder reading in lossy mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morph {

// Statuses of the component.
constexpr int kStatusOK = 0;
constexpr int kStatusBadParameter = -1715;    // a request or name that cannot be used
constexpr int kStatusNoSuchItem = -1701;      // an index or key the result does not hold
constexpr int kStatusTextTooLong = -6991;     // the text exceeds kMaxAnalysisUnits
constexpr int kStatusAnalysisFailed = -6990;  // the engine gave no result for the text
constexpr int kStatusEnvironmentNotFound = -6986;
constexpr int kStatusEngineNotFound = -7000;  // the engine or its dictionary cannot start

// Longest text (in UTF-16 code units) that one analysis takes.
constexpr size_t kMaxAnalysisUnits = 65535;

struct TextRange {
    uint32_t start = 0;   // UTF-16 offset in the analysed text
    uint32_t length = 0;  // UTF-16 units
};

struct Morpheme {
    TextRange range;
    // Candidates, best first; a candidate without a reading is nullopt.
    std::vector<std::optional<std::u16string>> homographs;
};

class AnalysisResult {
public:
    explicit AnalysisResult(std::vector<Morpheme> morphemes) : mMorphemes(std::move(morphemes)) {}

    int morphemeCount(long* count) const;
    // Morphemes count from 1.
    int morphemeRange(long index, TextRange* range) const;
    int firstHomographReading(long index, std::u16string* reading) const;

    const std::vector<Morpheme>& morphemes() const { return mMorphemes; }

private:
    std::vector<Morpheme> mMorphemes;
};

class AnalysisContext {
public:
    virtual ~AnalysisContext() = default;
    virtual int analyze(const char16_t* text, size_t count, std::unique_ptr<AnalysisResult>* result) = 0;
};

class AnalysisEnvironment {
public:
    virtual ~AnalysisEnvironment() = default;
    virtual int openContext(std::unique_ptr<AnalysisContext>* context) const = 0;
};

// The environments: "JapaneseMorphemeAnalysis" (hiragana readings), "JapaneseTextToSpeech"
// (katakana pronunciations) and, where the kana-kanji converter is built in,
// "KanaKanjiConversion" (kana to kanji). Any other name: kStatusEnvironmentNotFound.
int lookupEnvironment(std::string_view name, const AnalysisEnvironment** environment);

// Helpers shared by the engines, public for the tests.
std::u16string katakanaToHiragana(std::u16string text);
std::u16string hiraganaToKatakana(std::u16string text);
// UTF-8 of the text (unpaired surrogates become U+FFFD) and, for each byte offset of it
// (and its end), the UTF-16 offset it starts at.
std::string toUtf8WithOffsets(const char16_t* text, size_t count, std::vector<uint32_t>* offsets);
std::u16string fromUtf8(std::string_view bytes);

}  // namespace morph
