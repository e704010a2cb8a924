/*
 * Tests two ways of waiting for a job's reply: a panel in a window of its own and an indicator
 * inside an existing window. A wait keeps events running, so a zero timer set beforehand can look
 * at the visible state and then hand over the reply that ends it. Without a reply the time-out
 * ends the wait, with an empty result and a call to the cancel handler.
 */
#include "ZBSMJobPanels.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

PlistDict replyOf(const char* text)
{
    return PlistDict{{"result", text}};
}

TEST(SMJobRunningPanel, WaitsUntilTheReplyAndShowsItsTitleMeanwhile)
{
    auto panel = ZBSMJobRunningPanel::initWithTitle(QStringLiteral("Rebuilding the TeX file database"));
    bool shownWhileWaiting = false;
    // The timer can fire only once waitSMJobReply runs the event loop, so the check sees the panel
    // during the wait and the reply arrives from inside it.
    QTimer::singleShot(0, [&] {
        shownWhileWaiting = panel->window()->isVisible();
        panel->smJobFinishedWithReply(replyOf("done"));
    });
    const std::optional<PlistDict> reply = panel->waitSMJobReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("result"), PlistValue("done"));
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_EQ(panel->title(), "Rebuilding the TeX file database");
    // A reply that is already there is given without waiting again.
    EXPECT_EQ(panel->waitSMJobReply()->value("result"), PlistValue("done"));
}

TEST(SMJobRunningPanel, ATimeOutEndsTheWaitAndStopsTheRequest)
{
    // No reply is sent in this test, so only the short time-out can end the wait.
    ZBSMJobRunningPanel panel(QStringLiteral("Copying"), 0.05);
    bool cancelled = false;
    panel.setCancelHandler([&] { cancelled = true; });
    EXPECT_FALSE(panel.waitSMJobReply());
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST(SMJobRunningIndicator, WaitsInItsWindowAndForgetsTheReplyAfterwards)
{
    QWidget window;
    auto* indicator = new ZBSMJobRunningIndicator(&window, 0.05);
    indicator->setText(QStringLiteral("Switching the kanji embedding"));
    // The window must be on screen first: isVisible is true for a child only when its ancestors
    // are shown too.
    window.show();
    bool windowTookInput = true;
    bool indicatorShown = false;
    QTimer::singleShot(0, [&] {
        windowTookInput = window.isEnabled();
        indicatorShown = indicator->isVisible();
        indicator->smJobFinishedWithReply(replyOf("embedded"));
    });
    const std::optional<PlistDict> reply = indicator->waitSMJobReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("result"), PlistValue("embedded"));
    EXPECT_FALSE(windowTookInput);
    EXPECT_TRUE(indicatorShown);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(indicator->field()->text(), "Switching the kanji embedding");

    // The next wait starts afresh: without a reply it times out and stops its request.
    bool cancelled = false;
    indicator->setCancelHandler([&] { cancelled = true; });
    EXPECT_FALSE(indicator->waitSMJobReply());
    EXPECT_TRUE(cancelled);
}

TEST(SMJobInterface, TheKitInstallsItsPanels)
{
    installSMJobInterface();
    ASSERT_TRUE(smJobInterface());
    const auto panel = smJobInterface()->makeRunningPanel(QStringLiteral("Title"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZBSMJobRunningPanel>(panel));
}

}  // namespace
