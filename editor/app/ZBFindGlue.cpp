#include "ZBFindGlue.h"

#include "ZBBook.h"
#include "ZBConsole.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEditView.h"
#include "ZBFindPanel.h"
#include "ZBLineFormatPanel.h"
#include "ZCompletion.h"
#include "ZPrefEnvironment.h"
#include "ZPrefFolders.h"
#include "ZSpellChecker.h"
#include "ZBTeXJob.h"
#include "ZFindEngine.h"
#include "ZResponder.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// The order in which top-level windows were last active, the most recent first.
class ZWindowOrder : public QObject {
public:
    static ZWindowOrder& shared()
    {
        static ZWindowOrder* order = [] {
            auto* o = new ZWindowOrder;
            qApp->installEventFilter(o);
            return o;
        }();
        return *order;
    }
    std::vector<QWidget*> windows()
    {
        std::vector<QWidget*> out;
        mOrder.erase(std::remove_if(mOrder.begin(), mOrder.end(), [](const QPointer<QWidget>& w) { return !w; }),
                     mOrder.end());
        if (QWidget* active = QApplication::activeWindow())
            out.push_back(active);
        for (const QPointer<QWidget>& w : mOrder)
            if (std::find(out.begin(), out.end(), w.data()) == out.end())
                out.push_back(w);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (std::find(out.begin(), out.end(), w) == out.end())
                out.push_back(w);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                mOrder.erase(std::remove(mOrder.begin(), mOrder.end(), QPointer<QWidget>(w)), mOrder.end());
                mOrder.insert(mOrder.begin(), QPointer<QWidget>(w));
            }
        }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> mOrder;
};

// A book of the shelf as the find engine walks it.
class ZShelfFindBook : public ZFindBook {
public:
    explicit ZShelfFindBook(ZBBook* book) : mBook(book) {}
    int64_t numSubfiles() const override { return mBook->numSubfiles(); }
    ZBEditView* subfileView(int64_t index) const override
    {
        return editViewOfDocument(dynamic_cast<ZDocument*>(mBook->findSubfileDoc(index)));
    }
    QString subfileText(int64_t index) const override { return textOfBookSubfile(mBook, index, nullptr); }
    void openSubfile(int64_t index, std::function<void(ZBEditView*)> handler) override
    {
        mBook->openSubfileDoc_completionHandler(index, [handler = std::move(handler)](ZBTeXDocument* doc) {
            handler(editViewOfDocument(dynamic_cast<ZDocument*>(doc)));
        });
    }
    bool isOnShelf() const override
    {
        ZBTeXDocumentHost* host = mBook->host();
        return host && host->shelfContainsBook(mBook);
    }
    ZBBook* book() const { return mBook; }

private:
    ZBBook* mBook;
};

std::map<ZBBook*, std::unique_ptr<ZShelfFindBook>>& findBooks()
{
    static std::map<ZBBook*, std::unique_ptr<ZShelfFindBook>> books;
    return books;
}

// The shelf's books with sub-files, each with its find adapter; adapters of books that left
// the shelf go (the engine forgets them first).
std::vector<std::pair<QString, ZFindBook*>> shelfFindBooks()
{
    std::vector<std::pair<QString, ZFindBook*>> out;
    ZBTeXDocumentHost* host = jobHost();
    if (!host)
        return out;
    const std::vector<ZBBook*> books = host->booksWithSubFiles();
    auto& adapters = findBooks();
    for (auto it = adapters.begin(); it != adapters.end();) {
        if (std::find(books.begin(), books.end(), it->first) == books.end()) {
            sharedFindEngine().forgetFoundBook(it->second.get());
            it = adapters.erase(it);
        } else {
            ++it;
        }
    }
    for (ZBBook* b : books) {
        std::unique_ptr<ZShelfFindBook>& a = adapters[b];
        if (!a)
            a = std::make_unique<ZShelfFindBook>(b);
        const QString name = b->texJob() ? b->texJob()->jobName() : QString();
        out.emplace_back(name, a.get());
    }
    return out;
}

long senderTag(QObject* sender)
{
    return sender ? tagOf(sender) : 0;
}

}  // namespace

ZBEditView* editViewOfDocument(ZDocument* document)
{
    auto* doc = dynamic_cast<ZBDocument*>(document);
    if (!doc || !doc->editView() || !doc->editView()->widget())
        return nullptr;
    QWidget* content = doc->editView()->widget();
    if (auto* view = dynamic_cast<ZBEditView*>(content->focusProxy()))
        return view;
    for (QWidget* w : content->findChildren<QWidget*>())
        if (auto* view = dynamic_cast<ZBEditView*>(w))
            return view;
    return nullptr;
}

