// The script runs of a page's text (Japanese and roman stretches) and the previewer's find
// state: a text split into what stands before the place and the place itself, normalised so
// that what was typed in the editor is found in what TeX set.
#pragma once

#include "ZRange.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ZBFont;
class ZBStyleBlock;

class ZBScriptBlock {
public:
    ZBScriptBlock(ZBFont* font, bool sjis, uint64_t blockLoc) : mFont(font), mSJIS(sjis), mBlockLoc(blockLoc) {}
    static std::shared_ptr<ZBScriptBlock> scriptBlockWithFont_sjis_blockLoc(ZBFont* font, bool sjis, uint64_t loc)
    {
        return std::make_shared<ZBScriptBlock>(font, sjis, loc);
    }

    // Null for the closing block.
    ZBFont* font() const { return mFont; }
    bool sjis() const { return mSJIS; }
    uint64_t blockLoc() const { return mBlockLoc; }

private:
    ZBFont* mFont;
    bool mSJIS;
    uint64_t mBlockLoc;
};
using ZBScriptBlockPtr = std::shared_ptr<ZBScriptBlock>;
using ZBScriptRuns = std::vector<ZBScriptBlockPtr>;

struct ZScriptRunIterator {
    ZBScriptRuns blocks;
    size_t current = 0;
    // Where the current run ends.
    uint64_t runEnd = 0;

    void runAt(uint64_t index);
    const ZBScriptBlock& block() const { return *blocks[current]; }
};

// The runs end with a closing block at the text length.
void makeScriptRuns(const std::vector<std::shared_ptr<ZBStyleBlock>>& styleBlocks, uint64_t textLength,
                    ZScriptRunIterator* iterator);

// Shift JIS double-byte characters as they are, ASCII letters lower-cased, nothing else.
QString normalizeFindText(const QString& text);

class ZDVIFindState {
public:
    void setTexts(const QString& previous, const QString& main);
    bool receiveFindText(const QString& text, int64_t fileIndex, int64_t line, int64_t fileNameCount);
    uint64_t findTextLength() const { return mValid ? uint64_t(mPrevious.size() + mMain.size()) : 0; }
    // The best place in the text within the range; the matched length (0 for none) and, when
    // found, the range of the matched main part.
    uint64_t matchInText(const QString& text, const ZBScriptRuns& runs, ZRange* range) const;

    const QString& previous() const { return mPrevious; }
    const QString& main() const { return mMain; }
    bool isValid() const { return mValid; }

private:
    QString mPrevious;
    QString mMain;
    bool mValid = true;
};

ZDVIFindState& sharedDVIFindState();

// Selection flags of the view that shaping reads.
enum : uint32_t { kSelectionMark = 16, kSelectionAfterPrevious = 32 };
// Shapes a found place or selection before it is shown, over the page's text length and
// line ends.
void expandTextSelection(uint64_t textLength, const std::vector<uint64_t>& eols, ZRange* range, uint32_t flags);
class ZBDVIPage;
void expandTextSelectionInPage(ZBDVIPage& page, ZRange* range, uint32_t flags);
