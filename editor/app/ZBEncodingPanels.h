// The save panel's row for the encoding and line ends of the file being saved, and the sheet
// that sets a document's kind, comment mark, script flag, encoding and line ends.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <memory>

class QComboBox;
class QDialog;
class QFileDialog;
class QToolButton;
class QWidget;
class ZBDocument;
class ZBEncoding;
class ZBEncodingSelector;

// Fills a line-end pop-up with CR, LF and CR LF, tagged 1 to 3.
void fillEOLPopUp(QComboBox* popUp);

class ZBSavePanelAccessory : public QObject {
    Q_OBJECT
public:
    // The row goes below the panel's own controls; the sample text decides which encodings
    // the pop-up enables.
    ZBSavePanelAccessory(QFileDialog* savePanel, const ZBEncoding* encoding, uint8_t eolType,
                         const QString& sampleText);
    ~ZBSavePanelAccessory() override;

    QWidget* accessoryView() const;
    // What the row shows, or what it showed when the panel ended.
    const ZBEncoding* selectedEncoding() const;
    uint8_t selectedEOLType() const;
    ZBEncodingSelector* selector() const;
    QToolButton* encodingsPopUp() const;
    QComboBox* eolsPopUp() const;
    void myAction(QObject* sender);
    void resetFileTypeForEncoding(const ZBEncoding* encoding);

private:
    void keepChoice();

    QPointer<QWidget> mView;
    QPointer<QToolButton> mEncodingsPopUp;
    QPointer<QComboBox> mEOLsPopUp;
    QPointer<QFileDialog> mSavePanel;
    QPointer<ZBEncodingSelector> mSelector;
    QStringList mPanelFilters;
    const ZBEncoding* mKeptEncoding = nullptr;
    uint8_t mKeptEOLType = 2;
};

class ZBDocTypePanel : public QObject, public ZBCtrlOwner {
    Q_OBJECT
public:
    ZBDocTypePanel();
    ~ZBDocTypePanel() override;

    // A new panel that opens its sheet on the document's window and frees itself when it ends.
    static ZBDocTypePanel* beginSheetForDocTypeDocument(ZBDocument* document);
    void beginSheet(ZBDocument* document);
    void sheetDidEnd_returnCode(int code);
    // The kind pop-up follows the comment mark.
    void syncDocTypeToValues();
    // The controls take the kind's defaults.
    void syncValuesToDocType(int kind);
    void myAction(long tag);

    QDialog* window() const { return mWindow; }
    ZBEncodingSelector* encodingSelector() const;

private:
    QDialog* mWindow;
    QPointer<ZBDocument> mDocument;
    QPointer<ZBEncodingSelector> mEncodingSelector;
};
