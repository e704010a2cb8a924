#include "ZDVIStatePort.h"

#include "ZDVISpclBuff.h"

#include "SDVIIORec.h"
#include "ZDVIPort.h"

uint64_t portTextPosition(ZDVIPort& port)
{
    // In a parse that collects the text, positions count in that text (with its inserted
    // spaces and newlines), so that the ranges of href marks cut the collected text.
    if (const SDVIIORec* record = port.record(); record && record->codes)
        return record->codes->size();
    return port.output().textIndex();
}

void applyOverrideFonts(ZDVIPort& port, ZBFont* japanese, ZBFont* roman)
{
    port.output().setOverrideFonts(japanese, roman);
}

void applyOverrideFaces(ZDVIPort& port, const QDFace2& faces)
{
    port.output().setOverrideFaces(uint32_t(faces.japanese) << 8 | faces.roman);
}
