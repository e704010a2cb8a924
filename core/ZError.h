// Errors, messages and the localised tables of the application's resources.
//
// Deep code throws a ZError carrying a key of "ErrorMessages.plist"; constructing it formats
// the key's text and makes it the process-wide last error message, which the action at the
// top shows in an alert or writes to the application console.
#pragma once

#include "PlistValue.h"
#include "ZFormat.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <span>

class QObject;
class ZBFileRef;

// What an alert needs to know of the window it may be attached to.
struct ZWindowFacts {
    bool onScreen = false;
    bool hasAttachedSheet = false;
    bool isSheet = false;
    bool visible = false;  // shown and not miniaturised or hidden
};

// Whether an alert for this window is a sheet on it (else it is modal).
bool shouldAlertAsSheet(const QObject* window, const ZWindowFacts& facts);

// The interface kit shows alerts and the application console; the core only decides what to
// show. Without a presenter, alerts and console lines go to the standard error stream.
class ZAlertPresenter {
public:
    virtual ~ZAlertPresenter() = default;
    virtual ZWindowFacts windowFacts(const QObject* window) = 0;
    // A warning alert with the text as its informative text, run to its end.
    virtual void runModalAlert(const QString& informativeText) = 0;
    // The same as a sheet on the window; returns at once.
    virtual void beginSheetAlert(QObject* window, const QString& informativeText) = 0;
    virtual void appendAppConsoleText(const QString& text, bool bringToFront) = 0;
};
// Installs the presenter (not owned; null restores the standard-error fallback).
void setAlertPresenter(ZAlertPresenter* presenter);
ZAlertPresenter* alertPresenter();

// The key's text filled with the arguments; a null string when the key is null, the table
// cannot be read, or the key has no string value. The table is read at every call.
QString formatErrorMessage(const QString& key, std::span<const ZFormatArg> args);

template <class... A>
QString errorMessage(const QString& key, const A&... args)
{
    const std::array<ZFormatArg, sizeof...(A)> list{ZFormatArg(args)...};
    return formatErrorMessage(key, list);
}

void logErrorMessageArgs(bool bringToFront, const QString& key, std::span<const ZFormatArg> args);
template <class... A>
void logErrorMessage(bool bringToFront, const QString& key, const A&... args)
{
    const std::array<ZFormatArg, sizeof...(A)> list{ZFormatArg(args)...};
    logErrorMessageArgs(bringToFront, key, list);
}

// The last error message, "" when none was ever set.
QString lastErrorMessage();
// The last error message becomes "message (detail)"; an empty detail changes nothing.
void appendToLastErrorMessage(const QString& detail);

class ZError : public std::exception {
public:
    template <class... A>
    explicit ZError(const QString& key, const A&... args) : mKey(key)
    {
        const std::array<ZFormatArg, sizeof...(A)> list{ZFormatArg(args)...};
        setMessage(list);
    }
    ZError(const ZError&) = default;
    ZError& operator=(const ZError&) = default;
    ~ZError() override;

    // Whether the error is to be shown or logged at all.
    virtual bool shouldAlert() const { return true; }

    const QString& key() const { return mKey; }
    // The text this error formatted ("" when its key had none); alerts show the last error
    // message instead, which a later error may have changed.
    const char* what() const noexcept override { return mWhat.constData(); }

    void alert() const;
    void alertForWindow(QObject* window) const;
    void logToConsole(bool bringToFront) const;

private:
    void setMessage(std::span<const ZFormatArg> args);

    QString mKey;
    QByteArray mWhat;
};

class ZErrorWithOption : public ZError {
public:
    ZErrorWithOption(const QString& key, const QString& detail);
};

class ZOSErr : public ZError {
public:
    explicit ZOSErr(int32_t code);
    int32_t code() const { return mCode; }
    bool shouldAlert() const override { return mCode != 0; }

private:
    int32_t mCode;
};

// An error about a file: the key's text followed by the file's name in parentheses. The file
// layer adds a form that takes a file reference.
class ZFileErr : public ZError {
public:
    ZFileErr(const QString& fileName, const QString& key);
    // The name of the referenced file, when it gives one (defined with the file references).
    ZFileErr(const std::shared_ptr<ZBFileRef>& file, const QString& key);
    bool shouldAlert() const override;
};

// Throws nothing for a null key.
void throwFileError(const QString& key, const QString& fileName);
void throwFileError(const QString& key, const std::shared_ptr<ZBFileRef>& file);
void throwErrorWithOption(const QString& key, const QString& detail);
// Shows the key's text (no arguments) for the window, as a sheet or modally.
void alertErrorForWindow(const QString& key, QObject* window);

// A dictionary resource of the main bundle; empty when there is none or it is no dictionary.
std::optional<PlistDict> bundlePlist(const QString& nameWithExtension);

// The object at the path of keys in "Language.plist"; a null key ends the path, no first key
// gives the whole table; null when a step finds no dictionary.
PlistValue localizedObject(const QString& key1 = QString(), const QString& key2 = QString(),
                           const QString& key3 = QString());
QString localizedString(const QString& key1, const QString& key2 = QString(), const QString& key3 = QString());
QString localizedUndoActionName(const QString& key);
// A value of "Resources.plist", null when absent.
PlistValue resourceValue(const QString& key);

// Sleeps with microsecond resolution; a negative time sleeps 0.
void sleepSeconds(double seconds);
