// Modules of the suite that a program loads when it first needs them (a library that a start
// should not have to load and relocate): they lie in lib/ztexsuite/ beside the folder of the
// program's file (bin/ of an installation; bin/, tests/ or bench/ of a build).
#pragma once

#include <QtGlobal>

// The function of that name in the module (its file name without prefix and suffix), the
// module loaded on the first question and kept; null, said once on standard error, when the
// module does not load or lacks it.
QFunctionPointer suiteModuleFunction(const char* module, const char* function);
