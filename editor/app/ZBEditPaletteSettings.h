// The "Edit.Dialog" settings of the edit palettes, read and written with the main preference
// file and set by the preferences window.
#pragma once

#include "PlistValue.h"

#include <QString>

struct ZBEditPaletteSettings {
    QString paneName;           // "edit palette pane name": a new palette starts with it
    PlistArray list;            // "edit palette list": the remembered palettes
    bool multiple = false;      // "edit palette multiple": a segment click adds its pane
    bool restores = false;      // "edit palette restores": remembered palettes come back at launch
    bool smallToolbar = false;  // "edit palette small toolbar"
    static ZBEditPaletteSettings& shared();
};
