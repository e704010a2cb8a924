/*
 * Turns error keys into text from the bundle's tables and routes that text to the installed
 * presenter or to standard error. Constructing an error formats its message and stores it in one
 * static string; the alert and console methods read that string later, not the error's own copy.
 * Subclasses that carry a detail append it once the base constructor has stored the text. The
 * lookups of localised strings and resource values use cached tables, whereas the error table is
 * read afresh for each message.
 */
#include "ZError.h"

#include "Bundle.h"
#include "PlistCodec.h"

#include <QObject>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QString& lastMessage()
{
    // Being local to the function, the string is built at first use, so an error raised during
    // static initialisation finds it ready.
    static QString message;
    return message;
}

ZAlertPresenter*& presenterSlot()
{
    static ZAlertPresenter* presenter = nullptr;
    return presenter;
}

void writeToStandardError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // Ends the line only when the text has not done so itself, which avoids blank lines.
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stderr);
}

void appendConsole(const QString& text, bool bringToFront)
{
    if (ZAlertPresenter* p = presenterSlot())
        p->appendAppConsoleText(text, bringToFront);
    else
        writeToStandardError(text);
}

void showModal(const QString& text)
{
    if (ZAlertPresenter* p = presenterSlot())
        p->runModalAlert(text);
    else
        writeToStandardError(text);
}

// A table read once and kept; a missing table is tried again at the next lookup. Only a
// different resource folder (tests choose their own) reads it anew.
struct CachedTable {
    std::optional<PlistDict> table;
    QString folder;
};

const PlistDict* cachedTable(CachedTable& slot, const QString& name)
{
    const QString folder = mainBundleResourcePath();
    // The folder is part of the test because a table read from another folder would otherwise keep
    // being served.
    if (!slot.table || slot.folder != folder) {
        slot.table = bundlePlist(name);
        slot.folder = folder;
    }
    // The pointer leads into the caller's static slot and is good only until that slot is read
    // anew.
    return slot.table ? &*slot.table : nullptr;
}

}  // namespace

bool shouldAlertAsSheet(const QObject* window, const ZWindowFacts& f)
{
    return window && f.onScreen && !f.hasAttachedSheet && !f.isSheet && f.visible;
}

void setAlertPresenter(ZAlertPresenter* presenter)
{
    presenterSlot() = presenter;
}

ZAlertPresenter* alertPresenter()
{
    return presenterSlot();
}

std::optional<PlistDict> bundlePlist(const QString& nameWithExtension)
{
    const QString path = mainBundleResourceFile(nameWithExtension);
    if (path.isEmpty())
        return std::nullopt;
    PlistReadResult r = readPlistFile(path);
    if (!r.ok() || !r.value.dict())
        return std::nullopt;
    return *r.value.dict();
}

QString formatErrorMessage(const QString& key, std::span<const ZFormatArg> args)
{
    // Each early return gives a null string, not an empty one; callers use isNull to tell a
    // missing text from a text that is empty.
    if (key.isNull())
        return {};
    const std::optional<PlistDict> table = bundlePlist(QStringLiteral("ErrorMessages.plist"));
    if (!table)
        return {};
    const QString* format = table->string_ForKey(key);
    if (!format)
        return {};
    return formatWithArgs(*format, args);
}

void logErrorMessageArgs(bool bringToFront, const QString& key, std::span<const ZFormatArg> args)
{
    const QString message = formatErrorMessage(key, args);
    if (!message.isNull())
        appendConsole(message, bringToFront);
}

QString lastErrorMessage()
{
    return lastMessage().isNull() ? QStringLiteral("") : lastMessage();
}

void appendToLastErrorMessage(const QString& detail)
{
    if (detail.isEmpty())
        return;
    // With "Cannot write" stored and "a.txt" as the detail, the message becomes "Cannot write
    // (a.txt)". A second call adds another pair of parentheses.
    lastMessage() = zformat(QStringLiteral("%@ (%@)"), lastErrorMessage(), detail);
}

