/*
 * Carries the state of specials from page to page: a prescan saves what is current at a page's
 * start into that page's info, and later parses restore it from there. `beginParse` comes first,
 * since `restorePageState` tests the mode it sets.
 */
#include "ZDVISpclBuff.h"

#include "ZDVIPort.h"

void ZDVISpclBuff::beginParse(uint32_t parseMode, ZDVIPort* port)
{
    mode = parseMode;
    hyperStack.setMode(parseMode, port);
    srcState.mode = parseMode;
    srcState.port = port;
}

void ZDVISpclBuff::savePageState(SDVISpclInfo& info)
{
    colourStack.saveState(info);
    info.pageColour = backgroundColour;
    faceList.saveState(info);
    macFontStack.saveState(info);
    hyperStack.saveState(info);
    info.startFileIndex = srcState.currentFileIndex;
    info.srcSpecials.records.clear();
    info.srcSpecials.positionsComputed = false;
    // The source state keeps this address, so the info must stay in place while the page is
    // parsed.
    srcState.pageInfo = &info;
}

void ZDVISpclBuff::restorePageState(SDVISpclInfo& info, SDVIIORec* record)
{
    colourStack.restoreState(info);
    backgroundColour = info.pageColour;
    faceList.restoreState(info);
    macFontStack.restoreState(info);
    hyperStack.restoreState(info, record);
    srcState.currentFileIndex = info.startFileIndex;
    srcState.pageInfo = &info;
    // A source parse starts from an empty list; other modes keep the records already there.
    if (mode & kDVISrc)
        info.srcSpecials.records.clear();
}

void ZDVISpclBuff::endPrescanPage(SDVISpclInfo& info)
{
    info.srcSpecials.records.shrink_to_fit();
}

void ZDVISpclBuff::applyToPort(ZDVIPort& port) const
{
    port.setTextColour(colourStack.currentColor());
    faceList.apply(port);
    macFontStack.apply(port);
}
