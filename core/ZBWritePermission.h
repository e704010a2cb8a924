// Asking for, and adding, the write permission a refused save needs: by the user's own rights
// when they suffice, else through the privileged helper.
#pragma once

#include "ZBFileRef.h"

// Asks the user ("Alert_WritePermission") and makes the file and its folder writable. Throws
// ZFileErr "File.UserCanceled.DontAlert" when the user declines, "File.Write" when the
// permission cannot be added.
void ensureWritePermission(const ZBFileRefPtr& file);

// True when the item is writable for this user afterwards. Write is added for the owner, or for
// the group when the user is only of the item's group; never for everyone.
bool repairWritePermission(const ZBFileRefPtr& item);
