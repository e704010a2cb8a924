/*
 * Asks for a document line or a book's TeX line, with a radio matrix for the mode and tagged
 * fields for the numbers. The begin method fills the fields, picks the mode with the help of the
 * last use, connects the fields and opens the sheet; sheetDidEnd reads the mode again and either
 * calls the receiver or sends the chosen book to the line. A static record carries the last choice
 * from one sheet to the next. The mSetting flag marks changes made by code, so that the matrix and
 * checkbox handlers act only on the user's.
 */
#include "ZBLineNumberPanel.h"

#include "ZBBook.h"
#include "ZBBookMenu.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ZMatrix.h"

namespace {

// Written when a sheet ends with OK and read when the next one begins; it lasts as long as the
// process unless it is reset.
struct Remembered {
    bool useOffset = false;
    ZBBook* lastBook = nullptr;
    bool lastWasDocumentLine = false;
};

Remembered& remembered()
{
    static Remembered r;
    return r;
}

QLineEdit* lineNumberField(QWidget* parent, long tag)
{
    auto* f = new QLineEdit(parent);
    setTag(f, tag);
    f->setAlignment(Qt::AlignRight);
    f->setMaximumWidth(110);
    return f;
}

}  // namespace

void ZBLineNumberPanel::resetRememberedValues()
{
    remembered() = Remembered{};
}

ZBLineNumberPanel::ZBLineNumberPanel(Receiver receiver, QWidget* window, ZBTeXDocumentHost* host)
    : mParentWindow(window), mReceiver(std::move(receiver))
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("LineNumber"));
    mWindow->setWindowTitle(QObject::tr("Go to Line"));
    auto* layout = new QVBoxLayout(mWindow);
    auto* grid = new QGridLayout;
    auto* modes = new ZMatrix(2, 1, ZMatrix::Kind::Radio, mWindow);
    setTag(modes, 100);
    modes->cellAtRow_column(0, 0)->setText(QObject::tr("Line of the document:"));
    modes->cellAtRow_column(1, 0)->setText(QObject::tr("TeX line of the book:"));
    grid->addWidget(modes, 0, 0, 2, 1);
    grid->addWidget(lineNumberField(mWindow, 110), 0, 1);
    grid->addWidget(lineNumberField(mWindow, 120), 1, 1);
    auto* popup = new QComboBox(mWindow);
    setTag(popup, 200);
    grid->addWidget(popup, 1, 2);
    auto* useOffset = new QCheckBox(QObject::tr("Character in the line:"), mWindow);
    setTag(useOffset, 135);
    grid->addWidget(useOffset, 2, 0);
    grid->addWidget(lineNumberField(mWindow, 130), 2, 1);
    layout->addLayout(grid);
    auto* total = new QLabel(QObject::tr("The text has %1 characters."), mWindow);
    setTag(total, 140);
    layout->addWidget(total);
    auto* buttons = new QDialogButtonBox(mWindow);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    setTag(ok, 10);
    setTag(cancel, 20);
    ok->setDefault(true);
    layout->addWidget(buttons);
    setupCtrlOwnerWithWindow(mWindow);
    for (long t : {110L, 120L, 130L})
        setFloatDecimals_forTag(0, t);
    mBookSelPopup = std::make_unique<ZBBookSelPopup>(popup, host);

    QObject::connect(ok, &QPushButton::clicked, this, [this] { endWithCode(1); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { endWithCode(0); });
    QObject::connect(modes, &ZMatrix::cellClicked, this, [this, modes](QAbstractButton*) {
        if (!mSetting)
            setTeXLineMode(modes->selectedRow() == 1);
    });
    // A character offset counts only within a document line, so turning it on leaves TeX mode.
    QObject::connect(useOffset, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !mSetting)
            setTeXLineMode(false);
    });
    // Choosing a book also chooses TeX mode. Going back to the book selected at the start puts its
    // known line in again, but only over a field that reads 0, so a number the user typed stays.
    QObject::connect(popup, &QComboBox::activated, this, [this, popup](int index) {
        setTeXLineMode(true);
        if (mInitialTeXLine > 0 && index == mInitialBook && longForTag(120) == 0)
            setLong_forTag(long(mInitialTeXLine), 120);
        (void)popup;
    });
    QObject::connect(mWindow, &QObject::destroyed, this, [this] { deleteLater(); });
}

ZBLineNumberPanel::~ZBLineNumberPanel()
{
    if (mWindow)
        delete mWindow.data();
}

ZBLineNumberPanel* ZBLineNumberPanel::beginSheetForLineReceiver_window_documentLine_charOffset_totalChars_book_texLine(
    Receiver receiver, QWidget* window, int64_t documentLine, int64_t charOffset, int64_t totalChars, ZBBook* book,
    int64_t texLine, ZBTeXDocumentHost* host)
{
    auto* panel = new ZBLineNumberPanel(std::move(receiver), window, host);
    panel->begin(documentLine, charOffset, totalChars, book, texLine);
    return panel;
}

