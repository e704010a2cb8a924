/*
 * Keeps the default and user dictionaries in one store, reads them at launch, and gives each
 * preference its value by key, with the user's level placed over the default one. An edit comes
 * back through `editorDidEnd` or `setList`: `setValue` puts it in the user dictionary, raises the
 * change count and writes the file, then `load` parses the stored value again. `loadTextPrefFiles`
 * has to run before a preference is first used, because the parsed form is kept after the first
 * load.
 */
#include "ZTextPrefs.h"

#include "PlistCodec.h"
#include "ZBPaths.h"
#include "ZBSafeSave.h"
#include "ZError.h"
#include "ZNSTask.h"
#include "ZPrefEnvironment.h"

#include <utility>

namespace {

const QString kTextPrefsFolder = QStringLiteral("TextPrefs");
const QString kTextPrefFile = QStringLiteral("TextPref.plist");

// A missing file, a folder, a failed read and a plist whose root is not a dictionary all give
// none, so callers cannot tell these cases apart.
std::optional<PlistDict> readDictFile(const ZBFileRefPtr& file)
{
    if (!file || !file->fileExists() || file->isDirectory())
        return std::nullopt;
    const std::optional<QByteArray> data = file->readData();
    if (!data)
        return std::nullopt;
    const PlistReadResult read = readPlist(*data);
    if (const PlistDict* dict = read.value.dict())
        return *dict;
    return std::nullopt;
}

// A user file that is there but does not parse is moved aside under a free name, so that
// neither the generator nor the first edit writes over what the user had.
void moveUnreadableUserFile()
{
    const ZBFileRefPtr file = userTextPrefFile();
    if (!file || !file->fileExists() || file->isDirectory() || readDictFile(file))
        return;
    const ZBFileRefPtr folder = file->parent();
    const QString name = uniqueFileName(folder, QStringLiteral("TextPref (unreadable)"), QStringLiteral("plist"), 0);
    if (name.isNull() || !file->renameTo(name)) {
        logErrorMessage(true, QStringLiteral("TextPref.CantMoveAside"), file->filePath());
        return;
    }
    logErrorMessage(true, QStringLiteral("TextPref.MovedAside"), file->filePath(),
                    appendPathComponents(folder->filePath(), QString(), name));
}

ZPListPref::EditorOpener& editorOpener()
{
    static ZPListPref::EditorOpener opener;
    return opener;
}

}  // namespace

ZTextPrefStore& ZTextPrefStore::shared()
{
    static ZTextPrefStore store;
    return store;
}

void ZTextPrefStore::reset()
{
    // Only the store is emptied; preference objects that have already loaded keep their parsed
    // values until `load` runs again.
    defaults = PlistDict();
    user.reset();
    changed = false;
}

ZBFileRefPtr userTextPrefFile()
{
    const ZBFileRefPtr folder = prefFolderItem(2, kTextPrefsFolder);
    if (!folder)
        return nullptr;
    return folder->findChildWithName(kTextPrefFile);
}

std::optional<PlistDict> readUserTextPrefs()
{
    return readDictFile(userTextPrefFile());
}

bool loadTextPrefFiles()
{
    ZTextPrefStore& store = ZTextPrefStore::shared();
    // The defaults are read before anything of the user's is touched, so a false return leaves
    // both the store and the user's file as they were.
    const std::optional<PlistDict> defaults = readDictFile(prefFileItem(1, kTextPrefsFolder, kTextPrefFile));
    if (!defaults)
        return false;
    store.defaults = *defaults;
    moveUnreadableUserFile();
    store.user = readUserTextPrefs();
    if (store.user)
        return true;
    const ZBFileRefPtr script =
        prefFileItem(1, QStringLiteral("TextPrefs/Scripts"), QStringLiteral("MakeTextPrefPList.pl"));
    const ZBFileRefPtr userFolder = prefFolderItem(2, kTextPrefsFolder);
    if (script && userFolder) {
        ZNSTask perl(QStringLiteral("/usr/bin/perl"));
        perl.addArgs(script->filePath(), userFolder->filePath());
        QByteArray output;
        int status = 0;
        perl.runCollectingOutput(&output, false, &status);
        // Reading the file again decides whether the generator succeeded. If there is still no
        // dictionary, `user` stays empty and lookups fall back to the defaults.
        store.user = readUserTextPrefs();
    }
    return true;
}

