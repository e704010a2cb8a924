// Bookmark data and old alias records from memory, as preference files and documents carry
// them: decoded, and an alias record turned into bookmark data that decodes again.
#include "Bookmark.h"
#include "FuzzSeeds.h"
#include "ZBAlias.h"
#include "ZBFileRef.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        QFile f(dir.filePath(QStringLiteral("sub/文書.tex")));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
        f.close();
        if (const auto record = zfiles::makeBookmarkRecord(f.fileName(), dir.path()))
            fuzzseeds::write(QStringLiteral("bookmark"), zfiles::encodeBookmark(*record));
        const ZBFileRefPtr target = ZBFileRef::fileRefWithPath(f.fileName());
        const ZBFileRefPtr origin = ZBFileRef::fileRefWithPath(dir.path());
        if (const auto alias = newAliasRecord(origin, target))
            fuzzseeds::write(QStringLiteral("alias"), *alias);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    zfiles::isBookmarkData(input);
    zfiles::decodeBookmark(input);
    isAliasRecordData(input);
    if (const std::optional<QByteArray> bookmark = bookmarkDataFromAliasRecord(input))
        zfiles::decodeBookmark(*bookmark);
    return 0;
}
