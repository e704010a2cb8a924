// The document window's toolbar: its items, what the action button shows, the view scale
// menu, the file path, customising, and the configurations of older versions.
#include "DocTestSupport.h"

#include "DocKinds.h"
#include "ZBCachePrefsDict.h"
#include "ZBMorvToolbar.h"
#include "ZMainPrefFile.h"

#include <QDialog>
#include <QMenu>
#include <QToolButton>

#include <memory>

TEST(MorvToolbar, OlderConfigurationsGainTheirNewItems)
{
    const QString J = kJumpTargetsItem, S = kSizingScaleItem, M = kMarkerMenuItem, F = kFilePathViewItem,
                  Y = kTeXSynchronicityItem, A = kModeButtonsViewItem;
    struct Case {
        const char* version;
        QStringList before, after;
        int displayMode, sizeMode;  // 0 and 1 when unchanged
    };
    const Case cases[] = {
        {"6.1b02", {J, S, M, F, A}, {J, S, M, F, Y, A}, 0, 1},
        {"6.1b02", {J, S, M, F}, {J, S, M, F, Y}, 0, 1},
        {"6.1b03", {J, M, F, A}, {J, S, M, F, A}, 0, 1},
        {"6.1b10", {M, F, Y, A}, {S, M, F, Y, A}, 0, 1},
        {"5.3a01", {J, A}, {J, S, Y, A}, 2, 2},
        {"5.3a02", {J, S, Y, A}, {J, S, Y, A}, 0, 1},
        // Version numbers, not texts: 10.0 is newer than 6.1c01.
        {"10.0", {J, A}, {J, A}, 0, 1},
        {"6.1c01", {M}, {M}, 0, 1},
        // A file this suite wrote is current.
        {"0.1", {J, A}, {J, A}, 0, 1},
    };
    for (const Case& c : cases) {
        QStringList ids = c.before;
        int display = 0, size = 1;
        migrateMorvToolbarConfiguration(QString::fromLatin1(c.version), &ids, &display, &size);
        EXPECT_EQ(ids, c.after) << c.version;
        EXPECT_EQ(display, c.displayMode) << c.version;
        EXPECT_EQ(size, c.sizeMode) << c.version;
    }
}

TEST(MorvToolbar, LabelsAndStatusIcons)
{
    struct Kind {
        int kind;
        const char* label;
        int status;
    };
    const Kind kinds[] = {{kScriptKindPerl, "perl", 0},
                          {kScriptKindShell, "shell", 0},
                          {kScriptKindAppleScript, "apple", 0},
                          {kScriptKindMorv, "Morv", 0},
                          {0, "script ?", 1},
                          {7, "script ?", 1}};
    for (const Kind& k : kinds) {
        int status = -1;
        EXPECT_EQ(actionLabelForScriptKind(k.kind, &status), QString::fromLatin1(k.label));
        EXPECT_EQ(status, k.status);
    }
    struct Status {
        int texStatus, errorStatus;
        const char* icon;
    };
    const Status statuses[] = {{0, 0, "Image_PullDownMini"},
                               {1, 0, "Image_PullDownMini"},
                               {2, 3, "Image_TeXError"},
                               {3, 2, "Image_Exclamation"}};
    for (const Status& s : statuses) {
        EXPECT_EQ(errorStatusForTeXStatus(s.texStatus), s.errorStatus) << s.texStatus;
        EXPECT_EQ(actionIconForErrorStatus(s.errorStatus), QString::fromLatin1(s.icon)) << s.texStatus;
    }
}

