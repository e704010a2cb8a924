// The "Each" store of the previewer's preference file: values that single components own
// (window states, the full-screen selection mode, ...). The preference file fills it when it
// is read and writes it back when it is saved.
#pragma once

#include "PlistValue.h"

// Null when absent.
PlistValue previewerEachPrefObject(const QString& key);
// A null value removes the key.
void setPreviewerEachPrefObject(const PlistValue& value, const QString& key);
PlistDict& previewerEachPrefs();
