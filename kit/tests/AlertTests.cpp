/*
 * Builds alerts from named templates and checks their texts, style and buttons, and which button
 * answers Return and Escape. The key tests show the alert as a sheet and send the key event
 * straight to it, so the callback's code is there as soon as the send returns. Codes count from
 * 1000 in button order: the button at index 1 ends the alert with 1001. The last test leaves the
 * alert class aside and reads the shipped Language.plist as plain dictionaries.
 */
#include "KitTestSupport.h"
#include "ZBAlert.h"
#include "PlistCodec.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Gives the buttons as they are at the time of the call: Alert_OnlyError has none when just made
// and "OK" once codeForKey has shown it.
QStringList titles(const ZBAlert& a)
{
    QStringList t;
    for (const QPushButton* b : a.buttons())
        t << b->text();
    return t;
}

// The code an alert ends with when the key is pressed in it (shown as a sheet on a window).
int codeForKey(ZBAlert& alert, int key)
{
    QWidget window;
    window.show();
    // Stays -1 until the callback runs; the button codes start at 1000, so the two cannot be
    // confused.
    int code = -1;
    alert.beginSheetModalForWindow(&window, [&](int c) { code = c; });
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&alert, &press);
    // Copied first, because ending the sheet with done(0) may run the callback and overwrite code.
    // The sheet must not outlast this function: its window and the variable its callback writes to
    // are both local.
    const int pressed = code;
    if (pressed == -1)
        alert.done(0);  // the key pressed nothing
    return pressed;
}

}  // namespace

