// The editing view's clipboard, drops, edit commands and text styles, with real fonts and
// Japanese text, compared in the styled-text model.
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBFont.h"
#include "ZBOverlayWindow.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZBStylePlist.h"
#include "ZStyledExchange.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Drives ZBEditView through its clipboard, drop and style commands and checks the text, the
// selection and the name and number of undo steps they leave. The fixture makes visible views that
// share one delegate, which lets every change through. Tests load a document as mono-styled or as
// rich text, select, act, and often undo to see that one step restores everything. Styles are
// compared through modelRuns, which turns a text into plain values, so documents of different
// views can be held against each other. Data passes either as a QMimeData handed over directly or
// through the application clipboard.
struct CommandsDelegate : ZBEditViewDelegate {
    bool textView_shouldChangeTextInRanges(ZBEditView*, const std::vector<ZRange>&,
                                           const std::vector<QString>*) override
    {
        return true;
    }
};

// A missing font and one that is found but not valid both give null, so SetUp needs only one check
// per font.
ZBFont* fontNamed(const char* name)
{
    ZBFont* f = ZBFont::findFontFromName(QString::fromLatin1(name));
    return f && f->isValid() ? f : nullptr;
}

// Builds the attributes of one run. A null colour leaves its key out altogether, so the run has no
// such attribute rather than an empty one.
PlistDict look(ZBFont* font, double size, uint8_t face, const ZColorPtr& color = nullptr,
               const ZColorPtr& back = nullptr, const ZColorPtr& frame = nullptr)
{
    PlistDict d = zfont::attributesForFontWithQDFace(font, size, face, true, 0, 0);
    auto put = [&](const QString& key, const ZColorPtr& c) {
        if (c)
            d.set(key, PlistValue(std::static_pointer_cast<const PlistObject>(c)));
    };
    put(ZAttr::ForegroundColor, color);
    put(ZAttr::BackgroundColor, back);
    // The frame colour has a key of the editor's own, which is why it needs the editor's style
    // list to travel between documents.
    put(ZNSQDFrameColor, frame);
    return d;
}

// The styled-text model's view of each run: offsets and the styles they use.
struct ModelRun {
    uint64_t offset;
    double size;
    uint8_t face;
    QString color, back, frame;
    // Sizes are compared exactly, and the colours as strings, so two colour objects with the same
    // value count as equal.
    bool operator==(const ModelRun&) const = default;
};
// Flattens the model into values that stay usable after the local model is gone. The flags choose
// which styles the model takes up: 30 is the default 62 without the bit 32, and leaves the frame
// colours out of a comparison.
std::vector<ModelRun> modelRuns(const ZAttrString& text, uint32_t flags = 62)
{
    std::vector<ModelRun> runs;
    ZBQDAttributes model;
    model.storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, {0, uint64_t(text.length())}, 0,
                                                                               flags, false);
    for (uint64_t i = 0; i < model.runList().count(); ++i) {
        const SNSQDStyleRun r = model.runList().runArray()[i];
        // A run holds only its offset and an index; the style itself is kept once in the style
        // list and looked up here.
        const ZBQDStyle& s = *model.styleList().styleAtIndex(r.index);
        runs.push_back({r.offset, s.fontSize(), s.qdFace(), colorPlistString(s.charColor()),
                        colorPlistString(s.backColor()), colorPlistString(s.frameColor())});
    }
    return runs;
}

// Being in the namespace of ModelRun, this is found by GoogleTest, which then prints readable runs
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const ModelRun& r)
{
    return os << "{" << r.offset << " " << r.size << "pt face " << int(r.face) << " " << r.color.toStdString() << " "
              << r.back.toStdString() << " " << r.frame.toStdString() << "}";
}

class EditCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = makeView();
        mincho = fontNamed("IPAexMincho");
        gothic = fontNamed("IPAexGothic");
        liberation = fontNamed("Liberation Serif");
        // The tests compare run sizes and PostScript names of just these fonts, so a substitute
        // would make them fail for the wrong reason. Skipping here leaves out the test body, but
        // TearDown still runs.
        if (!mincho || !gothic || !liberation)
            GTEST_SKIP() << "IPAex and Liberation fonts are not installed";
    }
    void TearDown() override
    {
        // Overlay windows are top-level widgets that the view does not take along here, and one
        // left behind would be met by the next test. topLevelWidgets() returns a list of its own,
        // so deleting inside the loop does not disturb the iteration.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<ZBOverlayWindow*>(w))
                delete w;
    }
    // The delegate is set before the initial setup, so it is in place from the view's first change
    // on.
    std::unique_ptr<ZBEditView> makeView()
    {
        auto v = std::make_unique<ZBEditView>();
        v->setDelegate(&delegate);
        v->setupInitialStatus();
        v->resize(600, 400);
        v->show();
        return v;
    }
    // Flag 1 makes the document mono-styled, with one style for the whole text; setRich passes 0
    // for a document whose runs differ.
    void setPlain(ZBEditView* v, const QString& text)
    {
        ZAttrString s(text);
        v->useAttributedString_monoStyledFlag(&s, 1);
    }
    // Japanese and Latin with faces, sizes, colours, a background and a frame colour.
    ZAttrString richSample() const
    {
        // The six ranges below cover all 31 characters without a gap, each space going with the
        // word before it: {0, 7} is the six Japanese characters and a space, {7, 5} is "bold ",
        // and {28, 3} the last word. Changing the string means moving the ranges and the indexes
        // 18 and 23 that the tests look at.
        const QString s = QStringLiteral("日本語の文章 bold text 赤い背景 frame 終わり");
        ZAttrString t(s);
        t.setAttributes(look(mincho, 12, 0), {0, 7});
        t.setAttributes(look(liberation, 14, kQDBold), {7, 5});
        t.setAttributes(look(liberation, 12, kQDItalic | kQDUnderline, ZColor::make(0, 0, 1)), {12, 5});
        t.setAttributes(look(gothic, 18, 0, ZColor::make(1, 0, 0), ZColor::make(1, 1, 0)), {17, 5});
        t.setAttributes(look(liberation, 12, 0, nullptr, nullptr, ZColor::make(0, 1, 0)), {22, 6});
        t.setAttributes(look(mincho, 10, kQDBold), {28, 3});
        return t;
    }
    void setRich(ZBEditView* v, const ZAttrString& t) { v->useAttributedString_monoStyledFlag(&t, 0); }
    std::unique_ptr<QMimeData> copied(ZBEditView* v) { return std::unique_ptr<QMimeData>(v->mimeDataForSelection()); }

    // Declared before the view, so it is destroyed after it; the view keeps only a pointer to it.
    CommandsDelegate delegate;
    std::unique_ptr<ZBEditView> view;
    ZBFont* mincho = nullptr;
    ZBFont* gothic = nullptr;
    ZBFont* liberation = nullptr;
};

}  // namespace

TEST_F(EditCommands, RichTextPastedIntoAnotherDocumentKeepsEveryRun)
{
    const ZAttrString sample = richSample();
    setRich(view.get(), sample);
    view->setSelectedRange({0, view->textLength()});
    std::unique_ptr<QMimeData> data = copied(view.get());
    // The frame colour only travels in the editor's own style list.
    EXPECT_EQ(view->writablePasteboardTypes(), (QStringList{"text/plain", kZMimeStyles, kZMimeRTF, kZMimeHTML}));
    std::unique_ptr<ZBEditView> other = makeView();
    // Loaded empty with flag 0, so the receiving document is one that can hold several styles.
    setRich(other.get(), ZAttrString());
    ASSERT_TRUE(other->pasteFromPasteboard(data.get()));
    EXPECT_EQ(other->plainString(), sample.string());
    EXPECT_EQ(modelRuns(other->textStorage()), modelRuns(sample));
    EXPECT_EQ(other->undoStack()->undoText(), QStringLiteral("Paste"));
    // The fonts come with the RTF beside the style list.
    EXPECT_EQ(fontOfAttributes(other->textStorage().attributesAtIndex(18))->postscriptName(), gothic->postscriptName());
    EXPECT_EQ(fontOfAttributes(other->textStorage().attributesAtIndex(23))->postscriptName(),
              liberation->postscriptName());
}

TEST_F(EditCommands, FacesSizesAndColoursSurviveHTMLAndRTF)
{
    const ZAttrString sample = richSample();
    setRich(view.get(), sample);
    view->setSelectedRange({0, view->textLength()});
    std::unique_ptr<QMimeData> data = copied(view.get());
    // Each format is offered alone, so the paste cannot fall back on the style list or on the
    // other format.
    for (const QString& type : {kZMimeRTF, kZMimeHTML}) {
        SCOPED_TRACE(type.toStdString());
        QMimeData only;
        // HTML is handed over as a string through setHtml(), RTF as the bytes that were copied.
        if (type == kZMimeHTML)
            only.setHtml(data->html());
        else
            only.setData(type, data->data(type));
        std::unique_ptr<ZBEditView> other = makeView();
        setRich(other.get(), ZAttrString());
        ASSERT_TRUE(other->pasteFromPasteboard(&only));
        EXPECT_EQ(other->plainString(), sample.string());
        // Faces, sizes, character and background colours; the frame colour is the editor's own.
        EXPECT_EQ(modelRuns(other->textStorage(), 30), modelRuns(sample, 30));
        EXPECT_EQ(fontOfAttributes(other->textStorage().attributesAtIndex(18))->postscriptName(),
                  gothic->postscriptName());
    }
}

