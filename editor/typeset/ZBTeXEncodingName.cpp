/*
 * Finds a simple encoding's number in a fixed table and hands back the table's number and name.
 */
#include "ZBTeXEncodingName.h"

#include "ZBEncoding.h"

namespace {

struct NamedEncoding {
    CFStringEncoding encoding;
    const char* name;
};

const NamedEncoding kTeXNames[] = {
    // clang-format off
    {0x08000100, "utf8"}, {0x420, "sjis"},     {0x920, "euc"},    {0x600, "ascii"},  {0x201, "latin1"},
    {0x202, "latin2"},    {0x203, "latin3"},   {0x204, "latin4"}, {0x209, "latin5"}, {0x20F, "latin9"},
    {0x210, "latin10"},   {0x412, "cp852"},    {0x400, "cp437"},  {0x41A, "cp865"},  {0x0, "applemac"},
    {0x1D, "macce"},      {0xB01, "next"},     {0x501, "cp1250"}, {0x500, "cp1252"}, {0x507, "cp1257"},
    // clang-format on
};

}  // namespace

CFStringEncoding texEncodingName(const ZBEncoding* encoding, QString* outName)
{
    if (encoding && encoding->isSimple()) {
        for (const NamedEncoding& n : kTeXNames) {
            if (n.encoding == encoding->cfEnc()) {
                if (outName)
                    *outName = QString::fromLatin1(n.name);
                return n.encoding;
            }
        }
    }
    // A null, non-simple or unlisted encoding ends here. The number is the same 0x420 that the
    // listed Shift-JIS entry returns, so only the null name tells the fallback from a real "sjis"
    // match.
    if (outName)
        *outName = QString();
    return kCFStringEncodingDOSJapanese;
}
