// One styled run of page text: the font spec, size and colour that hold from `blockLoc` on,
// up to the next block's location.
#pragma once

#include "ZBFontStyle.h"
#include "ZRGBAColour.h"

#include <cstdint>
#include <memory>

class ZBStyleBlock {
public:
    ZBStyleBlock(ZBFontSpecPtr spec, double size, const ZRGBA& color, uint64_t loc)
        : mFontSpec(std::move(spec)), mFontSize(size), mFontColor(color), mBlockLoc(loc)
    {
    }
    static std::shared_ptr<ZBStyleBlock> styleBlockWithFontSpec_size_color_blockLoc(ZBFontSpecPtr spec, double size,
                                                                                    const ZRGBA& color, uint64_t loc)
    {
        return std::make_shared<ZBStyleBlock>(std::move(spec), size, color, loc);
    }

    const ZBFontSpecPtr& fontSpec() const { return mFontSpec; }
    double fontSize() const { return mFontSize; }
    const ZRGBA& fontColor() const { return mFontColor; }
    uint64_t blockLoc() const { return mBlockLoc; }

private:
    ZBFontSpecPtr mFontSpec;
    double mFontSize;
    ZRGBA mFontColor;
    uint64_t mBlockLoc;
};
