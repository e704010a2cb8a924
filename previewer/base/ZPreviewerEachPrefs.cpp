/*
 * Keeps one dictionary for the whole program, created on first use; previewerEachPrefs exposes it
 * directly, so edits there are shared.
 */
#include "ZPreviewerEachPrefs.h"

PlistDict& previewerEachPrefs()
{
    static PlistDict each;
    return each;
}

PlistValue previewerEachPrefObject(const QString& key)
{
    return previewerEachPrefs().value(key);
}

void setPreviewerEachPrefObject(const PlistValue& value, const QString& key)
{
    if (value.isNull())
        previewerEachPrefs().remove(key);
    else
        previewerEachPrefs().set(key, value);
}
