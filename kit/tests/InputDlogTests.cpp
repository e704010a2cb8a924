/*
 * Drives the input dialog and the view scaling commands the way a user would, by setting field
 * text and clicking buttons found by their tags. Tag 100 is the field, 10 accepts and 20 cancels.
 * A dialog runs either as a sheet, which hands its value to a receiver later, or modally, which
 * returns it. The scaling tests use menu items whose tag is a percentage or a negative command,
 * and one of them goes through a sheet and back to the window.
 */
#include "KitTestSupport.h"
#include "ZBInputDlog.h"
#include "ZResponder.h"
#include "ZTag.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Without a parent the caller owns the action, which is why the tests put such items in a
// unique_ptr.
QAction* item(long tag, QObject* parent = nullptr, const QString& title = QString())
{
    auto* a = new QAction(title, parent);
    setTag(a, tag);
    return a;
}

// A window whose focused view answers "changeViewScaling:".
class ZoomWindow : public QWidget, public ZResponder {
public:
    ZoomWindow()
    {
        addResponderAction("changeViewScaling:", [this](QObject* s) { receivedTag = tagOf(s); });
    }
    long receivedTag = 0;
};

}  // namespace

TEST(ViewScaling, ZoomStepsAndFixedItems)
{
    struct Case {
        long tag;
        double scaling;
        double expected;
    };
    // Tag -1 steps in and -2 steps out, with results in whole hundredths: out from 1.0 gives 0.91,
    // and in from 1.1 gives 1.2, not 1.21. Near the bottom a step in still moves, 0.01 to 0.02,
    // while a step out stays at 0.01. A positive tag is a percentage and ignores the current
    // scale, so 150 gives 1.5.
    const Case cases[] = {
        {-1, 1.0, 1.1}, {-2, 1.0, 0.91}, {-1, 0.01, 0.02}, {-2, 0.01, 0.01},
        {-1, 1.1, 1.2}, {150, 1.0, 1.5}, {-2, 0.02, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::unique_ptr<QAction> a(item(c.tag));
        EXPECT_NEAR(askViewScaling(a.get(), nullptr, c.scaling), c.expected, 1e-9);
    }
    // Two steps in make 1.2.
    std::unique_ptr<QAction> in(item(-1));
    EXPECT_NEAR(askViewScaling(in.get(), nullptr, askViewScaling(in.get(), nullptr, 1.0)), 1.2, 1e-9);
}

TEST(ViewScaling, FreeValueItemShowsTheScaleUnlessAFixedItemDoes)
{
    QMenu menu;
    QAction* fifty = item(50, &menu, "50%");
    QAction* hundred = item(100, &menu, "100%");
    QAction* twice = item(200, &menu, "200%");
    QAction* other = item(-3, &menu, "Other...");
    QAction* zoomIn = item(-1, &menu, "Zoom In");
    for (QAction* a : {fifty, hundred, twice, other, zoomIn})
        menu.addAction(a);
    for (QAction* a : menu.actions())
        EXPECT_TRUE(updateViewScalingMenuItem(a, 1.25));
    // No fixed item stands for 1.25, so the free item carries the value in its title. At 2.0 the
    // 200% item is checked instead and the title goes back to its plain form.
    EXPECT_EQ(other->text(), "Other... (125%)");
    EXPECT_FALSE(hundred->isChecked());
    for (QAction* a : menu.actions())
        updateViewScalingMenuItem(a, 2.0);
    EXPECT_EQ(other->text(), "Other...");
    EXPECT_TRUE(twice->isChecked());
    EXPECT_FALSE(fifty->isChecked());
    EXPECT_FALSE(zoomIn->isCheckable());
}

TEST(InputDlog, TitleDictionaryAndModes)
{
    auto d = ZBInputDlog::inputDialogWithKey("Input_Name");
    EXPECT_EQ(d->window()->windowTitle(), "Name");
    EXPECT_EQ(d->textForTag(90), "A rather long label:");
    EXPECT_EQ(d->textForTag(91), "");
    d->setupForValue(QStringLiteral("初期値"));
    // The type of the value picks the mode: a string makes a left-aligned text field, a double a
    // number field. NaN is a number without a value and shows as an empty field.
    EXPECT_TRUE(d->isStringMode());
    EXPECT_TRUE(static_cast<QLineEdit*>(d->ctrlWithTag(100))->alignment() & Qt::AlignLeft);
    EXPECT_EQ(d->readInput().toString(), "初期値");
    d->setupForValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(d->isStringMode());
    EXPECT_EQ(d->textForTag(100), "");
    // An unknown key still gives a dialog, with empty labels, and not null.
    auto missing = ZBInputDlog::inputDialogWithKey("Input_Missing");
    EXPECT_EQ(missing->textForTag(90), "");
}

TEST(InputDlog, SheetReturnsTheTextAndCancelReturnsNothing)
{
    QWidget window;
    window.show();
    std::optional<QVariant> result;
    {
        auto d = ZBInputDlog::inputDialogWithKey("Input_Name");
        d->beginSheetForReceiver_window_value([&](const QVariant& v) { result = v; }, &window, QStringLiteral("abc"));
        static_cast<QLineEdit*>(d->ctrlWithTag(100))->setText("ラベル");
        static_cast<QPushButton*>(d->ctrlWithTag(10))->click();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->toString(), "ラベル");
    result.reset();
    {
        auto d = ZBInputDlog::inputDialogWithKey("Input_Name");
        d->beginSheetForReceiver_window_value([&](const QVariant& v) { result = v; }, &window, QStringLiteral("abc"));
        static_cast<QPushButton*>(d->ctrlWithTag(20))->click();
    }
    ASSERT_TRUE(result);
    // The optional tells whether the receiver was called, the QVariant whether there was a value.
    // Cancel calls the receiver with an invalid one, so receivers must test for it.
    EXPECT_FALSE(result->isValid());
}

TEST(InputDlog, PercentFieldWithMinimumRefusesZero)
{
    auto d = ZBInputDlog::inputDialogWithKey("Input_ViewScaling");
    d->setPrecision_withPercent(2, true);
    // The minimum is in units of the value, not in percent: 0.01 shows as 1%, and the 1.0 given
    // below shows as 100%.
    d->setMinValue(0.01);
    QWidget window;
    window.show();
    std::optional<QVariant> result;
    d->beginSheetForReceiver_window_value([&](const QVariant& v) { result = v; }, &window, 1.0);
    auto* field = static_cast<QLineEdit*>(d->ctrlWithTag(100));
    EXPECT_EQ(field->text(), "100%");
    field->setText("0");
    static_cast<QPushButton*>(d->ctrlWithTag(10))->click();
    EXPECT_FALSE(result);  // refused; the dialog stays
    EXPECT_TRUE(d->window()->isVisible());
    // The refused text is selected, so typing replaces it.
    EXPECT_EQ(field->selectedText(), "0");
    field->setText("150");
    static_cast<QPushButton*>(d->ctrlWithTag(10))->click();
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result->toDouble(), 1.5);
}