TEST_F(EditCommands, MonoStyledTextOffersNeitherRTFNorHTML)
{
    setPlain(view.get(), QStringLiteral("単色の文書"));
    ASSERT_TRUE(view->isMonoStyled());
    view->setSelectedRange({0, 3});
    EXPECT_EQ(view->writablePasteboardTypes(), QStringList{"text/plain"});
    std::unique_ptr<QMimeData> data = copied(view.get());
    EXPECT_EQ(data->text(), QStringLiteral("単色の"));
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasFormat(kZMimeRTF));
    // Rich text without a frame colour does not need the style list.
    setRich(view.get(), ZAttrString(QStringLiteral("abc"), look(liberation, 12, kQDBold)));
    // The run is bold but has no frame colour, and RTF and HTML can carry the rest, so the
    // editor's own type is missing from the list.
    view->setSelectedRange({0, 3});
    EXPECT_EQ(view->writablePasteboardTypes(), (QStringList{"text/plain", kZMimeRTF, kZMimeHTML}));
}

TEST_F(EditCommands, PastedTablesAndPlainStrings)
{
    struct Case {
        const char* name;
        QString type;
        QByteArray data;
        QString expected;
    };
    const QByteArray rtfTable = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 IPAexMincho;}}\n"
                                "\\pard before\\par\n"
                                "\\trowd\\cellx2000\\cellx4000\n"
                                "\\pard\\intbl \\u26085?\\u26412?\\cell \\pard\\intbl one\\par two\\cell\\row\n"
                                "\\trowd\\cellx2000\\cellx4000\n"
                                "\\pard\\intbl x\\tab y\\cell \\pard\\intbl \\'93\\'fa\\'96\\'7b\\cell\\row\n"
                                "\\pard after\\par}";
    const QByteArray htmlTable =
        QStringLiteral("<html><body><p>before</p><table><tr><td>日本</td><td>one<br>two</td></tr>"
                       "<tr><td>x</td><td><b>日本</b></td></tr></table><p>after</p></body></html>")
            .toUtf8();
    // In the result a tab ends a cell and a line feed ends a row. A paragraph, break or tab inside
    // a cell would be taken for such an end, so it is dropped: "one\par two" becomes "onetwo" and
    // "x\tab y" becomes "xy". In the plain string the yen sign turns into a backslash, and both CR
    // LF and a lone CR into one LF.
    const std::vector<Case> cases = {
        {"RTF table", kZMimeRTF, rtfTable, QStringLiteral("before\n日本\tonetwo\nxy\t日本\nafter\n")},
        {"HTML table", kZMimeHTML, htmlTable, QStringLiteral("before\n日本\tonetwo\nx\t日本\nafter")},
        {"yen and CR LF", QStringLiteral("text/plain"), QStringLiteral("C:¥TeX\r\nnext\rlast").toUtf8(),
         QStringLiteral("C:\\TeX\nnext\nlast")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // The type decides the setter, so each kind of data is stored the way Qt's own readers of
        // text and HTML expect it.
        if (c.type == kZMimeHTML)
            data.setHtml(QString::fromUtf8(c.data));
        else if (c.type == QLatin1String("text/plain"))
            data.setText(QString::fromUtf8(c.data));
        else
            data.setData(c.type, c.data);
        std::unique_ptr<ZBEditView> other = makeView();
        setRich(other.get(), ZAttrString());
        ASSERT_TRUE(other->pasteFromPasteboard(&data));
        EXPECT_EQ(other->plainString(), c.expected);
    }
}

TEST_F(EditCommands, HTMLLoadsNothingItNames)
{
    QTemporaryDir dir;
    // The style sheet really exists and would colour the paragraph red. A missing file would let
    // the test pass even if the link were followed.
    const QString css = dir.filePath("style.css");
    QFile f(css);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("p { color: red; }");
    f.close();
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"file://%1\"></head>"
                                        "<body><p>text<img src=\"file://%2/pic.png\">more</p></body></html>")
                             .arg(css, dir.path());
    const std::optional<ZAttrString> text = attributedTextFromHTML(html);
    ASSERT_TRUE(text);
    // The image leaves nothing behind, not even a placeholder character between the two words.
    EXPECT_EQ(text->string(), QStringLiteral("textmore"));
    // No colour on the first character shows that the rule in the style sheet was not applied.
    EXPECT_FALSE(colorOfAttributes(text->attributesAtIndex(0), ZAttr::ForegroundColor));
}

