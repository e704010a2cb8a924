#include "ZPageOutput.h"

ZPageOutput::~ZPageOutput() = default;

std::unique_ptr<ZPageOutput> makePageOutput(ZCGContext* /*context*/)
{
    return std::make_unique<ZPageOutput>();
}
