#include "ZBPaths.h"

#include "FileSystem.h"
#include "ForkStore.h"
#include "LaunchServices.h"
#include "PlistCodec.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString joined(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool entryExists(const QString& path)
{
    return zfiles::statPath(path, false).has_value();
}

QString nameWithExtension(const QString& body, const QString& extension)
{
    return extension.isEmpty() ? body : body + QLatin1Char('.') + extension;
}

qsizetype utf8Length(const QString& s)
{
    return s.toUtf8().size();
}

QString baseNameOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace

QString resolveLinkPath(const QString& path)
{
    const auto st = zfiles::statPath(path, false);
    if (!st)
        return {};
    if (!st->isSymLink)
        return path;
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? QString() : target;
}

QString appendPathComponents(const QString& base, const QString& sub, const QString& name)
{
    QString out;
    for (const QString* part : {&base, &sub, &name}) {
        if (part->isNull())
            continue;
        if (out.isNull())
            out = *part;
        else if (!part->isEmpty())
            out = out.isEmpty() ? *part : joined(out, part->startsWith(QLatin1Char('/')) ? part->mid(1) : *part);
    }
    return out;
}

QString replacePathExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > slash + 1 ? path.left(dot) : path;
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

QString uniqueFileName(const ZBFileRefPtr& folder, const QString& body, const QString& extension, int start)
{
    if (!folder)
        return {};
    const QString dir = folder->filePath();
    if (dir.isNull() || utf8Length(body) + utf8Length(extension) + 1 > 255)
        return {};
    const QString plain = nameWithExtension(body, extension);
    if (!entryExists(joined(dir, plain)))
        return plain;
    QString stem = body;
    if (extension.isEmpty()) {
        qsizetype end = stem.size();
        while (end > 0 && ((stem.at(end - 1) >= QLatin1Char('0') && stem.at(end - 1) <= QLatin1Char('9')) ||
                           stem.at(end - 1) == QLatin1Char(' ')))
            --end;
        if (end > 0)  // a body of digits and spaces only stays whole
            stem.truncate(end);
    }
    const int first = start <= 0 ? 1 : start;
    for (int n = first; n <= 99999; ++n) {
        const QString candidate =
            extension.isEmpty() ? stem + QString::number(n) : stem + QString::number(n) + QLatin1Char('.') + extension;
        if (utf8Length(candidate) > 255)
            return {};
        if (!entryExists(joined(dir, candidate)))
            return candidate;
    }
    return {};
}

ZBFileRefPtr resolvePathFromFileRef(const ZBFileRefPtr& base, const QString& path, int flags)
{
    if (path.isNull())
        return nullptr;
    const bool wantFolder = flags == 1;
    const bool wantFork = flags == 2 || flags == 6;
    auto finish = [&](const QString& p) -> ZBFileRefPtr {
        const QString target = resolveLinkPath(p);
        if (target.isNull())
            return nullptr;
        ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(target);
        if (wantFork && !ref->addResFork())
            return nullptr;
        return ref;
    };
    QString full = path;
    if (base && !path.startsWith(QLatin1Char('/'))) {
        const QString b = base->filePath();
        if (b.isNull())
            return nullptr;
        full = joined(b, path);
    }
    if (zfiles::pathExists(full) || entryExists(full)) {
        ZBFileRefPtr ref = finish(full);
        if (ref && wantFolder && !ref->isDirectory())
            return nullptr;
        return ref;
    }
    QString walkBase;
    QString walk;
    if (base && !path.startsWith(QLatin1Char('/'))) {
        walkBase = base->filePath();
        walk = path;
    } else if (full.startsWith(QLatin1Char('/'))) {
        QString lead = full;
        for (;;) {
            const qsizetype cut = lead.lastIndexOf(QLatin1Char('/'));
            if (cut <= 0)
                return nullptr;
            lead = lead.left(cut);
            if (zfiles::pathExists(lead)) {
                walkBase = lead;
                walk = full.mid(cut + 1);
                break;
            }
        }
    } else {
        return nullptr;  // a relative path without a base has nothing to walk from
    }
    const QStringList parts = walk.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype targetIndex = parts.size() - 1;
    while (targetIndex >= 0 && parts.at(targetIndex).isEmpty())
        --targetIndex;
    if (targetIndex < 0)
        return nullptr;
    QString current = walkBase;
    for (qsizetype i = 0; i <= targetIndex; ++i) {
        const QString& c = parts.at(i);
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        const QString next = joined(current, c);
        if (!zfiles::pathExists(next)) {
            if (i != targetIndex || flags == 0)
                return nullptr;
            const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(current);
            if (wantFolder)
                return folder->createChildDirWithName(c);
            ZBFileRefPtr made = folder->createChildWithName(c);
            if (!made || !made->addResFork())
                return nullptr;
            return made;
        }
        const QString resolved = resolveLinkPath(next);
        if (resolved.isNull())
            return nullptr;
        current = resolved;
    }
    if (flags == 0)
        return ZBFileRef::fileRefWithPath(current);
    return finish(current);
}

// ---- Launch Services

