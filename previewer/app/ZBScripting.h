// The previewer's answers on the event link (signature 'gVlv'): the forward find of the
// editor ('gVlv'/'FndR'), closing the windows of DVI files ('gVlv'/'ClsW') and the list of
// the open DVI files with their sources (get-data of the application property 'DVIs').
#pragma once

#include "PlistValue.h"

class AEDesc;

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
