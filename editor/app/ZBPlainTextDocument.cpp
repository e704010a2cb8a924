/*
 * Reads a text file as UTF-8 or Shift-JIS, edits it in a plain text view and saves it in the
 * encoding it was read with. Until makeWindow has run, mText is the text; afterwards the view is
 * asked. Typing reaches recordEdit through the view's change signal, and undo and redo go back
 * through applyText, where mApplying keeps them from being recorded as new edits.
 */
#include "ZBPlainTextDocument.h"

#include "EncodingConversion.h"
#include "ZBDocDefaults.h"
#include "ZDocumentController.h"
#include "ZDocumentWindow.h"
#include "ZFontTable.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextDocument>
#include <QUndoCommand>
#include <QUndoStack>

// An undo step that keeps the whole text before and after the change, not just the difference.
class ZBPlainTextEdit : public QUndoCommand {
public:
    ZBPlainTextEdit(ZBPlainTextDocument* doc, QString before, QString after, bool applied)
        : QUndoCommand(QStringLiteral("Typing")), mDoc(doc), mBefore(std::move(before)), mAfter(std::move(after)), mSkip(applied)
    {
    }
    void undo() override { mDoc->applyText(mBefore); }
    void redo() override
    {
        // QUndoStack::push calls redo at once, but typed text is already in the view. After typing
        // "b" behind "a", that first call is skipped, undo applies "a" and a later redo applies
        // "ab".
        if (mSkip) {
            mSkip = false;
            return;
        }
        mDoc->applyText(mAfter);
    }

private:
    ZBPlainTextDocument* mDoc;
    QString mBefore;
    QString mAfter;
    bool mSkip;
};

ZBPlainTextDocument::ZBPlainTextDocument() = default;
ZBPlainTextDocument::~ZBPlainTextDocument() = default;

bool ZBPlainTextDocument::readFromData_ofType_error(const QByteArray& data, const QString&, QString*)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    mShiftJIS = false;
    // UTF-8 is tried first, so a pure ASCII file counts as UTF-8. The Shift-JIS bytes 82 A0 are
    // not valid UTF-8, set the error and lead to the second decoding.
    if (utf8.hasError()) {
        if (const std::optional<QString> sjis = decodeWithTEC(data.constData(), uint64_t(data.size()), 0x420)) {
            text = *sjis;
            mShiftJIS = true;
        }
    }
    mText = text;
    applyText(text);
    return true;
}

std::optional<QByteArray> ZBPlainTextDocument::dataOfType_error(const QString&, QString* error)
{
    const QString t = text();
    if (mShiftJIS) {
        QByteArray bytes;
        uint64_t bad = 0;
        // A character outside the encoding makes the save fail with a message instead of being
        // replaced.
        if (encodeStringRange(&t, 0, uint64_t(t.size()), 0x420, &bad, &bytes))
            return bytes;
        if (error)
            *error = QStringLiteral("The text holds characters that Shift-JIS cannot store.");
        return std::nullopt;
    }
    return t.toUtf8();
}

QString ZBPlainTextDocument::text() const { return mView ? mView->toPlainText() : mText; }

void ZBPlainTextDocument::applyText(const QString& t)
{
    // setPlainText sends the same change signal as typing; without the flag, each undo would push
    // a new step.
    mApplying = true;
    mText = t;
    // The next typed edit takes this as its text before the change.
    mShown = t;
    if (mView)
        mView->setPlainText(t);
    mApplying = false;
}

QWidget* ZBPlainTextDocument::makeWindow()
{
    auto* window = new ZDocumentWindow;
    mView = new QPlainTextEdit(window);
    mView->setObjectName(QStringLiteral("TextView"));
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The roman half gives the view its font; Qt takes the kanji from the fallback fonts.
    if (const std::optional<QFont> roman = fontForName(defaults.biFont().romanName, defaults.biFont().size))
        font = *roman;
    // Set outside the condition so that the system's fixed font gets the chosen size too.
    font.setPointSizeF(defaults.biFont().size);
    mView->setFont(font);
    mView->setLineWrapMode(defaults.wrapsLine() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // The distance is in pixels, so it is measured with the font just chosen: 4 columns are four
    // space widths.
    mView->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * defaults.tabNumChars());
    applyText(mText);
    window->setCentralWidget(mView);
    window->resize(720, 560);
    mView->setUndoRedoEnabled(false);  // the view's changes are the document's undo steps
    // Connected after the text is first filled in, so opening a document leaves no undo step.
    connect(mView->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!mApplying && (removed || added))
            recordEdit();
    });
    return window;
}

void ZBPlainTextDocument::recordEdit()
{
    const QString now = mView ? mView->toPlainText() : mText;
    // The signal comes after the view has changed, so mShown is the only record of the earlier
    // text.
    const QString before = mShown;
    mShown = now;
    mText = now;
    undoStack()->push(new ZBPlainTextEdit(this, before, now, true));
}

void ZBPlainTextDocument::setTextUndoably(const QString& t)
{
    // Passing false lets the push itself put the new text in place.
    undoStack()->push(new ZBPlainTextEdit(this, text(), t, false));
}

bool ZBPlainTextDocument::printToPrinter(QPrinter& printer)
{
    // Prints from a separate document, leaving the view's layout alone; without a window the
    // default font is used.
    QTextDocument doc(text());
    if (mView)
        doc.setDefaultFont(mView->font());
    doc.print(&printer);
    return true;
}

void ZBPlainTextDocument::registerTypes(ZDocumentController* controller)
{
    controller->addDocumentType({QStringLiteral("TeX Document"),
                                 {QStringLiteral("tex"), QStringLiteral("ltx"), QStringLiteral("sty"), QStringLiteral("cls"),
                                  QStringLiteral("bib"), QStringLiteral("dtx"), QStringLiteral("ins")},
                                 {QStringLiteral("text/x-tex")},
                                 [] { return new ZBPlainTextDocument; },
                                 true});
    controller->addDocumentType({QStringLiteral("Plain Text"), {QStringLiteral("txt"), QStringLiteral("text")},
                                 {QStringLiteral("text/plain")}, [] { return new ZBPlainTextDocument; }, true});
}
