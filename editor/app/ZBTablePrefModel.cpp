/*
 * Keeps the rows of a table preference as plist values and turns them into cells for a Qt view,
 * either as plain strings or as dictionaries with one key per column. Cell edits, commands, paste,
 * drag and style changes come down to undo_insertItems_atRows and
 * undo_replaceItemAtRow_key_byString, which push a pair of lambdas on the undo stack. Pushing runs
 * the first lambda at once, so the change itself happens there. The view is notified from inside
 * the lambdas, so undo and redo refresh it too. setContentObject replaces all rows outside the
 * stack.
 */
#include "ZBTablePrefModel.h"
#include "ZLambdaCommand.h"

#include "ZAttrString.h"
#include "ZBQDStyle.h"
#include "ZKitColors.h"
#include "ZError.h"
#include "ZMenuKeyText.h"
#include "ZTextPrefLists.h"

#include <QColor>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

// Callers hand over selections in any order and with repeats; the row loops below rely on
// ascending, distinct numbers.
std::vector<int> sortedUnique(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The test for a pasted table row: one value that is not a string rejects the whole dictionary,
// while an empty dictionary passes.
bool isDictOfStrings(const PlistValue& v)
{
    const PlistDict* d = v.dict();
    if (!d)
        return false;
    for (const auto& [key, value] : *d)
        if (!value.string())
            return false;
    return true;
}

uint8_t faceOf(const QString& letters)
{
    return faceFlagsFromLetters(&letters, true, nullptr);
}

}  // namespace

// Each replacement is one character for one, so positions in the shown text match those in the
// stored text.
QString symbolizeLineEnds(const QString& stored)
{
    QString s = stored;
    s.replace(QLatin1Char('\n'), QChar(0x23CE));
    s.replace(QLatin1Char('\t'), QChar(0x21E5));
    return s;
}

QString convertLineSymbols(const QString& shown)
{
    QString s = shown;
    s.replace(QChar(0x23CE), QLatin1Char('\n'));
    s.replace(QChar(0x21E5), QLatin1Char('\t'));
    return s;
}

ZBTablePrefModel::ZBTablePrefModel(const QString& prefKey, const QStringList& keys, QUndoStack* undo, QObject* parent)
    : QAbstractTableModel(parent), mPrefKey(prefKey), mUndo(undo)
{
    if (keys.size() >= 2) {
        // Pairs are taken as long as both halves exist, so a trailing identifier without a title
        // is dropped: five strings make two columns.
        for (qsizetype i = 0; i + 1 < keys.size(); i += 2) {
            mColumns << keys[i];
            mTitles << keys[i + 1];
        }
    } else {
        mIsSimple = true;
        // The simple list still gets one column with an empty key, so the column loops and lookups
        // work for both shapes.
        mColumns << QString();
        mTitles << QString();
    }
}

int ZBTablePrefModel::columnOfIdentifier(const QString& identifier) const
{
    return int(mColumns.indexOf(identifier));
}

bool ZBTablePrefModel::setContentObject(const PlistValue& value)
{
    const PlistArray* array = value.array();
    if (!array)
        return false;
    // Everything is checked before the reset, so a value of the wrong shape leaves the present
    // rows untouched. An empty array is accepted.
    for (const PlistValue& v : *array)
        if (mIsSimple ? !v.string() : !v.dict())
            return false;
    beginResetModel();
    mRows = *array;
    endResetModel();
    return true;
}

void ZBTablePrefModel::setupPopupForKey_items(const QString& key, const QStringList& pairs)
{
    mPopupKey = key;
    mPopupItems = pairs;
}

QStringList ZBTablePrefModel::popupTitles() const
{
    QStringList titles;
    // The pairs are stored value, then title, so the titles stand at the odd places.
    for (qsizetype i = 1; i < mPopupItems.size(); i += 2)
        titles << mPopupItems[i];
    return titles;
}

void ZBTablePrefModel::setupStyledCellsWithTextKey_faceKey_colorKey(const QString& text, const QString& face,
                                                                    const QString& color)
{
    beginResetModel();
    mStyledTextKey = text;
    mFaceKey = face;
    mColorKey = color;
    endResetModel();
}

// The stored text of a cell, empty for a row out of range, a missing key or a value that is not a
// string. A missing key and an empty string can look alike here; setData asks the dictionary
// itself where that matters.
QString ZBTablePrefModel::stringAt(int row, const QString& key) const
{
    if (row < 0 || row >= int(mRows.count()))
        return {};
    const PlistValue v = mRows.at(row);
    if (mIsSimple)
        return v.string() ? *v.string() : QString();
    const QString* s = v.dict() ? v.dict()->string_ForKey(key) : nullptr;
    return s ? *s : QString();
}

