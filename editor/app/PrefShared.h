// The shared document defaults and application settings, as the preference file and the
// preference panels read and set them: one definition for the files of the folder, which may
// share a unit.
#pragma once

#include "ZBDocDefaults.h"
#include "ZMainPrefs.h"

inline ZBDocDefaults& dd()
{
    return ZBDocDefaults::sharedDocDefaults();
}
inline ZAppSettings& app()
{
    return ZAppSettings::shared();
}
