#include "ZDVISpclBuff.h"

void ZDVISpclBuff::savePageState(SDVISpclInfo& info) const
{
    info.colourStack = colourStack;
    info.pageColour = backgroundColour;
    info.faces = faces;
    info.macFontStack = macFontStack;
    info.baseURL = baseURL;
}

void ZDVISpclBuff::restorePageState(SDVISpclInfo& info, bool collectsSources)
{
    colourStack = info.colourStack;
    backgroundColour = info.pageColour;
    faces = info.faces;
    macFontStack = info.macFontStack;
    baseURL = info.baseURL;
    linkStack.clear();
    if (collectsSources)
        info.srcSpecials.clear();
}
