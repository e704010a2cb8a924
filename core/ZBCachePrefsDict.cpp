/*
 * Keeps cached values in one property list, Caches.plist, in the user preference folder, and
 * further property lists and texts as separate files in a Caches folder beside it. The constructor
 * loads the list once; access by key then touches only the dictionary in memory, until
 * writeCachePrefPlists lets the registered objects save their values and writes the whole list.
 * The functions that take a file name bypass the dictionary and go to the disk on each call. A
 * change of the folder path redirects later file access but does not reload the dictionary.
 */
#include "ZBCachePrefsDict.h"
#include "ZSysLog.h"

#include "FileSystem.h"
#include "PlistCodec.h"
#include "ZBPaths.h"
#include "ZError.h"
#include "ZPrefFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <optional>

namespace {

const QString kCachesPlistName = QStringLiteral("Caches.plist");
const QString kCachesFolderName = QStringLiteral("Caches");

// Three cases: unset means the path is computed, a non-empty path is used as it is, and an empty
// path means that there is no folder, so nothing is read or written.
std::optional<QString>& folderOverride()
{
    static std::optional<QString> path;
    return path;
}

// The user preference folder, made when missing as the preference environment does at launch.
ZBFileRefPtr userPrefFolder()
{
    const QString path = cachePrefsFolderPath();
    // No path fails silently; an item that is no folder and a folder that cannot be made both
    // raise an alert.
    if (path.isEmpty())
        return nullptr;
    if (const auto st = zfiles::statPath(path)) {
        if (!st->isDirectory) {
            alertPrefFolderError(QStringLiteral("Preferences.IsNotDir"), nullptr, path);
            return nullptr;
        }
        return ZBFileRef::fileRefWithPath(path);
    }
    if (!QDir().mkpath(path)) {
        alertPrefFolderError(QStringLiteral("Preferences.CantMakeUserPref"), nullptr, path);
        return nullptr;
    }
    return ZBFileRef::fileRefWithPath(path);
}

// The path of a file in the Caches folder; null when the folder cannot be had.
QString cacheFilePath(const QString& name)
{
    // Asking for a path also makes the preference folder and the Caches folder when they are
    // missing, even if the caller only wants to read.
    const QUrl url = ZBCachePrefsDict::url_ForCacheFileWithName(name);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Whether a plain (non-folder) item is there to be read.
bool isReadableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Tests presence and kind, not permission. A missing file is an ordinary cache miss and stays
    // unlogged, while errors in reading are logged by the callers.
    const auto st = zfiles::statPath(path);
    return st && !st->isDirectory;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* reason)
{
    const zfiles::AtomicWriteResult r = zfiles::writeFileAtomically(path, bytes);
    // The reason is filled in only on failure; on success the caller's text is left alone.
    if (!r.ok && reason)
        *reason = QString::fromLocal8Bit(std::strerror(r.err));
    return r.ok;
}

}  // namespace

QString cachePrefsFolderPath()
{
    if (const auto& set = folderOverride())
        return *set;
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = QStringLiteral("Morvane");
    const QString prefs = ZBFileRef::preferencesFolder()->filePath();
    if (prefs.isEmpty())
        return {};
    // An application named "Foo" gets the folder "Foo Preferences" inside the preferences folder.
    return appendPathComponents(prefs, QString(), app + QStringLiteral(" Preferences"));
}

void setCachePrefsFolderPath(const QString& path)
{
    folderOverride() = path;
}

void resetCachePrefsFolderPath()
{
    folderOverride().reset();
}

