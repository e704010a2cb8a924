/*
 * Builds the output that a page parse runs through: a ZDVIPageOutput, given its printing and
 * Shift-JIS pairing settings before the caller owns it.
 */
#include "ZPageOutput.h"

#include "ZDVIPageOutput.h"

ZPageOutput::~ZPageOutput() = default;

std::unique_ptr<ZPageOutput> makePageOutput(GraphicsContext* context, bool printing, bool shiftJISPairing,
                                            ZRenderContext* render)
{
    auto output = std::make_unique<ZDVIPageOutput>(context, render);
    output->setPrinting(printing);
    output->setShiftJISPairing(shiftJISPairing);
    return output;
}
