// The editor as its typeset jobs see it: the open documents in the controller's order, saving
// them before a job, the program's TeX preferences, and the user's consent for what a file's
// stored settings turn on. One exists while the program runs (installed at launch).
#pragma once

#include "ZBJobDocument.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ZBEditorJobHost : public ZBJobHost {
public:
    ZBEditorJobHost();
    ~ZBEditorJobHost() override;

    // Installs the program's host once and hands the TeX preferences to the jobs.
    static void install();
    // The main preferences' TeX settings (defaults of new jobs, auto-save, passes, flash timing)
    // into the jobs' program-wide settings.
    static void applyPreferences();

    std::vector<ZBJobDocument*> jobDocuments() override;
    void saveAllDocumentsForSaveOp(int saveOperation) override;
    QStringList texAutoDeleteList() override;
    bool consentsToStoredShellEscape(const ZBFileRefPtr& file) override;
    bool consentsToStoredViewer(const ZBFileRefPtr& file, const QString& viewer) override;
    bool flashMode() override;
    bool followFocus() override;

    ZBTeXDocument* documentForJobFile(const ZBFileRefPtr& file) override;
    ZBTeXDocument* documentForJobName(const QString& name) override;
    ZBFileRefPtr jobFileForName(const QString& name) override;
    ZBTeXDocument* documentWithFRef(const ZBFileRefPtr& file) override;
    void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t openFlags, DocumentHandler handler) override;
    ZStyledText readDocFileStyledText(const ZBFileRefPtr& file) override;
    void addBookMenu_forWindow(ZBBookMenu* menu, QObject* window) override;
    bool shelfContainsBook(const ZBBook* book) override;
    std::vector<ZBBook*> booksWithSubFiles() override;
    void forgetFoundBook(const ZBBook* book) override;
    // A "script NAME" viewer: the collection script of that name runs on the DVI file.
    bool runCollectionScriptOnFile(ZBJobDocument* document, const ZBFileRefPtr& file, const QString& name) override;
};

// The application's TeX commands beside the documents' own: Abort Typesetting, Preprocess All
// Windows and Mini Terminal, as action names and handlers for the application's responder.
// `validateJobAppItem` answers false for any other item.
class QAction;
class QObject;
std::vector<std::pair<QString, std::function<void(QObject*)>>> jobAppActions();
bool validateJobAppItem(QAction* item, bool* enabled);
// Every open document with a file writes its transfer file, a book once; the first error
// ends the run and is shown.
void preprocessAllWindows();

// Keeps the "TeX Errors" submenu of the main menu filled with the front document's errors.
class QMenu;
void installTeXErrorMenu(QMenu* mainMenu);
// The TeX menu's format, viewer and Show Using submenus become the menus that fill themselves
// (the formats of the TeX installations, the viewers of the "UnixTeXViewer" preference), and
// scripts log their runs in the user's "TextPrefs" folder.
void installTeXMenus(QMenu* mainMenu);