ZBFileRefPtr prefFileInFolder(int flags, const ZBFileRefPtr& folder, const QString& name)
{
    if (!folder || name.isEmpty())
        return nullptr;
    // Looked up first without creating anything, so that a folder of that name is reported as such
    // before the file is asked for.
    ZBFileRefPtr found = resolvePathFromFileRef(folder, name, 0);
    if (found && found->isDirectory()) {
        alertPrefFolderError(QStringLiteral("Preferences.IsNotFile"), folder, name);
        return nullptr;
    }
    // Only the bit of value 8 is tested here: 10 contains it and goes on to the creating call, 2
    // does not and just returns what was found. Without the bit, a missing file gives null and no
    // alert.
    if (flags & 8) {
        found = resolvePathFromFileRef(folder, name, 2);
        if (!found)
            alertPrefFolderError(QStringLiteral("Preferences.CantMakeUserPref"), folder, name);
    }
    return found;
}

ZBCachePref::~ZBCachePref() = default;

// ---- the dictionary

ZBCachePrefsDict::ZBCachePrefsDict()
{
    const QUrl url = URLForCachePrefsDictToWrite(false);
    // No file yet is the normal first start and is not logged. A file that cannot be read, or
    // whose root is no dictionary, is logged; in each case the dictionary starts empty.
    if (!url.isLocalFile())
        return;
    const PlistReadResult read = readPlistFile(url.toLocalFile());
    if (const PlistDict* dict = read.value.dict())
        mCachesDict = *dict;
    else
        logSystemLine(
            QStringLiteral("Cannot read %1: %2")
                .arg(url.toLocalFile(), read.ok() ? QStringLiteral("its root is no dictionary") : read.error));
}

ZBCachePrefsDict& ZBCachePrefsDict::sharedCachePrefsDict()
{
    // The list is loaded on the first call, so a folder set with setCachePrefsFolderPath must be
    // in place before then to have an effect on what is loaded.
    static ZBCachePrefsDict* shared = new ZBCachePrefsDict;  // kept until the process ends
    return *shared;
}

void ZBCachePrefsDict::registerCachePref(ZBCachePref* pref)
{
    if (pref)
        mCachePrefs.push_back(pref);
}

PlistValue ZBCachePrefsDict::cachePlistForKey(const QString& key) const
{
    return mCachesDict.value(key);
}

void ZBCachePrefsDict::storeCachePlist_forKey(const PlistValue& value, const QString& key)
{
    // A null value removes the key. The change stays in memory until writeCachePrefPlists runs.
    if (value.isNull())
        mCachesDict.remove(key);
    else
        mCachesDict.set(key, value);
}

bool ZBCachePrefsDict::writeCachePrefPlists()
{
    // Must run before the dictionary is converted: whatever these objects store from
    // saveCurrentPref would otherwise be absent from this file.
    for (ZBCachePref* pref : mCachePrefs)
        pref->saveCurrentPref();
    const QUrl url = URLForCachePrefsDictToWrite(true);
    if (!url.isLocalFile())
        return false;
    QString reason;
    const QByteArray bytes = writePlist(PlistValue(mCachesDict), PlistFormat::XML, &reason);
    // No bytes means that the conversion failed. Returning here leaves the contents of the
    // existing file unchanged.
    if (bytes.isEmpty()) {
        logSystemLine(QStringLiteral("Failed to convert. Reason: %1").arg(reason));
        return false;
    }
    if (!writeAtomically(url.toLocalFile(), bytes, &reason)) {
        logSystemLine(QStringLiteral("Failed to store %1. Reason: %2").arg(kCachesPlistName, reason));
        return false;
    }
    return true;
}

QUrl ZBCachePrefsDict::URLForCachePrefsDictToWrite(bool create)
{
    const ZBFileRefPtr folder = userPrefFolder();
    if (!folder)
        return {};
    // Writing passes 10 and so asks for the file to be made; reading passes 2 and accepts that
    // there is none.
    const ZBFileRefPtr file = prefFileInFolder(create ? 10 : 2, folder, kCachesPlistName);
    return file ? file->fileURL() : QUrl();
}

