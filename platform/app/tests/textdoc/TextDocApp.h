// The small plain-text program of the layer's tests ("TextDoc", signature 'zTxt'): plain UTF-8
// text files in windows with the main menu of its description.
#pragma once

#include <cstdint>

class ZApplication;

inline constexpr uint32_t kTextDocSignature = 0x7A547874;  // 'zTxt'

// Sets the program up on the application object and launches it (ZApplication::launch).
int textDocLaunch(ZApplication& app);