TEST(InputDlog, ModalRunEndsWithOK)
{
    auto d = ZBInputDlog::inputDialogWithKey("Input_Name");
    // Queued before the modal run, because that call blocks; the timer fires inside its event loop
    // and ends it.
    QTimer::singleShot(0, [&] {
        static_cast<QLineEdit*>(d->ctrlWithTag(100))->setText("42");
        static_cast<QPushButton*>(d->ctrlWithTag(10))->click();
    });
    const QVariant r = d->runModalForValue(7.0);
    EXPECT_DOUBLE_EQ(r.toDouble(), 42.0);
    EXPECT_FALSE(d->window()->isVisible());
}

TEST(ViewScaling, FreeValueThroughASheetArrivesAsAFixedItem)
{
    ZoomWindow window;
    window.show();
    std::unique_ptr<QAction> other(item(-3));
    // A return of 0 means that there is no new scale yet: the value is asked for in a sheet and
    // arrives later as an action on the window.
    EXPECT_EQ(askViewScaling(other.get(), &window, 1.0), 0.0);
    QDialog* sheet = nullptr;
    // The sheet may appear only after events have run, so the window's children are searched until
    // a visible dialog turns up. The pointer set in the condition is the one used below.
    ASSERT_TRUE(waitFor([&] {
        for (QObject* o : window.children())
            if ((sheet = qobject_cast<QDialog*>(o)) && sheet->isVisible())
                return true;
        return false;
    }));
    auto* field = sheet->findChild<QLineEdit*>();
    field->setText("137%");
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (tagOf(b) == 10)
            b->click();
    // The typed 137% comes back as the tag of the sender, just as a fixed 137% item would send it,
    // so the window needs a single handler for both.
    EXPECT_EQ(window.receivedTag, 137);
}

TEST(OpenPanel, DirectoryAndNameFromPath)
{
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    // A path to a file sets both parts: its directory is opened and its name is selected.
    setPanelDirectoryFromPath(&panel, QStringLiteral(ZB_TEST_DATA_DIR "/resources/Language.plist"));
    EXPECT_EQ(panel.directory().absolutePath(), QDir(ZB_TEST_DATA_DIR "/resources").absolutePath());
    EXPECT_EQ(panel.selectedFiles().value(0), QDir(ZB_TEST_DATA_DIR "/resources").absoluteFilePath("Language.plist"));
}
