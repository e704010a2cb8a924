/*
 * Keeps opened resource forks as parsed maps in a static table and tracks nested scopes on a stack
 * of reference numbers. StResourceFile reads and parses the fork, stores the map and pushes its
 * number; the free look-up functions consult the map at the top of the stack, and replaceResource
 * writes the whole fork back. The ZBFileRef operations bypass the table and work on the stored
 * fork, so a map that is already open keeps what it read at opening.
 */
#include "ZResourceFork.h"

#include "FileSystem.h"
#include "ForkStore.h"
#include "ResourceMap.h"

#include <cerrno>
#include <map>
#include <set>
#include <vector>

using namespace zfiles;

namespace {

// A parsed copy of the fork made at opening. Bit 2 of the permission is what allows
// replaceResource to change it.
struct OpenResourceFile {
    QString path;
    int8_t permission = 0;
    ResourceMap map;
};

// Main thread only, like the Resource Manager's own chain.
std::map<int32_t, OpenResourceFile>& openFiles()
{
    static std::map<int32_t, OpenResourceFile> files;
    return files;
}
// The scopes, innermost last; -1 for a scope that opened nothing.
std::vector<int32_t>& scopes()
{
    static std::vector<int32_t> s;
    return s;
}

OpenResourceFile* currentFile()
{
    if (scopes().empty())
        return nullptr;
    // Reference numbers start at 1, so the -1 of a scope that opened nothing is not found, and the
    // look-up fails instead of falling back to an outer file.
    const auto it = openFiles().find(scopes().back());
    return it == openFiles().end() ? nullptr : &it->second;
}

int32_t resultFor(int e)
{
    if (isAccessDeniedErrno(e))
        return kResultAccessDenied;
    if (e == ENOENT)
        return kResultFileNotFound;
    return kResultIOErr;
}

}  // namespace

StResourceFile::StResourceFile(const ZBFileRefPtr& file, int8_t permission, bool* success)
{
    bool ok = false;
    // Permission 0 reports success without opening anything: isOpen stays false and resource calls
    // in the scope fail.
    if (permission == 0) {
        ok = true;
    } else if (file && file->fileExists()) {
        const QString path = file->filePath();
        int e = 0;
        const auto fork = readResourceForkData(path, &e);
        std::optional<ResourceMap> map;
        // A fork with content must parse, or the file stays closed. An empty or absent fork
        // (ENODATA) starts from an empty map when the write bit is set, so permissions 2 and 3
        // open it and 1 does not. Other read errors leave it closed.
        if (fork && !fork->isEmpty())
            map = ResourceMap::parse(*fork);
        else if ((fork || e == ENODATA) && (permission & 2))
            map = ResourceMap();
        if (map) {
            // Numbers count up and are not handed out again when a file closes, so two openings of
            // one path have separate entries and separate maps.
            static int32_t nextRefNum = 1;
            mRefNum = nextRefNum++;
            openFiles()[mRefNum] = OpenResourceFile{path, permission, std::move(*map)};
            ok = true;
        }
    }
    // Pushed after a failure as well, as -1: this hides the outer file for the length of the scope
    // and gives the destructor an entry to remove.
    scopes().push_back(mRefNum);
    if (success)
        *success = ok;
}

StResourceFile::~StResourceFile()
{
    // The search runs from the innermost end and drops one entry. Several unopened scopes may
    // share -1, and a scope that ends out of order still removes its own number rather than the
    // top one.
    auto& s = scopes();
    for (auto it = s.end(); it != s.begin();) {
        --it;
        if (*it == mRefNum) {
            s.erase(it);
            break;
        }
    }
    if (mRefNum != -1)
        openFiles().erase(mRefNum);
}

std::optional<QByteArray> getResourceData(uint32_t type, int16_t id)
{
    const OpenResourceFile* f = currentFile();
    const Resource* r = f ? f->map.find(type, id) : nullptr;
    return r ? std::optional<QByteArray>(r->data) : std::nullopt;
}

std::optional<QByteArray> getIndexedResourceData(uint32_t type, int index)
{
    const OpenResourceFile* f = currentFile();
    // Indexes count from 1; 0 and negative values are turned away before the map is asked.
    const Resource* r = f && index >= 1 ? f->map.indexed(type, index) : nullptr;
    return r ? std::optional<QByteArray>(r->data) : std::nullopt;
}