TEST(AlertTemplates, ButtonsStylesAndKeysFromTheTemplate)
{
    struct Case {
        const char* name;
        QStringList buttons;
        long style;
        int defaultIndex;
        int escapeIndex;
    };
    // An index of -1 means no button on that key. In Alert_OnlyOther "Cancel" at index 1 takes
    // Escape, while "Don't" in the same place in Alert_OnlyCancel does not. Rows without titles
    // still expect default index 0, the place of the "OK" that appears on showing.
    const Case cases[] = {
        {"Alert_OnlyError", {}, kZBAlertCriticalStyle, 0, -1},
        {"Alert_OnlyOther", {"OK", "Cancel", "Other"}, kZBAlertCriticalStyle, 0, 1},
        {"Alert_OnlyCancel", {"OK", "Don't"}, kZBAlertCriticalStyle, 0, -1},
        {"Alert_DefaultCancel", {"Go", "Stop"}, kZBAlertCriticalStyle, 1, -1},
        {"Alert_DefaultNone", {"Go", "Cancel"}, kZBAlertCriticalStyle, -1, 1},
        {"Alert_EscapeOk", {"Go", "Cancel"}, kZBAlertCriticalStyle, 0, 0},
        {"Alert_Plain", {}, kZBAlertWarningStyle, 0, -1},
        {"Alert_Caution", {}, kZBAlertWarningStyle, 0, -1},
        {"Alert_Note", {}, kZBAlertInformationalStyle, 0, -1},
        {"Alert_CapitalStop", {}, kZBAlertCriticalStyle, 0, -1},
        {"Alert_NotInTheTable", {}, kZBAlertCriticalStyle, 0, -1},
        {"Alert_WrongTypes", {}, kZBAlertCriticalStyle, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto alert = ZBAlert::alertWithTemplateName(c.name);
        EXPECT_EQ(titles(*alert), c.buttons);
        EXPECT_EQ(alert->alertStyle(), c.style);
        EXPECT_EQ(alert->defaultButtonIndex(), c.defaultIndex);
        EXPECT_EQ(alert->escapeButtonIndex(), c.escapeIndex);
    }
    EXPECT_EQ(ZBAlert::alertWithTemplateName("Alert_OnlyError")->messageText(), "Only the message.");
    // Each text is judged by itself: the message comes out empty, the other text is kept, and its
    // %@ stays because no parameter was put in.
    const auto wrong = ZBAlert::alertWithTemplateName("Alert_WrongTypes");
    EXPECT_EQ(wrong->messageText(), "");  // a number is no text
    EXPECT_EQ(wrong->informativeText(), "Kept %@.");
}

TEST(AlertTemplates, ReturnAndEscapePressTheTemplatesButtons)
{
    {
        auto a = ZBAlert::alertWithTemplateName("Alert_DefaultCancel");
        EXPECT_EQ(codeForKey(*a, Qt::Key_Return), 1001);
    }
    {
        auto a = ZBAlert::alertWithTemplateName("Alert_DefaultNone");
        EXPECT_EQ(codeForKey(*a, Qt::Key_Return), -1);  // no button on Return
    }
    {
        auto a = ZBAlert::alertWithTemplateName("Alert_DefaultNone");
        EXPECT_EQ(codeForKey(*a, Qt::Key_Escape), 1001);  // the "Cancel" button
    }
    {
        auto a = ZBAlert::alertWithTemplateName("Alert_EscapeOk");
        EXPECT_EQ(codeForKey(*a, Qt::Key_Escape), 1000);
    }
    {
        auto a = ZBAlert::alertWithTemplateName("Alert_OnlyOther");
        // This alert is never shown and has no callback, so the code is read from result(): 1000 +
        // 2.
        a->buttons()[2]->click();
        EXPECT_EQ(a->result(), 1002);
    }
    {
        // Without buttons of its own the alert shows a single "OK", which Return presses.
        auto a = ZBAlert::alertWithTemplateName("Alert_OnlyError");
        // Must come before the titles are read, as the list of buttons is empty until the alert is
        // shown.
        EXPECT_EQ(codeForKey(*a, Qt::Key_Return), 1000);
        EXPECT_EQ(titles(*a), QStringList{"OK"});
    }
}

// An alert handed over to its sheet goes after the sheet ends, once its callback has run.
TEST(AlertTemplates, AnAlertHandedToItsSheetGoesAfterTheCallback)
{
    QWidget window;
    window.show();
    // After release() nothing in this test deletes the alert; the QPointer turns null by itself
    // once the object is destroyed.
    QPointer<ZBAlert> alert = ZBAlert::alertWithTemplateName("Alert_DefaultCancel").release();
    int code = -1;
    bool aliveInCallback = false;
    alert->beginSheetModalForWindow(&window, [&](int c) {
        code = c;
        aliveInCallback = !alert.isNull();
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(alert.data(), &press);
    EXPECT_EQ(code, 1001);
    EXPECT_TRUE(aliveInCallback);
    // Deferred deletes wait for an event loop, which this test does not run, so they are delivered
    // by hand. Without this the alert would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull());
}

TEST(AlertTemplates, ParametersFillTheTexts)
{
    auto a = ZBAlert::alertWithTemplateName("Alert_Param");
    a->putMessageParam(QStringLiteral("論文.tex"));
    a->putInformationParam(int64_t(1024));
    EXPECT_EQ(a->messageText(), QString::fromUtf8("File \u201c論文.tex\u201d"));
    EXPECT_EQ(a->informativeText(), "1024 bytes");

    auto b = ZBAlert::alertWithStyle_message_information(kZBAlertInformationalStyle, QString(), "info");
    EXPECT_TRUE(b->buttons().empty());
    EXPECT_EQ(b->alertStyle(), kZBAlertInformationalStyle);
    EXPECT_EQ(b->messageText(), "");
    EXPECT_EQ(b->informativeText(), "info");
}

TEST(AlertTemplates, ShippedTemplatesAreWellFormed)
{
    const PlistReadResult r = readPlistFile(QStringLiteral(ZB_TEST_DATA_DIR "/../../resources/Language.plist"));
    ASSERT_TRUE(r.ok());
    const PlistDict& table = *r.value.dict();
    const char* names[] = {"Alert_SMJobNeedsInstall",
                           "Alert_SMJobRetryInstall",
                           "Alert_SMJobInstallFailed",
                           "Alert_WritePermission",
                           "Alert_DeleteRecents",
                           "Alert_HelperMissing",
                           "Alert_UpdateEnvironments_Ask",
                           "Alert_UpdateEnvironments_End",
                           "Alert_DeleteHistory",
                           "Alert_RevertToSaved",
                           "Alert_AbortTerminal",
                           "Alert_ScriptHugeOutput",
                           "Alert_PDFWrite",
                           "Alert_PrintBadDviPapersize",
                           "Alert_Scaling",
                           "Alert_ScriptHeader",
                           "Alert_ScriptEOL",
                           "Alert_DeleteAlias",
                           "Alert_DeleteAliasData"};
    // A template may use these keys and no others, so a misspelled key in the plist fails the
    // test.
    const QStringList keys = {"errorText", "explanation", "defaultButton", "cancelButton",     "otherButton",
                              "alertType", "defaultItem", "cancelItem",    "suppressionButton"};
    const QStringList types = {"stop", "note", "caution", "plain"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const PlistDict* t = table.dictionary_ForKey(QString::fromLatin1(name));
        // Leaves the whole test at the first missing template, since t is dereferenced below; the
        // names after it are then not checked.
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->string_ForKey("errorText"), nullptr);
        for (const auto& [key, value] : *t) {
            EXPECT_TRUE(keys.contains(key.string())) << key.string().toStdString();
            EXPECT_TRUE(value.isString());
        }
        // The type may be left out; one that is given has to be in the list, in this exact
        // spelling.
        if (const QString* type = t->string_ForKey("alertType")) {
            EXPECT_TRUE(types.contains(*type));
        }
    }
    for (const char* name : {"Input_FontSize", "Input_LineNumDigits", "Input_StyleMark", "Input_ViewScaling"})
        EXPECT_NE(table.dictionary_ForKey(QString::fromLatin1(name)), nullptr) << name;
}
