// The in/out record that a page hands to one parse: what range to look at and where the
// parse puts what it found (a region, a link target, collected codes, style blocks and line
// ends). Each pointer may be null when the query does not ask for that part.
#pragma once

#include "ZRange.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class ZBoxRegion;
class ZBStyleBlock;

struct SDVIIORec {
    ZRange range{0, NSNotFound};
    ZBoxRegion* region = nullptr;
    int64_t index = -1;
    // The link target string (link mode) or the anchor's text range (anchor mode).
    QByteArray* resultString = nullptr;
    ZRange* resultRange = nullptr;
    std::vector<uint16_t>* codes = nullptr;
    std::vector<std::shared_ptr<ZBStyleBlock>>* styleBlocks = nullptr;
    std::vector<uint64_t>* eols = nullptr;
};
