// The sheet in which a person chooses how a previewer document is written as PDF (the writer,
// bitmap output and its resolution, the pages, where the file goes, opening it, and which
// Japanese fonts dvipdfmx embeds), and the progress sheet of the program's own writer.
//
// Tags: 10 OK, 20 Cancel, 100 writer (cells 1 own, 2 dvipdfmx), 110 bitmap, 111 resolution,
// 112 kanji embedding (first item "noEmbed"), 120 pages (cells 1 all, 2 range), 130 range,
// 140 location (cells 1 beside the document, 2 chosen), 200 open when written.
#pragma once

#include "PlistValue.h"
#include "ZBCtrlOwner.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QDialog;
class QProgressBar;
class QWidget;
class ZBDocument;

class ZBPDFProgressSheet {
public:
    ZBPDFProgressSheet();
    ~ZBPDFProgressSheet();
    // The indicator from 0 to the total, on the window until the end.
    void startProgressForWindow_pages(QWidget* window, int64_t total);
    // Shows the pages done and lets the interface run once; cancelled after Cancel.
    void showProgressForPage_canceled(int64_t done, bool* cancelled);
    void endProgressSheet();
    void myAction(QWidget* sender);
    QDialog* window() const;

private:
    QPointer<QDialog> mWindow;
    QProgressBar* mIndicator = nullptr;
    // The last time the sheet was shown again and the interface heard.
    QElapsedTimer mLastPass;
    bool mCancelled = false;
    bool mRunning = false;
};

class ZBPDFWriteSheet : public ZBCtrlOwner, public std::enable_shared_from_this<ZBPDFWriteSheet> {
public:
    enum : long {
        kOK = 10,
        kCancel = 20,
        kWriter = 100,
        kBitmap = 110,
        kResolution = 111,
        kKanjiEmbed = 112,
        kPages = 120,
        kRange = 130,
        kLocation = 140,
        kOpens = 200
    };

    ZBPDFWriteSheet();
    ~ZBPDFWriteSheet() override;

    // Makes a sheet for the document's window with the settings (nil: the defaults) and
    // starts it; the sheet keeps itself until it ends.
    static std::shared_ptr<ZBPDFWriteSheet> startSheetForPDFWrite_document(const PlistValue& settings,
                                                                           ZBDocument* document);

    QDialog* window() const;
    QString allPages_String() const;
    bool isGood_PDFWriteSavePath(const QString& path) const;
    bool needsSelect_PDFLocation() const;
    void myAction(QWidget* sender);
    bool is_pageRangesValid();
    void store_SelectedPDFWrite();
    void update_PDFKanjiEmbedPopup();
    void pdfWriteDidEndSheet_confirmed(bool confirmed);
    void savePanelDidEnd_path_returnCode(const QString& path, int returnCode);
    // The save panel's check of a confirmed name: false refuses it with "Alert_PDFWrite".
    bool panel_userEnteredFilename_confirmed(QWidget* panel, const QString& path, bool confirmed);

    const PlistDict& selectedPDFWrite() const { return mSelectedPDFWrite; }
    const QString& pageString() const { return mPageString; }
    // The save panel while it runs (for its owner's tests).
    QDialog* savePanel() const;

private:
    void setup_ForPDFWrite(const PlistValue& settings);
    void startSheet(const PlistValue& settings, ZBDocument* document);

    QPointer<QDialog> mWindow;
    ZBDocument* mDocument = nullptr;
    PlistDict mSelectedPDFWrite;
    QString mPageString;
    std::optional<QStringList> mAvailablePDFEmbedTypes;
    bool mReadEmbedTypes = false;
    QPointer<QDialog> mSavePanel;
    std::shared_ptr<ZBPDFWriteSheet> mSelfWhileSheet;
};
