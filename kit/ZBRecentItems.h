// Recent items: the window where a person edits the list of recently opened documents
// (reorder by dragging, delete, copy their paths, the number of documents to remember), the
// question in front of Clear Recent Documents, and the limit of the list and replacing it.
// The list is the shared document controller's, most recent first.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBTableView.h"

#include <QImage>
#include <QList>
#include <QUrl>

#include <memory>

class QDialog;
class QMenu;

class ZBRecentItemsItem : public ZBTableViewItem {
public:
    ZBRecentItemsItem(const QUrl& url, const QString& title) : mURL(url), mTitle(title) {}
    static std::shared_ptr<ZBRecentItemsItem> itemWithURL_title(const QUrl& url, const QString& title);
    const QUrl& url() const { return mURL; }
    const QString& title() const { return mTitle; }
    // "Image": the file's icon (asked once); "Text": the title.
    QVariant objectValueForColumnIdentifier(const QString& identifier) override;
    // The file's path.
    PlistValue valueForCopy() override;

private:
    QUrl mURL;
    QString mTitle;
    QImage mImage;
    bool mImageInited = false;
};

class ZBRecentItemsController : public ZBTableViewController {
public:
    // Copies are file names.
    QString typeForCopy() const override;
    bool allowsEdit() const override { return true; }
    int maxNumberOfRecentItems() const;
    // Kept as "NSRecentDocumentsLimit" when 1 or more; smaller counts are ignored.
    void setMaxNumberOfRecentItems(long count);
    QList<QUrl> readRecentItemURLList() const;
    void writeRecentItemURLList(const QList<QUrl>& urls);
    void writeItemsToRecentItemURLList();
    // Rebuilds the rows from the list; a fresh list cannot be undone.
    virtual void refreshContents();
};

// The "RecentItems" window. Tags: 1 OK, 2 Cancel, 10 the limit, 20 the switch to the help,
// 21 the list (hidden while the help shows), 22 the help.
class ZBRecentItemsDlog : public ZBRecentItemsController, public ZBCtrlOwner {
public:
    // The interface of new dialogs ("RecentItems" unless changed).
    static void setNibName(const QString& name);
    static QString nibName();
    // The one dialog, made and filled when there is none, brought front.
    static ZBRecentItemsDlog* openDialog();
    static ZBRecentItemsDlog* sharedDialog();

    ZBRecentItemsDlog();
    ~ZBRecentItemsDlog() override;

    QDialog* window() const { return mWindow.get(); }
    void refreshContents() override;
    // Edited: rows moved or deleted, or a limit of 1 or more other than the current one typed.
    void checkModification() override;
    void controlTextDidChange();
    void myAction(QObject* sender);

private:
    void endDialog();

    std::unique_ptr<QDialog> mWindow;
    bool mEnding = false;
};

// The question before Clear Recent Documents: the list is cleared only when the first button
// of "Alert_DeleteRecents" is pressed.
class ZBAlertForClearRecentsItem : public QObject {
public:
    void clearRecentDocuments(QObject* sender);
};

// Once per process: the item of the main menu whose action is "clearRecentDocuments:" asks
// first (the document controller still enables it). A menu without it is left as it is.
void installClearRecentsAlert(QMenu* mainMenu);
// The number of recent documents kept: "NSRecentDocumentsLimit" when above 0, else the
// document controller's maximum when above 0, else 10.
int recentDocumentsLimit();
// Replaces the list by the URLs (most recent first), cut to the limit.
void writeRecentDocumentURLs(const QList<QUrl>& urls);
