// The editing view's text storage is a QTextDocument whose character formats carry the
// attributes of the styled-text model (a PlistDict per run, under one user property), with
// the fonts and colours Qt draws made from them. Mono-styled text keeps no font in its runs:
// the view's font pair draws all of it.
#pragma once

#include "PlistValue.h"
#include "ZAttrString.h"
#include "ZRange.h"

#include <QTextCharFormat>

class QTextDocument;
class QTextBlock;

// The object type of the character format of a graphics cell's U+FFFC: the text views draw it
// through the cells' text object handler.
inline constexpr int kZGraphicsCellObjectType = QTextFormat::UserObject + 0x47;

// The attributes of a run, empty when it has none.
PlistDict attributesOfFormat(const QTextCharFormat& format);
// The format that carries the attributes. `mono` drops the font and size (the pair draws them).
QTextCharFormat formatForAttributes(const PlistDict& attributes, bool mono);

// The characters of the range with their attributes; paragraph ends are line feeds.
ZAttrString attributedSubstring(const QTextDocument* document, ZRange range);
// The attributes at an index and the run that holds them (clipped to the block).
PlistDict attributesAtIndex(const QTextDocument* document, uint64_t index, ZRange* effectiveRange = nullptr);
// Replaces the range by the text, each run in the format of its attributes.
void replaceInDocument(QTextDocument* document, ZRange range, const ZAttrString& text, bool mono);
// Puts the attributes over the range of the text that is there (the characters stay).
void setAttributesInDocument(QTextDocument* document, ZRange range, const ZAttrString& styled, bool mono);
uint64_t documentTextLength(const QTextDocument* document);
