// Temporary files: every one lives in the application's own folder inside the process's
// temporary directory (made private, mode 0700, so that scripts written there cannot be
// replaced by other users), which quitting removes at once.
#pragma once

#include "ZBFileRef.h"

#include <QString>

// A new empty file (or folder) under a name not yet used in the folder (the temporary items
// folder when none is given); null on failure. The item is made exclusively: an item that
// appears meanwhile is never taken over.
ZBFileRefPtr createUniqueChild(const ZBFileRefPtr& folder, const QString& body, const QString& extension,
                               bool folderWanted);
// The temporary items folder, fetched again when the kept one is gone.
ZBFileRefPtr temporaryItemsFolderRef();

class ZBTempFile {
public:
    // Auto-delete on.
    explicit ZBTempFile(const QString& body);
    ZBTempFile(const QString& body, bool autoDelete);
    // These throw ZErrorWithOption "File.Make" with the body when the file cannot be made.
    ZBTempFile(const QString& body, const QString& extension, bool autoDelete);
    ~ZBTempFile();
    ZBTempFile(const ZBTempFile&) = delete;
    ZBTempFile& operator=(const ZBTempFile&) = delete;

    void setAutoDelete(bool autoDelete) { mAutoDelete = autoDelete; }
    const ZBFileRefPtr& fileRef() const { return mFRef; }

    // The application's folder, named after its product word (the application name).
    static bool createMainDirectory();
    static ZBFileRefPtr mainDirectory();
    static ZBFileRefPtr makeNewFileWithNameBody_extension(const QString& body, const QString& extension);
    static ZBFileRefPtr makeSubDirectory(const QString& name);
    static bool deleteAllContents();
    static bool deleteMainDirectory();

private:
    ZBFileRefPtr mFRef;
    bool mAutoDelete = true;
};