// With the items a, A, b, B a stored "b" is found at i = 2 and gives index 1. A value outside the
// list gives 0, so such a cell shows the first title.
int ZBTablePrefModel::popupIndexAt(int row) const
{
    const QString value = stringAt(row, mPopupKey);
    for (qsizetype i = 0; i + 1 < mPopupItems.size(); i += 2)
        if (mPopupItems[i] == value)
            return int(i / 2);
    return 0;
}

QString ZBTablePrefModel::displayStringAt(int row, int column) const
{
    const QString key = mColumns.value(column);
    if (mIsSimple)
        return symbolizeLineEnds(stringAt(row, key));
    const QString value = stringAt(row, key);
    if (key == QLatin1String("menukey")) {
        const QString display = menuKeyDisplayFromKeyText(value);
        return display.isNull() ? QString() : display;
    }
    if (!mPopupKey.isEmpty() && key == mPopupKey)
        return popupTitles().value(popupIndexAt(row));
    // The cell shows a solid block instead of the colour's text, and data() paints it through the
    // foreground role. Black and unreadable colours leave the cell empty.
    if (!mColorKey.isEmpty() && key == mColorKey) {
        const std::shared_ptr<const ZColor> c = colorFromRGBText(value);
        return c && !colorIsBlack(c.get()) ? QString(QChar(0x2588)) : QString();
    }
    // Styled text is shown as stored, without the symbols for line ends.
    if (!mStyledTextKey.isEmpty() && key == mStyledTextKey)
        return value;
    return symbolizeLineEnds(value);
}

int ZBTablePrefModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children: the table is flat, as Qt expects of a table model.
    return parent.isValid() ? 0 : int(mRows.count());
}

int ZBTablePrefModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(mColumns.size());
}

QVariant ZBTablePrefModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QString key = mColumns.value(index.column());
    switch (role) {
    case Qt::DisplayRole: return displayStringAt(index.row(), index.column());
    case Qt::EditRole:
        // The editor of a popup cell works with the index of the choice, not its title; setData
        // takes the same index back.
        if (!mPopupKey.isEmpty() && key == mPopupKey)
            return popupIndexAt(index.row());
        return displayStringAt(index.row(), index.column());
    case Qt::FontRole: {
        if (mStyledTextKey.isEmpty() || key != mStyledTextKey)
            return {};
        // The mask 23 keeps the bits 1, 2, 4 and 16; the first three become bold, italic and
        // underline on a copy of the table font.
        const uint8_t face = faceOf(stringAt(index.row(), mFaceKey)) & 23;
        QFont f = mFont;
        f.setBold(face & 1);
        f.setItalic(face & 2);
        f.setUnderline(face & 4);
        return f;
    }
    case Qt::ForegroundRole:
        if (!mColorKey.isEmpty() && key == mColorKey)
            if (const std::shared_ptr<const ZColor> c = colorFromRGBText(stringAt(index.row(), mColorKey)))
                return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
        return {};
    case Qt::TextAlignmentRole:
        if (key == QLatin1String("menukey") || key == mFaceKey || key == mColorKey)
            return int(Qt::AlignCenter);
        return {};
    default: return {};
    }
}

QVariant ZBTablePrefModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return mTitles.value(section);
    return {};
}

Qt::ItemFlags ZBTablePrefModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const QString key = mColumns.value(index.column());
    if (index.isValid() && key != mFaceKey && key != mColorKey)
        f |= Qt::ItemIsEditable;
    // Only the invalid index, the space outside the cells, takes drops, so a drag lands between
    // rows and never on a cell.
    if (!index.isValid())
        f |= Qt::ItemIsDropEnabled;
    return f;
}

bool ZBTablePrefModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString key = mColumns.value(index.column());
    if (!mColorKey.isEmpty() && key == mColorKey)
        return false;
    QString stored;
    if (key == QLatin1String("menukey") && !mIsSimple) {
        stored = menuKeyTextFromDisplay(value.toString());
        // A null string would make undo_replaceItemAtRow_key_byString remove the key; the empty
        // string keeps it with an empty value.
        if (stored.isNull())
            stored = QStringLiteral("");
    } else if (!mPopupKey.isEmpty() && key == mPopupKey) {
        const int i = value.toInt();
        // With four popup items the valid indexes are 0 and 1: index 1 stores item 2, while index
        // 2 would reach item 4 and is refused.
        if (i < 0 || 2 * i >= int(mPopupItems.size()))
            return false;
        stored = mPopupItems[2 * i];
    } else {
        if (value.typeId() != QMetaType::QString)
            return false;
        stored = value.toString();
    }
    // An unchanged cell of a table succeeds without an undo step. The key must really be present,
    // so confirming an empty cell whose key is missing still stores an empty string.
    if (stringAt(index.row(), key) == convertLineSymbols(stored) && !mIsSimple &&
        mRows.at(index.row()).dict()->string_ForKey(key))
        return true;
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Modify")));
    undo_replaceItemAtRow_key_byString(index.row(), key, stored);
    mUndo->endMacro();
    return true;
}

