/*
 * Shows a table that assigns a font and a face to each TeX font title, in a pTeX and a Textures
 * form, and returns the result to an owner. The setup methods turn titles and specs into
 * ZBFontMapItem rows, which the model reads straight from the panel. A popup's chosen index
 * travels from the delegate through the model and the panel to the row, which replaces its spec.
 * Popup indexes therefore have to match the order of the menu lists built by makeFontMenu and
 * faceMenuTitles. Edits stay in the rows until OK collects them; closing by any route hides the
 * window and deletes the panel later.
 */
#include "ZBFontMapPanel.h"

#include "ZBFont.h"
#include "ZBFontScanProgress.h"
#include "ZBFrameAutosave.h"
#include "ZBPrintPrefWindow.h"
#include "ZError.h"
#include "ZFormat.h"
#include "ZTag.h"

#include "ui_FontMap.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

// The position here is the table's column number; rows and delegates tell the columns apart by
// these identifiers.
const char* const kColumns[3] = {"TITL", "Font", "Face"};
// Bit k of a face belongs to item k + 2 of the Face popup, because item 0 is a heading and item 1
// is Plain.
constexpr int kFaceBits = 5;  // bold, italic, underline, outline, shadow

QString columnId(int column)
{
    return column >= 0 && column < 3 ? QString::fromLatin1(kColumns[column]) : QString();
}

// The localized entry of the map kind ("ptex", "textures") under "FontMapDlog".
QString dlogText(bool forTextures, const char* key, const QString& fallback)
{
    const QString s =
        localizedString(QStringLiteral("FontMapDlog"),
                        forTextures ? QStringLiteral("textures") : QStringLiteral("ptex"), QString::fromLatin1(key));
    return s.isEmpty() ? fallback : s;
}

// Entries that are not strings are dropped and later ones move up. The list may come out short or
// empty; makeFontMenu fills the gaps.
QStringList dlogDefaults(bool forTextures)
{
    const PlistValue v =
        localizedObject(QStringLiteral("FontMapDlog"),
                        forTextures ? QStringLiteral("textures") : QStringLiteral("ptex"), QStringLiteral("defaults"));
    QStringList out;
    if (const PlistArray* a = v.array())
        for (const PlistValue& item : *a)
            if (const QString* s = item.string())
                out << *s;
    return out;
}

class FontMapModel : public QAbstractTableModel {
public:
    // The panel owns its model (a view never owns the model it shows).
    explicit FontMapModel(ZBFontMapPanel* panel) : QAbstractTableModel(panel), mPanel(panel) {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(mPanel->items().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || size_t(index.row()) >= mPanel->items().size())
            return {};
        const ZBFontMapItem& item = *mPanel->items()[size_t(index.row())];
        const QString column = columnId(index.column());
        // The edit role gives the popup index that setEditorData selects, while the display role
        // gives the text of the closed cell. For Face the index is 0, the heading.
        if (role == Qt::EditRole)
            return item.objectValueForColumnIdentifier(column);
        if (role != Qt::DisplayRole)
            return {};
        if (index.column() == 0)
            return item.title();
        if (index.column() == 1) {
            const int i = item.objectValueForColumnIdentifier(column).toInt();
            return i >= 0 && i < mPanel->fontMenuTitles().size() ? mPanel->fontMenuTitles()[i] : QString();
        }
        return item.willDisplayCell().faceTitle;
    }

    // True is returned even when the row turns the value down, for instance a separator; the row
    // is then redrawn unchanged.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        mPanel->tableView_setObjectValue_forTableColumn_row(value, columnId(index.column()), index.row());
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 2));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() > 0 && mPanel->tableView_shouldEditTableColumn_row(columnId(index.column()), index.row()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        if (section == 0)
            return dlogText(mPanel->isForTextures(), "title", QObject::tr("TeX font"));
        return section == 1 ? QObject::tr("Font") : QObject::tr("Face");
    }

    // The model has no rows of its own, so the reset makes the view forget its indexes and read
    // the panel's current items.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    ZBFontMapPanel* mPanel;
};

// The popups of the Font and Face columns.
class PopupDelegate : public QStyledItemDelegate {
public:
    PopupDelegate(ZBFontMapPanel* panel, QObject* parent) : QStyledItemDelegate(parent), mPanel(panel) {}

