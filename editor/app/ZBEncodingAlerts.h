// Talking to the user about encodings: documents loaded in the old Mac format, characters
// removed or suspicious after loading (collected for a second and told together, each kind in
// its turn), the encoding to save in when the text does not fit its encoding, and reloading a
// file in another encoding.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZDocument.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;
class QDialog;
class QTimer;
class ZBDocument;
class ZBEncoding;
class ZBEncodingOpQueue;
class ZBEncodingSelector;

// Removes control characters (but tab, line feed, vertical tab, form feed, carriage return
// and next line) and UTF-16 surrogate halves that are not part of a pair.
struct StBadCharRemover {
    static constexpr uint64_t kHighSurrogateStart = 0xD800;
    static constexpr uint64_t kLowSurrogateStart = 0xDC00;
    static constexpr uint64_t kSurrogateEnd = 0xE000;
    static constexpr uint64_t kChunk = 0x19000;
    static bool isBad(char16_t c);
    // The number of characters removed.
    static uint64_t removeBadCharacters(QString* text);
};

// The encoding pop-up of the dialogs: the filtering selector of the editor's other pop-ups,
// on a button that takes the place (and the tag) of the form's pop-up.
class ZBEncodingPopup {
public:
    explicit ZBEncodingPopup(QWidget* formPopUp);
    ZBEncodingSelector* selector() const { return mSelector; }
    QToolButton* button() const { return mButton; }
    void select(const ZBEncoding* encoding);
    const ZBEncoding* selected() const;

private:
    QToolButton* mButton;
    ZBEncodingSelector* mSelector;
};

class ZBLoadedFinalTester : public QObject {
    Q_OBJECT
public:
    static ZBLoadedFinalTester& shared();
    // Whether the document was queued for the alert a second after loading.
    static bool testEncodingForDocument(ZBDocument* document);
    // A closing window takes its document out of every list.
    static void documentWillClose(ZBDocument* document);

    bool addTestDocument(ZBDocument* document);
    void selectNextEncodingStageForSampleText(const QString& text);
    // Shows the alerts due, one kind after another.
    void postAlert();
    int encodingStage() const { return mEncodingStage; }
    bool isAlertPending() const;
    const ZBEncoding* proposedOldEncoding() const;

private:
    void showNext();
    void showOldEncoding(std::vector<QPointer<ZBDocument>> docs);
    void showRemovedChars(std::vector<QPointer<ZBDocument>> docs);
    void showBadCharacters(std::vector<QPointer<ZBDocument>> docs);

    QTimer* mPostAlertTimer = nullptr;
    std::vector<QPointer<ZBDocument>> mOldEncodingDocuments;
    // The texts of the old-format documents tested against every encoding: filling while the
    // second passes, then handed to the alert that shows them.
    std::shared_ptr<ZBEncodingOpQueue> mOldEncodingQueue;
    std::shared_ptr<ZBEncodingOpQueue> mPostedOldEncodingQueue;
    std::vector<QPointer<ZBDocument>> mCharRemovedDocuments;
    std::vector<QPointer<ZBDocument>> mBadCharacterDocuments;
    int mEncodingStage = 0;
    // Kinds still to show from the last posting, each with its documents.
    std::vector<std::pair<int, std::vector<QPointer<ZBDocument>>>> mQueue;
    bool mShowing = false;
};

// The old-format alert: which encoding to convert to.
class ZBOldEncodingAlert : public QObject, public ZBCtrlOwner {
    Q_OBJECT
public:
    ZBOldEncodingAlert();
    ~ZBOldEncodingAlert() override;
    void setupForEncodingOpQueue_initialEncoding_forSheet(const ZBEncoding* encoding, bool isSheet);
    const ZBEncoding* resultEncodingForReturnCode(int code);
    void beginSheetForEncodingOpQueue_initialEncoding_forDocument(const ZBEncoding* encoding, ZBDocument* document,
                                                                  std::function<void()> onEnd);
    const ZBEncoding* runModalForEncodingOpQueue_initialEncoding(const ZBEncoding* encoding);
    // The tests of the documents' texts, which decide the encodings offered.
    void setEncodingOpQueue(std::shared_ptr<ZBEncodingOpQueue> queue) { mEncodingOpQueue = std::move(queue); }
    QDialog* window() const { return mWindow; }
    ZBEncodingSelector* selector() const;

private:
    QDialog* mWindow;
    QPointer<ZBDocument> mDocumentForSheet;
    std::shared_ptr<ZBEncodingOpQueue> mEncodingOpQueue;
    std::unique_ptr<ZBEncodingPopup> mEncodingSelector;
};

class ZBBadCharacterAlert : public QObject, public ZBCtrlOwner {
    Q_OBJECT
public:
    ZBBadCharacterAlert();
    ~ZBBadCharacterAlert() override;
    void setup_ForSheet(bool isSheet);
    void beginSheetForDocument(ZBDocument* document, std::function<void()> onEnd);
    static bool runModal();
    QDialog* window() const { return mWindow; }

private:
    QDialog* mWindow;
    QPointer<ZBDocument> mDocumentForSheet;
};

// Asked when the text cannot be saved in its encoding. Codes: 1 save in the chosen encoding,
// 2 show the first character that does not fit, 0 cancel.
class ZBEncodingAlert : public QObject, public ZBCtrlOwner {
    Q_OBJECT
public:
    ZBEncodingAlert();
    ~ZBEncodingAlert() override;
    void setupForEncodingDocument_showsTitle(ZBDocument* document, bool showsTitle);
    int runEncodingModalForDocument_instance(ZBDocument* document);
    static int runEncodingModalForDocument(ZBDocument* document);
    static void beginEncodingSheetForDocument_savingAction(ZBDocument* document, ZSaveOperation action);
    const ZBEncoding* selectedEncoding() const;
    QDialog* window() const { return mWindow; }

private:
    QDialog* mWindow;
    QPointer<ZBDocument> mDocument;
    ZSaveOperation mSavingAction = ZSaveOperation::Save;
    std::unique_ptr<ZBEncodingPopup> mEncodingSelector;
};

class ZBReloadEncodingPanel : public QObject, public ZBCtrlOwner {
    Q_OBJECT
public:
    ZBReloadEncodingPanel();
    ~ZBReloadEncodingPanel() override;
    static ZBReloadEncodingPanel* reloadEncodingForDocument_encoding(ZBDocument* document, const ZBEncoding* encoding);
    void myAction(long tag);
    QDialog* window() const { return mWindow; }
    ZBEncodingSelector* selector() const;

private:
    void refill();
    QDialog* mWindow;
    QPointer<ZBDocument> mDocument;
    QByteArray mSample;
    std::unique_ptr<ZBEncodingPopup> mEncodingSelector;
};
