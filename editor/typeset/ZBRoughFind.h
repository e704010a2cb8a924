// Rough find between the source and the preview: the find request both directions share
// (`ZBTeXFindSpec`, its scripting arguments), the reduction of text to the letters that
// matching compares, the texts cut around a place of the source, and the scoring search that
// finds the best rough match of a request in a source text.
//
// Texts are compared as UTF-16 units. Kept are ASCII letters (in lower case) and Shift-JIS
// double-byte characters; TeX commands, comments and everything else are dropped, so the
// editor's source reduces as the previewer reduces its page text.
#pragma once

#include "ZRange.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PlistDict;

// The find request: the text at the place and before it, how much was selected, and the source
// file and lines when the document was typeset with source specials.
class ZBTeXFindSpec {
public:
    ZBTeXFindSpec() = default;
    ZBTeXFindSpec(const QString& main, const QString& previous, bool selected, uint64_t length, const QString& path,
                  ZRange lines, bool reopen, uint32_t callerSign);

    // A request from scripting arguments (the keys below); null without a main text or with a
    // main text holding anything but ASCII letters and Shift-JIS double-byte characters.
    static std::unique_ptr<ZBTeXFindSpec> texFindSpecWithArguments_caller(const PlistDict& arguments,
                                                                          uint32_t callerSign);
    bool initWithArguments_caller(const PlistDict& arguments, uint32_t callerSign);

    QString mainStr = QStringLiteral("");
    QString prevStr;  // null: none
    uint64_t selectedLength = 0;
    bool isSelected = false;
    bool needsReopen = false;
    QString srcPath;  // relative to the DVI's folder; null: none
    // First line (TeX lines from 1) and count; location NSNotFound for none, length NSNotFound
    // for an open end.
    ZRange srcLineRange = ZRange::notFound();
    uint32_t caller = 0;  // the requesting application's signature, 0 unknown
};

// The scripting keys of a find request.
namespace findkey {
inline constexpr const char* Direct = "";
inline constexpr const char* Text = "text";
inline constexpr const char* PreviousText = "previousText";
inline constexpr const char* SelectedLength = "selectedLength";
inline constexpr const char* Selecting = "selecting";
inline constexpr const char* Reopen = "reopen";
inline constexpr const char* WithSource = "withSource";
inline constexpr const char* StartLine = "startLine";
inline constexpr const char* UntilLine = "untilLine";
inline constexpr const char* SourceLine = "sourceLine";
inline constexpr const char* InDvi = "inDvi";
}  // namespace findkey

// Whether the character is one rough matching keeps: an ASCII letter or a Shift-JIS
// double-byte character.
bool isRoughFindCharacter(char16_t c);

// A text reduced as a request's text: Shift-JIS double-byte characters, ASCII letters in lower
// case. Null gives "".
QString roughFindKey(const QString& text);

// The source in the range reduced for matching: TeX commands, comments and what is no letter
// dropped. `map` gets, for each kept character, its index in the text; `end` where the
// reduction stopped (past a command that runs over the range's end, or at the end of the line
// of the range's last character after a comment sign).
QString reduceTextForRoughFind(const QString& text, uint64_t start, uint64_t length, std::vector<uint64_t>* map,
                               uint64_t* end);

// The reduced texts around the range, line by line: the part of its first line before it goes
// into the previous text (and whole lines before, up to the previous limit), the range and the
// rest of its last line into the main text (and whole lines after, up to the main limit). The
// range's length becomes the main text's length when that is 2 or more, else 0. `map` gets the
// positions of the main text's characters.
void cutFindSpecTexts(const QString& text, ZRange* range, QString* previous, QString* main, uint64_t previousLimit,
                      uint64_t mainLimit, std::vector<uint64_t>* map);

// The forward search's texts: at most 512 reduced characters before the place and from it.
void fillFindSpecTexts(const QString& text, ZRange* range, QString* previous, QString* main);

// The best rough match of previous + main (both reduced) in the range of the text; NSNotFound
// when nothing matches. With `select` and a complete match, the whole matched place; else at
// most four characters from the match's start, within its line.
ZRange findRoughMatch(const QString& text, ZRange range, const QString& previous, const QString& main, bool select);

// Where a request shows in a text: the match within the range (its first character when
// nothing matches there), or in the whole text without a range; none without a main text.
// `matched` tells whether it is a match.
std::optional<ZRange> findRoughlyInText(const QString& text, const QString& previous, const QString& main, bool select,
                                        std::optional<ZRange> within, bool* matched = nullptr);
