// Resource forks: settings that belong to one file travel in its fork ('Plst' 1000 of the
// editor, 'PfPl' 1000 of the previewer, 'PDFc' 9999 of converted graphics). A fork is reached
// either as a resource file opened for one scope (`StResourceFile`, with the calls below
// working on the innermost open scope) or whole, through the `ZBFileRef` fork operations.
#pragma once

#include "ZBFileRef.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// Opens the file's resource fork as the current resource file until the scope ends.
// Permission: 0 none, 1 read, 2 write, 3 read and write. A fork without resources opens only
// with write permission; a damaged fork never opens (and is never overwritten).
class StResourceFile {
public:
    StResourceFile(const ZBFileRefPtr& file, int8_t permission, bool* success = nullptr);
    ~StResourceFile();
    StResourceFile(const StResourceFile&) = delete;
    StResourceFile& operator=(const StResourceFile&) = delete;

    bool isOpen() const { return mRefNum != -1; }

private:
    int32_t mRefNum = -1;
};

// These act on the innermost `StResourceFile` scope only; inside a scope that did not open
// (or outside every scope) they fail.
std::optional<QByteArray> getResourceData(uint32_t type, int16_t id);
std::optional<QByteArray> getIndexedResourceData(uint32_t type, int index);
// Removes the resource, then adds the data (none: only removes) with an empty name. The fork
// is written at once, so the result tells whether the change was kept.
bool replaceResource(const std::optional<QByteArray>& data, uint32_t type, int16_t id);

// A memory handle: a block of bytes the caller owns until `disposeHandle`.
struct ZHandleRec {
    QByteArray bytes;
};
using ZHandle = ZHandleRec*;
ZHandle handleFromData(const QByteArray& data);
std::optional<QByteArray> dataFromHandle(ZHandle handle);
void disposeHandle(ZHandle handle);

// The largest fork read whole.
constexpr uint64_t kMaxResourceForkLength = 0x7FFFFFFE;
// Result codes of `ZBFileRef::addResForkWithResultCode`.
enum : int32_t {
    kResultNoErr = 0,
    kResultFileNotFound = -43,
    kResultIOErr = -36,
    kResultAccessDenied = -5000,
    kResultForkExists = -1421
};

// ---- look-ups by name and by index, in the innermost open resource file only

// The data of the resource of that type and name (1 to 255 bytes, compared byte for byte);
// none when absent, when the name is empty or longer, or when no resource file is open.
std::optional<QByteArray> readNamedResourceData(uint32_t type, const QByteArray& name);
// The number of resources of the type; 0 without an open resource file.
int countResourcesOfType(uint32_t type);
// The number of resource types; 0 without an open resource file.
int countResourceTypes();
// The id and name of the index-th (from 1) resource of the type, without its data; a resource
// without a name gives an empty name. False when there is no such resource.
bool getIndexedResourceInfo(uint32_t type, int index, int16_t* id, QByteArray* name);