TEST_F(EditCommands, DropsMoveCopyAndInsertPaths)
{
    setPlain(view.get(), QStringLiteral("first second third"));
    // Goes through a drop as the view sees it: first the question whether it is acceptable, which
    // also fills in the kind, then the drop with that kind. The point is the middle of the
    // character's left edge, so the drop falls before the character at the index and not after it.
    auto dropAt = [&](uint64_t index, const QMimeData* data, bool self, Qt::DropActions offered) {
        ZBEditView::ZDropInfo info;
        info.data = data;
        info.viewPoint = view->rectForCharIndex(index).center() - QPointF(view->rectForCharIndex(index).width() / 2, 0);
        info.fromThisView = self;
        info.offered = offered;
        int kind = 0;
        EXPECT_TRUE(view->drag_IsAcceptable_drop(info, &kind));
        return view->perform_Drop_drop_type(info, kind);
    };
    // "third" moved before "second": the caret stands after the moved text.
    view->setSelectedRange({13, 5});
    std::unique_ptr<QMimeData> third = copied(view.get());
    EXPECT_EQ(dropAt(6, third.get(), true, Qt::CopyAction | Qt::MoveAction), 16);
    EXPECT_EQ(view->plainString(), QStringLiteral("first thirdsecond "));
    EXPECT_EQ(view->selectedRange(), (ZRange{11, 0}));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Drag"));
    // Removing the word and inserting it again are one step, so a single undo brings both back.
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("first second third"));
    // Onto itself: nothing.
    view->setSelectedRange({6, 6});
    std::unique_ptr<QMimeData> second = copied(view.get());
    // Index 8 is inside the dragged range 6 to 12. The result 0 tells the caller that nothing was
    // done.
    EXPECT_EQ(dropAt(8, second.get(), true, Qt::CopyAction | Qt::MoveAction), 0);
    EXPECT_EQ(view->plainString(), QStringLiteral("first second third"));
    // Three files dropped inside a line: one path a line.
    QTemporaryDir dir;
    QList<QUrl> urls;
    QStringList paths;
    for (const char* name : {"a.tex", "b.png", "c.sty"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        paths << f.fileName();
        urls << QUrl::fromLocalFile(f.fileName());
    }
    QMimeData files;
    files.setUrls(urls);
    setPlain(view.get(), QStringLiteral("text before and after"));
    // Index 12 is just before "and", in the middle of a line. A line feed is therefore put before
    // the first path, and the one after the last path moves "and after" to a line of its own.
    EXPECT_EQ(dropAt(12, &files, false, Qt::CopyAction | Qt::LinkAction), 1);
    EXPECT_EQ(view->plainString(),
              QStringLiteral("text before \n%1\n%2\n%3\nand after").arg(paths[0], paths[1], paths[2]));
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("text before and after"));
}

TEST_F(EditCommands, DragImageHoldsTheVisibleSelection)
{
    setPlain(view.get(), QStringLiteral("日本語の文章\nsecond line"));
    // {2, 10} runs over the line feed at 6 and ends within "second", so the image has to be taller
    // than a single character's box.
    view->setSelectedRange({2, 10});
    QPoint origin;
    const QPixmap image = view->dragImageForSelection(&origin);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), view->rectForCharIndex(0).height());
    // Drawn at alpha 0.7: no pixel is fully opaque.
    const QImage pixels = image.toImage();
    // Both counts are needed: an empty image would also have no opaque pixel, and only the drawn
    // count tells the two apart.
    int opaque = 0, drawn = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const int a = qAlpha(pixels.pixel(x, y));
            opaque += a == 255;
            drawn += a > 0;
        }
    EXPECT_EQ(opaque, 0);
    EXPECT_GT(drawn, 0);
    // With an empty selection there is nothing to draw, and a null pixmap is returned.
    view->setSelectedRange({2, 0});
    EXPECT_TRUE(view->dragImageForSelection(&origin).isNull());
}

