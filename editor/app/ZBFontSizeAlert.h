// Two small dialogs about font sizes. The font-size alert asks what to do with documents
// written for another default size: documents registered while one event is handled are
// asked about together when the main loop runs again (a sheet for one, one dialog for
// several). The scale sheet scales the sizes of an editing view's selection by a factor or
// from one size to another.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class ZBDocument;
class ZMatrix;

class ZBFontsScaleSheet : public QObject, public ZBCtrlOwner {
public:
    using Receiver = std::function<void(double factor)>;
    // Begins a sheet on the window; it keeps itself until it ends, then gives a factor above
    // 0 to the receiver.
    static ZBFontsScaleSheet* beginSheetForScaleReceiver_window_commonFontSize(Receiver receiver, QWidget* window,
                                                                               double commonSize);
    // The factor the sheet ends with for its fields (0: nothing to do).
    double factorForReturnCode(int code) const;

    QDialog* window() const { return mWindow; }
    ZMatrix* modeMatrix() const { return mMatrix; }
    QLineEdit* factorField() const { return mFactor; }
    QLineEdit* newSizeField() const { return mNewSize; }
    QLineEdit* oldSizeField() const { return mOldSize; }
    QPushButton* okButton() const { return mOK; }
    QPushButton* cancelButton() const { return mCancel; }

private:
    ZBFontsScaleSheet();
    void beginSheet(Receiver receiver, QWidget* window, double commonSize);
    void myAction(QWidget* control);
    void controlTextDidBeginEditing(QLineEdit* field);
    void sheetDidEnd_returnCode(int code);

    QDialog* mWindow = nullptr;
    Receiver mReceiver;
    ZMatrix* mMatrix = nullptr;
    QLineEdit* mFactor = nullptr;
    QLineEdit* mNewSize = nullptr;
    QLineEdit* mOldSize = nullptr;
    QPushButton* mOK = nullptr;
    QPushButton* mCancel = nullptr;
};

class ZBFontSizeAlert : public QObject, public ZBCtrlOwner {
public:
    ZBFontSizeAlert();
    ~ZBFontSizeAlert() override;
    static void registerFontSizeSheetDocument(ZBDocument* document);
    // Count 0: a sheet for one of several documents, without the choice of the mode.
    void setupForDocumentCount(int count);
    virtual void myAction(QWidget* control);
    QDialog* window() const { return mWindow; }
    ZMatrix* modeMatrix() const { return mModeMatrix; }
    QLabel* message() const { return mMessage; }
    QPushButton* button(int tag) const;

protected:
    QDialog* mWindow = nullptr;
    ZMatrix* mModeMatrix = nullptr;
    QLabel* mMessage = nullptr;
    QLabel* mOneMessage = nullptr;
    QLabel* mModeLabel = nullptr;
    QString mManyText;
};

class ZBFontSizeAlertSheet : public ZBFontSizeAlert {
public:
    explicit ZBFontSizeAlertSheet(bool multiDocuments);
    void runFontSizeSheetForDocument(ZBDocument* document);
    void myAction(QWidget* control) override;

private:
    void sheetDidEnd_returnCode(int code);
    QPointer<QObject> mDocument;  // the document's window; the document is found through it
    ZBDocument* mDocumentPtr = nullptr;
};

class ZBFontSizeAlertController : public ZBFontSizeAlert {
public:
    static void registerFontSizeSheetDocument(ZBDocument* document);
    static ZBFontSizeAlertController* shared();
    void addDocument(ZBDocument* document);
    void documentWindow_WillClose(QWidget* window);
    void run_Modal();
    void myAction(QWidget* control) override;
    const std::vector<ZBDocument*>& documents() const { return mDocuments; }

private:
    ZBFontSizeAlertController();
    ~ZBFontSizeAlertController() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void endController();

    std::vector<ZBDocument*> mDocuments;
    std::vector<QPointer<QWidget>> mWindows;
};
