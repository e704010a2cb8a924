// Document kinds (TeX, AppleScript, shell, C, other) with their defaults, and the script kind
// of a file from its first line or its extension.
#pragma once

#include "TextEncoding.h"

#include <QString>

#include <cstdint>

class ZBEncoding;

enum DocKind : int {
    kDocKindOther = 0,
    kDocKindTeX = 1,
    kDocKindAppleScript = 2,
    kDocKindShell = 3,
    kDocKindC = 4,
};

enum ScriptKind : int {
    kScriptKindNone = 0,
    kScriptKindPerl = 1,
    kScriptKindShell = 2,
    kScriptKindAppleScript = 3,
    kScriptKindMorv = 4,  // the editor's own command language
};

struct DocKindDefaults {
    bool isScript = false;
    uint8_t eolType = 2;
    QString commentMark;
};

// False for kind 0 (or any kind outside 1-4), with nothing changed. The encoding may be null
// on entry ("none given").
bool getDocKindDefaults(int kind, DocKindDefaults* outDefaults, const ZBEncoding** inOutEncoding);
int docKindFromName(const QString& mark);
QString docKindName(int kind);
int docKindNamed(const QString& name);
QString commentMarkOfScriptKind(int scriptKind);
// The script kind of the path's extension (0 when not listed) and the comment mark of its
// document kind (null when not listed).
int scriptKindOfExtension(const QString& filePath, QString* outCommentMark);
bool parseShebangLine(const QString& text, QString* outRest, QString* outInterpreter);
int scriptKindOfText(const QString* text, const QString* filePath);
bool containsWordInRange(const QString& text, qsizetype limit, const QString& word);

// What the line-end and kind pop-ups give for the tag of their selected item; selecting an
// item by type or kind is selecting the item of that tag.
int eolTypeFromPopupTag(int tag);
int docKindFromPopupTag(int tag);

// Whether typesetting has a TeX name for the encoding (the table of the transfer's encoding
// names; the typesetting library's tests check that the two agree).
bool hasTeXEncodingName(const ZBEncoding* e);
