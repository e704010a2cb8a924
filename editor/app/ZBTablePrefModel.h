// The rows of a table preference (kind 1) apart from any view: a simple list of strings or a
// table of dictionaries whose columns "Language.plist" declares under the preference's "keys".
// Every change goes through the undo stack under the names of the "UndoRedo" table.
#pragma once

#include "PlistValue.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

class QUndoStack;

// A line feed shows as "⏎" and a tab as "⇥"; storing turns them back.
QString symbolizeLineEnds(const QString& stored);
QString convertLineSymbols(const QString& shown);

class ZBTablePrefModel : public QAbstractTableModel {
public:
    // "keys" in pairs (identifier, title); none makes a simple list with one column "".
    ZBTablePrefModel(const QString& prefKey, const QStringList& keys, QUndoStack* undo, QObject* parent = nullptr);

    bool isSimple() const { return mIsSimple; }
    const QStringList& columnIdentifiers() const { return mColumns; }
    int columnOfIdentifier(const QString& identifier) const;
    const QString& prefKey() const { return mPrefKey; }

    // Accepted only as an array of strings (simple list) or of dictionaries (table).
    bool setContentObject(const PlistValue& value);
    PlistArray contentObject() const { return mRows; }
    const PlistArray& rows() const { return mRows; }

    void setupPopupForKey_items(const QString& key, const QStringList& pairs);
    void setupStyledCellsWithTextKey_faceKey_colorKey(const QString& text, const QString& face, const QString& color);
    const QString& popupKey() const { return mPopupKey; }
    QStringList popupTitles() const;
    const QString& faceKey() const { return mFaceKey; }
    const QString& colorKey() const { return mColorKey; }
    void setTableFont(const QFont& font) { mFont = font; }

    // The shown and the stored form of a cell.
    QString stringAt(int row, const QString& key) const;
    QString displayStringAt(int row, int column) const;
    int popupIndexAt(int row) const;

    // Undoable row changes; the action names are the callers'.
    void undo_insertItems_atRows(const std::vector<PlistValue>& values, const std::vector<int>& rows);
    void undo_replaceItemAtRow_key_byString(int row, const QString& key, const QString& string);

    // The edit commands: each is one undo step with its name.
    void newItem(const std::vector<int>& selectedRows);
    void deleteItems(const std::vector<int>& selectedRows);
    // Rows ahead of the row (the end for -1): only values of this table's kind are taken (strings
    // for a simple list, dictionaries of strings for a table); false when there were none.
    bool paste(const PlistArray& values, int beforeRow);
    // Dragged rows dropped above the row: a move keeps their order at the drop place, a copy
    // inserts them there. The rows must be distinct rows of the table; false otherwise.
    bool dropRows(const std::vector<int>& rows, int dropRow, bool copy);
    // Faces and colours of the selected rows from the style palettes.
    void applyStyle(const std::vector<int>& rows, uint8_t face, bool hasFace, const QString* rgb);
    // The face all rows share (AND of their faces, from 23).
    uint8_t commonFace(const std::vector<int>& rows) const;

    QString stringFromRows(std::vector<int> rows) const;
    PlistArray valuesOfRows(std::vector<int> rows) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString mPrefKey;
    QStringList mColumns;
    QStringList mTitles;
    bool mIsSimple = false;
    PlistArray mRows;
    QUndoStack* mUndo;
    QString mPopupKey;
    QStringList mPopupItems;
    QString mStyledTextKey;
    QString mFaceKey;
    QString mColorKey;
    QFont mFont;
};