    // Builds one popup item per menu entry without skipping any, since setModelData hands on the
    // bare index. Entries that may not be chosen are disabled instead of left out.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* popup = new QComboBox(parent);
        const QString column = columnId(index.column());
        const ZBFontMapItem::CellLook look = mPanel->tableView_willDisplayCell_forTableColumn_row(column, index.row());
        auto* model = new QStandardItemModel(popup);
        if (column == QLatin1String("Font")) {
            const QStringList& titles = mPanel->fontMenuTitles();
            for (int i = 0; i < titles.size(); ++i) {
                auto* item = new QStandardItem(titles[i]);
                // A separator is an entry past the special items with neither marker nor font. The
                // special items have no font either, which is why their count is tested too.
                const bool separator = mPanel->menuFonts()[size_t(i)].marker.isEmpty() &&
                                       !mPanel->menuFonts()[size_t(i)].font && i >= mPanel->numSpclItems();
                if (separator || (i < mPanel->numSpclItems() && !look.specialFontItemsEnabled))
                    item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                model->appendRow(item);
            }
        } else {
            QStringList titles = mPanel->faceMenuTitles();
            // The heading takes the row's present face, so the box shows that summary while item 0
            // is current. The choices start at index 1.
            titles[0] = look.faceTitle;
            for (int i = 0; i < titles.size(); ++i) {
                auto* item = new QStandardItem(titles[i]);
                if (i > 0) {
                    // The check state is set as plain data on an item that is not checkable: the
                    // mark is drawn, but a click chooses the item instead of flipping the mark.
                    // The change of face is made later by the row.
                    item->setCheckable(false);
                    item->setData(size_t(i) < look.faceItemChecked.size() && look.faceItemChecked[size_t(i)]
                                      ? Qt::Checked
                                      : Qt::Unchecked,
                                  Qt::CheckStateRole);
                }
                model->appendRow(item);
            }
        }
        popup->setModel(model);
        // Committing on activation stores the choice at once, without waiting for the editor to
        // lose focus. Setting the index in setEditorData does not emit this signal, so opening a
        // popup changes nothing. The cast is needed because createEditor is const and the
        // delegate's signals are not.
        QObject::connect(popup, &QComboBox::activated, popup, [this, popup] {
            auto* self = const_cast<PopupDelegate*>(this);
            emit self->commitData(popup);
            emit self->closeEditor(popup);
        });
        return popup;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* popup = qobject_cast<QComboBox*>(editor)) {
            popup->setCurrentIndex(index.data(Qt::EditRole).toInt());
            // The view shows the editor after this call returns, so the list is opened on the next
            // turn of the event loop. With the popup as context, the call is dropped if the editor
            // has gone by then.
            QTimer::singleShot(0, popup, [popup] { popup->showPopup(); });
        }
    }

    // A Face popup closed without a choice may commit index 0, which the row ignores.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* popup = qobject_cast<QComboBox*>(editor))
            model->setData(index, popup->currentIndex(), Qt::EditRole);
    }

private:
    ZBFontMapPanel* mPanel;
};

// Passes the window's size changes and its closing on to the panel. The filter returns false
// throughout, so the window still handles each event itself.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(ZBFontMapPanel* panel, QObject* parent) : QObject(parent), mPanel(panel) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            mPanel->windowDidResize();
        if (event->type() == QEvent::Close) {
            // The window's close box is Cancel.
            QTimer::singleShot(0, mPanel, [p = mPanel] { p->myAction(20); });
        }
        return false;
    }

private:
    ZBFontMapPanel* mPanel;
};