// Tag 1 puts the mark before each line the selection touches and -1 takes one mark from each line
// that has it. Afterwards the selection covers the whole lines in their new length.
TEST_F(EditCommands, CommentOutAndShiftLines)
{
    struct Case {
        const char* name;
        QString text;
        ZRange selection;
        QString mark;
        int tag;
        QString expected;
        ZRange selectedAfter;
    };
    // In the first case {1, 9} ends inside "three", so three lines get a mark and the new
    // selection is 5 + 5 + 7 = 17 with their line feeds. A selection that ends exactly at a line
    // start, as {0, 4} does, leaves that next line alone. "%%three" loses only one of its marks. A
    // yen sign in the mark is written as a backslash, so "¥¥" adds two characters to each line.
    const std::vector<Case> cases = {
        {"three lines", "one\ntwo\nthree\nfour", {1, 9}, "%", 1, "%one\n%two\n%three\nfour", {0, 17}},
        {"remove where present", "%one\ntwo\n%%three", {0, 16}, "%", -1, "one\ntwo\n%three", {0, 14}},
        {"ends at a line start", "one\ntwo\nthree", {0, 4}, "%", 1, "%one\ntwo\nthree", {0, 5}},
        {"caret alone", "one\ntwo\nthree", {5, 0}, "\t", 1, "one\n\ttwo\nthree", {4, 5}},
        {"empty last line", "one\n", {4, 0}, "%", 1, "one\n%", {4, 1}},
        {"yen mark", "日本\n語", {0, 4}, "¥¥", 1, "\\\\日本\n\\\\語", {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPlain(view.get(), c.text);
        view->setSelectedRange(c.selection);
        ASSERT_TRUE(view->shift_LinesByString_forTag(c.mark, c.tag));
        EXPECT_EQ(view->plainString(), c.expected);
        EXPECT_EQ(view->selectedRange(), c.selectedAfter);
        EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Replace"));
        // All lines are changed in one step, however many there are.
        view->undoStack()->undo();
        EXPECT_EQ(view->plainString(), c.text);
    }
    setPlain(view.get(), QStringLiteral("one\ntwo"));
    view->setSelectedRange({0, 7});
    // Tag 0 asks for no change, and with -1 neither line has a mark to remove. Both report false,
    // so the caller can tell that nothing happened.
    EXPECT_FALSE(view->shift_LinesByString_forTag(QStringLiteral("%"), 0));
    EXPECT_FALSE(view->shift_LinesByString_forTag(QStringLiteral("%"), -1));
}

TEST_F(EditCommands, CommentItemsFollowTheMark)
{
    QMenu menu;
    // The two items share one action name and differ only in the tag, 1 to add and -1 to remove.
    QAction* add = newActionItem(QStringLiteral("Comment Out"), QStringLiteral("commentOutSelection:"), 1, &menu);
    QAction* remove = newActionItem(QStringLiteral("Remove"), QStringLiteral("commentOutSelection:"), -1, &menu);
    menu.addAction(add);
    menu.addAction(remove);
    setPlain(view.get(), QStringLiteral("one\n%two"));
    view->setCommentMark(QStringLiteral("%"));
    view->setSelectedRange({0, 3});
    // Validating either item renames both: the check on the other item's title follows before that
    // item has itself been validated.
    EXPECT_TRUE(view->validateItem(add));
    EXPECT_TRUE(add->text().contains(QLatin1String("%")));
    EXPECT_TRUE(remove->text().contains(QLatin1String("%")));
    EXPECT_FALSE(view->validateItem(remove));
    // {4, 1} is the "%" that starts the second line, so now there is a mark to remove.
    view->setSelectedRange({4, 1});
    EXPECT_TRUE(view->validateItem(remove));
    view->setCommentMark(QStringLiteral("#"));
    view->validateItem(remove);
    EXPECT_TRUE(add->text().contains(QLatin1String("#")));
    EXPECT_TRUE(remove->text().contains(QLatin1String("#")));
    // The line still begins with "%", but the mark is now "#", so there is nothing to remove.
    EXPECT_FALSE(view->validateItem(remove));
}

TEST_F(EditCommands, DeletingSeveralRangesIsOneClear)
{
    setPlain(view.get(), QStringLiteral("日本語 and English text"));
    // The ranges are given out of order, and all of them refer to the text before any deletion. If
    // a later one were read against the shortened text, the wrong characters would go.
    view->deleteSelectedRanges({{4, 4}, {0, 1}, {16, 5}});
    EXPECT_EQ(view->plainString(), QStringLiteral("本語 English "));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Clear"));
    EXPECT_EQ(view->undoStack()->count(), 1);
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("日本語 and English text"));
    // The delete command on a selection.
    view->setSelectedRange({0, 4});
    view->performAction(QStringLiteral("delete:"), nullptr);
    EXPECT_EQ(view->plainString(), QStringLiteral("and English text"));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Clear"));
}

// The contextual menu's standard items act through the view's commands: each change is a step
// of the document's undo stack, and its Undo and Redo items are those of that stack.
TEST_F(EditCommands, TheContextMenusItemsGoThroughTheUndoStack)
{
    const QString text = QStringLiteral("日本語の文章を切り取る");
    setPlain(view.get(), text);
    // The contextual menu over the text: chooses the item of that name; whether it was there
    // and enabled.
    const auto choose = [&](const char* name) {
        // The menu is built anew for each choice, so the enabled state of its items matches the
        // present selection and undo stack.
        const std::unique_ptr<QMenu> menu(view->contextMenuAtPoint(view->viewport()->rect().center()));
        for (QAction* item : menu->actions())
            if (item->objectName() == QLatin1String(name)) {
                // A disabled item only gives false, so a test can expect it; an item that is
                // missing altogether is recorded as a failure below.
                if (!item->isEnabled())
                    return false;
                item->trigger();
                return true;
            }
        ADD_FAILURE() << "no item " << name;
        return false;
    };
    view->setSelectedRange({0, 3});
    ASSERT_TRUE(choose("edit-cut"));
    EXPECT_EQ(view->plainString(), QStringLiteral("の文章を切り取る"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("日本語"));
    EXPECT_EQ(view->undoStack()->count(), 1);
    // Undo from the same menu brings the text back; Redo cuts it again.
    ASSERT_TRUE(choose("edit-undo"));
    EXPECT_EQ(view->plainString(), text);
    ASSERT_TRUE(choose("edit-redo"));
    EXPECT_EQ(view->plainString(), QStringLiteral("の文章を切り取る"));
    // Undone on the stack directly, which also shows that the menu's Undo and this call work on
    // the same steps.
    view->undoStack()->undo();
    // Delete is a "Clear" step; Paste puts the cut text back as a step of its own.
    view->setSelectedRange({3, 3});
    ASSERT_TRUE(choose("edit-delete"));
    EXPECT_EQ(view->plainString(), QStringLiteral("日本語を切り取る"));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Clear"));
    // The clipboard still holds 日本語 from the cut. Had the deletion of の文章 gone there too, the
    // paste would bring back the wrong words.
    view->setSelectedRange({0, 0});
    ASSERT_TRUE(choose("edit-paste"));
    EXPECT_EQ(view->plainString(), QStringLiteral("日本語日本語を切り取る"));
    // Two steps, the paste and then the deletion, lead back to the full text.
    view->undoStack()->undo();
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), text);
    // Without a selection there is nothing to cut.
    view->setSelectedRange({2, 0});
    EXPECT_FALSE(choose("edit-cut"));
}

