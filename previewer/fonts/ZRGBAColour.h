// A colour as RGBA components between 0 and 1, as colour specials and the output device use it.
#pragma once

#include "ZRGBA.h"

// Red, green and blue each within 0.001 of 0 (or of 1 for white).
bool rgbaIsBlack(const ZRGBA& colour);
bool rgbaIsWhite(const ZRGBA& colour);
// Red, green and blue each replaced by 1 minus itself; the alpha stays.
ZRGBA invertedColour(const ZRGBA& colour);
