/*
 * Looks up the layer's texts by key, falls back to the caller's wording, and fills in an argument
 * where one is given.
 */
#include "ZAppTexts.h"

#include "ZError.h"
#include "ZFormat.h"

QString appText(const QString& key, const QString& fallback)
{
    const QString s = localizedString(QStringLiteral("Application"), key);
    // An empty text counts as missing, so a blank entry also yields the fallback.
    return s.isEmpty() ? fallback : s;
}

QString appFormat(const QString& key, const QString& fallback, const QString& argument)
{
    return zformat(appText(key, fallback), argument);
}

QString appFormat(const QString& key, const QString& fallback, long long argument)
{
    return zformat(appText(key, fallback), argument);
}