bool replaceResource(const std::optional<QByteArray>& data, uint32_t type, int16_t id)
{
    OpenResourceFile* f = currentFile();
    if (!f || !(f->permission & 2))
        return false;
    // The edit is made on a copy that replaces the open map only after the write succeeds, so a
    // failed write leaves memory matching what was read or last written.
    ResourceMap changed = f->map;
    const bool removed = changed.remove(type, id);
    if (data)
        changed.put(Resource{type, id, QByteArray(), 0, *data});
    else if (!removed)
        return true;
    const QByteArray fork = changed.serialize();
    // An empty result is treated as a failure and not written, because writing empty data is how
    // removeResFork clears a fork.
    if (fork.isEmpty() || !writeResourceForkData(f->path, fork))
        return false;
    f->map = std::move(changed);
    return true;
}

ZHandle handleFromData(const QByteArray& data)
{
    // Building from pointer and size copies the bytes, so the handle shares no storage with the
    // caller's array.
    return new ZHandleRec{QByteArray(data.constData(), data.size())};
}

std::optional<QByteArray> dataFromHandle(ZHandle handle)
{
    return handle ? std::optional<QByteArray>(handle->bytes) : std::nullopt;
}

void disposeHandle(ZHandle handle)
{
    delete handle;
}

// ---- whole forks

bool ZBFileRef::hasResFork() const
{
    return fileExists() && resourceForkLength(filePath()) != 0;
}

std::optional<QByteArray> ZBFileRef::readResFork() const
{
    if (!fileExists())
        return std::nullopt;
    // An empty fork and one above the size limit are both reported as no fork.
    auto fork = readResourceForkData(filePath());
    if (!fork || fork->isEmpty() || uint64_t(fork->size()) > kMaxResourceForkLength)
        return std::nullopt;
    return fork;
}

bool ZBFileRef::writeResFork_accessDenied(const std::optional<QByteArray>& data, bool* accessDenied)
{
    if (accessDenied)
        *accessDenied = false;
    if (!fileExists())
        return false;
    // With nothing to write the call succeeds and leaves a fork already on this file as it is;
    // removeResFork is the call that clears one.
    if (!data || data->isEmpty())
        return true;
    int e = 0;
    if (writeResourceForkData(filePath(), *data, ForkStore::Automatic, &e))
        return true;
    if (accessDenied)
        *accessDenied = isAccessDeniedErrno(e);
    return false;
}

bool ZBFileRef::copyResForkFromFile(const ZBFileRef& source)
{
    if (!fileExists() || !source.fileExists())
        return false;
    int e = 0;
    const auto fork = readResourceForkData(source.filePath(), &e);
    // A source without a fork (ENODATA) counts as copied, as does an empty one below; in both
    // cases this file's own fork stays. Other read errors fail.
    if (!fork)
        return e == ENODATA;
    if (fork->isEmpty())
        return true;
    return writeResourceForkData(filePath(), *fork);
}

bool ZBFileRef::removeResFork()
{
    if (!fileExists())
        return false;
    return writeResourceForkData(filePath(), QByteArray());
}

bool ZBFileRef::addResForkWithResultCode(int32_t* resultCode)
{
    int32_t result = kResultNoErr;
    if (!fileExists()) {
        result = kResultFileNotFound;
    } else if (!hasResourceForkEntry(filePath())) {
        // Empty data is written only when no fork entry exists, since writing it over an existing
        // fork would clear the resources there.
        int e = 0;
        if (!writeResourceForkData(filePath(), QByteArray(), ForkStore::Automatic, &e))
            result = resultFor(e);
    }
    // A fork that is there already (-1421) counts as made.
    if (resultCode)
        *resultCode = result;
    return result == kResultNoErr;
}

// ---- look-ups by name and by index

std::optional<QByteArray> readNamedResourceData(uint32_t type, const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 255)
        return std::nullopt;
    const OpenResourceFile* f = currentFile();
    if (!f)
        return std::nullopt;
    // The first match in map order wins, and a resource without a name is passed over.
    for (const Resource& r : f->map.resources())
        if (r.type == type && r.name && *r.name == name)
            return r.data;
    return std::nullopt;
}

int countResourcesOfType(uint32_t type)
{
    const OpenResourceFile* f = currentFile();
    return f ? f->map.count(type) : 0;
}

int countResourceTypes()
{
    const OpenResourceFile* f = currentFile();
    if (!f)
        return 0;
    // The set counts a type once however many resources carry it.
    std::set<uint32_t> types;
    for (const Resource& r : f->map.resources())
        types.insert(r.type);
    return int(types.size());
}

bool getIndexedResourceInfo(uint32_t type, int index, int16_t* id, QByteArray* name)
{
    const OpenResourceFile* f = currentFile();
    const Resource* r = f && index >= 1 ? f->map.indexed(type, index) : nullptr;
    if (!r)
        return false;
    // Both outputs are optional, and on failure neither has been written.
    if (id)
        *id = r->id;
    if (name)
        *name = r->name.value_or(QByteArray());
    return true;
}
