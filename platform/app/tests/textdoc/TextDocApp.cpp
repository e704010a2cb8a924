/*
 * Runs a small plain-text editor on the application layer. Launching loads the main menu from a
 * plist and installs a delegate, which registers one document type whose factory makes split-pane
 * documents. Such a document supplies its own editor, then wraps it in a splitter and attaches a
 * toolbar once its window exists. Further panes hold no second editor: they paint the same text
 * document again through the mirrored-view interface, so there is a single text to edit and save.
 */
#include "TextDocApp.h"

#include "../TextDocument.h"
#include "Bundle.h"
#include "PlistCodec.h"
#include "ZApplication.h"
#include "ZBCachePrefsDict.h"
#include "ZBSplitter.h"
#include "ZBToolbar.h"
#include "ZMainMenu.h"

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The text view, drawn again by the mirror panes at their own place.
class MirroredTextEdit : public QTextEdit, public ZBMirroredView {
public:
    using QTextEdit::QTextEdit;
    QSize mirroredDocumentSize() const override { return document()->size().toSize(); }
    void drawMirroredRect(QPainter* painter, const QRect& documentRect) const override
    {
        // The background is filled first, because drawContents paints the text and leaves the area
        // around it untouched.
        painter->fillRect(documentRect, palette().base());
        document()->drawContents(painter, documentRect);
    }
};

// Panes exchange a scroll position as one number, the vertical offset in document pixels, so the
// two overrides below must agree on its meaning.
class TextSplitter : public ZBSplitter {
protected:
    ZBHolderView* newHolderWithFrame(const QRect& frame) override
    {
        auto* holder = new ZBHolderView;
        holder->setGeometry(frame);
        return setupMirrorHolder(holder, new ZBMirrorView(realView(), this));
    }
    PlistValue scrollInfoForMirrorView(QAbstractScrollArea* view) override
    {
        return PlistValue(double(visibleDocumentPixels(view).y()));
    }
    void scrollMirrorView_byScrollInfo(QAbstractScrollArea* view, const PlistValue& info) override
    {
        // Information that holds no number leaves the view where it is. Otherwise the horizontal
        // position goes to 0, since only the vertical one was stored.
        if (const std::optional<double> y = info.real())
            scrollDocumentViewToPoint(view, QPointF(0, *y));
    }
};

// Save, Revert and Print, sent through the responder chain.
class TextToolbarController : public ZBToolbarController {
public:
    QStringList toolbarDefaultItemIdentifiers(ZBToolbar*) override
    {
        return {QStringLiteral("Save"), QStringLiteral("Revert"), QStringLiteral("Print")};
    }
    QStringList toolbarAllowedItemIdentifiers(ZBToolbar* t) override { return toolbarDefaultItemIdentifiers(t); }
    // The identifier serves as map key, label and button text at once. One that is not in the map
    // gives null, so a new button needs an entry here as well as in the default list.
    ZBToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(ZBToolbar*, const QString& identifier,
                                                                           bool) override
    {
        static const std::map<QString, QString> actions = {
            {QStringLiteral("Save"), QStringLiteral("saveDocument:")},
            {QStringLiteral("Revert"), QStringLiteral("revertDocumentToSaved:")},
            {QStringLiteral("Print"), QStringLiteral("printDocument:")}};
        const auto it = actions.find(identifier);
        if (it == actions.end())
            return nullptr;
        auto* item = new ZBToolbarItem(identifier);
        item->setLabel(identifier);
        item->setPaletteLabel(identifier);
        auto* button = new QToolButton;
        button->setText(identifier);
        button->resize(64, 24);
        // The null target leaves the receiver open, so the action is not tied to this controller
        // or to one document.
        setupToolItem_withView_action_target(item, button, it->second, nullptr);
        return item;
    }
};

// The program's document: the text view in split panes under a toolbar.
class SplitTextDocument : public TextDocument {
public:
    QTextEdit* makeEditor(QWidget* parent) override { return new MirroredTextEdit(parent); }
    void installEditor(ZDocumentWindow* window) override
    {
        auto* content = new QWidget(window);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        window->setCentralWidget(content);
        // The splitter builds its first holder from the content widget, so the editor must already
        // be in that widget's layout. The window becomes the parent of both the splitter and the
        // toolbar controller, which ties their lifetime to it.
        auto* splitter = new TextSplitter;
        splitter->setParent(window);
        splitter->installWithInitialHolder(ZBHolderView::initialHolderWithContent_forSplitter(content, splitter));
        auto* toolbar = new TextToolbarController;
        toolbar->setParent(window);
        toolbar->setupWithIdentifier_forWindow(QStringLiteral("TextDocWindow"), window);
    }
};

class TextDocDelegate : public ZAppDelegate {
public:
    void applicationWillFinishLaunching() override
    {
        ZDocumentController::sharedDocumentController()->addDocumentType(
            {QStringLiteral("Plain Text"),
             {QStringLiteral("txt"), QStringLiteral("text")},
             {QStringLiteral("text/plain")},
             [] { return new SplitTextDocument; },
             true});
    }
    void applicationWillTerminate() override { ZBCachePrefsDict::sharedCachePrefsDict().writeCachePrefPlists(); }
};

}  // namespace

int textDocLaunch(ZApplication& app)
{
    // Static because the application keeps using the delegate after this function returns: main
    // enters the event loop only afterwards.
    static TextDocDelegate delegate;
    setMainBundleResourcePath(QStringLiteral(ZB_TEXTDOC_RESOURCES));
    QString error;
    const PlistReadResult menu = readPlistFile(QStringLiteral(ZB_TEXTDOC_MENU));
    QMenu* mainMenu = menu.ok() ? buildMainMenu(menu.value, &error) : nullptr;
    if (!mainMenu) {
        // Either step can fail: an unreadable plist reports its own error, a readable one that
        // gives no menu reports the builder's.
        std::fprintf(stderr, "TextDoc: no main menu: %s\n", qPrintable(menu.ok() ? error : menu.error));
        // A code of 0 or more makes main return it at once, without entering the event loop.
        return 70;
    }
    app.setMainMenu(mainMenu);
    app.setDelegate(&delegate);
    return app.launch();
}
