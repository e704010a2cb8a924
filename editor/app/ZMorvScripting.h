// What other programs ask of the editor over the event link. The commands are events of class
// 'zLvn' whose four-character keywords stand for the command's argument names (the table of
// the editor's scripting definition, kMorvScriptCommands); properties of the application and
// of its documents are read with 'core'/'getd' and set with 'core'/'setd', documents being 'obj '
// specifiers of class 'docu' by name or by index. Failures answer -1715 (a missing or unusable
// argument), -10000 (the command failed) or -43 (no TeX log), with an error text when the
// operation gave one.
#pragma once

#include "PlistValue.h"

#include <QString>

#include <cstdint>

class AEDesc;
class ZBDocument;

// Installs the handlers on the program's event link.
void installEditorScripting();

// The evaluated arguments of an event: each parameter of the command's table under its
// argument name, the direct parameter under "". Texts are strings, booleans booleans, numbers
// and four-character codes numbers, file references path strings, lists arrays.
PlistDict scriptArgumentsOfEvent(const AEDesc& event);
PlistValue plistOfScriptDesc(const AEDesc& desc);
AEDesc scriptDescOfPlist(const PlistValue& value);

// The result of a handler: an error number (0 for success), the result (null for none) and the
// error text (empty for none).
struct ZScriptAnswer {
    int32_t error = 0;
    PlistValue result;
    QString errorText;
};
// Runs the application command of that event id with the evaluated arguments; an id that is
// not in the table answers -1708.
ZScriptAnswer runApplicationScriptCommand(uint32_t eventID, const PlistDict& arguments);
// Runs a document command ('Rvrt', 'Cmpl', 'Typs', 'PrFl', 'ScLg', 'ShLg').
ZScriptAnswer runDocumentScriptCommand(ZBDocument& document, uint32_t eventID, const PlistDict& arguments);

// The program-wide script variables, for tests.
void clearScriptVariables();

// The application's properties: 'wDir' workingDirectory, 'sTeX' shellTeXPath.
PlistValue applicationScriptProperty(uint32_t code, int32_t* error);
int32_t setApplicationScriptProperty(uint32_t code, const PlistValue& value);
// A document's properties by their scripting keys ("selection", "documentKind", ...).
PlistValue documentScriptProperty(ZBDocument& document, const QString& key);
void setDocumentScriptProperty(ZBDocument& document, const QString& key, const PlistValue& value);
// The key of a document property code, empty for none.
QString documentPropertyKeyOfCode(uint32_t code);

// The document an 'obj ' specifier of class 'docu' names: by name (its title, its file's name
// or path) or by index from 1 in window order, negative from the back. Null for none.
ZBDocument* documentOfScriptSpecifier(const AEDesc& specifier);

// The application of that name in the applications folder or one of its subfolders (two
// levels at most); an exact name (case and extension aside) wins over a prefix. Null for none.
QString findApplicationInApplicationsFolder(const QString& name);
QString findApplicationInFolder(const QString& folder, const QString& name);
