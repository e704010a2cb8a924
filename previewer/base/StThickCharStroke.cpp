/*
 * Keeps one shared stroke ratio that each object sets and its destructor restores, so nested
 * scopes work.
 */
#include "StThickCharStroke.h"

namespace {
double gCharStrokeRatio = 0.0;
}

StThickCharStroke::StThickCharStroke(bool flag) : mSaved(gCharStrokeRatio)
{
    gCharStrokeRatio = flag ? 0.02 : 0.0;
}

StThickCharStroke::~StThickCharStroke()
{
    gCharStrokeRatio = mSaved;
}

double StThickCharStroke::currentStrokeRatio()
{
    return gCharStrokeRatio;
}
