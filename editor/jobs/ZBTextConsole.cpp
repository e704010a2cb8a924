/*
 * Collects script output in two shared text windows, one for standard output and one for standard
 * error, on top of a console base that opens selected paths and prints with the document margins.
 * Script text enters through the free functions at the end and passes addOutput, which either
 * shows it at once or holds it back while the user answers a question about a very long text. The
 * answer returns in lengthAlertDidEnd, which empties the queue through continueOutput. Script
 * errors take another way: reportScriptError writes the message and a source excerpt directly into
 * the error window and selects the faulty range.
 */
#include "ZBTextConsole.h"

#include "ZBAlert.h"
#include "ZBFileRef.h"
#include "ZBGlobalDeleter.h"
#include "ZPrintUtils.h"
#include "ZResponder.h"
#include "ZBText.h"
#include "ZError.h"
#include "ZProcessEnv.h"
#include "StringUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>

namespace {

// A function-local static is built on first use, so an opener can be installed during start-up in
// whatever order the program's parts initialize. Until one is installed the function is empty and
// has to be tested before it is called.
std::function<bool(const QString&, uint32_t)>& fileOpener()
{
    static std::function<bool(const QString&, uint32_t)> opener;
    return opener;
}

std::function<bool(double[4])>& marginsSource()
{
    static std::function<bool(double[4])> source;
    return source;
}

ZBOutputWindow* gStdOut = nullptr;
qsizetype gHugeLength = ZBOutputWindow::kHugeOutputLength;
qsizetype gTruncatedLength = ZBOutputWindow::kTruncatedLength;
ZBOutputWindow* gStdErr = nullptr;

// A missing translation shows up here as an empty string, so the caller still gets readable text.
QString localizedOr(const QString& key, const QString& fallback)
{
    const QString s = localizedString(key);
    return s.isEmpty() ? fallback : s;
}

bool isLineBreak(QChar c)
{
    return c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

}  // namespace

// ---- ZBTextConsole

ZBTextConsole::ZBTextConsole(const QString& nibName) : ZBConsole(nibName) {}

ZBTextConsole::~ZBTextConsole() = default;

void ZBTextConsole::setFileOpener(std::function<bool(const QString&, uint32_t)> opener)
{
    fileOpener() = std::move(opener);
}

void ZBTextConsole::setMarginsSource(std::function<bool(double[4])> source)
{
    marginsSource() = std::move(source);
}

// Limits just the path command: it needs a selection of 1 to 2048 characters, which keeps a huge
// selection from being treated as a path. Other actions stay enabled.
bool ZBTextConsole::validateMenuItem(QAction* item) const
{
    if (actionName(item) != QLatin1String("openSelectedPath:"))
        return true;
    const QTextCursor c = consoleView()->textCursor();
    const int length = c.selectionEnd() - c.selectionStart();
    return length >= 1 && length <= 2048;
}

bool ZBTextConsole::openSelectedPath(QObject* sender)
{
    // Trimming removes a line break dragged into the selection along with the path. What then
    // lacks a leading slash is resolved against the console's current folder.
    QString path = consoleView()->textCursor().selectedText().trimmed();
    if (!path.startsWith('/'))
        path = QDir(currentDirectoryPath()).filePath(path);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        QApplication::beep();
        return false;
    }
    // A missing sender counts as tag 0 and so opens with flags 10; a nonzero tag opens with 2.
    const long tag = sender ? sender->property("tag").toLongLong() : 0;
    const uint32_t flags = tag != 0 ? 2 : 10;
    return fileOpener() ? fileOpener()(path, flags) : false;
}

void ZBTextConsole::printWindow(QObject* sender)
{
    double m[4] = {0, 0, 0, 0};
    // The zeros are set again because a source that returns false may already have filled part of
    // the array. The margins must reach the print info before the base class prints.
    if (!marginsSource() || !marginsSource()(m))
        m[0] = m[1] = m[2] = m[3] = 0;
    fitMarginsToImageableArea(&printInfo(), m[0], m[1], m[2], m[3]);
    ZBConsole::printWindow(sender);
}

void ZBTextConsole::makeFront()
{
    ZBConsole::makeFront();
}

// ---- ZBOutputWindow

ZBOutputWindow::ZBOutputWindow(bool isErrorWindow)
    : ZBTextConsole(QStringLiteral("OutputWindow")), mIsErrorWindow(isErrorWindow)
{
    const QString key = isErrorWindow ? QStringLiteral("Script_StdErr") : QStringLiteral("Script_StdOut");
    window()->setWindowTitle(
        localizedOr(key, isErrorWindow ? QStringLiteral("Script Errors") : QStringLiteral("Script Output")));
    window()->setObjectName(key);
    // A virtual call inside a constructor stops at the class under construction, so an override in
    // a class derived from this one would not run here.
    makeFront();
}

ZBOutputWindow::~ZBOutputWindow() = default;