ZError::~ZError() = default;

void ZError::setMessage(std::span<const ZFormatArg> args)
{
    const QString text = formatErrorMessage(mKey, args);
    mWhat = text.toUtf8();
    // A key without text leaves the earlier message standing, while what() becomes "".
    if (!text.isNull())
        lastMessage() = text;
}

void ZError::alert() const
{
    if (shouldAlert())
        showModal(lastErrorMessage());
}

void ZError::alertForWindow(QObject* window) const
{
    if (!shouldAlert())
        return;
    ZAlertPresenter* p = presenterSlot();
    // The presenter is asked for window facts only when both it and the window exist; a null
    // window leads to the modal form.
    if (p && window && shouldAlertAsSheet(window, p->windowFacts(window)))
        p->beginSheetAlert(window, lastErrorMessage());
    else
        showModal(lastErrorMessage());
}

void ZError::logToConsole(bool bringToFront) const
{
    if (shouldAlert())
        appendConsole(lastErrorMessage(), bringToFront);
}

ZErrorWithOption::ZErrorWithOption(const QString& key, const QString& detail) : ZError(key, detail)
{
    // The base constructor has already stored the key's text, so the detail lands behind it.
    // what() was fixed before this and lacks the detail.
    appendToLastErrorMessage(detail);
}

ZOSErr::ZOSErr(int32_t code) : ZError(QStringLiteral("OSErr.Generic"), code), mCode(code) {}

ZFileErr::ZFileErr(const QString& fileName, const QString& key) : ZError(key)
{
    appendToLastErrorMessage(fileName);
}

bool ZFileErr::shouldAlert() const
{
    // This key silences alert, alertForWindow and logToConsole; the message itself is still
    // formatted and stored.
    return key() != QLatin1String("File.UserCanceled.DontAlert");
}

void throwFileError(const QString& key, const QString& fileName)
{
    if (!key.isNull())
        throw ZFileErr(fileName, key);
}

void throwErrorWithOption(const QString& key, const QString& detail)
{
    if (!key.isNull())
        throw ZErrorWithOption(key, detail);
}

void alertErrorForWindow(const QString& key, QObject* window)
{
    // The error is built but not thrown: its constructor sets the last message, which
    // alertForWindow then shows.
    ZError(key).alertForWindow(window);
}

PlistValue localizedObject(const QString& key1, const QString& key2, const QString& key3)
{
    static CachedTable table;
    const PlistDict* t = cachedTable(table, QStringLiteral("Language.plist"));
    if (!t)
        return {};
    if (key1.isNull())
        return PlistValue(*t);
    PlistValue found = t->value(key1);
    // For the keys "A", "B", "C" this steps from the value of "A" to its entry "B", then to that
    // entry's "C". A null second key ends the walk even if a third is given.
    for (const QString* key : {&key2, &key3}) {
        if (key->isNull())
            break;
        const PlistDict* d = found.dict();
        if (!d)
            return {};
        found = d->value(*key);
    }
    return found;
}

QString localizedString(const QString& key1, const QString& key2, const QString& key3)
{
    const PlistValue v = localizedObject(key1, key2, key3);
    const QString* s = v.string();
    return s ? *s : QString();
}

QString localizedUndoActionName(const QString& key)
{
    return localizedString(QStringLiteral("UndoRedo"), key);
}

PlistValue resourceValue(const QString& key)
{
    static CachedTable table;
    const PlistDict* t = cachedTable(table, QStringLiteral("Resources.plist"));
    return t ? t->value(key) : PlistValue();
}

void sleepSeconds(double seconds)
{
    // Written as a negation so that NaN, for which every comparison is false, also returns here.
    if (!(seconds > 0))
        return;
    // 0.0015 seconds become 1500 microseconds; the cast drops fractions of a microsecond.
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(seconds * 1e6)));
}