bool lsItemInfo(const ZBFileRef& file, uint32_t which, ZLSItemInfo* info)
{
    const QString path = file.filePath();
    const auto own = zfiles::statPath(path, false);
    if (!own)
        return false;
    ZLSItemInfo out;
    if (own->isSymLink)
        out.flags |= kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink;
    const auto st = zfiles::statPath(path);
    if (st && st->isDirectory) {
        out.flags |= kLSItemInfoIsContainer;
        if (zfiles::mountPointOf(path) == QFileInfo(path).canonicalFilePath())
            out.flags |= kLSItemInfoIsVolume;
    } else if (st && st->isRegular) {
        out.flags |= kLSItemInfoIsPlainFile;
        if (st->mode & 0111)
            out.flags |= kLSItemInfoIsApplication;
    }
    const QString name = file.fileName();
    if (name.startsWith(QLatin1Char('.')))
        out.flags |= kLSItemInfoIsInvisible;
    if (which & kLSRequestTypeCreator) {
        zfiles::readTypeAndCreator(path, &out.fileType, &out.creator);
        if (out.flags & kLSItemInfoIsApplication) {
            if (const uint32_t sign = suiteSignatureForProgramPath(path))
                out.creator = sign;
            else if (!out.creator)
                out.creator = 0x3F3F3F3F;  // '????': an application without a signature
        }
    }
    if (!(out.flags & kLSItemInfoIsContainer)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            out.extension = name.mid(dot + 1);
    }
    if (info)
        *info = out;
    return true;
}

uint32_t lsItemInfoFlagsOfURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return 0;
    ZLSItemInfo info;
    return lsItemInfo(*ZBFileRef::fileRefWithURL(url), kLSRequestBasicFlagsOnly, &info) ? info.flags : 0;
}

bool isApplicationURL(const QUrl& url, uint32_t* creator)
{
    if (!url.isLocalFile())
        return false;
    return ZBFileRef::fileRefWithURL(url)->isApplicationWithSign(creator);
}

ZBFileRefPtr findApplicationForInfo(const QString& name, uint32_t creator)
{
    QString path;
    if (creator)
        path = suiteProgramPathForSignature(creator);
    if (path.isNull() && !name.isEmpty())
        path = findProgramByName(name);
    return path.isNull() ? nullptr : ZBFileRef::fileRefWithPath(path);
}

ZBFileRefPtr findApplication(const QString& name, uint32_t creator)
{
    if (ZBFileRefPtr found = findApplicationForInfo(name, creator))
        return found;
    if (name.isEmpty())
        return nullptr;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return findApplicationForInfo(dot > 0 ? name.left(dot) : name + QLatin1String(".app"), creator);
}

// ---- property lists

std::optional<PlistDict> plistFromData(const QByteArray& data)
{
    const PlistReadResult r = readPlist(data);
    if (const PlistDict* d = r.value.dict())
        return *d;
    return std::nullopt;
}

bool writePlistIfChanged(const PlistValue& plist, const ZBFileRefPtr& file)
{
    if (plist.isNull())
        return true;
    if (!file)
        return false;
    const QByteArray data = writePlist(plist, PlistFormat::XML);
    if (data.isEmpty())
        return false;
    if (file->fileExists() && file->fileSize() == uint64_t(data.size()) && file->readData() == data)
        return true;
    return file->writeData(data);
}

// ---- operations of the references

ZBFileRefPtr ZBFileRef::findBrotherWithExtension(const QString& extension) const
{
    return findBrotherWithName(nameWithExtension(baseNameOf(fileName()), extension));
}

ZBFileRefPtr ZBFileRef::createBrotherWithExtension(const QString& extension) const
{
    const ZBFileRefPtr p = parent();
    return p ? p->createChildWithName(nameWithExtension(baseNameOf(fileName()), extension)) : nullptr;
}

ZBFileRefPtr ZBFileRef::createBrotherDirWithExtension(const QString& extension) const
{
    const ZBFileRefPtr p = parent();
    return p ? p->createChildDirWithName(nameWithExtension(baseNameOf(fileName()), extension)) : nullptr;
}

bool ZBFileRef::open() const
{
    const QString p = filePath();
    return !p.isNull() && launcher().openUrl(QUrl::fromLocalFile(p));
}

bool ZBFileRef::openAsApplicationWithSyncFlag(bool sync) const
{
    return fileExists() && launcher().launchProgram(filePath(), {}, sync);
}

bool ZBFileRef::openWithApplication_flags(const ZBFileRef& application, uint32_t launchFlags) const
{
    const QString item = filePath();
    if (item.isNull() || !application.fileExists())
        return false;
    const bool ok =
        launcher().launchProgram(application.filePath(), {item}, (launchFlags & kLSLaunchAndWait) == kLSLaunchAndWait);
    // Not switching away: keep our own loop going at once.
    if (ok && (launchFlags & kLSLaunchDontSwitch) && launcher().isFrontProcess())
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
            d->wakeUp();
    return ok;
}

bool ZBFileRef::openAsFolder() const
{
    return fileExists() && launcher().openUrl(QUrl::fromLocalFile(filePath()));
}

QString ZBFileRef::displayName() const
{
    return fileName();
}

uint32_t ZBFileRef::lsItemInfoFlags() const
{
    ZLSItemInfo info;
    return lsItemInfo(*this, kLSRequestBasicFlagsOnly, &info) ? info.flags : 0;
}

bool ZBFileRef::isApplicationWithSign(uint32_t* creator) const
{
    ZLSItemInfo info;
    if (!lsItemInfo(*this, creator ? kLSRequestBasicFlagsOnly | kLSRequestTypeCreator : kLSRequestBasicFlagsOnly,
                    &info))
        return false;
    const bool app = info.flags & kLSItemInfoIsApplication;
    if (app && creator)
        *creator = info.creator;
    return app;
}
