// Trading the user's text-preference lists: the export window writes chosen lists into a
// property-list file ("UserPrefs.plist" by default), the import window reads such a file into
// the user's text preferences after backing up the user's "TextPref.plist". And the start-up
// advice, which lists recommended settings that are off and can turn them all on.
#pragma once

#include "PlistValue.h"
#include "ZBCtrlOwner.h"

#include <QPointer>
#include <QString>

#include <memory>

class QDialog;
class QWidget;
class ZPListPref;

// The preference object of trade box index + 1 (0 to 13); null outside.
ZPListPref* tradePrefAtIndex(int index);
// The preference of a menu kept in "TextPref.plist" as an outline ("TemplateMenu", ...).
ZPListPref& outlineMenuPref(const QString& key);

class ZBPrefTradeWindow : public ZBCtrlOwner {
public:
    // Import: asks for the file (a sheet on the window), then opens the import window; an open
    // one only comes to the front. Export: the export window.
    static void openPrefTradeWindowForType_windowForSheet(bool import, QWidget* window);
    // The import of a chosen file: false (nothing opens) when it is not a dictionary.
    static bool openImportWindowForFile(const QString& path);
    static ZBPrefTradeWindow* importWindow();
    static ZBPrefTradeWindow* exportWindow();

    explicit ZBPrefTradeWindow(std::optional<PlistDict> readPlist);
    ~ZBPrefTradeWindow() override;

    void myAction(QWidget* sender);
    void sychronizeButtons();
    // True when the import was made (the window then goes).
    bool importReadPlist();
    void start_SavePanel();
    // The export into the file; false after the "File.Write" alert (the window stays).
    bool exportToPath(const QString& path);
    QDialog* window() const { return mWindow.get(); }
    bool isImport() const { return mReadPlist.has_value(); }

private:
    void close();

    std::unique_ptr<QDialog> mWindow;
    std::optional<PlistDict> mReadPlist;
};

// The backup of the user's "TextPref.plist" beside it ("TextPref_backup.plist"), unless one
// younger than a day exists. False when it could not be written (after the alert).
bool backupUserTextPrefs();

// ---- start-up advice

// Bits of the recommendations that are off: 1 close symbols, 2 bracket check, 4 TeX colours,
// 8 untitled documents at start and reopen, 16 restoring the last windows.
uint32_t deactivatedAdviceFlags();
bool showsPrefAdvice();
void setShowsPrefAdvice(bool flag);

class ZBPrefAdvice : public ZBCtrlOwner {
public:
    static void runModalIfRequired();
    ZBPrefAdvice();
    ~ZBPrefAdvice() override;
    // The text keeps the lines of the bits; runs modally; 10 turns them all on.
    int runModalForDeactivatedFlags(uint32_t flags);
    // The text kept for the bits (the form's lines of the bits that are set).
    void prepareForDeactivatedFlags(uint32_t flags);
    // What the answer does: 10 turns on the recommendations; box 30 stops the advice.
    void finishWithAnswer(int answer);
    QDialog* window() const { return mWindow.get(); }
    // Tests: called with the window when it is about to run; it may end it with a tag.
    static void setRunHook(std::function<void(ZBPrefAdvice&)> hook);

private:
    std::unique_ptr<QDialog> mWindow;
};
