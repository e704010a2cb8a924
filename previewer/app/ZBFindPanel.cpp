/*
 * Fills a find sheet from the caller's values, runs it on a window and passes the checked answer
 * to a receiver. The controls hold the state: beginSheet writes them by tag, edits in them switch
 * the mode, and sheetDidEnd_returnCode_contextInfo reads them back. OK passes a check in myAction
 * before the sheet may end. While the sheet is up the panel holds a shared pointer to itself,
 * which both ways of ending must give up.
 */
#include "ZBFindPanel.h"

#include "ZMatrix.h"
#include "ZSheet.h"
#include "ZTag.h"

#include "ui_Find.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

ZBFindReceiver::~ZBFindReceiver() = default;

ZBFindPanel::ZBFindPanel()
{
    mWindow = new QDialog;
    Ui::Find form;
    form.setupUi(mWindow);
    // The mode is a pair of radio cells, which a form cannot hold.
    auto* mode = new ZMatrix(2, 1, ZMatrix::Kind::Radio, form.modeBox);
    setTag(mode, kMode);
    mode->cellAtRow_column(0, 0)->setText(QObject::tr("Text:"));
    mode->cellAtRow_column(1, 0)->setText(QObject::tr("Source line:"));
    form.modeLayout->addWidget(mode);
    // The validator keeps typing within nine digits but lets 0 and an empty field through, so
    // myAction checks the number again on OK.
    form.line->setValidator(new QIntValidator(0, 999999999, form.line));
    setupCtrlOwnerWithWindow(mWindow);

    // These signals come from the user's acts, not from setText or setCurrentIndex, so beginSheet
    // can fill the controls without switching the mode. With mWindow as context the connections
    // end with the window.
    QObject::connect(form.ok, &QPushButton::clicked, mWindow, [this, ok = form.ok] { myAction(ok); });
    QObject::connect(form.cancel, &QPushButton::clicked, mWindow, [this, c = form.cancel] { myAction(c); });
    QObject::connect(form.fromTop, &QCheckBox::clicked, mWindow, [this, b = form.fromTop] { myAction(b); });
    QObject::connect(form.file, qOverload<int>(&QComboBox::activated), mWindow, [this, m = form.file] { myAction(m); });
    QObject::connect(form.text, &QLineEdit::textEdited, mWindow, [this, f = form.text] { controlTextDidChange(f); });
    QObject::connect(form.line, &QLineEdit::textEdited, mWindow, [this, f = form.line] { controlTextDidChange(f); });
}

ZBFindPanel::~ZBFindPanel()
{
    // The QPointer is null if the window was already destroyed along with its parent, and deleting
    // null does nothing.
    delete mWindow.data();
}

std::shared_ptr<ZBFindPanel> ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
    ZBFindReceiver* receiver, QWidget* window, int64_t fileIndex, int64_t line, bool textMode, const QString& text,
    const QStringList& sourceFiles)
{
    // beginSheet calls shared_from_this, so the panel has to be held by a shared pointer before
    // the sheet starts.
    auto panel = std::make_shared<ZBFindPanel>();
    panel->beginSheet(receiver, window, fileIndex, line, textMode, text, sourceFiles);
    return panel;
}