QWidget* frontFindTargetView()
{
    ZDocumentController* controller = ZBDocumentController::sharedDocumentController();
    for (QWidget* w : ZWindowOrder::shared().windows()) {
        if (!w->isVisible())
            continue;
        if (ZDocument* d = controller->documentForWindow(w))
            if (ZBEditView* view = editViewOfDocument(d))
                return view;
        // The console view declares no meta-object of its own: findChild would take any text
        // view of its Qt class for it.
        for (QWidget* child : w->findChildren<QWidget*>())
            if (auto* console = dynamic_cast<ZBConsoleView*>(child))
                return console;
    }
    return nullptr;
}

void installFindGlue()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ZWindowOrder::shared();
    setFindPrefSources(ZFindPrefSources{
        [] { return ZPerlFindPref::shared().text(); },
        [] {
            ZParallelFindPref& p = ZParallelFindPref::shared();
            return p.findStrings();
        },
        [](const QString& find) -> std::optional<QString> {
            ZParallelFindPref& p = ZParallelFindPref::shared();
            const qsizetype i = p.findStrings().indexOf(find);
            if (i < 0)
                return std::nullopt;
            return p.replaceStrings().value(i);
        },
    });
    setFindPanelSources(ZFindPanelSources{
        [] { return frontFindTargetView(); },
        [] { return shelfFindBooks(); },
        [](int mode) {
            if (mode == kFindPerl)
                ZPerlFindPref::shared().openEditor();
            else if (mode == kFindParallel)
                ZParallelFindPref::shared().openEditor();
        },
    });
    ZBEditView::addProgramAction(
        QStringLiteral("performFindPanelAction:"),
        [](ZBEditView* view, QObject* sender) { performFindAction(sharedFindEngine(), view, int(senderTag(sender))); },
        [](ZBEditView* view, QAction* item) {
            return validateFindAction(sharedFindEngine(), view, int(senderTag(item)));
        });
    ZBEditView::addProgramAction(
        QStringLiteral("openLineFormatDialog:"),
        [](ZBEditView* view, QObject*) {
            if (!view->window() || attachedSheet(view->window()))
                return;
            QPointer<ZBEditView> target(view);
            ZBLineFormatPanel::beginSheetForLineFormatReceiver_window_wrapsLines_tabChars_lineHeight(
                [target](bool wraps, double tab, double height) {
                    if (target)
                        target->receiveWrapsLines_tabChars_lineHeight(wraps, tab, height);
                },
                view->window(), view->wrapsLines(), view->tabNumChars(), view->lineSpaceMultiple());
        },
        nullptr);

    // Spelling: the front document's view, the skip words of the "SkipSpell" preference.
    setSpellSources(ZSpellSources{
        [] {
            const std::vector<ZDocument*> front =
                ZBDocumentController::sharedDocumentController()->documentsInWindowOrder();
            return front.empty() ? nullptr : editViewOfDocument(front.front());
        },
        [](const QString& word) { return ZSkipSpellPref::shared().spellWords().contains(word); },
        [] { ZSkipSpellPref::shared().spellWords(); },
        [](const QString& word, bool learned) { ZSkipSpellPref::shared().addWord(word, learned); },
    });
    ZBEditView::addProgramAction(
        QStringLiteral("performSpellCheckAction:"),
        [](ZBEditView*, QObject* sender) {
            if (senderTag(sender) == 2)
                if (ZHunspellChecker* checker = registeredSpellChecker())
                    checker->openPanel();
        },
        [](ZBEditView*, QAction* item) { return senderTag(item) != 2 || registeredSpellChecker() != nullptr; });

    // Completion: the learned completions and environment files of the preference folders,
    // the spelling dictionary's words.
    setCompletionSources(ZCompletionSources{
        [](bool create) {
            const ZBFileRefPtr folder =
                prefFolderItem(kPrefLevelUser | (create ? kPrefLevelCreate : 0), QStringLiteral("TextPrefs"));
            return folder ? folder->filePath() : QString();
        },
        [](int level) {
            const ZBFileRefPtr folder =
                prefFolderItem(level == 2 ? kPrefLevelUser : kPrefLevelDefault, QStringLiteral("TextPrefs/TeXCSName"));
            return folder ? folder->filePath() : QString();
        },
        [](const QString& partial) {
            ZHunspellChecker* checker = registeredSpellChecker();
            return checker ? checker->wordsWithPrefix(partial) : QStringList{};
        },
        [](const QString& path) { return QFile::moveToTrash(path); },
    });
    ZBEditView::addProgramAction(
        QStringLiteral("complete:"), [](ZBEditView* view, QObject*) { view->complete(); },
        [](ZBEditView* view, QAction*) { return !view->isReadOnly(); });
}
