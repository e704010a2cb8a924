// The titles of the Undo and Redo items: the document's short action names ("cut",
// "modify item") through the localised table, inside the formats "undo--Undo Title" and
// "undo--Redo Title".
#pragma once

#include <QString>

class MyUndoManager {
public:
    static QString undoMenuTitleForUndoActionName(const QString& actionName);
    static QString redoMenuTitleForUndoActionName(const QString& actionName);
};
