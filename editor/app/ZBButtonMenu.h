// The button menus of the edit window's toolbar: a one-segment control whose menu is rebuilt at
// every press and pops up at the control. The index menu lists the lines that match the keys
// of the IndexMenu preference, the reference menu the occurrences of the selected text in the
// document or its book, the variety menu copies of the main-menu items that the VarietyMenu
// preference names, the marker menu the paragraph marks; a plain menu button keeps its designed
// items and points them at the edit view.
#pragma once

#include "ZBToolbarControls.h"
#include "ZRange.h"
#include "ZResponder.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class ZBBook;
class ZBDocument;
class ZBEditView;
struct ZBIndexMenuPrefItem;

class ZBButtonMenu : public ZBValidatableSegmentedControl, public ZResponder {
    Q_OBJECT
public:
    explicit ZBButtonMenu(QWidget* parent = nullptr);
    ~ZBButtonMenu() override;

    // The pop-up menu (the control takes it); its first items, up to the static count, are the
    // designed ones that every rebuild keeps.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return mMenu; }
    int64_t staticItemCount() const { return mStaticItemCount; }
    // The document whose edit view the menu acts on, when the control is not in its window yet.
    void setDocument(ZBDocument* document);

    // A press with these modifiers held: the items are rebuilt, then the menu pops up.
    virtual void mouseDown(Qt::KeyboardModifiers modifiers);
    // Removes the items after the static ones.
    void putbackItems();
    virtual void setupItems() {}
    ZBDocument* targetDocument() const;
    ZBEditView* targetEditView() const;
    // Items with an action and no target get the target when it answers the action; submenus
    // first.
    static void recursive_SetTargets_forMenu(ZResponder* target, QMenu* menu);
    void setTargetsToEditView();
    // Enables each item with an action exactly when its target (or the chain's answerer from
    // the start widget) validates it.
    static void recursive_ValidateMenu(QMenu* menu, QWidget* start);
    void validateMenu();
    void validateItemView() override;

protected:
    // Where the menu pops up, on the screen: below the control.
    virtual void popUpMenu();
    Qt::KeyboardModifiers pressModifiers() const { return mPressModifiers; }
    // A new item of the rebuilt part: the action goes to this control, the tag is kept.
    QAction* addOwnItem(const QString& title, const QString& action, long tag);

    int64_t mStaticItemCount = 0;

private:
    QPointer<QMenu> mMenu;
    QPointer<ZBDocument> mDocument;
    Qt::KeyboardModifiers mPressModifiers;
};

// A menu of designed items only, which act on the edit view (the view scale menu).
class ZBMenuButton : public ZBButtonMenu {
    Q_OBJECT
public:
    using ZBButtonMenu::ZBButtonMenu;
    void setupItems() override;
};

class ZBIndexMenu : public ZBButtonMenu {
    Q_OBJECT
public:
    struct Entry {
        uint64_t location = 0;
        uint64_t length = 0;
        const ZBIndexMenuPrefItem* item = nullptr;
    };

    explicit ZBIndexMenu(QWidget* parent = nullptr);
    // The most entries a press lists: "index menu max count" unless set (a negative value is
    // ignored).
    static int64_t maxNumberOfItems();
    static void setMaxNumberOfItems(int64_t count);
    void awakeFromNib();
    // Writes the literal matches of the key in the text from the list's first slot on, at most
    // max + 1 of them, each search starting after the last match; the index of the last match
    // written, -1 when none (or when max is negative or the text empty).
    static int64_t calcAddIndex_withKey_maxNum(const QString& text, std::vector<ZRange>* list, const QString& key,
                                               int64_t max);
    // The entries of the items' keys in text order, at most max: a match within an entry is
    // dropped, a match that covers an entry replaces it.
    static void calcIndexItems(const QString& text, const std::vector<ZBIndexMenuPrefItem>& items, int64_t max,
                               std::vector<Entry>* entries);
    void setupItems() override;
    void processIndexMenuItem(QAction* item);
    // The 8 × 8 swatch of a colour's 12-bit key (4 bits a component), made once.
    static QIcon swatchForColorKey(int key);
    static int colorKeyOf(double red, double green, double blue);
};