// Inserts when there is one value for each distinct row, deletes the rows when there are no
// values, and does nothing for other counts. The values belong to the rows in ascending order, and
// the rows are the places the items have after the insertion.
void ZBTablePrefModel::undo_insertItems_atRows(const std::vector<PlistValue>& values, const std::vector<int>& rowsIn)
{
    const std::vector<int> rows = sortedUnique(rowsIn);
    if (rows.empty())
        return;
    auto insert = [this](const std::vector<PlistValue>& v, const std::vector<int>& r) {
        // Going upwards, each insertion finds the earlier ones in place, so the given numbers are
        // final positions. A row past the end is clamped to the end.
        for (size_t i = 0; i < r.size(); ++i) {
            const int row = std::clamp(r[i], 0, int(mRows.count()));
            beginInsertRows(QModelIndex(), row, row);
            mRows.insert(row, v[i]);
            endInsertRows();
        }
    };
    auto remove = [this](const std::vector<int>& r) {
        // Going downwards keeps the numbers of the rows still to be removed valid: removing 1
        // first would turn row 3 into row 2.
        for (auto it = r.rbegin(); it != r.rend(); ++it) {
            if (*it < 0 || *it >= int(mRows.count()))
                continue;
            beginRemoveRows(QModelIndex(), *it, *it);
            mRows.removeAt(*it);
            endRemoveRows();
        }
    };
    if (values.size() == rows.size()) {
        mUndo->push(new ZLambdaCommand([=] { insert(values, rows); }, [=] { remove(rows); }));
    } else if (values.empty()) {
        // The deleted values are saved for the undo before anything is pushed. If one row is out
        // of range the counts differ and nothing is deleted.
        std::vector<PlistValue> present;
        for (int r : rows)
            if (r >= 0 && r < int(mRows.count()))
                present.push_back(mRows.at(r));
        if (present.size() != rows.size())
            return;
        mUndo->push(new ZLambdaCommand([=] { remove(rows); }, [=] { insert(present, rows); }));
    }
}

// Replaces one value of a row as one undo command that holds the whole row before and after. In a
// table a null string removes the key, while an empty one is stored; a simple list ignores the
// key.
void ZBTablePrefModel::undo_replaceItemAtRow_key_byString(int row, const QString& key, const QString& string)
{
    if (row < 0 || row >= int(mRows.count()))
        return;
    const PlistValue before = mRows.at(row);
    PlistValue after;
    if (mIsSimple) {
        after = PlistValue(convertLineSymbols(string));
    } else {
        PlistDict d = before.dict() ? *before.dict() : PlistDict();
        if (string.isNull())
            d.remove(key);
        else
            d.set(key, convertLineSymbols(string));
        after = PlistValue(d);
    }
    auto put = [this, row](const PlistValue& v) {
        // setContentObject can shorten the table while this command is still on the stack, so the
        // row is checked at each undo and redo.
        if (row >= int(mRows.count()))
            return;
        mRows[size_t(row)] = v;
        // The whole row is reported, since a new face changes how the styled text cell of the same
        // row is drawn.
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    };
    mUndo->push(new ZLambdaCommand([=] { put(after); }, [=] { put(before); }));
}

// With a selection, a copy of its first row is inserted right below it: for rows 2 and 5 the copy
// of row 2 becomes row 3. Otherwise an empty item is added at the end.
void ZBTablePrefModel::newItem(const std::vector<int>& selectedRows)
{
    const std::vector<int> rows = sortedUnique(selectedRows);
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-New")));
    if (!rows.empty() && rows.front() < int(mRows.count()))
        undo_insertItems_atRows({mRows.at(rows.front())}, {rows.front() + 1});
    else
        undo_insertItems_atRows({mIsSimple ? PlistValue(QStringLiteral("")) : PlistValue(PlistDict())},
                                {int(mRows.count())});
    mUndo->endMacro();
}

void ZBTablePrefModel::deleteItems(const std::vector<int>& selectedRows)
{
    if (selectedRows.empty())
        return;
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Delete")));
    undo_insertItems_atRows({}, selectedRows);
    mUndo->endMacro();
}

