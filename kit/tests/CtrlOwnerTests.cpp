/*
 * Reads and writes the controls of a dialog through their tags alone, and checks how the same
 * calls behave on each kind of control. Panel builds the dialog and is made afresh in each test,
 * so no state passes between them. A long means the text's number in a field, the state of a
 * button and the index in a pop-up, matrix or segmented control; a sub-tag names one item, cell or
 * segment inside the control. The last test covers number formatting in a field and on its own.
 */
#include "ZBCtrlOwner.h"
#include "ZMatrix.h"
#include "ZTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog with one control of each kind, tagged as a panel's interface file tags them.
class Panel : public ZBCtrlOwner {
public:
    Panel()
    {
        auto* layout = new QVBoxLayout(&window);
        field = add(new QLineEdit, 1);
        popUp = add(new QComboBox, 2);
        // The items are told apart by the tag under kTagRole, set below to 10, 20 and 30, so that
        // index and tag never agree by chance.
        for (int i = 0; i < 3; ++i)
            popUp->addItem(QStringLiteral("item %1").arg(i), QVariant());
        popUp->setItemData(0, 10, kTagRole);
        popUp->setItemData(1, 20, kTagRole);
        popUp->setItemData(2, 30, kTagRole);
        check = add(new QCheckBox("Check"), 3);
        slider = add(new QSlider(Qt::Horizontal), 4);
        slider->setRange(0, 100);
        matrix = add(new ZMatrix(3, 3, ZMatrix::Kind::Radio), 5);
        // Row 1, column 2 of three columns is index 1 * 3 + 2 = 5, which the matrix test relies
        // on.
        setTag(matrix->cellAtRow_column(1, 2), 77);
        segments = add(new ZSegmentedControl(ZSegmentedControl::Tracking::SelectOne), 6);
        segments->addSegment("a", 0);
        segments->addSegment("b", 8);
        button = add(new QPushButton("Button"), 7);
        label = add(new QLabel("label"), 9);
        for (QWidget* w : std::initializer_list<QWidget*>{field, popUp, check, slider, matrix, segments, button, label})
            layout->addWidget(w);
        // Comes last, when every control is in the window and has its tag.
        setupCtrlOwnerWithWindow(&window);
    }
    template <class W>
    W* add(W* w, long tag)
    {
        // Makes the window the owner; the pointers kept in the fields are valid as long as the
        // window member lives.
        w->setParent(&window);
        setTag(w, tag);
        return w;
    }

    QDialog window;
    QLineEdit* field;
    QComboBox* popUp;
    QCheckBox* check;
    QSlider* slider;
    ZMatrix* matrix;
    ZSegmentedControl* segments;
    QPushButton* button;
    QLabel* label;
};

}  // namespace

TEST(CtrlOwner, MissingTagReadsNothingAndWritesNothing)
{
    Panel p;
    EXPECT_EQ(p.ctrlWithTag(99), nullptr);
    EXPECT_EQ(p.longForTag(99), 0);
    EXPECT_TRUE(p.textForTag(99).isNull());
    EXPECT_EQ(p.doubleForTag(99), 0.0);
    EXPECT_FALSE(p.isSelectedSubTag_forTag(10, 99));
    p.setLong_forTag(5, 99);
    p.setText_forTag("x", 99);
    EXPECT_EQ(p.field->text(), "");
    EXPECT_EQ(p.findCtrlWithTag(1), p.field);
}

TEST(CtrlOwner, TextFieldLongIsRightAlignedAndReadBack)
{
    Panel p;
    // Set to the left first, so that the right alignment found later must come from
    // setLong_forTag.
    p.field->setAlignment(Qt::AlignLeft);
    p.setLong_forTag(-42, 1);
    EXPECT_EQ(p.field->text(), "-42");
    EXPECT_TRUE(p.field->alignment() & Qt::AlignRight);
    EXPECT_EQ(p.longForTag(1), -42);
    p.setText_forTag("日本語", 1);
    EXPECT_EQ(p.textForTag(1), "日本語");
    p.setText_forTag(QString(), 9);
    EXPECT_EQ(p.label->text(), "");
    p.setDouble_forTag(2.5, 1);
    EXPECT_DOUBLE_EQ(p.doubleForTag(1), 2.5);
    EXPECT_TRUE(p.boolForTag(1));
}

TEST(CtrlOwner, BaseControlTakesOnlyDoubles)
{
    Panel p;
    // Starts at 30 so that a write of 70 would be seen. The long calls pass the slider by in both
    // directions: the value stays, and reading gives 0 and not 30.
    p.slider->setValue(30);
    p.setLong_forTag(70, 4);
    EXPECT_EQ(p.slider->value(), 30);
    EXPECT_EQ(p.longForTag(4), 0);
    p.setDouble_forTag(55, 4);
    EXPECT_EQ(p.slider->value(), 55);
    EXPECT_DOUBLE_EQ(p.doubleForTag(4), 55.0);
    EXPECT_FALSE(p.isEnabledSubTag_forTag(0, 4));
}

