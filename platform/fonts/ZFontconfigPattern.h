// Reading values out of a fontconfig pattern: every string of an object, or its first integer.
#pragma once

#include <QString>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace zfc {

inline QStringList patternStrings(FcPattern* p, const char* object)
{
    QStringList out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, object, i, &s) == FcResultMatch; ++i)
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(s)));
    return out;
}

inline int patternInt(FcPattern* p, const char* object, int fallback)
{
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

}  // namespace zfc