bool ZBTablePrefModel::paste(const PlistArray& values, int beforeRow)
{
    // Values of the wrong shape are skipped, and the rest go in as one block with consecutive row
    // numbers.
    std::vector<PlistValue> taken;
    for (const PlistValue& v : values)
        if (mIsSimple ? v.string() != nullptr : isDictOfStrings(v))
            taken.push_back(v);
    if (taken.empty())
        return false;
    const int start = beforeRow < 0 || beforeRow > int(mRows.count()) ? int(mRows.count()) : beforeRow;
    std::vector<int> rows;
    for (size_t i = 0; i < taken.size(); ++i)
        rows.push_back(start + int(i));
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Paste")));
    undo_insertItems_atRows(taken, rows);
    mUndo->endMacro();
    return true;
}

bool ZBTablePrefModel::dropRows(const std::vector<int>& rowsIn, int dropRow, bool copy)
{
    const std::vector<int> rows = sortedUnique(rowsIn);
    // A shorter list after sortedUnique means the caller named a row twice, which is refused like
    // a row out of range.
    if (rows.empty() || rows.size() != rowsIn.size() || rows.front() < 0 || rows.back() >= int(mRows.count()))
        return false;
    if (dropRow < 0 || dropRow > int(mRows.count()))
        return false;
    std::vector<PlistValue> values;
    // The values are read before the removal below, as the row numbers no longer fit afterwards.
    for (int r : rows)
        values.push_back(mRows.at(r));
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Drag")));
    if (!copy) {
        // The drop place moves up by the number of dragged rows above it. Moving rows 1 and 3 of A
        // B C D E to 4 gives 4 - 2 = 2: A C E remain, B and D go to 2 and 3, and the result is A C
        // B D E.
        dropRow -= int(std::count_if(rows.begin(), rows.end(), [dropRow](int r) { return r < dropRow; }));
        undo_insertItems_atRows({}, rows);
    }
    std::vector<int> at;
    for (size_t i = 0; i < values.size(); ++i)
        at.push_back(dropRow + int(i));
    undo_insertItems_atRows(values, at);
    mUndo->endMacro();
    return true;
}

uint8_t ZBTablePrefModel::commonFace(const std::vector<int>& rows) const
{
    // Starting from 23 makes the result 23 for an empty selection.
    uint8_t common = 23;
    for (int r : rows)
        common &= faceOf(stringAt(r, mFaceKey));
    return common;
}

// Sets the colour of the rows and toggles the given faces as one undo step. A null rgb leaves the
// colours, and hasFace false leaves the faces.
void ZBTablePrefModel::applyStyle(const std::vector<int>& rowsIn, uint8_t face, bool hasFace, const QString* rgb)
{
    const std::vector<int> rows = sortedUnique(rowsIn);
    if (rows.empty() || (mFaceKey.isEmpty() && mColorKey.isEmpty()))
        return;
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Modify")));
    if (rgb && !mColorKey.isEmpty())
        for (int r : rows)
            undo_replaceItemAtRow_key_byString(r, mColorKey, *rgb);
    if (hasFace && !mFaceKey.isEmpty()) {
        // Computed once before the loop, because the loop rewrites the very faces it is drawn
        // from.
        const uint8_t common = uint8_t(face & commonFace(rows));
        for (int r : rows) {
            const uint8_t old = faceOf(stringAt(r, mFaceKey)) & 23;
            // A face that all rows share is taken off, any other is added. For face 1 on rows with
            // 1 and 3, common is 1 and they become 0 and 2; on rows with 1 and 2, common is 0 and
            // they become 1 and 3. Face 0 clears everything.
            const uint8_t next = face == 0 ? 0 : uint8_t(((face & ~common) | (old ^ common)) & 23);
            // Unchanged rows get no command. For face 0, letters that yield no flag are still
            // rewritten.
            if (next != old || (face == 0 && !stringAt(r, mFaceKey).isEmpty()))
                undo_replaceItemAtRow_key_byString(r, mFaceKey, faceLettersFromFlags(next, true));
        }
    }
    mUndo->endMacro();
}

PlistArray ZBTablePrefModel::valuesOfRows(std::vector<int> rows) const
{
    PlistArray out;
    for (int r : sortedUnique(std::move(rows)))
        if (r >= 0 && r < int(mRows.count()))
            out.append(mRows.at(r));
    return out;
}

// One line per row with tabs between the cells. Tabs and line feeds inside a cell become symbols
// first, so they cannot be taken for separators.
QString ZBTablePrefModel::stringFromRows(std::vector<int> rows) const
{
    QStringList lines;
    for (int r : sortedUnique(std::move(rows))) {
        if (r < 0 || r >= int(mRows.count()))
            continue;
        if (mIsSimple) {
            lines << symbolizeLineEnds(stringAt(r, QString()));
            continue;
        }
        QStringList cells;
        for (const QString& key : mColumns)
            cells << symbolizeLineEnds(stringAt(r, key));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}