class ZBReference_Info {
public:
    ZBReference_Info(const QString& title, int64_t subfile, ZRange range)
        : mTitle(title), mSubfile(subfile), mRange(range)
    {
    }
    static ZBReference_Info initWithTitle_subfile_range(const QString& title, int64_t subfile, ZRange range)
    {
        return ZBReference_Info(title, subfile, range);
    }
    // Null when titles were not wanted.
    const QString& title() const { return mTitle; }
    // The book's sub-file, -1 for the edit view's own text.
    int64_t subfile() const { return mSubfile; }
    ZRange range() const { return mRange; }

private:
    QString mTitle;
    int64_t mSubfile;
    ZRange mRange;
};

class ZBReferenceMenu : public ZBButtonMenu {
    Q_OBJECT
public:
    explicit ZBReferenceMenu(QWidget* parent = nullptr);
    void awakeFromNib();
    // The occurrences of the selected text (else of the label chosen last) in the edit view's
    // text, or in every sub-file of the book; nothing without a label. The press's modifiers
    // decide the search: without Alt case and diacritics do not count, with Shift an occurrence
    // begins and ends at word boundaries. The index of the occurrence at the selection goes to
    // selIndex (-1 when none).
    std::optional<std::vector<ZBReference_Info>> referenceListWithTitles_selIndex_forBook_maxCount(bool titles,
                                                                                                   int64_t* selIndex,
                                                                                                   ZBBook* book,
                                                                                                   int64_t maxCount);
    // Appends the occurrences of the label in one text; the first at or after the mark (-1 for
    // none) sets selIndex, which the mark then no longer sets.
    static void scanEditorWithSearch_options_wordMatch_text_subfile_markLoc_selIndex_references_needsTitles_maxCount(
        const QString& label, uint32_t options, uint8_t wordMatch, const QString& text, int64_t subfile,
        int64_t* markLoc, int64_t* selIndex, std::vector<ZBReference_Info>* references, bool needsTitles,
        int64_t maxCount);
    void setupItems() override;
    void processReferenceMenuItem(QAction* item);
    void resume_processReferenceMenuItem_info(ZBDocument* document, const ZBReference_Info& info);
    // Highlights the occurrences of the edit view's own text (at most 10000), or removes the
    // highlight.
    void colorReferenceStrings();
    void removeReferenceColor();

    QString currentLabel() const { return mCurrentLabel; }
    QString usedLabel() const { return mUsedLabel; }
    // The occurrences behind the items of the last build, by the items' index.
    const std::vector<ZBReference_Info>& builtReferences() const { return mBuilt; }

private:
    QString mCurrentLabel;
    QString mUsedLabel;
    std::vector<ZBReference_Info> mBuilt;
};

class ZBVarietyMenu : public ZBButtonMenu {
    Q_OBJECT
public:
    explicit ZBVarietyMenu(QWidget* parent = nullptr);
    void awakeFromNib();
    void setupItems() override;

protected:
    // At the mouse, the chain starting at the edit view.
    void popUpMenu() override;
};

class ZBMarkerMenu : public ZBButtonMenu {
    Q_OBJECT
public:
    explicit ZBMarkerMenu(QWidget* parent = nullptr);
    void awakeFromNib();
    void setupItems() override;
    void processMarkerMenuItem(QAction* item);
    // The keys of the marks of the last build answer first; true when one did.
    bool performKeyEquivalent(QKeyEvent* event);
    // A mark's key (its stored text form) as the item's key equivalent, fired from the edit view.
    static void applyMarkKeyToItem(const QString& keyText, QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mKeyWindow;
};
