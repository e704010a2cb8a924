// The editing view of an editor document: plain-text editing over a QTextDocument that lays
// out only the blocks it shows, with the roman-and-kanji font pair, mono-styled or rich
// text, tab width in characters, line wrapping, TeX colouring, bracket balancing, auto-
// closing, automatic indentation and paragraph marks. Every change of the text goes through
// one replacement primitive, as a named command on the document's undo stack (the
// QTextDocument keeps no undo of its own); typing coalesces until a break.
//
// View coordinates: x in pixels of the text, y in lines times the line height, so that
// positions far from the visible part are known without laying out what lies above them.
#pragma once

#include "PlistValue.h"
#include "ZAttrString.h"
#include "ZBFileRef.h"
#include "ZBBiFont.h"
#include "ZBGeometry.h"
#include "ZBLayoutManager.h"
#include "ZBLineNumView.h"
#include "ZBSplitter.h"
#include "ZBText.h"
#include "ZRange.h"
#include "ZResponder.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QUndoStack;
class ZBCaretOverlay;
class ZBEditSplitter;
class ZBEditViewDelegate;

// The mark attribute of a paragraph's first character; its value is the mark record.
inline const QString ZTeXMarkerAttribute = QStringLiteral("ZTeXMarkerAttribute");

// A block and where its top is drawn.
struct ZVisibleBlock {
    QTextBlock block;
    double top;
    double height;
};

