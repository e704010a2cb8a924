// How the special handlers reach the page interpreter and its output: the position in the
// text a parse collects, and the fonts and faces that specials put in place of the page's own.
#pragma once

#include <cstdint>

class ZBFont;
class ZDVIPort;
struct QDFace2;

uint64_t portTextPosition(ZDVIPort& port);
void applyOverrideFonts(ZDVIPort& port, ZBFont* japanese, ZBFont* roman);
void applyOverrideFaces(ZDVIPort& port, const QDFace2& faces);