TEST_F(EditCommands, PasteAsPlainText)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(QMimeData*)> fill;
        QString expected;
    };
    // Styled text is reduced to its characters, plain text gets the same yen and line end
    // conversion as an ordinary paste, and files become their paths. Here the paths are joined by
    // a line feed with none at the end, unlike a drop inside a line. The files need not exist,
    // since only their names are used.
    const std::vector<Case> cases = {
        {"styled text",
         [](QMimeData* d) {
             d->setData(kZMimeRTF, "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0\\b bold\\b0  plain\\u12354?}");
         },
         QStringLiteral("bold plainあ")},
        {"string", [](QMimeData* d) { d->setText(QStringLiteral("¥section{見出し}\r\n")); },
         QStringLiteral("\\section{見出し}\n")},
        {"files",
         [&](QMimeData* d) {
             d->setUrls({QUrl::fromLocalFile(dir.filePath("one.tex")), QUrl::fromLocalFile(dir.filePath("two.pdf"))});
         },
         dir.filePath("one.tex") + "\n" + dir.filePath("two.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not deleted here: setMimeData() hands the object over to the clipboard.
        auto* data = new QMimeData;
        c.fill(data);
        QApplication::clipboard()->setMimeData(data);
        // Starts each case from an empty document, so the whole text afterwards is what the paste
        // put in.
        setRich(view.get(), ZAttrString());
        view->pasteAsPlainText();
        EXPECT_EQ(view->plainString(), c.expected);
        EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Paste"));
    }
}

TEST_F(EditCommands, FaceToggleClearAndSizeSteps)
{
    ZAttrString t(QStringLiteral("太字 bold 普通"));
    t.setAttributes(look(mincho, 12, kQDBold), {0, 8});
    t.setAttributes(look(mincho, 12, 0), {8, 3});
    setRich(view.get(), t);
    // Returns the face as its bits, where 1 is bold and 2 is italic, as the expected values below
    // show.
    auto faceAt = [&](uint64_t i) { return qdFaceFromAttributes(view->textStorage().attributesAtIndex(int64_t(i))); };
    ZBQDStyle bold;
    bold.setQdFace(kQDBold);
    struct Step {
        const char* name;
        ZRange selection;
        uint8_t face;
        std::vector<uint8_t> expected;  // faces at 0, 5, 9
    };
    // The steps build on each other, so their order matters. The first turns off the bold of {0,
    // 7} and leaves it on the space at 7 alone. That makes the next selection partly bold, which
    // sets bold everywhere instead of toggling it. Face 0 then clears every face, and the italic
    // on {5, 4} reaches 5 to 8, leaving 9 plain.
    const std::vector<Step> steps = {
        {"all bold: toggled off", {0, 7}, kQDBold, {0, 0, 0}},
        {"part bold: all bold", {0, 11}, kQDBold, {1, 1, 1}},
        {"plain: every face off", {0, 11}, 0, {0, 0, 0}},
        {"italic on part", {5, 4}, kQDItalic, {0, 2, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        view->setSelectedRange(s.selection);
        ZBQDStyle style;
        style.setQdFace(s.face);
        view->applyZBQDStyle_forStyleMode(style, kZStyleFace);
        EXPECT_EQ(std::vector<uint8_t>({faceAt(0), faceAt(5), faceAt(9)}), s.expected);
        EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Style"));
    }
    // Takes back only the italic, the last of the steps, so the face at 5 is plain again.
    view->undoStack()->undo();
    EXPECT_EQ(faceAt(5), 0);

    // Sizes up twice and down twice: 12, 13, 14, 13, 12.
    view->setSelectedRange({0, 11});
    std::vector<double> sizes;
    for (bool up : {true, true, false, false}) {
        view->upDownFontSize(up);
        sizes.push_back(fontSizeOfAttributes(view->textStorage().attributesAtIndex(4)));
    }
    EXPECT_EQ(sizes, (std::vector<double>{13, 14, 13, 12}));

    // Clear style: face, size and colours back to the base in one step.
    ZBQDStyle red;
    red.setCharColor(ZColor::make(1, 0, 0));
    red.setFontSize(20);
    // The mode names the parts of the style to apply, so the colour and size are set together and
    // the face is left for the next call.
    view->applyZBQDStyle_forStyleMode(red, kZStyleForeColor | kZStyleSize);
    view->applyZBQDStyle_forStyleMode(bold, kZStyleFace);
    QAction clear;
    setActionName(&clear, QStringLiteral("clearTextStyle:"));
    EXPECT_TRUE(view->validateItem(&clear));
    // The number of steps is noted because face, size and colour must all be cleared by a single
    // one.
    const int before = view->undoStack()->count();
    view->performAction(QStringLiteral("clearTextStyle:"), &clear);
    EXPECT_EQ(view->undoStack()->count(), before + 1);
    const PlistDict cleared = view->textStorage().attributesAtIndex(4);
    EXPECT_EQ(qdFaceFromAttributes(cleared), 0);
    EXPECT_NEAR(fontSizeOfAttributes(cleared), view->fontBaseSize(), 0.01);
    EXPECT_FALSE(colorOfAttributes(cleared, ZAttr::ForegroundColor));
    // Once cleared, the text has nothing left that differs from the base, so the command is no
    // longer offered.
    EXPECT_FALSE(view->validateItem(&clear));
    // A size of its own is a style to clear too.
    ZBQDStyle big;
    big.setFontSize(20);
    view->applyZBQDStyle_forStyleMode(big, kZStyleSize);
    EXPECT_TRUE(view->validateItem(&clear));
}

TEST_F(EditCommands, MonoStyledSizeChangeIsUndone)
{
    setPlain(view.get(), QStringLiteral("単色の文書です"));
    const double start = view->fontBaseSize();
    ZBQDStyle s;
    s.setFontSize(start + 6);
    // Only two characters are selected, but in a mono-styled document a style belongs to the whole
    // text. That is why the checks look at 5 and 6, outside the selection.
    view->setSelectedRange({0, 2});
    view->applyZBQDStyle_forStyleMode(s, kZStyleSize);
    EXPECT_NEAR(view->fontBaseSize(), start + 6, 0.01);
    EXPECT_NEAR(fontSizeOfAttributes(view->textStorage().attributesAtIndex(5)), start + 6, 0.01);
    ZBQDStyle red;
    red.setCharColor(ZColor::make(1, 0, 0));
    view->applyZBQDStyle_forStyleMode(red, kZStyleForeColor);
    EXPECT_TRUE(colorOfAttributes(view->textStorage().attributesAtIndex(6), ZAttr::ForegroundColor));
    // The steps come back in reverse order: first the colour, then the size. The base size has to
    // return together with the size in the text.
    view->undoStack()->undo();
    EXPECT_FALSE(colorOfAttributes(view->textStorage().attributesAtIndex(6), ZAttr::ForegroundColor));
    view->undoStack()->undo();
    EXPECT_NEAR(view->fontBaseSize(), start, 0.01);
    EXPECT_NEAR(fontSizeOfAttributes(view->textStorage().attributesAtIndex(5)), start, 0.01);
}

TEST_F(EditCommands, StyleMarksCopyAndPasteBack)
{
    ZBEditView::setStyleMarkAccess([] { return QString(); }, nullptr);
    EXPECT_EQ(ZBEditView::styleMark(), QStringLiteral("_#_"));
    // Four runs over seven characters: plain, bold, a single plain one and a red one. The short
    // plain run in between checks that a style is ended as well as begun.
    ZAttrString t(QStringLiteral("普通の太字と赤"));
    t.setAttributes(look(mincho, 12, 0), {0, 3});
    t.setAttributes(look(mincho, 12, kQDBold), {3, 2});
    t.setAttributes(look(mincho, 12, 0), {5, 1});
    t.setAttributes(look(mincho, 12, 0, ZColor::make(1, 0, 0)), {6, 1});
    setRich(view.get(), t);
    view->setSelectedRange({0, 7});
    view->performStyleMarkAction(1);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Only plain text is on the clipboard, so the styles pasted below can have come from nothing
    // but the marks within the string.
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_TRUE(data->text().contains(QLatin1String("_#_")));
    std::unique_ptr<ZBEditView> other = makeView();
    setRich(other.get(), ZAttrString());
    // Action 2 reads the marked text back: the marks vanish from the string and become styles
    // again. The comparison uses the narrower flags 10, so not every attribute has to survive.
    other->performStyleMarkAction(2);
    EXPECT_EQ(other->plainString(), t.string());
    EXPECT_EQ(modelRuns(other->textStorage(), 10), modelRuns(t, 10));
}

TEST_F(EditCommands, SpellingUnderlinesOnlyWordsToCheck)
{
    const QStringList known{"This", "is", "a", "correct", "sentence", "section"};
    // The checker answers true for a word that is misspelled, so the known words give false.
    ZBEditView::setSpellingChecker([known](const QString& w) { return !known.contains(w); });
    ZBEditView::setSkipWordTest([](const QString& w) { return w == QLatin1String("pTeX"); });
    // After a single backslash "section" is part of a control sequence, but after the pair
    // "mistakke" is an ordinary word and must be found. The Japanese text and "PTeX" are not among
    // the known words either and must still not be reported.
    setPlain(view.get(), QStringLiteral("\\section{This is a misspeled sentence} 日本語の文章 PTeX \\\\mistakke"));
    view->setContinuousSpellCheckingEnabled(true);
    std::vector<QString> wrong;
    for (const ZRange& r : view->misspelledRangesIn({0, view->textLength()}))
        wrong.push_back(view->plainString().mid(qsizetype(r.location), qsizetype(r.length)));
    EXPECT_EQ(wrong, (std::vector<QString>{"misspeled", "mistakke"}));
    // Both hooks are static and would go on answering for the views of later tests.
    ZBEditView::setSpellingChecker(nullptr);
    ZBEditView::setSkipWordTest(nullptr);
}

TEST_F(EditCommands, ScreenshotShowsBoldRedTextAndTheSpellingUnderline)
{
    // Just one word counts as wrong, so red ink elsewhere on the second line cannot be a spelling
    // underline.
    ZBEditView::setSpellingChecker([](const QString& w) { return w == QLatin1String("mispeled"); });
    ZAttrString t(QStringLiteral("\\section{見出し} 吾輩は猫である。\nA mispeled word.\n"));
    t.setAttributes(look(liberation, 16, 0), {0, uint64_t(t.length())});
    setRich(view.get(), t);
    view->setContinuousSpellCheckingEnabled(true);
    // {14, 8} is the Japanese sentence with its full stop. Both style commands below work on this
    // one selection.
    view->setSelectedRange({14, 8});
    ZBQDStyle bold;
    bold.setQdFace(kQDBold);
    view->applyZBQDStyle_forStyleMode(bold, kZStyleFace);
    ZBQDStyle red;
    red.setCharColor(ZColor::make(1, 0, 0));
    view->applyZBQDStyle_forStyleMode(red, kZStyleForeColor);
    // Moves the selection away, so that its highlight does not cover the red text in the picture.
    view->setSelectedRange({0, 0});
    // Lets pending layout and paint events run before the viewport is grabbed.
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    shot.save(QDir::temp().filePath(QStringLiteral("edit-styles-spelling.png")));
    // Red ink: the bold Japanese sentence and the wavy line; the line lies under the second
    // line's misspelled word only.
    auto redIn = [&](const QRectF& r) {
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x) {
                if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
                    continue;
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        return n;
    };
    // The rectangle comes in the view's coordinates and the picture is in the viewport's. Four
    // more pixels at the bottom take in the wavy line, which lies below the letters.
    auto rectOf = [&](ZRange r) {
        QRectF box = view->rectForCharRange(r);
        box.moveTopLeft(view->viewToViewport(box.topLeft()));
        return box.adjusted(0, 0, 0, 4);
    };
    EXPECT_GT(redIn(rectOf({14, 8})), 40);
    // "mispeled" starts at 25 and is itself not red, so the ink counted here is the underline. It
    // is thin, hence a much lower limit than for the bold sentence.
    EXPECT_GT(redIn(rectOf({25, 8})), 5);
    EXPECT_EQ(redIn(rectOf({1, 7})), 0) << "the control sequence is not underlined";
    // {34, 4} is "word" on the same line, which shows that the underline stops with the wrong
    // word.
    EXPECT_EQ(redIn(rectOf({34, 4})), 0);
    ZBEditView::setSpellingChecker(nullptr);
}
