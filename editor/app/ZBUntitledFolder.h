// The private folder where every untitled document has a real file, so that it has a place
// (and a graphics folder) before it is saved. One per run, inside the application's temporary
// folder, made on first use; it goes with the temporary folder at quit.
#pragma once

#include "ZBFileRef.h"

#include <QString>

// A new file of that name in the untitled folder, with an empty resource fork; null when the
// folder or the file cannot be made.
ZBFileRefPtr newUntitledTempFile(const QString& name);
bool untitledTempFolderExists();
// The folder exists and is the file's parent folder.
bool isInUntitledTempFolder(const ZBFileRefPtr& file);
// A file is deleted; a folder loses its items one by one, or goes as a whole when one of them
// cannot be deleted.
void deleteFileOrContents(const ZBFileRefPtr& file);