// The progress of a long font-file scan: a window-modal bar.
class ScanProgressPanel : public ZBFontScanPanel {
public:
    // The dialog counts in int, so a larger total is cut to INT32_MAX. The null button text leaves
    // out the Cancel button, as the scan panel offers no way to stop.
    void show_Panel(uint64_t total) override
    {
        QWidget* parent = QApplication::activeWindow();
        mDialog = std::make_unique<QProgressDialog>(QObject::tr("Looking through the font files…"), QString(), 0,
                                                    int(std::min<uint64_t>(total, INT32_MAX)), parent);
        mDialog->setObjectName(QStringLiteral("FontScanProgress"));
        mDialog->setWindowTitle(QObject::tr("Font Files"));
        // Window modality needs a parent to block; without an active window the whole application
        // is blocked instead.
        mDialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // By default the dialog waits some seconds before appearing and resets itself at the
        // maximum. Both are turned off, so it stays from this call until endProgress.
        mDialog->setMinimumDuration(0);
        mDialog->setAutoClose(false);
        mDialog->setAutoReset(false);
        mDialog->show();
        // Lets the dialog be drawn while the caller is still at work. User input stays queued, so
        // no click can start something else in the middle of the scan.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void setProgress(uint64_t count) override
    {
        if (!mDialog)
            return;
        // The count is held to the maximum, which may have been cut below the real total.
        mDialog->setValue(int(std::min<uint64_t>(count, uint64_t(mDialog->maximum()))));
        mDialog->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void endProgress() override
    {
        if (mDialog)
            mDialog->close();
        mDialog.reset();
    }

private:
    std::unique_ptr<QProgressDialog> mDialog;
};

}  // namespace

std::unique_ptr<ZBFontScanPanel> makeFontScanPanel()
{
    return std::make_unique<ScanProgressPanel>();
}

// ---- rows

ZBFontMapItem::ZBFontMapItem(ZBFontMapPanel* dlog, const QString& title, ZBFontSpecPtr spec)
    : mMapDlog(dlog), mTitle(title), mFontSpec(spec ? std::move(spec) : ZBFontSpec::zeroFontSpec())
{
}

std::shared_ptr<ZBFontMapItem> ZBFontMapItem::initForDlog_withTitle_map(ZBFontMapPanel* dlog, const QString& title,
                                                                        ZBFontSpecPtr spec)
{
    return std::make_shared<ZBFontMapItem>(dlog, title, std::move(spec));
}

// Translates the row's spec into the popup index of the column. For Font, the "goth" marker gives
// 1, a font gives its place in the menu, and everything else gives 0, including a font that the
// menu does not list.
QVariant ZBFontMapItem::objectValueForColumnIdentifier(const QString& identifier) const
{
    if (identifier == QLatin1String("TITL"))
        return mTitle;
    if (identifier == QLatin1String("Face"))
        return 0;
    if (identifier != QLatin1String("Font"))
        return {};
    if (mFontSpec->marker() == QLatin1String("goth"))
        return 1;
    ZBFont* font = mFontSpec->font();
    if (!font)
        return 0;
    const std::vector<ZBFontMapPanel::MenuFont>& fonts = mMapDlog->menuFonts();
    // The search starts past the special items and compares pointers. In pTeX, with three fonts in
    // the first group, those are items 2 to 4, item 5 is the separator and the next group starts
    // at 6.
    for (size_t i = size_t(mMapDlog->numSpclItems()); i < fonts.size(); ++i)
        if (fonts[i].font == font)
            return int(i);
    return 0;
}

// Applies a popup index to the row by replacing its spec. Values that are not numbers, negative
// ones and choices barred for the row are ignored without a message.
void ZBFontMapItem::setObjectValue_forColumnIdentifier(const QVariant& value, const QString& identifier)
{
    bool ok = false;
    const int i = value.toInt(&ok);
    if (!ok || i < 0)
        return;
    // An item that is not in the panel's list has index -1 and so counts as a default row.
    const bool defaultRow = mMapDlog->rowIndexForFontMapItem(this) < mMapDlog->numDefaultCells();
    if (identifier == QLatin1String("Font")) {
        const int specials = mMapDlog->numSpclItems();
        if (defaultRow && i < specials)
            return;  // the defaults cannot point to a default
        if (i >= specials) {
            const std::vector<ZBFontMapPanel::MenuFont>& fonts = mMapDlog->menuFonts();
            if (size_t(i) >= fonts.size() || !fonts[size_t(i)].font)
                return;  // a separator
            mFontSpec = mFontSpec->replacingFont_face(fonts[size_t(i)].font, mFontSpec->face());
            // A marker left on the spec would still decide what the row shows, since "goth" is
            // tested before the font. In that case a fresh spec is made from the font and face
            // alone.
            if (!mFontSpec->marker().isEmpty())
                mFontSpec = ZBFontSpec::fontSpecWithFont_face(fonts[size_t(i)].font, mFontSpec->face());
            return;
        }
        // Two special items mean the pTeX form, where they stand for markers. The Textures form
        // has one, which stands for no font. The face is kept in both.
        if (specials == 2)
            mFontSpec =
                ZBFontSpec::markerSpec(i == 0 ? QStringLiteral("min") : QStringLiteral("goth"), mFontSpec->face());
        else
            mFontSpec = ZBFontSpec::fontSpecWithFont_face(nullptr, mFontSpec->face());
        return;
    }
    if (identifier == QLatin1String("Face")) {
        // Item 0 is the heading and carries no command. Default rows keep their face, matching
        // tableView_shouldEditTableColumn_row.
        if (defaultRow || i < 1)
            return;
        if (i == 1) {
            mFontSpec = mFontSpec->replacingFace(0);
            return;
        }
        if (i - 2 >= kFaceBits)
            return;
        // Flips one bit and leaves the others: with face 1 (bold), item 3 (Italic) gives 1 ^ 2 =
        // 3, and choosing it again returns to 1.
        mFontSpec = mFontSpec->replacingFace(uint8_t(mFontSpec->face() ^ (1u << (i - 2))));
    }
}

// Works out what the popups show for this row. The check list has one entry for each Face item,
// seven in all, and entry 0, the heading, stays unchecked. Face 3 checks items 2 and 3; face 0
// checks item 1.
ZBFontMapItem::CellLook ZBFontMapItem::willDisplayCell() const
{
    CellLook look;
    look.specialFontItemsEnabled = mMapDlog->rowIndexForFontMapItem(this) >= mMapDlog->numDefaultCells();
    const uint8_t face = mFontSpec->face();
    look.faceItemChecked.assign(size_t(kFaceBits + 2), false);
    look.faceItemChecked[1] = face == 0;
    for (int k = 2; k < kFaceBits + 2; ++k)
        look.faceItemChecked[size_t(k)] = face & (1u << (k - 2));
    look.faceTitle = face == 0 ? QObject::tr("Plain") : faceLetters(face);
    return look;
}

// ---- the panel

void ZBFontMapPanel::installPanels()
{
    setFontMapPanelFactory([](ZFontMapDlogOwner* owner, bool forTextures) -> ZBFontMapPanelHandle* {
        return initWithOwner_forTextures(owner, forTextures);
    });
    setFontMapDocumentsRefresher([](uint32_t flags) { ZBPrintPrefWindow::refreshDocuments(flags); });
    setFontScanPanelFactory(makeFontScanPanel);
}

// The bare pointer need not be deleted by the receiver of it, as closeWindow ends in deleteLater.
ZBFontMapPanel* ZBFontMapPanel::initWithOwner_forTextures(ZFontMapDlogOwner* owner, bool forTextures)
{
    return new ZBFontMapPanel(owner, forTextures);
}

// The form fixes two counts used throughout: pTeX has two default rows and two special font items,
// Textures has no default rows and one special item.
ZBFontMapPanel::ZBFontMapPanel(ZFontMapDlogOwner* owner, bool forTextures)
    : mOwner(owner),
      mForTextures(forTextures),
      mNumDefaultCells(forTextures ? 0 : 2),
      mNumSpclItems(forTextures ? 1 : 2)
{
    mWindow = std::make_unique<QWidget>();
    Ui::FontMap form;
    form.setupUi(mWindow.get());
    mWindow->setObjectName(forTextures ? QStringLiteral("FontMapTextures") : QStringLiteral("FontMapPTeX"));
    mWindow->setWindowTitle(
        dlogText(forTextures, "window", forTextures ? QObject::tr("Textures Font Map") : QObject::tr("pTeX Font Map")));
    mTableView = form.table;
    makeFontMenu();
    auto* model = new FontMapModel(this);
    mModel = model;
    mTableView->setModel(model);
    // A view does not take ownership of a column's delegate, so the table is made its parent and
    // deletes it.
    mTableView->setItemDelegateForColumn(1, new PopupDelegate(this, mTableView));
    mTableView->setItemDelegateForColumn(2, new PopupDelegate(this, mTableView));
    // A click on a chosen cell, a double click or F2 opens its popup.
    mTableView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->verticalHeader()->hide();
    // The spare width goes to the Font column in windowDidResize, so the last column must not
    // stretch as well.
    mTableView->horizontalHeader()->setStretchLastSection(false);
    mTableView->setColumnWidth(0, 180);
    mTableView->setColumnWidth(2, 80);
    QObject::connect(form.ok, &QPushButton::clicked, this, [this] { myAction(10); });
    QObject::connect(form.cancel, &QPushButton::clicked, this, [this] { myAction(20); });
    mWindow->installEventFilter(new ResizeWatcher(this, mWindow.get()));
    setFrameAutosaveName(mWindow.get(), forTextures ? QStringLiteral("CMapTextures") : QStringLiteral("CMapptexJFM"));
}

ZBFontMapPanel::~ZBFontMapPanel()
{
    // Reached with an owner still set when the panel is deleted without passing through myAction
    // or ownerWillGo. The comparison keeps a different panel that the owner may hold by now.
    if (mOwner && mOwner->panel() == this)
        mOwner->setPanel(nullptr);
}

// Fills mFontMenuTitles and mMenuFonts side by side, one entry in each per popup item. Every push
// to one needs a push to the other, or an index would show one font and set another.
void ZBFontMapPanel::makeFontMenu()
{
    mMenuFonts.clear();
    mFontMenuTitles.clear();
    QStringList defaults = dlogDefaults(mForTextures);
    const QStringList fallback = mForTextures
                                     ? QStringList{QObject::tr("None")}
                                     : QStringList{QObject::tr("Default Mincho"), QObject::tr("Default Gothic")};
    for (int i = 0; i < mNumSpclItems; ++i) {
        mFontMenuTitles << (i < defaults.size() ? defaults[i] : fallback[i]);
        // The marker also keeps a special entry from looking like a separator, which has an empty
        // marker and no font.
        mMenuFonts.push_back({i == 0 ? QStringLiteral("min") : QStringLiteral("goth"), nullptr});
    }
    const std::vector<ZBFont*> fonts = fontsGroupedByScript();
    // The order of the codes is the order of the groups. A font with a code not listed here gets
    // no item, and a row that uses it shows item 0.
    const std::vector<int> scripts = mForTextures ? std::vector<int>{1} : std::vector<int>{1, 25, 2, 3};
    for (size_t s = 0; s < scripts.size(); ++s) {
        // The separator is added before each group but the first, whether or not the group has
        // fonts.
        if (s > 0) {
            mFontMenuTitles << QString();
            mMenuFonts.push_back({});
        }
        for (ZBFont* font : fonts) {
            if (font->xscriptCode() != scripts[s])
                continue;
            const QString ps = font->postscriptName();
            const QString display = font->displayName();
            // The display name is added when it says something new: "Abc-Bold" with display name
            // "Abc Bold" becomes "Abc-Bold (Abc Bold)", while an empty or equal one leaves the
            // PostScript name alone.
            mFontMenuTitles << (display.isEmpty() || display == ps ? ps : ps + QStringLiteral(" (") + display + u')');
            mMenuFonts.push_back({QString(), font});
        }
    }
}

QStringList ZBFontMapPanel::faceMenuTitles() const
{
    // The first entry is the heading that createEditor overwrites; the second is the real Plain
    // command. The rest must keep the order of the face bits, as the row derives the bit from the
    // index.
    return {QObject::tr("Plain"),     QObject::tr("Plain"),   QObject::tr("Bold"),  QObject::tr("Italic"),
            QObject::tr("Underline"), QObject::tr("Outline"), QObject::tr("Shadow")};
}

int ZBFontMapPanel::rowIndexForFontMapItem(const ZBFontMapItem* item) const
{
    for (size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i].get() == item)
            return int(i);
    return -1;
}

