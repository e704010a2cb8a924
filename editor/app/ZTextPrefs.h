// The text preferences: the editor's lists and texts that users edit as tables, outlines or
// plain text, all kept in "TextPrefs/TextPref.plist". The application carries the default copy,
// the user's copy holds only what the user changed; a key missing from the user's copy falls
// back to the default copy, per preference. Every accepted edit is written at once.
//
// `ZPListPref` is the base of every text preference: one object per key, made on first use by
// its `shared` accessor, parsed lazily, with a change counter that tells its consumers when to
// rebuild. Main thread only.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// ---- the store

// Launch loading; false only when the default file could not be read.
bool loadTextPrefFiles();
// The user's file as a dictionary (no file is made); none when missing or unreadable.
std::optional<PlistDict> readUserTextPrefs();
// Writes the user's dictionary when it changed (only when the bytes differ), through the safe
// save, to "TextPrefs/TextPref.plist" of the user folder, made when missing.
void saveUserTextPrefs();
// "TextPrefs/TextPref.plist" of the user folder, not made.
ZBFileRefPtr userTextPrefFile();

// The two dictionaries in memory.
struct ZTextPrefStore {
    PlistDict defaults;
    std::optional<PlistDict> user;
    bool changed = false;
    static ZTextPrefStore& shared();
    // Tests start from an empty store.
    void reset();
};

// ---- the base of the preferences

enum : uint32_t { kPrefEditorText = 0, kPrefEditorTable = 1, kPrefEditorOutline = 2 };

class ZPListPref {
public:
    ZPListPref(QString key, uint32_t editorKind);
    virtual ~ZPListPref();
    ZPListPref(const ZPListPref&) = delete;
    ZPListPref& operator=(const ZPListPref&) = delete;

    // Sets the loaded flag; subclasses parse their value.
    virtual void load();
    // 0: the editor closed; 1: its content was accepted (stored with `setValue`, then loaded;
    // a null content stores nothing). Always true.
    virtual bool editorDidEnd(int code, const PlistValue& content = PlistValue());
    // Level 1 default, 2 user (bit 1 decides): the entry's "list" array, else none.
    virtual std::optional<PlistArray> listAtLevel(int level);
    // The entry's "text" string, else null.
    virtual QString textAtLevel(int level);
    // Replaces the user's entry of the key with {valueKey: value} and writes the file at once.
    virtual void setValue(const QString& valueKey, const PlistValue& value);
    virtual void prepareEditor();
    // What the editor shows: the user's list, else the default list.
    virtual PlistValue value();
    virtual QString valueKey() const;

    std::optional<PlistArray> effectiveList()
    {
        std::optional<PlistArray> list = listAtLevel(2);
        return list ? list : listAtLevel(1);
    }
    std::optional<PlistArray> userList() { return listAtLevel(2); }
    void setList(const PlistArray& list);
    // Opens (or brings to the front) the editor of the preference's kind.
    void openEditor();
    bool hasOpenEditor() const { return mEditorOpen; }

    const QString& key() const { return mKey; }
    uint32_t editorKind() const { return mEditorKind; }
    bool isLoaded() const { return mLoaded; }
    uint32_t changeCount() const { return mChangeCount; }
    // Tells the consumers to rebuild although the value stayed (a setting they use changed).
    void noteChange()
    {
        if (++mChangeCount == 0)
            mChangeCount = 1;
    }

    // The preference editors register how they open: given the preference, they show its
    // `value` and end with `editorDidEnd`. Without one, nothing opens.
    using EditorOpener = std::function<bool(ZPListPref& pref, bool alreadyOpen)>;
    static void setEditorOpener(EditorOpener opener);

protected:
    void ensureLoaded()
    {
        if (!mLoaded)
            load();
    }
    bool mLoaded = false;

private:
    QString mKey;
    uint32_t mEditorKind;
    bool mEditorOpen = false;
    uint32_t mChangeCount = 1;
};

class ZSimpleListPref : public ZPListPref {
public:
    using ZPListPref::ZPListPref;
    void load() override;
    const PlistArray& list()
    {
        ensureLoaded();
        return mList;
    }

protected:
    PlistArray mList;
};
