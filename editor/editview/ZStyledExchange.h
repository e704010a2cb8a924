// Styled text as other programs trade it: HTML and RTF written from the styled-text model
// (faces, sizes, fonts, character and background colours) and read back into attributed text.
// Tables of what is read are flattened to one line per row with the cells split by one tab.
// Reading HTML never loads a resource, local or remote: images and style sheets it links stay
// out; inline pictures of either form are dropped.
#pragma once

#include "ZAttrString.h"

#include <QByteArray>
#include <QString>

#include <optional>

class ZBFont;

// Mime types of the two forms on the clipboard.
inline const QString kZMimeHTML = QStringLiteral("text/html");
inline const QString kZMimeRTF = QStringLiteral("text/rtf");

QString htmlFromAttributedText(const ZAttrString& text);
QByteArray rtfFromAttributedText(const ZAttrString& text);

// None when the data holds no document (empty, not RTF, unreadable).
std::optional<ZAttrString> attributedTextFromHTML(const QString& html);
std::optional<ZAttrString> attributedTextFromRTF(const QByteArray& rtf);

// The installed font a family or PostScript name names (its plain member); null when none.
ZBFont* fontForExchangeName(const QString& name);
// The name written for a font: a family name in ASCII when it has one.
QString exchangeNameOfFont(const ZBFont* font);