// Replaces all rows. An empty title list leaves the present rows alone, so this cannot be used to
// clear the table.
void ZBFontMapPanel::setMapTitles_maps(const QStringList& titles, const std::vector<ZBFontSpecPtr>& specs)
{
    if (titles.isEmpty())
        return;
    mItems.clear();
    // The titles set the number of rows. A title without a spec gets the zero spec in the item's
    // constructor, and surplus specs are ignored.
    for (qsizetype i = 0; i < titles.size(); ++i)
        mItems.push_back(ZBFontMapItem::initForDlog_withTitle_map(
            this, titles[i], size_t(i) < specs.size() ? specs[size_t(i)] : nullptr));
    static_cast<FontMapModel*>(mModel)->reload();
    // The keyboard starts on the first row's font.
    mTableView->setCurrentIndex(mModel->index(0, 1));
    mTableView->setFocus();
}

void ZBFontMapPanel::setupForUnixTeXJFMMaps_tfmNames_comments(const std::vector<ZBFontSpecPtr>& maps,
                                                              const QStringList& names,
                                                              const std::map<QString, QString>& comments)
{
    QStringList titles;
    for (const QString& name : names) {
        const auto c = comments.find(name);
        // A name without a comment, or with an empty one, stands alone, without brackets.
        titles << (c != comments.end() && !c->second.isEmpty() ? name + QStringLiteral(" (") + c->second + u')' : name);
    }
    setMapTitles_maps(titles, maps);
}