TEST(CtrlOwner, PopUpByIndexAndByItemTag)
{
    Panel p;
    // The long is an index and the sub-tag an item's tag: index 2 is the item tagged 30, and
    // selecting tag 20 reads back as index 1.
    p.setLong_forTag(2, 2);
    EXPECT_EQ(p.popUp->currentIndex(), 2);
    EXPECT_EQ(p.selectedSubTagForTag(2), 30);
    p.selectSubTag_forTag(20, 2);
    EXPECT_EQ(p.longForTag(2), 1);
    EXPECT_EQ(p.textForTag(2), "item 1");
    EXPECT_EQ(index_ForTag(p.popUp, 30), 2);
    EXPECT_EQ(index_ForTag(p.popUp, 99), -1);
    EXPECT_FALSE(p.isSelectedSubTag_forTag(99, 2));
    EXPECT_FALSE(p.isEnabledSubTag_forTag(99, 2));
    p.setSelected_forSubTag_tag(true, 10, 2);
    EXPECT_TRUE(p.isSelectedSubTag_forTag(10, 2));
    EXPECT_FALSE(p.isSelectedSubTag_forTag(20, 2));
    p.setEnabled_forSubTag_tag(false, 30, 2);
    EXPECT_FALSE(p.isEnabledSubTag_forTag(30, 2));
    EXPECT_TRUE(p.isEnabledSubTag_forTag(20, 2));
    // An index past the last item clears the selection, which reads as -1 and as sub-tag 0.
    p.setLong_forTag(9, 2);
    EXPECT_EQ(p.longForTag(2), -1);
    EXPECT_EQ(p.selectedSubTagForTag(2), 0);
}

TEST(CtrlOwner, ButtonsStateAndTitle)
{
    Panel p;
    // -1 is the mixed state of a check box, in writing and in reading.
    p.setLong_forTag(-1, 3);
    EXPECT_EQ(p.check->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(p.longForTag(3), -1);
    p.setBool_forTag(true, 3);
    EXPECT_TRUE(p.check->isChecked());
    EXPECT_TRUE(p.boolForTag(3));
    p.setText_forTag(QString(), 7);
    EXPECT_EQ(p.button->text(), "");
    p.setLong_forTag(1, 7);
    EXPECT_EQ(p.longForTag(7), 1);
}

TEST(CtrlOwner, MatrixIndexArithmetic)
{
    Panel p;
    EXPECT_EQ(p.longForTag(5), -4);  // nothing selected: -columns - 1
    // Index 7 splits into row 7 / 3 = 2 and column 7 % 3 = 1. With nothing selected, row and
    // column are both -1, hence the -1 * 3 - 1 = -4 above.
    p.setLong_forTag(7, 5);
    EXPECT_EQ(p.matrix->selectedRow(), 2);
    EXPECT_EQ(p.matrix->selectedColumn(), 1);
    EXPECT_EQ(p.longForTag(5), 7);
    p.selectSubTag_forTag(77, 5);
    EXPECT_EQ(p.longForTag(5), 5);
    EXPECT_EQ(p.selectedSubTagForTag(5), 77);
    EXPECT_EQ(index_ForTag(p.matrix, 77), 5);
    // An unknown tag gives index 0 in a matrix, where a pop-up gives -1; a caller cannot tell it
    // from the first cell.
    EXPECT_EQ(index_ForTag(p.matrix, 12), 0);
    p.setEnabled_forSubTag_tag(false, 77, 5);
    EXPECT_FALSE(p.isEnabledSubTag_forTag(77, 5));
}

TEST(CtrlOwner, SegmentedControlTagsAndTheFirstSegmentFallback)
{
    Panel p;
    // Sub-tag 0 has two meanings here: no selection, and the first segment, whose own tag is 0.
    EXPECT_EQ(p.selectedSubTagForTag(6), 0);  // none selected
    p.setLong_forTag(0, 6);
    EXPECT_EQ(p.selectedSubTagForTag(6), 0);  // selected segment has tag 0
    p.selectSubTag_forTag(8, 6);
    EXPECT_EQ(p.longForTag(6), 1);
    EXPECT_EQ(p.selectedSubTagForTag(6), 8);
    // An unknown sub-tag acts on segment 0.
    p.setEnabled_forSubTag_tag(false, 1234, 6);
    EXPECT_FALSE(p.segments->isEnabledForSegment(0));
    EXPECT_TRUE(p.segments->isEnabledForSegment(1));
    EXPECT_FALSE(p.isSelectedSubTag_forTag(1234, 6));
    p.setHidden_forTag(true, 6);
    EXPECT_TRUE(p.segments->isHidden());
    p.setEnabled_forTag(false, 6);
    EXPECT_FALSE(p.segments->isEnabled());
}

TEST(FloatFormatter, PercentFieldReadsWithOrWithoutPercentSign)
{
    Panel p;
    p.setFloatDecimals_percent_forTag(2, true, 1);
    EXPECT_TRUE(p.field->alignment() & Qt::AlignRight);
    // The value is shown times 100, and unused decimals are dropped: 1.5 gives "150%" and not
    // "150.00%".
    p.setDouble_forTag(1.5, 1);
    EXPECT_EQ(p.field->text(), "150%");
    EXPECT_DOUBLE_EQ(p.doubleForTag(1), 1.5);
    p.field->setText("150");
    EXPECT_DOUBLE_EQ(p.doubleForTag(1), 1.5);
    EXPECT_DOUBLE_EQ(ZBFloatFormatter::editingValueForControle(p.field), 1.5);
    // The two decimals limit what is written, not what is read: 12.345% comes back as 0.12345.
    p.field->setText("12.345%");
    EXPECT_DOUBLE_EQ(p.doubleForTag(1), 0.12345);
    p.field->setText("abc");
    EXPECT_DOUBLE_EQ(p.doubleForTag(1), 0.0);

    const auto f = ZBFloatFormatter::floatFormatterWithDecimals(2);
    // Compared through QLocale because the decimal separator follows the user's locale.
    EXPECT_EQ(f->stringForValue(3.14159), QLocale().toString(3.14));
    EXPECT_EQ(f->stringForValue(2.0), "2");
    EXPECT_EQ(f->stringForValue(0.5), QLocale().toString(0.5));
    double v = 0;
    QString error;
    EXPECT_FALSE(f->getObjectValue_forString_error(&v, "x", &error));
    EXPECT_FALSE(error.isEmpty());
}