void ZBLineNumberPanel::begin(int64_t documentLine, int64_t charOffset, int64_t totalChars, ZBBook* book,
                              int64_t texLine)
{
    mSetting = true;
    if (!book)
        book = remembered().lastBook;
    if (documentLine >= 0)
        setLong_forTag(long(documentLine + 1), 110);
    if (texLine >= 0)
        setLong_forTag(long(texLine + 1), 120);
    if (charOffset >= 0)
        setLong_forTag(long(charOffset + 1), 130);
    if (QWidget* total = ctrlWithTag(140))
        write_Text(total, read_Text(total).arg(totalChars));
    mBookSelPopup->setupWithBook(book);
    const bool hasBooks = mBookSelPopup->numBooks() > 0;
    mInitialBook = hasBooks ? static_cast<QComboBox*>(ctrlWithTag(200))->currentIndex() : 0;
    // Kept 1-based, so that an absent TeX line of -1 becomes 0, which the popup's handler takes as
    // none.
    mInitialTeXLine = texLine + 1;
    // TeX mode needs a known TeX line and a last use that did not end on a document line.
    const bool texMode = !remembered().lastWasDocumentLine && texLine >= 0;
    setTeXLineMode(texMode);
    setBool_forTag(remembered().useOffset, 135);
    setEnabled_forTag(hasBooks, 100);
    setEnabled_forTag(hasBooks, 120);
    setEnabled_forTag(hasBooks, 200);
    // Editing a field chooses its mode; editing the offset also turns its checkbox on.
    for (long t : {110L, 120L, 130L}) {
        if (t == 120 && !hasBooks)
            continue;
        auto* f = static_cast<QLineEdit*>(ctrlWithTag(t));
        // The textEdited signal comes from the user's typing and not from setText, so filling a
        // field by code does not switch the mode.
        QObject::connect(f, &QLineEdit::textEdited, this, [this, t] {
            setTeXLineMode(t == 120);
            if (t == 130)
                setBool_forTag(true, 135);
        });
    }
    auto* field = static_cast<QLineEdit*>(ctrlWithTag(texMode ? 120 : 110));
    field->setFocus();
    field->selectAll();
    mSetting = false;
    beginSheet(mWindow, mParentWindow, [this](int code) { sheetDidEnd(code); });
}

void ZBLineNumberPanel::setTeXLineMode(bool texMode)
{
    // The old flag is put back rather than cleared, because begin calls this while its own setting
    // up is still going on.
    const bool was = mSetting;
    mSetting = true;
    if (auto* m = static_cast<ZMatrix*>(ctrlWithTag(100)))
        m->selectCellAtRow_column(texMode ? 1 : 0, 0);
    mSetting = was;
}

bool ZBLineNumberPanel::isTeXLineMode() const
{
    auto* m = static_cast<ZMatrix*>(ctrlWithTag(100));
    return m && m->selectedRow() == 1;
}

void ZBLineNumberPanel::endWithCode(int code)
{
    // The QPointer is null once the window has been destroyed, and then there is no sheet left to
    // end.
    if (mWindow)
        endSheet(mWindow, code);
}

void ZBLineNumberPanel::sheetDidEnd(int code)
{
    Receiver receiver;
    int64_t line = -1;
    int64_t offset = 0;
    if (code == 1) {
        Remembered& r = remembered();
        if (isTeXLineMode()) {
            // In this branch the local receiver stays empty: the book is asked to show the line,
            // and the caller hears nothing. An offset belongs to document lines, so its remembered
            // flag is cleared.
            r.useOffset = false;
            const long texLine = longForTag(120);
            if (texLine >= 0) {
                ZBBook* book = mBookSelPopup->selectedBook();
                r.lastBook = book;
                if (book)
                    book->findTeXLine_completionHandler(texLine, [](bool) {});
                r.lastWasDocumentLine = false;
            }
        } else {
            r.useOffset = boolForTag(135);
            const long docLine = longForTag(110);
            if (docLine >= 0) {
                r.lastWasDocumentLine = true;
                line = docLine - 1;
                const long field = longForTag(130);
                // The field counts from 1, so 5 gives offset 4, while 0 stays 0. With the checkbox
                // off the offset is 0 whatever the field holds.
                offset = !r.useOffset ? 0 : (field >= 1 ? field - 1 : field);
                receiver = mReceiver;
            }
        }
    }
    if (mWindow)
        mWindow->hide();
    // This only schedules the deletion. The receiver called below is a local copy, so it does not
    // depend on how long the panel lives.
    deleteLater();
    if (receiver)
        receiver(line, offset);
}