void ZBFontMapPanel::setupForTexturesSourceNames_plainMaps_boldMaps(const QStringList& sources,
                                                                    const std::vector<ZBFontSpecPtr>& plainMaps,
                                                                    const std::vector<ZBFontSpecPtr>& boldMaps)
{
    QString plainFormat = localizedString(QStringLiteral("FontMap"), QStringLiteral("textures.plain"));
    QString boldFormat = localizedString(QStringLiteral("FontMap"), QStringLiteral("textures.bold"));
    if (plainFormat.isEmpty())
        plainFormat = QStringLiteral("%@");
    if (boldFormat.isEmpty())
        boldFormat = QStringLiteral("%@ bold");
    QStringList titles;
    std::vector<ZBFontSpecPtr> specs;
    // Each source gives two neighbouring rows, plain at 2i and bold at 2i + 1. The specs returned
    // on OK come in this same interleaved order, so the owner has to take them apart the same way.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        titles << zformat(plainFormat, sources[i]) << zformat(boldFormat, sources[i]);
        specs.push_back(size_t(i) < plainMaps.size() ? plainMaps[size_t(i)] : nullptr);
        specs.push_back(size_t(i) < boldMaps.size() ? boldMaps[size_t(i)] : nullptr);
    }
    setMapTitles_maps(titles, specs);
}

