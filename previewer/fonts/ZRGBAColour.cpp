/*
 * Classifies colours as black or white and inverts them; alpha plays no part, so a fully
 * transparent black still tests black.
 */
#include "ZRGBAColour.h"

#include <cmath>

bool rgbaIsBlack(const ZRGBA& c)
{
    return std::fabs(c.red) < 0.001 && std::fabs(c.green) < 0.001 && std::fabs(c.blue) < 0.001;
}

bool rgbaIsWhite(const ZRGBA& c)
{
    return std::fabs(c.red - 1) < 0.001 && std::fabs(c.green - 1) < 0.001 && std::fabs(c.blue - 1) < 0.001;
}

ZRGBA invertedColour(const ZRGBA& c)
{
    return {1 - c.red, 1 - c.green, 1 - c.blue, c.alpha};
}
