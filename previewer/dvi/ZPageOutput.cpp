#include "ZPageOutput.h"

#include "ZDVIPageOutput.h"

ZPageOutput::~ZPageOutput() = default;

std::unique_ptr<ZPageOutput> makePageOutput(ZCGContext* context)
{
    return std::make_unique<ZDVIPageOutput>(context);
}
