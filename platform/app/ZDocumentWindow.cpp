/*
 * Gives a document's window the application's main menu and answers the close, minimize and zoom
 * actions with plain QWidget calls.
 */
#include "ZDocumentWindow.h"

#include "ZDocument.h"
#include "ZMainMenu.h"

ZDocumentWindow::ZDocumentWindow(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);  // the document deletes its windows
    installMainMenuBar(this);
    // close() sends the same close event as the title bar's button, so a handler can still refuse
    // it.
    addResponderAction(QStringLiteral("performClose:"), [this](QObject*) { close(); });
    addResponderAction(QStringLiteral("performMiniaturize:"), [this](QObject*) { showMinimized(); });
    addResponderAction(QStringLiteral("performZoom:"), [this](QObject*) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
}

ZDocumentWindow::~ZDocumentWindow() = default;

ZDocument* ZDocumentWindow::document() const
{
    return documentForWindow(this);
}