// Creates the window at the first request. The registered deleter also clears the pointer, so a
// later call builds a new window instead of returning a destroyed one.
ZBOutputWindow* ZBOutputWindow::sharedStdOut()
{
    if (!gStdOut) {
        gStdOut = new ZBOutputWindow(false);
        registerGlobalDeleter(
            [](void* w) {
                delete static_cast<ZBOutputWindow*>(w);
                gStdOut = nullptr;
            },
            gStdOut);
    }
    return gStdOut;
}

ZBOutputWindow* ZBOutputWindow::sharedStdErr()
{
    if (!gStdErr) {
        gStdErr = new ZBOutputWindow(true);
        registerGlobalDeleter(
            [](void* w) {
                delete static_cast<ZBOutputWindow*>(w);
                gStdErr = nullptr;
            },
            gStdErr);
    }
    return gStdErr;
}

QString ZBOutputWindow::text() const
{
    return consoleView()->toPlainText();
}

void ZBOutputWindow::setSelectedRange(ZRange range)
{
    // The first setPosition places the anchor and the second moves just the cursor, which spans
    // the selection; without KeepAnchor it would collapse to a caret at the end.
    QTextCursor c(consoleView()->document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    consoleView()->setTextCursor(c);
    consoleView()->ensureCursorVisible();
}

void ZBOutputWindow::setHugeOutputLimits(qsizetype huge, qsizetype truncated)
{
    gHugeLength = huge;
    gTruncatedLength = truncated;
}

// Makes the next text start after a blank line without piling up empty ones: "abc" gets two line
// breaks, "abc" with one break gets one more, and a text ending in two gets none. An empty window,
// or one holding a lone line break, is left as it is.
void ZBOutputWindow::openNewSection()
{
    const QString t = text();
    if (t.isEmpty())
        return;
    if (isLineBreak(t.back())) {
        if (t.size() == 1 || isLineBreak(t[t.size() - 2]))
            return;
        appendString(QStringLiteral("\n"));
    } else {
        appendString(QStringLiteral("\n\n"));
    }
}

void ZBOutputWindow::addOutput(const QString& text)
{
    if (text.isEmpty())
        return;
    // A filled queue means the question about a long output is still open. Later output, however
    // short, must line up behind it, or it would appear ahead of text that was written earlier.
    if (!mWaitingOutputs.isEmpty()) {
        mWaitingOutputs.append(text);
        return;
    }
    if (text.size() > gHugeLength) {
        // Queued before the sheet opens, since lengthAlertDidEnd takes the text from the queue and
        // addOutput recognizes the open question by it. A text of exactly the limit is shown
        // without asking.
        mWaitingOutputs.append(text);
        std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_ScriptHugeOutput"));
        alert->putInformationParam(ZFormatArg(int64_t(text.size())));
        // Released so that the alert is not destroyed at the end of this scope while its sheet may
        // still be up.
        ZBAlert* shown = alert.release();
        shown->beginSheetModalForWindow(window(), [this](int code) { lengthAlertDidEnd(code); });
        return;
    }
    continueOutput(text);
}

// The second button cuts the first text to the truncated length and drops what waited behind it;
// another answer shows the lot. With A, B and C waiting, the second button leaves the start of A,
// the others give A, B, C in that order.
void ZBOutputWindow::lengthAlertDidEnd(int returnCode)
{
    if (mWaitingOutputs.isEmpty())
        return;
    QString first = mWaitingOutputs.takeFirst();
    if (returnCode == kZBAlertFirstButtonReturn + 1) {
        first.truncate(gTruncatedLength);
        mWaitingOutputs.clear();
    }
    continueOutput(first);
    // The queue is copied and cleared before the loop, so output arriving from now on is no longer
    // held back. The pieces go to continueOutput and not addOutput, so a second long one raises no
    // further question.
    const QStringList rest = mWaitingOutputs;
    mWaitingOutputs.clear();
    for (const QString& t : rest)
        continueOutput(t);
}

void ZBOutputWindow::continueOutput(const QString& text)
{
    if (mIsErrorWindow)
        openNewSection();
    // Has to be read before the append, after which the window is no longer empty. The first text
    // in an empty window brings it to the front, as does error output or the auto-front setting.
    const bool wasEmpty = currentTextLength() == 0;
    appendText_withEOL(ZBText::textWithStr_isMutable(text, false), true);
    bool front = mIsErrorWindow || wasEmpty || mAutoMakesFront;
    if (!front) {
        // Only when it is not among the first two windows from the front (panels not counted).
        const QWidgetList tops = QApplication::topLevelWidgets();
        int rank = 0;
        bool near = false;
        QWidget* active = QApplication::activeWindow();
        if (active == window())
            near = true;
        for (QWidget* w : tops) {
            // Qt::Tool is made of several bits, among them the one common to top-level windows, so
            // the whole mask is compared; testing for nonzero would skip ordinary windows too.
            if (!w->isVisible() || (w->windowFlags() & Qt::Tool) == Qt::Tool)
                continue;
            if (w == active)
                continue;
            if (++rank > 1)
                break;
            if (w == window() && active)
                near = true;
        }
        front = !near;
    }
    if (front)
        makeFront();
}

bool ZBOutputWindow::saveToPath(const QString& path)
{
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed save
    // leaves an existing file untouched. A write error also makes commit fail, which is why write
    // itself is not checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text().toUtf8());
    if (!file.commit())
        return false;
    // Set after the commit, because the commit puts a new file in place of the old one. The text
    // is already saved by then, so the result stays true whatever happens here.
    if (ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(path))
        ref->setHFSSign_hfsType(0x6D52766E /* mRvn */, 0x75746638 /* utf8 */);
    return true;
}

void ZBOutputWindow::saveDocument(QObject*)
{
    auto* dialog = new QFileDialog(window(), QString(), QString(), QString());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(window()->windowTitle());
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, window(), [this](const QString& path) { saveToPath(path); });
    // The dialog is opened without blocking and outlives this call. finished arrives after both
    // saving and cancelling, so the dialog is freed either way.
    QObject::connect(dialog, &QFileDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void ZBOutputWindow::clearAllText(QObject*)
{
    clearText();
}

// Emptying the text makes the next output count as the first one, which brings the window to the
// front again.
void ZBOutputWindow::windowWillClose()
{
    clearText();
}

void addScriptStdOut(const QString& text)
{
    ZBOutputWindow::sharedStdOut()->addOutput(text);
}

void addScriptStdErr(const QString& text)
{
    ZBOutputWindow::sharedStdErr()->addOutput(text);
}

// Hands back the former setting so that a caller can restore it. Asking for the window creates it
// when it does not exist yet.
bool setStdOutAutoFront(bool flag)
{
    ZBOutputWindow* w = ZBOutputWindow::sharedStdOut();
    const bool old = w->autoMakesFront();
    w->setAutoMakesFront(flag);
    return old;
}

void reportScriptError(int64_t errorCode, int64_t location, int64_t length, const QString& source,
                       const QString& message)
{
    // Leaves before the shared error window is requested, so this code neither creates nor raises
    // it.
    if (errorCode == -128)
        return;
    ZBOutputWindow* w = ZBOutputWindow::sharedStdErr();
    w->openNewSection();
    QString head;
    if (errorCode != 0)
        head = QStringLiteral("(ErrCode: %1)\t").arg(errorCode);
    bool noErr = false;
    // A message wins over the code. Without one, code 0 prints the "no error" text and suppresses
    // the excerpt, while another code stands alone as "(ErrCode: n)".
    if (!message.isEmpty()) {
        head += message;
    } else if (errorCode == 0) {
        head += localizedOr(QStringLiteral("AppleScript_NoErr"), QStringLiteral("No error."));
        noErr = true;
    }
    w->appendString(head + QStringLiteral("\n"));
    // Example: in "a\nbb\ncc\nd" an error at location 5 with length 2 covers "cc". lineStart is 5,
    // from is 2 and to is 9, so the excerpt is "bb\ncc\nd" plus a line break, and the selection
    // starts 3 characters into it.
    if (!noErr && length > 0 && !source.isEmpty() && location >= 0 && location <= source.size()) {
        const qsizetype errStart = qsizetype(location);
        const qsizetype errEnd = std::min<qsizetype>(source.size(), qsizetype(location + length));
        // from the start of the line before the error's line
        qsizetype lineStart = source.lastIndexOf('\n', errStart > 0 ? errStart - 1 : 0);
        // Position 0 is tested by itself because the search from 0 would also find a newline at
        // that very place and put the line start behind the error.
        lineStart = errStart == 0 || lineStart < 0 ? 0 : lineStart + 1;
        qsizetype from = 0;
        if (lineStart > 0) {
            const qsizetype prev = source.lastIndexOf('\n', lineStart - 2);
            from = prev < 0 ? 0 : prev + 1;
        }
        // to the end of the line after the one holding the end
        qsizetype endLine = source.indexOf('\n', std::max<qsizetype>(errEnd - 1, errStart));
        qsizetype to = source.size();
        if (endLine >= 0) {
            const qsizetype next = source.indexOf('\n', endLine + 1);
            to = next < 0 ? source.size() : next + 1;
        }
        QString excerpt = source.mid(from, to - from);
        // A last line without a newline gets one, so that later text does not run on from the
        // excerpt.
        if (to == source.size() && !excerpt.endsWith('\n'))
            excerpt += QLatin1Char('\n');
        // Taken before the append: the excerpt starts at this position, and adding the error's
        // offset within the excerpt turns it into a position in the window.
        const int64_t base = w->currentTextLength();
        w->appendString(excerpt);
        w->setSelectedRange(ZRange{uint64_t(base + (errStart - from)), uint64_t(errEnd - errStart)});
    }
    w->makeFront();
}
