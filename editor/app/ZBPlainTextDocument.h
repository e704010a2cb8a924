// The document the editor opens files in until its own documents are part of the program: the
// file's text (UTF-8, else Shift-JIS) in a plain text view, each typed change an undo step.
#pragma once

#include "ZDocument.h"

class QPlainTextEdit;
class ZDocumentController;

class ZBPlainTextDocument : public ZDocument {
    Q_OBJECT
public:
    ZBPlainTextDocument();
    ~ZBPlainTextDocument() override;

    bool readFromData_ofType_error(const QByteArray& data, const QString& type, QString* error) override;
    std::optional<QByteArray> dataOfType_error(const QString& type, QString* error) override;
    QWidget* makeWindow() override;
    bool canPrint() const override { return true; }
    bool printToPrinter(QPrinter& printer) override;

    QPlainTextEdit* textView() const { return mView; }
    QString text() const;
    // Replaces the whole text as one undo step, as typing would.
    void setTextUndoably(const QString& text);

    // The document types of the editor: TeX sources and plain text.
    static void registerTypes(ZDocumentController* controller);

private:
    void recordEdit();
    void applyText(const QString& text);

    QPlainTextEdit* mView = nullptr;
    QString mText;
    QString mShown;
    bool mApplying = false;
    bool mShiftJIS = false;
    friend class ZBPlainTextEdit;
};
