// A colour as red, green, blue and alpha components between 0 and 1: the one definition that
// the kit's drawing helpers and the previewer's colour specials share.
#pragma once

struct ZRGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ZRGBA&) const = default;
};
