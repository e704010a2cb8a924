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
#include "ZBQDStyle.h"
#include "ZBStyleTarget.h"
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
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDragMoveEvent;
class QMenu;
class QMimeData;
class QPixmap;
class QUndoStack;
class ZBQDStyle;
struct ZSizedFontRef;
class ZBCaretOverlay;
class ZBEditSplitter;
class ZBEditViewDelegate;

// The editor's own clipboard types: the style property list of the copied text, and a graphics
// cell's property list.
inline const QString kZMimeStyles = QStringLiteral("ZNSQDAttributes");
class ZBGraphicsCell;
class ZBGraphicsUndoInfo;
struct SGraphicsInfo;

inline const QString kZMimeGraphics = QStringLiteral("ZTeXGraphics");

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
                   public ZBRulerHost,
                   public ZBStyleTarget {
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
    // The index of the cell's character, -1 when it is not in the text.
    int64_t find_GraphicsCell(const ZBGraphicsCell* cell) const;
    // The one selected character when it is a cell whose file was found, with its pasteboard
    // type; null when it has none.
    ZBGraphicsCell* selectedGraphicsCell_Type(QString* type) const;
    // The cells of the range in text order.
    std::vector<ZBGraphicsCell*> graphicsCellsInRange(ZRange range) const;
    void private_changeGraphicsAtIndex_byUndoInfo(uint64_t index, const std::shared_ptr<ZBGraphicsUndoInfo>& info);
    // Undoable ("PictInfo"); false when the cell is not in the text.
    bool modifyGraphicsCell_withGraphicsInfo_newFRef(ZBGraphicsCell* cell, const SGraphicsInfo& info,
                                                     const ZBFileRefPtr& file);
    // Each cell takes its changed file again; whether the text has any cell.
    bool validateGraphicsFiles();
    // Each cell looks for its file again for the document's file (after the document moved);
    // whether any cell changed.
    bool rescanGraphicsFiles(const ZBFileRefPtr& doc);
    bool pasteGraphicsData_forUTI_docFRef(const QByteArray& data, const QString& uti, const ZBFileRef* doc);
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

    // The clipboard and drags: the types written for the selection in their order, the writing of
    // one type, and the readers of what is pasted or dropped (text, graphics cells, files).
    QStringList writablePasteboardTypes() const;
    bool writeSelectionToPasteboard_type(QMimeData* pasteboard, const QString& type) const;
    QMimeData* mimeDataForSelection() const;
    void copySelection();
    void copyAsPlainText();
    std::optional<ZBText> text_FromPboard_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc) const;
    bool paste_PboardText_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc);
    bool paste_PboadGraphics_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc);
    bool paste_PboadFile_forDocFRef(const QMimeData* pasteboard, const ZBFileRef* doc);
    bool pasteGraphicsFRef_forDocFRef(const QString& path, const ZBFileRef* doc);
    // Text, then graphics, then files; the undo step is "Paste". False when nothing was taken.
    bool pasteFromPasteboard(const QMimeData* pasteboard);
    void do_paste();
    void pasteAsPlainText();
    static bool pasteboardOffersPlainText(const QMimeData* pasteboard);
    // A drag over the view, as the drop rules see it.
    struct ZDropInfo {
        const QMimeData* data = nullptr;
        QPointF viewPoint;
        Qt::DropActions offered = Qt::CopyAction;
        bool fromThisView = false;
        Qt::KeyboardModifiers modifiers;
    };
    // Kind 1: arguments for a script document; 2: a plain drop (paths instead of cells).
    int dropKindFor(const ZDropInfo& drop) const;
    bool drag_IsAcceptable_drop(const ZDropInfo& drop, int* kind) const;
    // 0 none, 1 copy, 4 generic, 16 move; the insertion index.
    int test_DragOperation_toPerform_location(const ZDropInfo& drop, uint64_t* index) const;
    int perform_Drop_drop_type(const ZDropInfo& drop, int kind);
    // The visible pieces of the selection at alpha 0.7, and where the image's corner lies in
    // the viewport.
    QPixmap dragImageForSelection(QPoint* origin) const;
    void attachFocusRing(bool flag);

    // Edit commands.
    bool validateEditItem(QAction* item, bool* handled);
    // The ranges go as one undo step named "Clear".
    void deleteSelectedRanges(const std::vector<ZRange>& ranges);
    // Tag 1 adds the string at the start of each line of the selection, 0 tests whether one
    // begins with it, other tags remove it where a line begins with it.
    bool shift_LinesByString_forTag(const QString& string, int tag);
    void receiveMarkName_menukey_atCharIndex(const QString& name, const QString& key, uint64_t index);

    // Text styles. Rich text changes the selection, mono-styled text the whole text and its pair.
    void toggleStyle_forStyleFlags(const ZBQDStyle& style, uint32_t flags);
    void applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags) override;
    bool reportStyle(ZBStyleReport* report) const override;
    void styleSizeStep(bool up) override { upDownFontSize(up); }
    QWidget* styleTargetWindow() const override { return window(); }
    uint64_t styleSerial() const override;
    void internal_setTextStyle_inRanges(const std::vector<ZRange>& ranges, const ZBQDStyle& style, uint8_t off,
                                        uint32_t flags);
    void private_setMonoTextAttributes_forStyleFlags(const PlistDict& dictionary, uint32_t flags);
    static PlistDict monoStyleDictionary(const ZBQDStyle& style, uint32_t flags);
    void clearTextStyle();
    void pasteStyle();
    void toggleMonoStyled();
    void upDownFontSize(bool up);
    void receiveFontsScale(double factor);
    // The scale sheet for rich text with a selection, at the size most of it has; the program
    // supplies the sheet, which answers `receiveFontsScale`.
    void scaleFontSizes();
    static void setScaleSheetOpener(std::function<void(ZBEditView* view, double commonSize)> opener);
    // The font panel (the sender) chose a family: the pair's member the font menus act on
    // takes it, and a change of size takes one size step.
    void changeFont(QObject* sender);
    void private_ChangeFontSizes_inRanges(const std::vector<ZSizedFontRef>& fonts, const std::vector<ZRange>& ranges);
    // Tag 1 copies the selection as style-mark text, 2 pastes such text, 9 asks for the mark.
    void performStyleMarkAction(int tag);
    static QString styleMark();
    static void setStyleMarkAccess(std::function<QString()> get, std::function<void(const QString&)> set);

    // Spelling as you type: misspelled words are underlined when drawn (never stored).
    void setContinuousSpellCheckingEnabled(bool flag);
    bool isContinuousSpellCheckingEnabled() const { return mContinuousSpelling; }
    // The checker the program installs: whether a word is misspelled.
    static void setSpellingChecker(std::function<bool(const QString& word)> isMisspelled);
    // The words of the range that would be underlined.
    std::vector<ZRange> misspelledRangesIn(ZRange range) const;
    // A word that the spelling check passes over: empty, a control-sequence name, a skip word
    // (also with its first letter's case swapped).
    bool isSpellingSkipped(ZRange word) const;
    static void setSkipWordTest(std::function<bool(const QString& word)> isSkipWord);
    // The checker's guesses for a word; the program installs it.
    static void setSpellingGuesser(std::function<QStringList(const QString& word)> guesses);
    // The word is not underlined in this document again and joins the skip words.
    void ignoreSpelling(const QString& word);
    static void setSkipWordAdder(std::function<void(const QString& word)> add);
    // Over a misspelled word: its guesses and "Ignore Spelling" at the top of the menu.
    void addSpellingItemsToMenu(QMenu* menu, uint64_t index);
    // The contextual menu at a point of the viewport, the caller's to delete: the edit items,
    // acting through the view's commands, and the spelling items of the word there.
    QMenu* contextMenuAtPoint(const QPoint& viewportPoint);
    // What the program adds to every contextual menu after the view's own items.
    static void setContextMenuFiller(std::function<void(QMenu* menu, ZBEditView* view)> fill);

    // The reference highlight: yellow behind the ranges (ascending, not overlapping), drawn like
    // the colouring and never part of the text's formats, the saved file or undo. Edits move the
    // ranges with the text; a range that an edit cuts into or replaces is dropped.
    void setReferenceHilites(std::vector<ZRange> ranges);
    const std::vector<ZRange>& referenceHilites() const { return mReferenceHilites; }

    // The steps between the two are one undo step named by the key (undo names given inside
    // rename the group); groups nest.
    void beginUndoGroup(const QString& key);
    void endUndoGroup();
    // An undoable step given as its two halves (the change itself is already made).
    void pushUndoStep(std::function<void()> undo, std::function<void()> redo);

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
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class ZBEditCommand;
    friend class ZBBatchEditCommand;
    friend class ZEditUndoDisabler;
    void applyReplacement(ZRange range, const ZAttrString& text);
    void applyDisplayFont();
    void selectionDidChange();
    void cutSelection();
    void registerEditCommands();
    void setStyledRuns_inRanges(const std::vector<ZRange>& ranges, const std::vector<ZAttrString>& styled);
    ZDropInfo dropInfoOfEvent(const QDropEvent* event) const;
    void dragFeedback(QDragMoveEvent* event);
    void showDropCaret(bool show, uint64_t index);
    void startSelectionDrag();
    void drawSpellingUnderlines(QPainter* painter, const ZVisibleBlock& shown, double x) const;
    void drawReferenceHilites(QPainter* painter, const ZVisibleBlock& shown, QPointF offset) const;
    void moveReferenceHilites(int position, int removed, int added);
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
    // A window of its own over the view; it goes with the view.
    QPointer<ZBCaretOverlay> mDropCaret;
    bool mDraggingSelection = false;
    bool mDragPending = false;
    QPoint mDragStartPoint;
    bool mContinuousSpelling = false;
    QSet<QString> mIgnoredWords;
    std::vector<ZRange> mReferenceHilites;
    bool mHiliteTracking = false;

    bool mRichText = false;
    bool mSmartInsertDelete = false;
    bool mCaretHidden = false;
    double mLineSpaceMultiple = 0;
    double mLineHeight = 16;
    QTextOption mParagraphStyle;
    PlistDict mTypingAttributes;
    int mUndoDisabled = 0;
    int mUndoGroupDepth = 0;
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
