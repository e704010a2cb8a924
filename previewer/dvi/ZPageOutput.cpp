#include "ZPageOutput.h"

ZPageOutput::~ZPageOutput() = default;