QUrl ZBCachePrefsDict::URLForCachesDirectory()
{
    const ZBFileRefPtr folder = userPrefFolder();
    if (!folder)
        return {};
    ZBFileRefPtr caches = resolvePathFromFileRef(folder, kCachesFolderName, 0);
    // A plain file named Caches is reported and left in place; creation is tried only when nothing
    // has that name.
    if (caches && !caches->isDirectory()) {
        alertPrefFolderError(QStringLiteral("Preferences.IsNotDir"), folder, kCachesFolderName);
        return {};
    }
    if (!caches) {
        caches = resolvePathFromFileRef(folder, kCachesFolderName, 1);
        if (!caches) {
            alertPrefFolderError(QStringLiteral("Preferences.CantMakeUserPref"), folder, kCachesFolderName);
            return {};
        }
    }
    return caches->fileURL();
}

QUrl ZBCachePrefsDict::url_ForCacheFileWithName(const QString& name)
{
    const QUrl folder = URLForCachesDirectory();
    // An empty name is refused because no file would be named and the path would lead to the
    // folder itself.
    if (!folder.isLocalFile() || name.isEmpty())
        return {};
    return QUrl::fromLocalFile(appendPathComponents(folder.toLocalFile(), QString(), name));
}

PlistValue ZBCachePrefsDict::cachePlistWithFileName(const QString& name)
{
    const QString path = cacheFilePath(name);
    // A missing file, a folder of that name and a failed read all give a null value; only the
    // failed read is logged here.
    if (!isReadableFile(path))
        return {};
    const PlistReadResult read = readPlistFile(path);
    if (!read.ok()) {
        logSystemLine(QStringLiteral("Cannot read %1: %2").arg(path, read.error));
        return {};
    }
    return read.value;
}

bool ZBCachePrefsDict::storeCachePlist_withFileName_binary(const PlistValue& plist, const QString& name, bool binary)
{
    QString reason;
    // Converted before the path is asked for, so a value that cannot be converted causes no folder
    // to be made.
    const QByteArray bytes = writePlist(plist, binary ? PlistFormat::Binary : PlistFormat::XML, &reason);
    if (bytes.isEmpty()) {
        logSystemLine(QStringLiteral("Failed to convert. Reason: %1").arg(reason));
        return false;
    }
    const QString path = cacheFilePath(name);
    if (path.isEmpty()) {
        logSystemLine(
            QStringLiteral("Failed to store %1. Reason: %2").arg(name, QStringLiteral("there is no Caches folder")));
        return false;
    }
    if (!writeAtomically(path, bytes, &reason)) {
        logSystemLine(QStringLiteral("Failed to store %1. Reason: %2").arg(name, reason));
        return false;
    }
    return true;
}

QString ZBCachePrefsDict::cacheTextWithFileName(const QString& name)
{
    const QString path = cacheFilePath(name);
    if (!isReadableFile(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logSystemLine(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return {};
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The error state is known only after decoding. One invalid sequence rejects the whole text,
    // so no replacement characters reach the caller.
    if (decoder.hasError()) {
        logSystemLine(QStringLiteral("Cannot read %1: it is not UTF-8 text").arg(path));
        return {};
    }
    // Keeps "empty" apart from "not there": a file of 0 bytes gives an empty string that is not
    // null, while a missing or unreadable one gives a null string.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

bool ZBCachePrefsDict::storeCacheText_withFileName(const QString& text, const QString& name)
{
    const QString path = cacheFilePath(name);
    if (path.isEmpty()) {
        logSystemLine(QStringLiteral("Cannot store %1: there is no Caches folder").arg(name));
        return false;
    }
    QString reason;
    // Empty bytes are no failure here, unlike for property lists. Null and empty text are both
    // stored as an empty file and read back as empty, not null.
    if (!writeAtomically(path, text.toUtf8(), &reason)) {
        logSystemLine(QStringLiteral("Cannot store %1: %2").arg(path, reason));
        return false;
    }
    return true;
}