class ZBEditView : public QPlainTextEdit,
                   public ZBMirroredView,
                   public ZBScalableView,
                   public ZResponder,
                   public ZBRulerHost {
public:
    explicit ZBEditView(QWidget* parent = nullptr);
    ~ZBEditView() override;

    void setDelegate(ZBEditViewDelegate* delegate) { mDelegate = delegate; }
    // The document (the text's QTextDocument is `document()`).
    ZBEditViewDelegate* delegate() const { return mDelegate; }
    ZBFileRefPtr docFRef() const;
    ZBEditSplitter* editSplitter() const;
    ZBLineNumView* lineNumView() const;
    QUndoStack* undoStack() const;
    ZBLayoutManager& layoutManager() { return mLayoutManager; }
    const ZBLayoutManager& layoutManager() const { return mLayoutManager; }

    // Set-up, once, after the window is made.
    void setupInitialStatus();
    void windowDidClose();

    // The text.
    // The text exactly as held (a no-break space stays one), blocks joined by line feeds.
    QString string() const { return plainString(); }
    QString plainString() const;
    uint64_t textLength() const;
    char16_t characterAt(uint64_t index) const;
    // With the pair's fonts over each run (mono-styled runs carry none of their own).
    ZAttrString textStorage(ZRange range) const;
    ZAttrString textStorage() const { return textStorage({0, textLength()}); }
    ZRange selectedRange() const;
    void setSelectedRange(ZRange range);
    std::vector<ZRange> selectedRanges() const { return {selectedRange()}; }
    bool hasMarkedText() const;

    // Paragraph style, tabs, spacing, wrapping.
    QTextOption defaultParagraphStyle() const { return mParagraphStyle; }
    void applyParagraphStyle(const QTextOption& style);
    QSizeF set_NormalViewScrolls();
    void resetDefaultParagraphStyle();
    void readjustTextSize();
    void setTabNumChars(double n);
    double tabNumChars() const { return mTabNumChars; }
    void setLineSpaceMultiple(double extra);
    double lineSpaceMultiple() const;
    void setWrapsLines(bool flag);
    bool wrapsLines() const;
    // The line-format sheet's answer: applied when the wrap flag changed or the tab width or
    // the line height by 0.01 or more, keeping the place shown in every pane.
    void receiveWrapsLines_tabChars_lineHeight(bool wraps, double tabChars, double lineHeight);
    double lineHeight() const { return mLineHeight; }

    // Fonts.
    void setBiFont(const ZBBiFontPtr& pair);
    void private_setBiFont(const ZBBiFontPtr& pair);
    void reset_BiFont_forRange(const ZBBiFontPtr& pair, ZRange range);
    const ZBBiFontPtr& biFont() const { return mBiFont; }
    double fontBaseSize() const { return mBiFont ? mBiFont->fontSize() : 12; }
    PlistDict typingAttributes() const;
    void setTypingAttributes(const PlistDict& attributes) { mTypingAttributes = attributes; }

    // Rich and mono-styled text.
    void setRichText(bool flag);
    bool isRichText() const { return mRichText; }
    void setMonoStyled(bool flag);
    bool isMonoStyled() const { return !mRichText; }
    void private_setRichText_withNSQDAttributes(bool rich, const std::shared_ptr<const class ZBQDAttributes>& styles);
    // Mode 0 rich, 1 mono-styled, other: mono-styled when the styles are uniform.
    void useAttributedString_monoStyledFlag(const ZAttrString* text, int mode);
    std::optional<PlistDict> monostyle_attributes() const;

    // Changes and undo.
    bool private_shouldChangeTextInRange_replacementString(ZRange range, const QString* string);
    bool private_shouldChangeTextInRanges_replacementStrings(const std::vector<ZRange>& ranges,
                                                            const std::vector<QString>* strings);
    void private_didChangeText();
    void private_replaceRange_withText_sendDidChange(ZRange range, const ZBText& text, bool send);
    void private_replaceRange_withText(ZRange range, const ZBText& text)
    {
        private_replaceRange_withText_sendDidChange(range, text, true);
    }
    void private_scrollRangeToVisibleForUndo_selectedRanges(ZRange range, const std::vector<ZRange>* ranges);
    void replaceRange_withText(ZRange range, const ZBText& text);
    void smartReplaceRange_withText_smartFlag(ZRange range, const ZBText& text, bool smart);
    void insertString_atRange_smartFlag_undoKey(const QString& string, ZRange range, bool smart, const QString& key);
    // Replaces the ascending ranges (of the text before the change) by the strings as one change
    // and one undo step named by the key; then selects the range (of the text after it).
    bool replaceRanges_withStrings_undoKey(const std::vector<ZRange>& ranges, const QStringList& strings,
                                           ZRange selectionAfter, const QString& key);
    void clearUndo();
    // The next typing starts an undo step of its own.
    void breakUndoCoalescing();
    void setActionNameWithUndoKey(const QString& key);
    void setSmartInsertDeleteEnabled(bool flag) { mSmartInsertDelete = flag; }
    bool smartInsertDeleteEnabled() const { return mSmartInsertDelete; }

    // Typing.
    void insertText(const QString& input);
    QString postInsert_ForInput_inputKey_delay_deleteLen_selOffset(const QString& input, char16_t* key, int* delay,
                                                                  int64_t* deleteLen, int64_t* selOffset);
    // The range an input method's replacement takes: the selection when it would start after it.
    ZRange markedTextReplacementRange(ZRange replacement) const;
    // Deletes backward (or forward) one character, or the selection; typing coalesces.
    void deleteBackward(bool forward);

    // Mouse.
    bool extend_GraphicsSelection(uint64_t index);

    // Drawing; a mirror pane draws through `externalDrawRect`.
    void drawMirroredRect(QPainter* painter, const QRect& documentRect) const override;
    QSize mirroredDocumentSize() const override;
    // The blocks shown from the top line (view y / line height), stacked as they are laid out.
    std::vector<ZVisibleBlock> blocksFromLine(double topY, double height) const;
    std::vector<ZVisibleBlock> visibleBlocks() const;
    void drawBlock(QPainter* painter, const ZVisibleBlock& shown, const QRect& clip, bool withCaret, bool isMirror,
                   double x) const;

    QSizeF unitSizeInSuperview() const override { return {1, 1}; }
    void scaleUnitSquareToSize(const QSizeF&) override {}

    // Geometry in view coordinates (see above).
    double viewYOfBlock(const QTextBlock& block) const;
    double scrollY() const;
    QRectF visibleViewRect() const;
    QRectF rectForCharIndex(uint64_t index) const;
    QRectF rectForCharRange(ZRange range) const;
    uint64_t charIndexForPoint(QPointF viewPoint) const;
    uint64_t charIndexForfLineY(double viewY) const;
    QPointF viewToViewport(QPointF p) const;
    QPointF viewportToView(QPointF p) const;
    // The line number of the line that holds the index.
    int64_t lineNumberOfCharIndex(uint64_t index) const;
    void scrollToCharIndex(uint64_t index);
    void scrollToViewY(double y);
    void ensureLayoutForViewRect(const QRectF& rect) const;

    // Ranges.
    ZRange paragraphRangeAtCharIndex(uint64_t index) const;
    ZRange paragraphRangeAtIndex_fromCharIndex(int64_t n, uint64_t index) const;
    ZRange wordRangeAtCharIndex(uint64_t index) const;
    void selectAndShowRange(ZRange range);

    // Bracket balancing, overlays and scrolling.
    void balanceBracketForChar(char16_t c);
    uint64_t find_BalanceLeft_right(char16_t left, char16_t right) const;
    int64_t currentScrollCharIndex() const;
    PlistValue scrollInfo() const;
    void restoreScrollInfo(const PlistValue& info);
    void scrollIfNeeds_ForCharIdx_oldWidth(int64_t index, double oldWidth);
    void setSizingScale(double scale);
    double sizingScale() const { return mSizingScale; }
    void scrollToRange_display(ZRange range, bool display);
    int64_t topOffset_ForDest_view(double usedHeight, const QRectF& visible) const;
    void scrollToParagraph_charIndex_display(int64_t n, int64_t offset, bool display);
    int64_t scrollCharIndex() const { return mScrollCharIndex; }
    void setScrollCharIndex(int64_t index) { mScrollCharIndex = index; }
    void setCaretHidden(bool hidden);
    bool caretHidden() const { return mCaretHidden; }
    void outsideScrollingDidEnd();

    // Comment mark, marks, style of the selection, graphics cells, the TeX transfer.
    void setCommentMark(const QString& mark);
    QString commentMark() const { return mLayoutManager.commentStr(); }
    bool isTeXMode() const { return mLayoutManager.isTeXMode(); }
    void private_setMarks_inRange(const std::optional<PlistArray>& marks, ZRange range);
    void setMark_atIndex(const std::optional<PlistDict>& mark, uint64_t index);
    void setMarkAtIndex_putFlag(uint64_t index, bool put);
    std::optional<PlistDict> findParagraphMarkInRange_foundRange(ZRange range, ZRange* found) const;
    PlistDict uniformStyleFlags_ForModes_ranges(uint32_t modes, const std::vector<ZRange>& ranges,
                                                uint32_t* common) const;
    PlistDict uniformStyleFlagsForModes_range_common(uint32_t modes, ZRange range, uint32_t* common) const;
    PlistDict menuStyleFlagsForModes_common(uint32_t modes, uint32_t* common) const;
    QString uniformFontName_InRange(ZRange range) const;
    bool menuStyleIsKanjis() const;
    void updateStyleMenus();
    bool insertGraphicsAttachment(const PlistValue& attachment);
    int64_t find_GraphicsCell(const PlistValue& cell) const;
    // The whole string and the styles of the range, for the TeX transfer.
    void getTeXData_forRange(QString* string, std::unique_ptr<ZBQDAttributes>* styles, ZRange range) const;

    // Commands the view hands on to program-wide objects (the find engine, the spelling
    // checker): the program installs each action once, with its validation.
    using ProgramAction = std::function<void(ZBEditView* view, QObject* sender)>;
    using ProgramValidation = std::function<bool(ZBEditView* view, QAction* item)>;
    static void addProgramAction(const QString& action, ProgramAction perform, ProgramValidation validate);
    bool respondsToAction(const QString& action) const override;
    bool performAction(const QString& action, QObject* sender) override;
    bool validateItem(QAction* item) override;

    // Completion of words, control sequences and environments (Escape or F5 opens the list).
    ZRange rangeForUserCompletion();
    uint8_t completionType_ForString(const QString& string) const;
    QStringList completionsForPartialWordRange_indexOfSelectedItem(ZRange range, int* index);
    // Movement 23 cancels. A non-final insertion only shows the candidate (no undo step).
    void insertCompletion_forPartialWordRange_movement_isFinal(const QString& completion, ZRange range, int movement,
                                                              bool isFinal);
    void complete();
    // The list shown while completing, null when none.
    QWidget* completionPopup() const;
    static void writeTeXCompletionsToDisk();

    // Where the system beep goes (tests count it).
    static void setBeepHandler(std::function<void()> handler);
    static void beep();

    void invalidateLayoutForRange(ZRange range);
    void setRulerMargin(int width) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class ZBEditCommand;
    friend class ZBBatchEditCommand;
    friend class ZEditUndoDisabler;
    void applyReplacement(ZRange range, const ZAttrString& text);
    void applyDisplayFont();
    void selectionDidChange();
    void cutSelection();
    void undo();
    void redo();
    bool mTypingBreak = true;
    bool mApplyingEdit = false;

    ZBEditViewDelegate* mDelegate = nullptr;
    ZBLayoutManager mLayoutManager;
    std::unique_ptr<QUndoStack> mOwnUndoStack;

    bool mNeedsUpdateScroller = false;
    bool mArgumetsAreDragging = false;
    mutable bool mPrivateFlag_Drawing = false;
    bool mPrivateFlag_Completion = false;
    bool mPrivateFlag_SettingFrameSize = false;
    double mLayoutWidth = 0;
    ZBBiFontPtr mBiFont;
    double mSizingScale = 1.0;
    double mTabNumChars = 4;
    int64_t mScrollCharIndex = -1;
    std::optional<PlistValue> mScrollBeforeLiveResizing;
    ZBCaretOverlay* mCaretOverlay = nullptr;

    bool mRichText = false;
    bool mSmartInsertDelete = false;
    bool mCaretHidden = false;
    double mLineSpaceMultiple = 0;
    double mLineHeight = 16;
    QTextOption mParagraphStyle;
    PlistDict mTypingAttributes;
    int mUndoDisabled = 0;
    class ZBCompletionPopup* mCompletionPopup = nullptr;
    friend class ZBCompletionPopup;
};

// Undo registration off for the scope; nested scopes count.
class ZEditUndoDisabler {
public:
    explicit ZEditUndoDisabler(ZBEditView* view);
    ~ZEditUndoDisabler();
    ZEditUndoDisabler(const ZEditUndoDisabler&) = delete;
    ZEditUndoDisabler& operator=(const ZEditUndoDisabler&) = delete;
    static bool isDisabled(const ZBEditView* view);

private:
    ZBEditView* mView;
};

// While alive, the caret of a view without a selection is not drawn.
class ZInsertionPointHider {
public:
    explicit ZInsertionPointHider(ZBEditView* view);
    ~ZInsertionPointHider();

private:
    QPointer<ZBEditView> mView;
    bool mHid = false;
};
