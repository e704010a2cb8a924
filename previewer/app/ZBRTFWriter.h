// Styled text as RTF for the clipboard and drags: fonts by family, sizes, colours, bold,
// italic and underline; characters beyond ASCII as Unicode escapes.
#pragma once

#include <QByteArray>

class ZAttrString;

QByteArray rtfFromAttributedString(const ZAttrString& text);