void ZBFontMapPanel::bringToFront()
{
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void ZBFontMapPanel::ownerWillGo()
{
    // Cleared first, so that neither the destructor nor a late action calls an owner that is going
    // away.
    mOwner = nullptr;
    closeWindow();
}

// Calls can come from the panel's own buttons and events, so the deletion waits for the event
// loop. The flag makes a second call, or a button pressed in between, do nothing.
void ZBFontMapPanel::closeWindow()
{
    if (mClosing)
        return;
    mClosing = true;
    mWindow->hide();
    deleteLater();
}

void ZBFontMapPanel::myAction(long tag)
{
    if (mClosing || (tag != 10 && tag != 20))
        return;
    // A popup still open gives its choice first.
    const QModelIndex current = mTableView->currentIndex();
    // The delegate's signal makes the view write the popup's value into the row before the rows
    // are read. This happens on Cancel too, where it has no effect because the rows are discarded.
    if (QWidget* editor = current.isValid() ? mTableView->indexWidget(current) : nullptr)
        if (QAbstractItemDelegate* delegate = mTableView->itemDelegateForColumn(current.column()))
            emit delegate->commitData(editor);
    ZFontMapDlogOwner* owner = mOwner;
    if (tag == 10 && owner) {
        // The specs go out in row order, one for each row, whether it was changed or not.
        std::vector<ZBFontSpecPtr> specs;
        for (const auto& item : mItems)
            specs.push_back(item->fontSpec());
        owner->setMaps(specs);
    }
    // Once the owner has let go of the panel and mOwner is cleared, the destructor has nothing
    // more to tell it.
    if (owner && owner->panel() == this)
        owner->setPanel(nullptr);
    mOwner = nullptr;
    closeWindow();
}

void ZBFontMapPanel::tableView_setObjectValue_forTableColumn_row(const QVariant& value, const QString& column, int row)
{
    if (row >= 0 && size_t(row) < mItems.size())
        mItems[size_t(row)]->setObjectValue_forColumnIdentifier(value, column);
}

ZBFontMapItem::CellLook ZBFontMapPanel::tableView_willDisplayCell_forTableColumn_row(const QString&, int row) const
{
    if (row >= 0 && size_t(row) < mItems.size())
        return mItems[size_t(row)]->willDisplayCell();
    // The default look may have no check entries, which is why createEditor compares with the
    // list's size before reading one.
    return {};
}

bool ZBFontMapPanel::tableView_shouldEditTableColumn_row(const QString& column, int row) const
{
    return !(column == QLatin1String("Face") && row < mNumDefaultCells);
}

void ZBFontMapPanel::windowDidResize()
{
    if (!mTableView)
        return;
    const int available = mTableView->viewport()->width();
    const int used = mTableView->columnWidth(0) + mTableView->columnWidth(1) + mTableView->columnWidth(2);
    // Gives the Font column what the other two leave: with a viewport of 600 and widths 180, 250
    // and 80, 600 - 510 + 250 = 340. Below 200 it stops shrinking, and the table becomes wider
    // than its viewport.
    mTableView->setColumnWidth(1, std::max(200, available - used + mTableView->columnWidth(1)));
}
