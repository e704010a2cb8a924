// The previewer's answers on the event link (signature 'gVlv'): the forward find of the
// editor ('gVlv'/'FndR'), closing the windows of DVI files ('gVlv'/'ClsW') and the list of
// the open DVI files with their sources (get-data of the application property 'DVIs').
#pragma once

#include "PlistValue.h"

#include <cstdint>

class AEDesc;
class QString;
class ZBDocument;

// Installs the handlers on the program's event link.
void installPreviewerScripting();

// The find arguments of a forward-find event, by their scripting keys ("text", "startLine",
// ...; the direct parameter under ""), and the DVI of "inDvi" (empty when there is none that
// is a path or a file URL).
PlistDict findArgumentsOfEvent(const AEDesc& event, QString* dviPath);

// The handlers themselves: the error number of the answer (0 when done).
int handleFindRoughlyEvent(const AEDesc& event);
void handleCloseWindowEvent(const AEDesc& event);
AEDesc dvisList();

// Documents are addressed by 'obj ' specifiers of class 'docu', by name (the window's title or
// the file's path, form 'name') or by index from 1 in window order, negative from the back
// (form 'indx'). Null for anything else.
ZBDocument* documentOfSpecifier(const AEDesc& specifier);
// Properties of a document ('LdSc' landscape, 'PpNm' paper name, 'PpWd' and 'PpHt' the paper
// size in points; 'JmpU' whether a selection jumps to its URL, write only).
AEDesc documentPropertyValue(ZBDocument& document, uint32_t property, int32_t* error);
int32_t setDocumentProperty(ZBDocument& document, uint32_t property, const AEDesc& value);
// The TeX bin folder from a script ('TXbn' of the application); false when refused.
bool receiveShellTeXPath(const QString& path);