TEST_F(DocTest, TheDocumentWindowShowsTheNineItems)
{
    ZBMorvToolbarController::resetRunState();
    const QString path = tree.write("paper.tex", nkf({"-s"}, QStringLiteral("\\section{目次}\n本文\n").toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    ZBMorvToolbarController* controller = doc->toolbarController();
    ASSERT_NE(controller, nullptr);
    ZBToolbar* bar = controller->toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->identifier(), QStringLiteral("MyMorvToolbar"));
    EXPECT_EQ(bar->itemIdentifiers(), controller->myToolbarItemIdentifies());
    EXPECT_EQ(bar->itemIdentifiers().size(), 9);
    bar->validateVisibleItems();

    // The file path of a visible file; the action button with the job's format and TeX's status.
    ASSERT_NE(controller->filePathView(), nullptr);
    EXPECT_EQ(controller->filePathView()->text(), path);
    ZBActionToolView* action = controller->actionView();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->segmentLabel(0), QStringLiteral("platex"));
    EXPECT_EQ(action->currentAction(), QStringLiteral("typeset:"));
    EXPECT_EQ(action->segmentButton(1)->property("iconName").toString(), QStringLiteral("Image_PullDownMini"));
    doc->setTeXStatus(2);
    EXPECT_EQ(action->errorStat(), 3);
    EXPECT_EQ(action->segmentButton(1)->property("iconName").toString(), QStringLiteral("Image_TeXError"));
    // After an error the pull-down menu holds only the typeset items and the error submenu.
    // The TeX menu is the main menu's: the program has one, these tests only when it was loaded.
    if (QMenu* menu = action->menu_ForToolSegment()) {
        QStringList shown;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                shown << (a->menu() ? a->menu()->objectName() : actionName(a));
        EXPECT_EQ(shown, (QStringList{QStringLiteral("typeset:"), QStringLiteral("TeXErrorMenu")}));
        // Popped up by a click on the arrow and closed, the menu bar's TeX menu shows all its items again.
        action->segmentWasClicked(1);
        ASSERT_TRUE(ztest::waitUntil([&] { return menu->isVisible(); }, 2000));
        menu->hide();
        QCoreApplication::processEvents();
        int hidden = 0;
        for (QAction* a : menu->actions())
            if (!a->isVisible())
                ++hidden;
        EXPECT_EQ(hidden, 0);
    }
    doc->setTeXStatus(3);
    EXPECT_EQ(action->errorStat(), 2);
    EXPECT_EQ(action->segmentButton(1)->property("iconName").toString(), QStringLiteral("Image_Exclamation"));
    doc->setTeXStatus(0);
    EXPECT_EQ(action->errorStat(), 0);

    // The view scale menu zooms the text.
    ZBMenuButton* scale = controller->sizingScaleView();
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(scale->menu(), nullptr);
    for (QAction* a : scale->menu()->actions())
        if (a->text() == u"200%")
            a->trigger();
    EXPECT_DOUBLE_EQ(doc->editView()->sizingScale(), 2.0);
    // A saved setting changed: the window shows the document as edited, and 100% again as clean.
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->window()->isWindowModified());
    for (QAction* a : scale->menu()->actions())
        if (a->text() == u"100%")
            a->trigger();
    EXPECT_FALSE(doc->window()->isWindowModified());

    // In the small size the menu items are 23 points wide.
    bar->setSizeMode(kToolbarSizeModeSmall);
    for (const QString& id :
         {kSizingScaleItem, kMarkerMenuItem, kIndexMenuItem, kReferenceMenuItem, kVarietyMenuItem}) {
        ZBToolbarItem* item = bar->toolbarItem_WithIdentifier(id);
        ASSERT_NE(item, nullptr);
        EXPECT_DOUBLE_EQ(item->minSize().width(), 23) << id.toStdString();
        EXPECT_DOUBLE_EQ(item->maxSize().width(), 23) << id.toStdString();
        EXPECT_EQ(item->view()->width(), 23) << id.toStdString();
    }
    bar->setSizeMode(kToolbarSizeModeRegular);
    EXPECT_DOUBLE_EQ(bar->toolbarItem_WithIdentifier(kMarkerMenuItem)->minSize().width(), 27);
}

TEST_F(DocTest, ARemovedItemStaysRemovedInTheNextWindow)
{
    ZBMorvToolbarController::resetRunState();
    const QString first = tree.write("one.tex", QByteArray("one\n"));
    ZBDocument* doc = open(first);
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    ZBToolbar* bar = doc->toolbarController()->toolbar();
    ZBToolbarCustomizeSheet sheet(bar);
    // The sheet is not run here: the test owns its dialog, as the toolbar does when it runs it.
    const std::unique_ptr<QDialog> dialog(sheet.dialog());
    sheet.selectItemRow(int(bar->indexOfToolbarItem_WithIdentifier(kVarietyMenuItem)));
    sheet.removeSelectedItem();
    sheet.apply();
    EXPECT_EQ(bar->indexOfToolbarItem_WithIdentifier(kVarietyMenuItem), -1);
    ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
    QCoreApplication::processEvents();

    const QString second = tree.write("two.tex", QByteArray("two\n"));
    ZBDocument* next = open(second);
    ASSERT_NE(next, nullptr);
    QStringList expected = next->toolbarController()->myToolbarItemIdentifies();
    expected.removeAll(kVarietyMenuItem);
    EXPECT_EQ(next->toolbarController()->toolbar()->itemIdentifiers(), expected);
}

TEST_F(DocTest, AScriptDocumentsButtonNamesItsKind)
{
    const QString path = tree.write("run.pl", QByteArray("#!/usr/bin/perl\nprint \"hi\\n\";\n"));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->setIsScriptDocument(true);
    ZBActionToolView* action = doc->toolbarController()->actionView();
    action->validateItemView();
    EXPECT_EQ(action->segmentLabel(0), QStringLiteral("perl"));
    EXPECT_EQ(action->currentAction(), QStringLiteral("processScript:"));
    EXPECT_EQ(action->errorStat(), 0);
}