void ZBFindPanel::beginSheet(ZBFindReceiver* receiver, QWidget* window, int64_t fileIndex, int64_t line, bool textMode,
                             const QString& text, const QStringList& sourceFiles)
{
    mReceiver = receiver;
    setText_forTag(text, kText);
    static_cast<QLineEdit*>(ctrlWithTag(kText))->selectAll();
    setLong_forTag(textMode ? 0 : 1, kMode);
    setBool_forTag(false, kFromTop);

    auto* menu = static_cast<QComboBox*>(ctrlWithTag(kFileMenu));
    menu->clear();
    const bool haveSources = !sourceFiles.isEmpty();
    if (haveSources) {
        for (const QString& name : sourceFiles)
            menu->addItem(name.isNull() ? QString() : name);
        // An index outside the list selects the first file: with two names, 5 or -1 both give 0.
        menu->setCurrentIndex(fileIndex >= 0 && fileIndex < sourceFiles.size() ? int(fileIndex) : 0);
        setText_forTag(QString::number(line), kLine);
        if (!textMode)
            static_cast<QLineEdit*>(ctrlWithTag(kLine))->selectAll();
    } else {
        menu->addItem(textForTag(kNoFileTitle));
        // Overrides the mode set above, since without source files a request for a source line
        // cannot be met.
        setLong_forTag(0, kMode);
    }
    for (long tag : {long(kMode), long(kFileMenu), long(kFileLabel), long(kLine), long(kLineLabel)})
        setEnabled_forTag(haveSources, tag);
    // The field of the mode has the focus.
    QWidget* focus = textMode || !haveSources ? ctrlWithTag(kText) : ctrlWithTag(kLine);
    focus->setFocus();

    mSelfWhileSheet = shared_from_this();
    // The capture is weak because a strong one, stored with the window's connection, would keep
    // alive the panel that deletes the window. When the panel's own destructor deletes the window,
    // the lock fails and nothing is done.
    QObject::connect(mWindow, &QObject::destroyed, [weak = weak_from_this()] {
        // The window went with its document: nothing is told, the panel goes.
        if (std::shared_ptr<ZBFindPanel> self = weak.lock())
            QTimer::singleShot(0, qApp, [held = std::move(self->mSelfWhileSheet)] {});
    });
    ::beginSheet(mWindow, window, [this](int code) { sheetDidEnd_returnCode_contextInfo(code); });
}

QDialog* ZBFindPanel::window() const
{
    return mWindow;
}

void ZBFindPanel::myAction(QWidget* sender)
{
    switch (tagOf(sender)) {
    case kOK: {
        const bool textMode = longForTag(kMode) == 0;
        // An empty line field converts to 0, so it is refused like a typed 0: a beep, the field
        // selected, and the sheet stays open.
        if (textMode ? textForTag(kText).isEmpty() : textForTag(kLine).toLongLong() <= 0) {
            QApplication::beep();
            auto* field = static_cast<QLineEdit*>(ctrlWithTag(textMode ? kText : kLine));
            field->setFocus();
            field->selectAll();
            return;
        }
        endSheet(mWindow, 1);
        break;
    }
    case kCancel: endSheet(mWindow, 0); break;
    // Starting from the top concerns text alone, so touching it chooses text mode; picking a file
    // below chooses the source position.
    case kFromTop: setLong_forTag(0, kMode); break;
    case kFileMenu: setLong_forTag(1, kMode); break;
    default: break;
    }
}

void ZBFindPanel::controlTextDidChange(QWidget* field)
{
    const long tag = tagOf(field);
    if (tag == kText)
        setLong_forTag(0, kMode);
    else if (tag == kLine && ctrlWithTag(kMode)->isEnabled())
        setLong_forTag(1, kMode);
}

void ZBFindPanel::sheetDidEnd_returnCode_contextInfo(int returnCode)
{
    std::optional<QString> text;
    bool fromTop = false;
    int64_t file = -1, line = -1;
    if (returnCode != 0) {
        if (longForTag(kMode) == 1) {
            file = static_cast<QComboBox*>(ctrlWithTag(kFileMenu))->currentIndex();
            line = textForTag(kLine).toLongLong();
        } else {
            text = textForTag(kText);
            fromTop = boolForTag(kFromTop);
        }
    }
    mWindow->hide();
    ZBFindReceiver* receiver = mReceiver;
    mReceiver = nullptr;
    // Released once the sheet's own signal has returned.
    QTimer::singleShot(0, qApp, [held = std::move(mSelfWhileSheet)] {});
    // Comes last and works on local copies, so the receiver may start another search, or let the
    // event loop release this panel, without harm to this method.
    if (returnCode != 0 && receiver)
        receiver->receiveFindText_fromTop_file_line(text, fromTop, file, line);
}
