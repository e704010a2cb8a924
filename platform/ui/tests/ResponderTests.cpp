/*
 * Checks how an action name travels along a chain of responders: from the start widget to its
 * window, on to the document that the window names and last to the application responder, until
 * one of them has a handler. The small classes below count or record what reaches them, so a test
 * can tell who answered and who was passed over. Other tests cover menu validation, button
 * actions, the tag search and a menu bar that holds the focus.
 */
#include "ZResponder.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window that answers "close:" itself and hands "save:" to its document.
class Document : public ZResponder {
public:
    Document()
    {
        addResponderAction("save:", [this](QObject* s) { saved = s; });
    }
    // Hands the item the state the test has chosen and returns whether it is enabled. The menu
    // test changes both fields between two aboutToShow signals.
    bool validateItem(QAction* item) override
    {
        setItemState(item, state);
        return enabled;
    }
    QObject* saved = nullptr;
    bool enabled = true;
    int state = 0;
};

class Window : public QWidget, public ZResponder {
public:
    explicit Window(Document* doc) : mDoc(doc)
    {
        addResponderAction("close:", [this](QObject*) { ++closes; });
    }
    // Links the window to its document; without this override "save:" sent from a widget would not
    // get there.
    ZResponder* nextResponder() const override { return mDoc; }
    int closes = 0;

private:
    Document* mDoc;
};

// Answers "close:" just as the window does, so the two counters show which of them came first on
// the chain.
class Field : public QLineEdit, public ZResponder {
public:
    explicit Field(QWidget* parent) : QLineEdit(parent)
    {
        addResponderAction("close:", [this](QObject*) { ++closes; });
    }
    int closes = 0;
};

class AppDelegate : public ZResponder {
public:
    AppDelegate()
    {
        addResponderAction("newDocument:", [this](QObject*) { ++news; });
    }
    int news = 0;
};

}  // namespace

TEST(Responder, ChainRunsFromTheFocusThroughWindowDocumentAndApplication)
{
    Document doc;
    AppDelegate app;
    setApplicationResponder(&app);
    Window window(&doc);
    // A plain QLineEdit is no ZResponder, so an action that starts here is first answered by the
    // window.
    auto* plain = new QLineEdit(&window);
    auto* field = new Field(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(plain);
    layout->addWidget(field);

    // From a plain child the window answers first; the field is not on that path.
    EXPECT_TRUE(sendAction("close:", nullptr, plain));
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(field->closes, 0);
    // From the field, the field itself answers.
    EXPECT_TRUE(sendAction("close:", nullptr, field));
    EXPECT_EQ(field->closes, 1);
    EXPECT_EQ(window.closes, 1);

    QAction sender;
    EXPECT_TRUE(sendAction("save:", &sender, field));
    EXPECT_EQ(doc.saved, &sender);
    EXPECT_TRUE(sendAction("newDocument:", nullptr, field));
    EXPECT_EQ(app.news, 1);
    // No responder has a handler for this name, so the chain runs out and the result is false.
    EXPECT_FALSE(sendAction("nothing:", nullptr, field));

    const std::vector<ZResponder*> chain = responderChain(field);
    // An ASSERT, because the indexing below would run past the end of a shorter chain.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], field);
    EXPECT_EQ(chain[1], &window);
    EXPECT_EQ(chain[2], &doc);
    EXPECT_EQ(chain[3], &app);
    // The delegate is a local of this test, so the global pointer to it is cleared before it goes
    // out of scope.
    setApplicationResponder(nullptr);
}

TEST(Responder, MenuIsValidatedThroughTheChainBeforeItShows)
{
    Document doc;
    Window window(&doc);
    QMenu menu;
    QAction* save = newActionItem("Save", "save:", 12, &menu);
    QAction* orphan = newActionItem("Nobody", "nobody:", 0, &menu);
    menu.addAction(save);
    menu.addAction(orphan);
    installMenuValidation(&menu, &window);

    // State -1 is the mixed state: the item is enabled but not checked, and an icon stands for the
    // mark.
    doc.state = -1;
    emit menu.aboutToShow();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(itemState(save), -1);
    EXPECT_FALSE(save->isChecked());
    EXPECT_FALSE(save->icon().isNull());  // the mixed mark
    EXPECT_FALSE(orphan->isEnabled());    // no target answers it
    EXPECT_EQ(tagOf(save), 12);

    // State 1 replaces the mixed mark with a plain check, so the icon must be gone after the
    // second validation.
    doc.state = 1;
    doc.enabled = false;
    emit menu.aboutToShow();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(save->isChecked());
    EXPECT_TRUE(save->icon().isNull());

    // A disabled item sends nothing; an enabled one sends its action from the menu's start
    // widget, with the item as sender.
    save->trigger();
    EXPECT_EQ(doc.saved, nullptr);
    doc.enabled = true;
    // A changed flag in the document reaches the item only through validation, so the menu has to
    // announce itself again before the trigger can work.
    emit menu.aboutToShow();
    save->trigger();
    EXPECT_EQ(doc.saved, save);
}

TEST(Responder, ButtonSendsItsActionFromItself)
{
    Document doc;
    Window window(&doc);
    auto* button = new QPushButton("Save", &window);
    connectButtonAction(button, "save:");
    button->click();
    EXPECT_EQ(doc.saved, button);
}

TEST(Tags, FirstViewWithTagInTreeOrderRootIncluded)
{
    QWidget root;
    setTag(&root, 5);
    auto* a = new QWidget(&root);
    auto* a1 = new QPushButton(a);
    auto* b = new QPushButton(&root);
    setTag(a1, 7);
    setTag(b, 7);
    auto* untagged = new QWidget(&root);
    (void)untagged;
    EXPECT_EQ(viewWithTag(&root, 5), &root);
    // Both a1 and b have tag 7. The search goes down into a before it looks at b, so the deeper a1
    // wins.
    EXPECT_EQ(viewWithTag(&root, 7), a1);
    EXPECT_EQ(viewWithTag(&root, 0), nullptr);  // untagged widgets carry no tag 0
    setTag(b, 0);
    EXPECT_EQ(viewWithTag(&root, 0), b);
    EXPECT_EQ(viewWithTag(nullptr, 7), nullptr);
    EXPECT_EQ(tagOf(untagged), 0);
}

TEST(Responder, AMenuBarHoldingTheFocusHandsTheChainToTheWidgetBefore)
{
    Document doc;
    Window window(&doc);
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("Edit"));
    layout->setMenuBar(bar);
    auto* field = new Field(&window);
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    QElapsedTimer t;
    t.start();
    // Window systems activate a window asynchronously, so this waits up to 5 seconds. The focus
    // assertion below ends the test if the activation never came.
    while (!window.isActiveWindow() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(responderChain().front(), field);
    // A menu closed with Escape leaves the bar holding the focus.
    bar->setFocus(Qt::MenuBarFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), bar);
    EXPECT_EQ(responderChain().front(), field);
    // Without a start widget the action begins at the focus, and here the field answers although
    // the bar holds it.
    EXPECT_TRUE(sendAction("close:", nullptr));
    EXPECT_EQ(field->closes, 1);
    EXPECT_EQ(window.closes, 0);
}