void saveUserTextPrefs()
{
    ZTextPrefStore& store = ZTextPrefStore::shared();
    if (!store.changed || !store.user)
        return;
    const ZBFileRefPtr file = prefFileItem(10, kTextPrefsFolder, kTextPrefFile);
    if (file) {
        const QByteArray data = writePlist(PlistValue(*store.user), PlistFormat::XML);
        // The size is compared first, so the old file is read only when the lengths agree.
        const bool same = file->fileSize() == uint64_t(data.size()) && file->readData() == data;
        if (!data.isEmpty() && !same && !safeSaveData(file, data))
            ZFileErr(file, QStringLiteral("File.Write")).alert();
    }
    store.changed = false;
}

// ---- ZPListPref

ZPListPref::ZPListPref(QString key, uint32_t editorKind) : mKey(std::move(key)), mEditorKind(editorKind) {}

ZPListPref::~ZPListPref() = default;

void ZPListPref::load()
{
    mLoaded = true;
}

bool ZPListPref::editorDidEnd(int code, const PlistValue& content)
{
    if (code == 0) {
        // Only code 0 clears the flag; after code 1 the editor still counts as open and may
        // deliver further content.
        mEditorOpen = false;
    } else if (code == 1 && !content.isNull()) {
        setValue(valueKey(), content);
        load();
    }
    return true;
}

std::optional<PlistArray> ZPListPref::listAtLevel(int level)
{
    const ZTextPrefStore& store = ZTextPrefStore::shared();
    // Bit 1 picks the user's dictionary, so levels 2 and 3 read it and level 1 reads the defaults.
    // A missing user dictionary gives none, which is what sends `effectiveList` on to level 1.
    const PlistDict* dict = (level & 2) ? (store.user ? &*store.user : nullptr) : &store.defaults;
    if (!dict)
        return std::nullopt;
    const PlistDict* entry = dict->dictionary_ForKey(mKey);
    const PlistArray* list = entry ? entry->array_ForKey("list") : nullptr;
    if (!list)
        return std::nullopt;
    return *list;
}

QString ZPListPref::textAtLevel(int level)
{
    const ZTextPrefStore& store = ZTextPrefStore::shared();
    const PlistDict* dict = (level & 2) ? (store.user ? &*store.user : nullptr) : &store.defaults;
    if (!dict)
        return {};
    const PlistDict* entry = dict->dictionary_ForKey(mKey);
    const QString* text = entry ? entry->string_ForKey("text") : nullptr;
    return text ? *text : QString();
}

void ZPListPref::setValue(const QString& valueKey, const PlistValue& value)
{
    ZTextPrefStore& store = ZTextPrefStore::shared();
    // The entry starts empty, so storing "text" drops a "list" the user's entry held before.
    PlistDict entry;
    entry.set(valueKey, value);
    if (!store.user)
        store.user = PlistDict();
    store.user->set(mKey, entry);
    store.changed = true;
    // The count skips 0 when it wraps: 4294967295 goes to 1. A consumer can therefore start from 0
    // and be sure its first comparison differs.
    if (++mChangeCount == 0)
        mChangeCount = 1;
    saveUserTextPrefs();
}

void ZPListPref::prepareEditor() {}

PlistValue ZPListPref::value()
{
    if (const std::optional<PlistArray> list = effectiveList())
        return PlistValue(*list);
    return {};
}

QString ZPListPref::valueKey() const
{
    return QStringLiteral("list");
}

void ZPListPref::setList(const PlistArray& list)
{
    // The key is fixed to "list", even where a subclass's `valueKey` returns "text".
    setValue(QStringLiteral("list"), PlistValue(list));
    load();
}

void ZPListPref::openEditor()
{
    const EditorOpener& opener = editorOpener();
    if (!opener)
        return;
    const bool alreadyOpen = mEditorOpen;
    if (!alreadyOpen && mEditorKind <= kPrefEditorOutline)
        prepareEditor();
    // An editor that was already open stays marked open even when the opener returns false.
    mEditorOpen = opener(*this, alreadyOpen) || alreadyOpen;
}

void ZPListPref::setEditorOpener(EditorOpener opener)
{
    editorOpener() = std::move(opener);
}

// ---- ZSimpleListPref

void ZSimpleListPref::load()
{
    mLoaded = true;
    // With no list at either level, `mList` keeps its earlier content.
    if (std::optional<PlistArray> list = effectiveList())
        mList = std::move(*list);
}
