/*
 * Ties one editor document together: it reads a file and its stored settings, hands them to the
 * text view, the typeset job and the toolbar, and decides whether the document counts as edited.
 * Opening runs from readFromURL_ofType_error, which just notes the URL, through makeWindow to
 * windowControllerDidLoadNib, where initParams_ForInitialURL does the reading, since that needs
 * the text view. mDocParams holds current values beside "res" values that record the loaded state,
 * and isDocumentEdited compares the two sides. Movements of the undo stack reach updateChangeCount
 * through undoIndexChanged. Menu commands arrive as named responder actions, and the TeX ones go
 * on to the job.
 */
#include "ZBDocument.h"

#include "DocKinds.h"
#include "ZAppTexts.h"
#include "ZBAlert.h"
#include "ZBBiFont.h"
#include "ZBDocDefaults.h"
#include "ZBDocumentController.h"
#include "ZBEncoding.h"
#include "ZBEncodingAlerts.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBGeometry.h"
#include "ZBGraphicsGlue.h"
#include "ZBGraphicsInfoPanel.h"
#include "ZBQDAttributes.h"
#include "ZBScriptJob.h"
#include "ZBLineNumberPanel.h"
#include "ZBMorvToolbar.h"
#include "ZBMorvWindowStates.h"
#include "ZBParagraphMarks.h"
#include "ZBStyleAttributes.h"
#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"
#include "ZBTypesetGlue.h"
#include "ZJobHandler.h"
#include "ZBViewerMenu.h"
#include "ZBTextView.h"
#include "ZBUntitledFolder.h"
#include "ZDocumentWindow.h"
#include "ZError.h"
#include "ZMorvFile.h"
#include "ZResPlist.h"
#include "ZSheet.h"
#include "ZPrintUtils.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QUndoStack>

#include <cmath>

namespace {

// The counter is shared by the documents of the process and handed out by reference, so
// nextUntitledTitle can read and raise it in one step.
uint64_t& untitledCounter()
{
    static uint64_t count = 0;
    return count;
}

// Milliseconds become fractional seconds and the constant moves the zero point later than the Unix
// epoch, so the result must not be compared with plain Unix times.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// Picks out the numbers and ignores braces, commas and spaces, so "{{0.1, 0.2}, {0.5, 0.6}}" gives
// 0.1, 0.2, 0.5 and 0.6. The shape of the text is not checked here; callers test the count.
std::vector<double> numbersInText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    std::vector<double> out;
    for (auto it = number.globalMatch(text); it.hasNext();)
        out.push_back(it.next().captured(0).toDouble());
    return out;
}

// The platform's text forms of a rectangle and of a range.
QRectF frameRectFromString(const QString& text)
{
    const std::vector<double> n = numbersInText(text);
    // Anything but four numbers gives a null rectangle, not an error.
    if (n.size() != 4)
        return QRectF();
    return QRectF(n[0], n[1], n[2], n[3]);
}

QString stringFromRange(ZRange r)
{
    return QStringLiteral("{%1, %2}").arg(r.location).arg(r.length);
}

// Reads back what stringFromRange writes: "{12, 5}" becomes location 12, length 5. Negative values
// are refused before the casts, since converting them to unsigned would not give a usable
// position.
std::optional<ZRange> rangeFromString(const QString& text)
{
    const std::vector<double> n = numbersInText(text);
    if (n.size() != 2 || n[0] < 0 || n[1] < 0)
        return std::nullopt;
    return ZRange{uint64_t(n[0]), uint64_t(n[1])};
}

// An empty result covers both a missing state and a state without the key, so callers need one
// test for the two cases.
std::optional<bool> stateBool(const std::optional<PlistDict>& state, const char* key)
{
    if (!state)
        return std::nullopt;
    return settingsBool(*state, key);
}

ZBMorvWindowStates* windowStates()
{
    return ZBMorvWindowStates::shared();
}

}  // namespace

// One set of hooks serves the whole process. A hook may be unset, which is why the callers here
// test each one before calling it.
ZBDocumentHooks& ZBDocumentHooks::shared()
{
    static ZBDocumentHooks hooks;
    return hooks;
}

namespace {

// The menu commands a document hands to its typeset job.
constexpr const char* kJobMenuActions[] = {
    "typeset:",
    "openLogWindow:",
    "gotoTeXErrorLine:",
    "preprocessTeX:",
    "showUsingMenu:",
    "applyFormatMenu:",
    "applyTeXEncodingMenu:",
    "applyViewerMenu:",
    "applyConversionOptionsMenu:",
    "applyTypesetOptionsMenu:",
    "applyTypesetHandlerMenu:",
};

// The update hooks of the TeX menu's submenus: nothing to do at the document, but the job
// validates them (marking the format, the viewer, the options).
constexpr const char* kJobMenuUpdateHooks[] = {
    "updateFormatMenu:", "updateViewerMenu:",         "updateConversionOptionsMenu:",
    "updateShowMenu:",   "updateTypesetOptionsMenu:", "updateTeXErrorMenu:",
};

}  // namespace

// The window and text view do not exist yet; makeWindow creates the view later. The handlers
// therefore capture the document and look up its members when they run.
ZBDocument::ZBDocument() : mDocParams(QCursor::pos())
{
    installDocumentGraphicsGlue();
    addResponderAction(QStringLiteral("openGraphicsInfoDialog:"), [this](QObject*) { openGraphicsInfoDialog(); });
    addResponderAction(QStringLiteral("saveDocument:"), [this](QObject* s) { saveDocument(s); });
    addResponderAction(QStringLiteral("saveDocumentAs:"), [this](QObject* s) { saveDocumentAs(s); });
    addResponderAction(QStringLiteral("saveDocumentTo:"), [this](QObject* s) { saveDocumentTo(s); });
    addResponderAction(QStringLiteral("undo:"), [this](QObject*) { undoEdit(); });
    addResponderAction(QStringLiteral("redo:"), [this](QObject*) { redoEdit(); });
    // The TeX menu: the job (or the job of the book holding this file) decides.
    for (const char* name : kJobMenuActions) {
        // The name is copied into a QString that the handler owns, because the handler must still
        // know its action long after the loop has ended.
        const QString action = QString::fromLatin1(name);
        addResponderAction(action, [this, action](QObject* s) {
            processJobSelector_withMenuItem(this, action, qobject_cast<QAction*>(s));
        });
    }
    for (const char* name : kJobMenuUpdateHooks)
        addResponderAction(QString::fromLatin1(name), [](QObject*) {});
    addResponderAction(QStringLiteral("typesetWindow:"), [this](QObject*) { typesetWindow(this); });
    addResponderAction(QStringLiteral("openGotoLineDialog:"), [this](QObject*) { openGotoLineDialog(); });
    registerDocumentCommands();
    // The flash task gets at the document's mode, the mouse and the plain save through these
    // callbacks, so they must be set before the first text change or typeset reaches it.
    mFlashTask = std::make_unique<ZBFlashTask>(this);
    mFlashTask->isTeXMode = [this] { return docType() == kDocKindTeX; };
    mFlashTask->mousePosition = [] { return QCursor::pos(); };
    mFlashTask->plainSave = [this] { saveDocumentForSaveOp(ZSaveOperation::Save); };
    // The connection also reports changes made by loading, which is why windowControllerDidLoadNib
    // samples the index again once loading is over.
    connect(undoStack(), &QUndoStack::indexChanged, this, [this](int index) { undoIndexChanged(index); });
}

// The jobs and the flash task were built with a pointer to this document, so they go before the
// file record is released. close() does the same work earlier but leaves mMorvFile in place; this
// covers a document that was never closed.
ZBDocument::~ZBDocument()
{
    mScriptJob.reset();
    mFlashTask.reset();
    mTeXJob.reset();
    if (mMorvFile)
        releaseDocFile(mMorvFile.get());
}

// ---- life cycle

bool ZBDocument::readFromURL_ofType_error(const QUrl& url, const QString&, QString* error)
{
    // The message is cleared first, so a missing file returns false with an empty message, while a
    // folder returns false with a text to show.
    if (error)
        error->clear();
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return false;
    if (info.isDir()) {
        if (error)
            *error = errorMessage(QStringLiteral("File.IsFolder"));
        return false;
    }
    // No text is read yet. The URL waits here until initParams_ForInitialURL consumes it, when the
    // window and the text view are ready.
    mInitialFileURL = url;
    mHasInitialFileURL = true;
    return true;
}

void ZBDocument::setFileURL(const QUrl& url)
{
    // A file-reference form of a URL becomes its path form first.
    QUrl u = url;
    if (u.isLocalFile())
        u = QUrl::fromLocalFile(QFileInfo(u.toLocalFile()).absoluteFilePath());
    ZDocument::setFileURL(u);
}

// The view comes from a replaceable maker. The document becomes its delegate before any text is
// loaded, so that edits reach textView_shouldChangeTextInRange_replacementString and
// textDidChange.
QWidget* ZBDocument::makeWindow()
{
    auto* window = new ZDocumentWindow;
    window->setObjectName(QStringLiteral("DocumentWindow"));
    mTextView = docTextViewMaker()(window);
    mTextView->setDelegate(this);
    window->setCentralWidget(mTextView->widget());
    window->resize(720, 560);
    return window;
}

void ZBDocument::windowControllerDidLoadNib(QWidget* window)
{
    mTextView->setupInitialStatus();
    try {
        initParams_ForInitialURL();
    } catch (const ZError& e) {
        // The window goes with the document: nothing half-read stays on the screen.
        if (e.shouldAlert())
            e.alert();
        // Closing waits for the event loop, because the caller is still busy setting up this
        // window. With the document as context object, the call is dropped if the document is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    mTextView->widget()->setFocus();
    // Loading must not be undoable. The index and count are sampled after the clearing, so that
    // undoIndexChanged measures the next movement from the loaded state.
    mTextView->clearUndo();
    mLastUndoIndex = undoStack()->index();
    mLastUndoCount = undoStack()->count();
    mToolbarController = std::make_unique<ZBMorvToolbarController>();
    mToolbarController->setupForWindow(window, this);
    mToolbarController->setVisible(ZBDocDefaults::sharedDocDefaults().showsToolbar());
    ZBLoadedFinalTester::testEncodingForDocument(this);
    emit textLoaded();
}

// The order of the steps carries the result: settings and window state are fetched first, the
// window is placed, the text is read, its scale is worked out, and only then are selection and
// scroll position applied. A ZError from reading passes to windowControllerDidLoadNib, which
// closes the document.
void ZBDocument::initParams_ForInitialURL()
{
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    mTextView->clearUndo();
    mTextView->setCommentMark(defaults.commentMark());
    if (defaults.isMonoStyled())
        mTextView->setMonoStyled(true);

    ZBFileRefPtr file = mHasInitialFileURL ? ZBFileRef::fileRefWithURL(mInitialFileURL) : nullptr;
    const uint8_t openFlags = ZBDocumentController::popNextOpenFlagsForFRef(file);
    // The URL is used up; from here on mMorvFile is the document's record of its file.
    mInitialFileURL = QUrl();
    mHasInitialFileURL = false;

    std::optional<PlistDict> settings;
    std::optional<PlistDict> state;
    mMorvFile = std::make_unique<ZMorvFile>();
    if (!file) {
        initUntitledDocFile(mMorvFile.get(), nextUntitledTitle());
    } else {
        initDocFile(mMorvFile.get(), file);
        settings = readDocFileSettings(mMorvFile.get());
        ZBMorvWindowStates* states = windowStates();
        state = states->statePlistForFRef(file);
        bool preserves;
        // The choice stored for the file counts unless the open flags overrule it, there is no
        // state, or the state lacks the key; then the general default decides. A stored false also
        // drops the state, so frame, selection and scroll start afresh. A default of false leaves
        // the state in use for this opening, though its stored copy is replaced just below.
        if ((openFlags & kOpenIgnoreStoredPreserve) || !state) {
            preserves = states->defaultPreservesWindowState();
        } else if (const std::optional<bool> stored = settingsBool(*state, "preservesWindowState")) {
            preserves = *stored;
            if (!preserves)
                state.reset();
        } else {
            preserves = states->defaultPreservesWindowState();
        }
        mDocParams.setPreservesWindowState(preserves);
        if (!preserves)
            states->saveStatePlist_forFRef(std::nullopt, file);
    }

    make_WindowTitle();
    restoreWindowDecoration(state);
    placeWindow(state, openFlags);

    // The text must be in the view before setupScaling_WithOtherParams_windowState runs, as that
    // measures the font sizes in it.
    if (file)
        readTextFile_WithResPlist(settings);
    setupScaling_WithOtherParams_windowState(settings, state);
    // Text read by the Latin-1 fallback keeps its characters as they came. Otherwise the removal
    // has to precede applySelection, because it can shorten the text against which the stored
    // ranges are checked.
    if (!mReadByLatin1Fallback)
        removeBadCharactersOfText();
    applySelection(state);

    // Scale and line spacing are taken back from the view after loading has set them. Without
    // this, isDocumentEdited would find a difference in a document just opened.
    mDocParams.setWasModifiedAfterTypeset(false);
    mDocParams.setResSizingScale(mTextView->sizingScale());
    mDocParams.setResLineSpaceMultiple(mTextView->lineSpaceMultiple());

    // The job starts from the flags, format and viewer that reading the file has put into
    // mDocParams, so it cannot be created earlier in this method.
    if (!mTeXJob) {
        mTeXJob = ZBTeXJob::initWithDocument(this);
        const uint16_t flags = mDocParams.resJobFlag();
        const QString viewer = mDocParams.resViewer();
        mTeXJob->setJobFlag_format_viewer(&flags, mDocParams.resTeXFormat(), &viewer);
        // The job may settle on another format than the one asked for. Recording its choice as the
        // loaded value keeps that substitution from counting as an edit.
        if (mTeXJob->texFormat() != mDocParams.resTeXFormat())
            mDocParams.setResTeXFormat(mTeXJob->texFormat());
    }
    if (state)
        if (const QString* paths = state->string_ForKey(QStringLiteral("TeXInputPaths"))) {
            // One path per line, matching the join in windowStatePlist. Empty pieces are skipped,
            // and an empty list leaves the job's own paths alone.
            const QStringList list = paths->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!list.isEmpty())
                mTeXJob->setInputPathList(list);
        }
    if (ZBDocumentHooks::shared().didOpen)
        ZBDocumentHooks::shared().didOpen(this, openFlags, settings.has_value());

    // NSNotFound marks that nothing has been modified yet; textDidChange replaces it with a real
    // location.
    mDocParams.setLastModifiedLocation(NSNotFound);
    showSavedStatus();
    int64_t scroll = 0;
    if (state)
        if (const PlistValue* n = state->number_ForKey(QStringLiteral("scroll")))
            scroll = n->integer().value_or(0);
    mTextView->scrollToCharIndex(scroll);
    // The cast guards against an application object without a GUI, in which case there is no
    // activation to watch. close() removes this connection.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    // Leaves the check of the graphics files to the next activation of the application.
    setFlag(needsVerifyGraphics, true);
}

// A stored frame wins and is fitted to a screen first, as the screens may differ from those of the
// last session. Without one, the window takes the next place in the cascade, whose positions are
// numbered by mWindowLocIndex.
void ZBDocument::placeWindow(const std::optional<PlistDict>& state, uint8_t openFlags)
{
    QWidget* w = window();
    if (!w)
        return;
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    if (state)
        if (const QString* frame = state->string_ForKey(QStringLiteral("frameRatio"))) {
            QRectF rect = frameRectFromString(*frame);
            fitFrameOnBestScreen(&rect, QSizeF(w->minimumSizeHint()));
            long slot = -1;
            placeWindowFrame(w, &slot, 0, 0, rect);
            // A window at its own stored frame is outside the cascade; -1 keeps it from affecting
            // the maximum taken for later windows.
            mWindowLocIndex = -1;
            return;
        }
    long slot = -1;
    // The cascade goes on from the highest slot in use: with other windows at 0, 2 and -1, it
    // starts from 2. A window replacing a blank one ignores the others and starts from -1.
    if (!(openFlags & kOpenReplacesBlank))
        for (ZBDocument* d : ZBDocumentList::allDocuments(false))
            if (d != this)
                slot = std::max(slot, d->windowLocIndex());
    const long before = slot;
    placeWindowFrame(w, &slot, defaults.windowOffset().x(), defaults.windowOffset().y(), defaults.windowFrameRatio());
    mWindowLocIndex = slot;
    // The cascade has wrapped round to its start. The other windows give up their slots, or the
    // next window would go on from the old maximum instead of from this one at 0.
    if (before >= 0 && slot == 0) {
        for (ZBDocument* d : ZBDocumentList::allDocuments(false))
            if (d != this)
                d->setWindowLocIndex(-1);
        mWindowLocIndex = 0;
    }
}

// Restores the stored selection, or puts the caret at the start if there is none or it no longer
// fits the text. One bad piece discards the whole list, since a partial selection would be
// misleading.
void ZBDocument::applySelection(const std::optional<PlistDict>& state)
{
    std::vector<ZRange> ranges;
    const uint64_t length = uint64_t(mTextView->length());
    if (state)
        if (const QString* text = state->string_ForKey(QStringLiteral("SelectedRanges"))) {
            uint64_t minimum = 0;
            bool first = true;
            for (const QString& piece : text->split(QLatin1Char('\t'))) {
                // In a text of 100 characters, "{5, 3}" sets the minimum to 8; a following "{8,
                // 2}" is refused because it touches the first range, while "{9, 2}" passes. The
                // first range may start at the minimum, so a range at 0 is accepted.
                const std::optional<ZRange> r = rangeFromString(piece);
                // Ranges must follow one another with a gap and lie within the text.
                if (!r || r->location < minimum || (!first && r->location == minimum) ||
                    r->location + r->length > length) {
                    ranges.clear();
                    break;
                }
                ranges.push_back(*r);
                minimum = r->location + r->length;
                first = false;
            }
        }
    if (ranges.empty())
        ranges.push_back({0, 0});
    mTextView->setSelectedRanges(ranges);
    mTextView->scrollToRange_display(ranges.front(), true);
}

// Works on a plain copy of the text and replaces the view's text only if something was removed.
// The replacement is built anew from the plain string with the document's font pair, so an
// unneeded one would cost the existing styles.
void ZBDocument::removeBadCharactersOfText()
{
    QString text = mTextView->string();
    mRemovedChars = StBadCharRemover::removeBadCharacters(&text);
    if (mRemovedChars == 0)
        return;
    mTextView->useAttributedString_monoStyledFlag(attributedStringWithBiFont(text), mTextView->isMonoStyled() ? 1 : 0);
}

// Reads the text, then settles each parameter from the stored settings or the defaults, and sets
// the loaded and current values together so that the document starts unedited. A document without
// a visible file returns true with nothing read. A ZError from the reader passes through to the
// caller.
bool ZBDocument::readTextFile_WithResPlist(const std::optional<PlistDict>& settings)
{
    if (!fileIsVisible())
        return true;
    // The file is read before anything of the document changes: a failure leaves it as it was.
    uint8_t lineEnd = mDocParams.eolType();
    // Line ending and encoding go in with the document's present values and are passed by address,
    // so the reader can replace them with what it used.
    const ZBEncoding* encoding = mDocParams.encoding();
    ZBBiFontPtr storedPair;
    bool noStyleInfo = false;
    bool latin1 = false;
    const std::optional<ZAttrString> text =
        readDocFileText(mMorvFile.get(), &lineEnd, &encoding, &storedPair, &noStyleInfo, 0, &latin1);
    mReadByLatin1Fallback = latin1;
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // The defaults go in first, so a key missing from the settings needs no handling of its own
    // below.
    mDocParams.setResIsMonoStyled(defaults.isMonoStyled());
    mDocParams.setResIsScriptDoc(defaults.isScriptDoc());
    mDocParams.setResPerformsAtDrop(true);
    mDocParams.setResTabNumChars(defaults.tabNumChars());
    mDocParams.setResBackupsGraphicsLocs(defaults.backupsGraphicsLocs());
    double lineMultiple = 0;
    ZBTeXFormatRef format;
    QString viewer = defaultViewerName();
    bool viewerFound = false;
    uint16_t jobFlags = ZBDocParamsStart::shared().defaultJobFlags;
    QString commentMark;
    bool monoStored = false;
    mStoredMarkList.reset();
    if (settings) {
        readJobFlagPrefs(*settings, &jobFlags);
        if (const std::optional<bool> b = settingsBool(*settings, "EditIsMonoStyled")) {
            mDocParams.setResIsMonoStyled(*b);
            monoStored = true;
        }
        if (const std::optional<bool> b = settingsBool(*settings, "EditIsScript"))
            mDocParams.setResIsScriptDoc(*b);
        // The stored key has the opposite sense: true for "MultiInputsScript" means that the
        // script does not perform at the drop.
        if (const std::optional<bool> b = settingsBool(*settings, "MultiInputsScript"))
            mDocParams.setResPerformsAtDrop(!*b);
        if (const std::optional<double> d = settingsNumber(*settings, "TabNumChars"))
            mDocParams.setResTabNumChars(*d);
        if (const std::optional<double> d = settingsNumber(*settings, "LineMultiple"))
            lineMultiple = *d;
        if (const std::optional<bool> b = settingsBool(*settings, "BackupsGraphicsLocs"))
            mDocParams.setResBackupsGraphicsLocs(*b);
        format = texFormatFromSettings(*settings);
        if (const QString* v = settings->string_ForKey(QStringLiteral("TeXViewer"))) {
            viewer = *v;
            viewerFound = true;
        }
        if (const QString* m = settings->string_ForKey(QStringLiteral("CommentMark")))
            commentMark = *m;
        if (const PlistArray* marks = settings->array_ForKey(QStringLiteral("MarkList")))
            mStoredMarkList = *marks;
    }
    // The stored format comes first, then one the document already has, and the job's default
    // last.
    if (format)
        mDocParams.setResTeXFormat(format);
    else if (!mDocParams.resTeXFormat())
        mDocParams.setResTeXFormat(ZBTeXJob::defaultTeXFormat());
    mTextView->setTabNumChars(mDocParams.resTabNumChars());
    mTextView->setLineSpaceMultiple(lineMultiple);
    mDocParams.setResJobFlag(jobFlags);
    // The current values are copied from the loaded ones, so both sides agree until the user
    // changes something.
    mDocParams.setIsScriptDoc(mDocParams.resIsScriptDoc());
    mDocParams.setPerformsAtDrop(mDocParams.resPerformsAtDrop());
    mDocParams.setBackupsGraphicsLocs(mDocParams.resBackupsGraphicsLocs());
    if (viewerFound)
        mDocParams.setResViewer(viewer);

    mDocParams.setEolType(lineEnd);
    mDocParams.setEncoding(encoding);
    mDocParams.setResEncoding(encoding);
    mDocParams.setResEOLType(lineEnd);
    if (text) {
        // A stored style choice decides with 1 or 0. Without one, a file lacking style information
        // is treated as mono styled, and -1 passes no decision.
        const int monoFlag = monoStored ? (mDocParams.resIsMonoStyled() ? 1 : 0) : (noStyleInfo ? 1 : -1);
        mTextView->useAttributedString_monoStyledFlag(*text, monoFlag);
    } else {
        mTextView->setMonoStyled(mDocParams.resIsMonoStyled());
    }
    // A font pair stored with the file goes before one guessed from the text; if neither exists,
    // the view keeps its own.
    ZBBiFontPtr pair = storedPair;
    if (!pair && text)
        pair = guessBiFontOfText(&*text);
    if (pair)
        mTextView->setBiFont(pair);
    // The view has the last word on the style, above all where -1 was passed, so the loaded value
    // is taken back from it. Otherwise isDocumentEdited could report a change nobody made.
    mDocParams.setResIsMonoStyled(mTextView->isMonoStyled());

    // With no stored comment mark, the script kind found from the text and path supplies it, then
    // the file's extension, and finally the general default. The script kind is the one source of
    // these that also marks the document as a script.
    if (commentMark.isEmpty()) {
        const QString path = fileRef() ? fileRef()->filePath() : QString();
        const QString string = mTextView->string();
        if (const int kind = scriptKindOfText(&string, &path)) {
            commentMark = commentMarkOfScriptKind(kind);
            mDocParams.setIsScriptDoc(true);
            mDocParams.setResIsScriptDoc(true);
        } else {
            QString mark;
            scriptKindOfExtension(path, &mark);
            commentMark = mark;
        }
    }
    if (commentMark.isEmpty())
        commentMark = defaults.commentMark();
    mDocParams.setResCommentMark(commentMark);
    mTextView->setCommentMark(commentMark);
    if (ZBEditView* view = mStoredMarkList ? editViewOfDocument(this) : nullptr) {
        // The marks read with the file are no edit.
        const bool wasDirty = hasFlag(forceDirty);
        {
            const ZEditUndoDisabler noUndo(view);
            restoreParagraphMarks(view, *mStoredMarkList);
        }
        // Restoring marks may pass through the delegate, which sets forceDirty while the change
        // count is 0. The flag goes back to its earlier value, so a document that was already
        // dirty stays so.
        setFlag(forceDirty, wasDirty);
    }
    mStoredMarkList.reset();
    mTextView->clearUndo();
    return true;
}

// Reads the present file again and turns a ZError into a sheet and a false result. The first
// opening calls readTextFile_WithResPlist directly instead, because there an error has to close
// the document.
bool ZBDocument::readTextFile()
{
    try {
        const std::optional<PlistDict> settings = readDocFileSettings(mMorvFile.get());
        return readTextFile_WithResPlist(settings);
    } catch (const ZError& e) {
        if (e.shouldAlert())
            e.alertForWindow(window());
        return false;
    }
}

// Finds the view's scale. The window state goes first, then the file's settings; if neither has a
// scale, it is derived from the default scale and the font sizes in the text. It may also change
// the font pair, so it must run after the text and its fonts are in place.
void ZBDocument::setupScaling_WithOtherParams_windowState(const std::optional<PlistDict>& settings,
                                                          const std::optional<PlistDict>& state)
{
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    double stateScale = 0;
    if (state)
        if (const std::optional<double> s = settingsNumber(*state, "SizingScale"))
            stateScale = *s;
    const double storedScale = settings ? sizingScaleFromSettings(*settings) : 0;
    double savedDefaultSize = 0, savedDefaultScale = 0;
    if (settings)
        defaultFontsFromSettings(*settings, &savedDefaultSize, &savedDefaultScale);
    const double defaultSize = defaults.biFont().size;

    double scale = stateScale != 0 ? stateScale : storedScale;
    double baseSize = 0;
    bool measured = false;
    if (stateScale == 0 && storedScale == 0) {
        const ZBBiFontPtr pair = ZBBiFont::biFontByReplacingWithSize(mTextView->biFont(), defaultSize);
        double single = 0;
        baseSize = mostUsedFontSize(mTextView->textStorage(), &single);
        measured = true;
        // A file without settings takes the default scale. If its most used size differs from the
        // default by more than 0.01 and its encoding is not a complex one, mode 1 changes the font
        // at once and mode 2 asks through the hook.
        if (!settings) {
            scale = defaults.sizingScale();
            const bool complex = mDocParams.encoding() && mDocParams.encoding()->isNSComplex();
            if (baseSize != 0 && !complex && pair && std::fabs(baseSize - pair->fontSize()) > 0.01) {
                if (defaults.fontSizeAdjustMode() == 1)
                    adjust_FontSize();
                else if (defaults.fontSizeAdjustMode() == 2 && ZBDocumentHooks::shared().askFontSizeAdjust)
                    ZBDocumentHooks::shared().askFontSizeAdjust(this);
            }
        } else if (single > 0) {
            // Here there are settings but no scale. The default scale is used, and a size off by
            // more than 0.01 is brought to the default size in the font pair, not by scaling.
            scale = defaults.sizingScale();
            if (std::fabs(single - defaultSize) > 0.01 && pair) {
                mTextView->setBiFont(pair);
                baseSize = pair->fontSize();
            }
        } else {
            // Zero sends this case on to the ratio calculation below.
            scale = 0;
        }
    }
    if (scale <= 0) {
        // Measuring is skipped if the branch above has already done it.
        if (!measured) {
            double single = 0;
            baseSize = mostUsedFontSize(mTextView->textStorage(), &single);
        }
        double ratio = 0;
        // A default size stored with the file gives a ratio of 1, or the quotient of the two
        // stored scales if both are positive. Without it the text's size decides: a default of 12
        // over a most used size of 10 gives 1.2, and a default scale of 1.5 then becomes 1.8.
        if (savedDefaultSize > 0)
            ratio = storedScale > 0 && savedDefaultScale > 0 ? storedScale / savedDefaultScale : 1;
        if (ratio <= 0 && baseSize > 0)
            ratio = defaultSize / baseSize;
        if (ratio > 0)
            scale = defaults.sizingScale() * ratio;
    }
    // With no usable scale the view keeps the one it has.
    if (scale > 0)
        mTextView->setSizingScale(scale);
}

// Replaces the size of the view's font pair with the default size; if no such pair can be made,
// the fonts stay as they are.
void ZBDocument::adjust_FontSize()
{
    const double defaultSize = ZBDocDefaults::sharedDocDefaults().biFont().size;
    if (const ZBBiFontPtr pair = ZBBiFont::biFontByReplacingWithSize(mTextView->biFont(), defaultSize))
        mTextView->setBiFont(pair);
}

// Makes the same font change as mode 1 during opening. Since it can run after opening is over, it
// has to set the default scale and clear the undo steps itself.
void ZBDocument::receiveFontSizeAdjust()
{
    adjust_FontSize();
    mTextView->setSizingScale(ZBDocDefaults::sharedDocDefaults().sizingScale());
    mTextView->clearUndo();
}

QString ZBDocument::displayName() const
{
    if (mMorvFile && mMorvFile->fileRef)
        return mMorvFile->fileRef->fileName();
    return ZDocument::displayName();
}

QString ZBDocument::nextUntitledTitle()
{
    const QString base = appText(QStringLiteral("Untitled"), QStringLiteral("Untitled"));
    const uint64_t n = untitledCounter()++;
    // The first title has no number and the next ones count from 2: "Untitled", "Untitled2",
    // "Untitled3". Numbers are not reused when a document closes.
    return n == 0 ? base : base + QString::number(n + 1);
}

// The "[*]" is where Qt shows the mark of a modified window; documentTitle strips it again. The
// path goes into mDocParams as well, as checkFileLocation later compares against it to notice a
// move.
void ZBDocument::make_WindowTitle()
{
    QWidget* w = window();
    if (fileIsVisible()) {
        const QString path = mMorvFile->fileRef->filePath();
        mDocParams.setFilePath(path);
        if (w) {
            w->setWindowTitle(QFileInfo(path).fileName() + QStringLiteral("[*]"));
            w->setWindowFilePath(path);
        }
    } else if (w) {
        w->setWindowTitle((mMorvFile && mMorvFile->fileRef ? mMorvFile->fileRef->fileName() : QString()) +
                          QStringLiteral("[*]"));
    }
    if (mToolbarController)
        mToolbarController->refreshFilePath();
}

// ---- window state

PlistDict ZBDocument::windowStatePlist() const
{
    // Values equal to a fresh window's are left out: a lone caret at 0, scroll position 0, no
    // input paths. The reading side falls back to the same values if a key is missing.
    PlistDict d;
    const std::vector<ZRange> ranges = mTextView->selectedRanges();
    if (!(ranges.size() == 1 && ranges[0].location == 0 && ranges[0].length == 0)) {
        QStringList parts;
        for (const ZRange& r : ranges)
            parts << stringFromRange(r);
        d.set(QStringLiteral("SelectedRanges"), parts.join(QLatin1Char('\t')));
    }
    if (const int64_t scroll = mTextView->currentScrollCharIndex(); scroll != 0)
        d.set(QStringLiteral("scroll"), PlistValue(uint64_t(scroll)));
    if (mTeXJob) {
        const std::optional<QStringList> list = mTeXJob->inputPathList();
        const QString paths = list ? list->join(QLatin1Char('\n')) : QString();
        if (!paths.isEmpty())
            d.set(QStringLiteral("TeXInputPaths"), paths);
    }
    if (QWidget* w = window()) {
        const QRectF r = relativeWindowFrame(w);
        d.set(QStringLiteral("frameRatio"),
              QString::asprintf("{{%.4f, %.4f}, {%.4f, %.4f}}", r.x(), r.y(), r.width(), r.height()));
    }
    ZBMorvWindowStates* states = windowStates();
    // Stored only where it differs from the default, so a state without the key follows the
    // default even after that has changed.
    if (mDocParams.preservesWindowState() != states->defaultPreservesWindowState())
        d.set(QStringLiteral("preservesWindowState"), mDocParams.preservesWindowState());
    return d;
}

// There are three outcomes: the full state if it is preserved or forced; a bare false if this
// document opts out of a default that would preserve; and no state if the default already says not
// to. Documents without a visible file are skipped.
void ZBDocument::saveWindowStatePlist(bool force)
{
    if (!fileIsVisible())
        return;
    ZBMorvWindowStates* states = windowStates();
    if (force || mDocParams.preservesWindowState())
        states->saveStatePlist_forFRef(windowStatePlist(), fileRef());
    else if (states->defaultPreservesWindowState())
        states->saveStatePlist_forFRef(PlistDict{{QStringLiteral("preservesWindowState"), false}}, fileRef());
    else
        states->saveStatePlist_forFRef(std::nullopt, fileRef());
}

void ZBDocument::restoreWindowDecoration(const std::optional<PlistDict>& state)
{
    if (const std::optional<bool> b = stateBool(state, "preservesWindowState"))
        mDocParams.setPreservesWindowState(*b);
}

ZBFileRefPtr ZBDocument::fileRefForWindowState() const
{
    return fileIsVisible() ? mMorvFile->fileRef : nullptr;
}

bool ZBDocument::windowShouldClose(QWidget*)
{
    // This has to happen while the window and the view still exist, since the state is read from
    // them. Closing is never refused here.
    saveWindowStatePlist(false);
    return true;
}

// A second call does nothing. Whatever could still call back into the document is stopped first,
// then the jobs go, then the file record is released, and the base class closes last.
void ZBDocument::close()
{
    if (isClosed())
        return;
    // Without this, activating the application would go on checking the file of a closed document
    // that has not been destroyed yet.
    disconnect(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr, this, nullptr);
    ZBGraphicsInfoPanel::closePanelForDocument(this);
    ZBLoadedFinalTester::documentWillClose(this);
    if (mFlashTask)
        mFlashTask->invalidateFlashTask();
    mTeXJob.reset();
    // The drop panel of the script goes with the document.
    mScriptJob.reset();
    if (mMorvFile)
        releaseDocFile(mMorvFile.get());
    ZDocument::close();
}

// ---- activation

void ZBDocument::applicationDidBecomeActive()
{
    // Files can be moved or deleted while another application is in front, so the return is the
    // moment to check the document's file and then its graphics.
    checkFileLocation();
    if (hasFlag(hasGraphics) || hasFlag(needsVerifyGraphics))
        if (ZBEditView* view = editViewOfDocument(this))
            setFlag(hasGraphics, view->validateGraphicsFiles());
    setFlag(needsVerifyGraphics, false);
}

// Returns true if the file is where it was or was found again. An unchanged path ends the check
// early; a changed one is noted and goes on to fileWasMoved, which updates the URL and the title.
bool ZBDocument::checkFileLocation()
{
    if (!mTextView || !mMorvFile || !fileIsVisible())
        return true;
    const ZBFileRefPtr file = mMorvFile->fileRef;
    if (file->fileExists()) {
        const QString path = file->filePath();
        if (!mDocParams.filePath().isEmpty()) {
            if (mDocParams.filePath() == path) {
                setFlag(fileMoved, false);
                return true;
            }
            mDocParams.setFilePath(path);
        }
    }
    if (fileWasMoved()) {
        setFlag(fileMoved, false);
        return true;
    }
    // The alert has been shown for this loss already. The flag is cleared when the file turns up,
    // so a later loss is reported anew.
    if (hasFlag(fileMoved))
        return false;
    setFlag(fileMoved, true);
    ZFileErr(file, QStringLiteral("File.NotFound")).alertForWindow(window());
    return false;
}

// Tries to find the file again and returns false if that fails. A file that its reference still
// finds just has its new path taken over.
bool ZBDocument::fileWasMoved()
{
    if (!mMorvFile || !mMorvFile->fileRef)
        return false;
    const ZBFileRefPtr file = mMorvFile->fileRef;
    bool answer = true;
    if (file->fileExists()) {
        ZDocument::setFileURL(QUrl::fromLocalFile(file->filePath()));
    } else {
        const QString known = filePath();
        // The reference is dead but a file stands at the known path, as happens when another
        // program saves by writing a new file and deleting the old one. The document adopts that
        // file; a folder of the same name does not count.
        if (!known.isEmpty() && QFileInfo::exists(known) && !QFileInfo(known).isDir()) {
            const ZBFileRefPtr there = ZBFileRef::fileRefWithPath(known);
            setDocFileRef(mMorvFile.get(), there);
            try {
                setDocFileCreator(mMorvFile.get());
            } catch (const ZError&) {
                setDocFileRef(mMorvFile.get(), file);
            }
            ZDocument::setFileURL(QUrl::fromLocalFile(known));
        } else {
            answer = false;
        }
    }
    make_WindowTitle();
    return answer;
}

// ---- accessors

QWidget* ZBDocument::window() const
{
    return windowForSheet();
}

ZBFileRefPtr ZBDocument::fileRef() const
{
    return mMorvFile ? mMorvFile->fileRef : nullptr;
}

ZBBook* ZBDocument::mainBook() const
{
    ZBTeXJob* main = mTeXJob ? mTeXJob->mainJob() : nullptr;
    return main ? main->jobBook() : nullptr;
}

// ---- edited state

bool ZBDocument::isContentModified() const
{
    // The count can be negative after undoing past the saved state, so the test is for non-zero.
    // The two flags cover cases the count cannot show: a saved state out of reach, and an edit
    // whose undo step has not arrived yet.
    return hasFlag(cannotUndoToSaved) || hasFlag(forceDirty) || mChangeCount != 0;
}

// A document without a visible file counts as edited as soon as it holds text. Otherwise the
// content is tested first, then each setting against its loaded value, so a change of viewer or
// tab width alone is enough.
bool ZBDocument::isDocumentEdited() const
{
    if (!mTextView)
        return false;
    if (!fileIsVisible())
        return mTextView->length() != 0;
    if (isContentModified())
        return true;
    if (!mTeXJob)
        return false;
    if (mDocParams.needsToSave())
        return true;
    const bool mono = mTextView->isMonoStyled();
    // Turning the mono style on counts as an edit. Turning it off does not if mono is the general
    // default.
    if (mono != mDocParams.resIsMonoStyled() && (mono || !ZBDocDefaults::sharedDocDefaults().isMonoStyled()))
        return true;
    uint16_t flags = 0;
    ZBTeXFormatRef format;
    QString viewer;
    mTeXJob->getJobFlag_format_viewer(&flags, &format, &viewer);
    if (flags != mDocParams.resJobFlag())
        return true;
    if (mTextView->commentMark() != mDocParams.resCommentMark())
        return true;
    const ZBTeXFormatRef& res = mDocParams.resTeXFormat();
    // Two format objects can be equal without being the same, so the pointers are compared first
    // and the contents after. A format on just one side is a difference.
    if (format != res && (!format || !res || !format->isEqual(res.get())))
        return true;
    const QString& resViewer = mDocParams.resViewer();
    if (viewer.size() != resViewer.size() || (!viewer.isEmpty() && viewer != resViewer))
        return true;
    // The small allowance makes a step of exactly 0.01 count in spite of rounding: 4.01 - 4 comes
    // out slightly below 0.01 in floating point.
    if (std::fabs(mTextView->tabNumChars() - mDocParams.resTabNumChars()) >= 0.01 - 1e-9)
        return true;
    if (std::fabs(mTextView->sizingScale() - mDocParams.resSizingScale()) >= 0.001 - 1e-12)
        return true;
    if (std::fabs(mTextView->lineSpaceMultiple() - mDocParams.resLineSpaceMultiple()) >= 0.001 - 1e-12)
        return true;
    return false;
}

// mChangeCount is the distance from the saved state in undo steps, and 0 means being there,
// provided cannotUndoToSaved is not set.
void ZBDocument::updateChangeCount(ZChangeType change)
{
    switch (change) {
    case ZChangeType::Done:
        // A negative count means the saved state lies ahead, among the steps to redo, and a new
        // edit discards those. After a save, one undo gives -1 and typing brings the count back to
        // 0 with a different text; the flag records that this 0 is not the saved state.
        if (mChangeCount < 0)
            setFlag(cannotUndoToSaved, true);
        ++mChangeCount;
        break;
    case ZChangeType::Undone: --mChangeCount; break;
    case ZChangeType::Cleared:
        mChangeCount = 0;
        setFlag(cannotUndoToSaved, false);
        // Typing after a save must begin a new undo step. If it joined the step before, undo would
        // jump past the saved state.
        if (mTextView)
            mTextView->breakUndoCoalescing();
        break;
    case ZChangeType::ReadOtherContents: setFlag(cannotUndoToSaved, true); break;
    case ZChangeType::Autosaved:
        mChangeCount = 0;
        setFlag(cannotUndoToSaved, false);
        break;
    case ZChangeType::Redone: ++mChangeCount; break;
    }
    // The flag only bridges the time until the count is up to date, which it now is.
    setFlag(forceDirty, false);
    ZDocument::updateChangeCount(change);
    showSavedStatus();
}

void ZBDocument::showSavedStatus()
{
    editedStateMayHaveChanged();
}

bool ZBDocument::isBlankClean() const
{
    // The undo stack is tested too, so text that was typed and deleted again keeps the document
    // from being taken for blank.
    return !fileIsVisible() && !isDocumentEdited() && !undoStack()->canUndo() && !undoStack()->canRedo();
}

bool ZBDocument::fileIsVisible() const
{
    // An untitled document can have a file reference too, pointing into the untitled folder; such
    // a file is not treated as the user's own.
    return mMorvFile && mMorvFile->fileRef && !mMorvFile->inUntitledFolder;
}

void ZBDocument::undoEdit()
{
    // QUndoStack reports the new index before undo() returns, so undoIndexChanged and the text
    // view's delegate method see the flag while the step is running.
    mUndoing = true;
    undoStack()->undo();
    mUndoing = false;
}

void ZBDocument::redoEdit()
{
    mRedoing = true;
    undoStack()->redo();
    mRedoing = false;
}

// Translates a movement of the stack into change counts, one for each step: a redo from 3 to 5
// counts twice. A rise is a new edit if the delegate announced one and no redo is running. A fall
// counts as undo if the number of commands is unchanged or undoEdit is active; otherwise the stack
// was cleared or cut, and the edited state stays as it is.
void ZBDocument::undoIndexChanged(int index)
{
    const int count = undoStack()->count();
    if (index > mLastUndoIndex) {
        const bool pushed = mExpectPush && !mRedoing;
        for (int i = mLastUndoIndex; i < index; ++i)
            updateChangeCount(pushed ? ZChangeType::Done : ZChangeType::Redone);
    } else if (index < mLastUndoIndex && (count == mLastUndoCount || mUndoing)) {
        for (int i = index; i < mLastUndoIndex; ++i)
            updateChangeCount(ZChangeType::Undone);
    }
    // The announcement is good for one movement; left set, it would make a later redo look like a
    // new edit.
    mExpectPush = false;
    mLastUndoIndex = index;
    mLastUndoCount = count;
}

// ---- settings of the document

int ZBDocument::docType() const
{
    // The kind is not stored but inferred from the comment mark: the lowest kind from 0 to 4 whose
    // default mark is equal wins. An empty or unknown mark gives kDocKindOther, so changing the
    // mark can change the kind.
    const QString& mark = mTextView ? mTextView->commentMark() : QString();
    if (mark.isEmpty())
        return kDocKindOther;
    for (int kind = 0; kind <= 4; ++kind) {
        DocKindDefaults d;
        const ZBEncoding* e = nullptr;
        if (getDocKindDefaults(kind, &d, &e) && d.commentMark == mark)
            return kind;
    }
    return kDocKindOther;
}

void ZBDocument::setDocType(int kind)
{
    DocKindDefaults d;
    // The present encoding goes in as the starting value. For an unknown kind the method returns
    // before anything has changed.
    const ZBEncoding* e = mDocParams.encoding();
    if (!getDocKindDefaults(kind, &d, &e))
        return;
    if (e)
        mDocParams.setEncoding(e);
    // The script setting is touched just for these two kinds; the others leave it as the user had
    // it.
    if (kind == kDocKindAppleScript || kind == kDocKindShell)
        mDocParams.setIsScriptDoc(d.isScript);
    mDocParams.setEolType(kEOLTypeLF);
    if (mTextView)
        mTextView->setCommentMark(d.commentMark);
    showSavedStatus();
}

void ZBDocument::setEncoding(const ZBEncoding* encoding)
{
    // This changes the parameter alone. The text in the view stays as it is;
    // reloadTextWithEncoding_exact is the method that decodes the file again.
    mDocParams.setEncoding(encoding);
    showSavedStatus();
}

void ZBDocument::setEOLType(uint8_t type)
{
    mDocParams.setEolType(type);
    showSavedStatus();
}

void ZBDocument::setBackupsGraphicsLocs(bool on)
{
    mDocParams.setBackupsGraphicsLocs(on);
    showSavedStatus();
}

void ZBDocument::setTeXStatus(int status)
{
    if (status == mDocParams.texStatus())
        return;
    mDocParams.setTexStatus(uint8_t(status));
    if (mToolbarController)
        mToolbarController->showTeXStatus();
}

QString ZBDocument::documentTitle() const
{
    if (fileIsVisible())
        return mMorvFile->fileRef->fileName();
    if (QWidget* w = window())
        return w->windowTitle().remove(QStringLiteral("[*]"));
    return QString();
}

void ZBDocument::updateLastInputTime()
{
    mDocParams.setLastInputTime(nowSeconds());
}

// ---- text view delegate

bool ZBDocument::textView_shouldChangeTextInRange_replacementString(ZRange, const QString&)
{
    // Announces the edit before it happens, so undoIndexChanged can tell the coming step from a
    // redo. From the saved state, forceDirty makes the document count as edited at once, ahead of
    // the undo step; updateChangeCount clears it.
    mExpectPush = true;
    if (mChangeCount == 0 && !mUndoing && !mRedoing)
        setFlag(forceDirty, true);
    return true;
}

void ZBDocument::textDidChange()
{
    mDocParams.setLastInputTime(nowSeconds());
    if (mTextView) {
        const std::vector<ZRange> sel = mTextView->selectedRanges();
        mDocParams.setLastModifiedLocation(sel.empty() ? 0 : sel.front().location);
    }
    // Statuses 2 and 3 last until the next edit; other values are left for the job to change.
    if (mDocParams.texStatus() == 2 || mDocParams.texStatus() == 3)
        setTeXStatus(0);
    showSavedStatus();
    setFlag(needsVerifyGraphics, true);
    updateGraphicsInfoPanel();
    if (mFlashTask)
        mFlashTask->noteTextChanged();
}

// ---- typesetting

ZStyledText ZBDocument::getTextDataForTeX() const
{
    // Without a view the result is an empty string with null styles, so the receiver must accept
    // null there.
    if (!mTextView)
        return ZStyledText{QString(), nullptr};
    // The whole text with its styles (the base size is 0, as the text is taken from its start).
    const ZAttrString text = mTextView->textStorage();
    std::shared_ptr<const ZBQDAttributes> styles = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(
        text, ZRange{0, uint64_t(text.length())}, 0, mTextView->isMonoStyled());
    return ZStyledText{text.string(), std::move(styles)};
}

void ZBDocument::showParagraphAtIndex(int64_t line)
{
    if (!mTextView)
        return;
    const QString text = mTextView->string();
    int64_t start = 0;
    for (int64_t i = 0; i < line && start <= text.size(); ++i) {
        const qsizetype next = text.indexOf(QLatin1Char('\n'), start);
        if (next < 0) {
            start = text.size();
            break;
        }
        start = next + 1;
    }
    start = std::min<int64_t>(start, text.size());
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    showCharRange_selectedRange_ordersFront(ZRange{uint64_t(start), uint64_t(end - start)}, true);
}

void ZBDocument::scrollToRange_display(ZRange range)
{
    makeKeyDocument();
    if (mTextView)
        mTextView->scrollToRange_display(range, true);
}

void ZBDocument::performClose()
{
    performAction(QStringLiteral("performClose:"), nullptr);
}

void ZBDocument::flashAfterTimeInterval(double seconds)
{
    if (mFlashTask)
        mFlashTask->flashAfterTimeInterval(seconds);
}

void ZBDocument::showCharRange_selectedRange_ordersFront(ZRange range, bool ordersFront)
{
    if (ordersFront)
        makeKeyDocument();
    if (mTextView) {
        mTextView->selectAndShowRange(range);
        mTextView->widget()->setFocus();
    }
}

void ZBDocument::openGotoLineDialog()
{
    // A window shows one sheet at a time, so the command does nothing while another is attached.
    if (!mTextView || !window() || attachedSheet(window()))
        return;
    const QString text = mTextView->string();
    const std::vector<ZRange> selection = mTextView->selectedRanges();
    const qsizetype start =
        std::min<qsizetype>(selection.empty() ? 0 : qsizetype(selection.front().location), text.size());
    const int64_t line = text.left(start).count(QLatin1Char('\n'));
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), start - 1) + 1;
    const int64_t offset = start - lineStart;
    int64_t texLine = -1;
    ZBBook* book = nullptr;
    const ZBFileRefPtr file = fileRef();
    // If the file belongs to a book, the job that typesets the book also supplies the matching
    // line in its own count. For other files texLine stays -1 and the book null.
    if (ZBTeXJob* bookJob = file ? jobForBookSubfile(file) : nullptr) {
        texLine = bookJob->lineInFile_line(file->fileName(), line);
        if (ZBTeXJob* work = bookJob->workJob())
            book = work->jobBook();
    }
    // The panel may still answer after the document is gone; the guarded pointer turns that answer
    // into nothing.
    QPointer<ZBDocument> self(this);
    ZBLineNumberPanel::beginSheetForLineReceiver_window_documentLine_charOffset_totalChars_book_texLine(
        [self](int64_t l, int64_t o) {
            if (self)
                self->receiveDocumentLine_charOffset(l, o);
        },
        window(), line, offset, int64_t(text.size()), book, texLine, jobHost());
}

void ZBDocument::receiveDocumentLine_charOffset(int64_t line, int64_t offset)
{
    // Lines outside the text go to the nearest line, offsets outside the line to its start.
    if (ZBEditView* view = editViewOfDocument(this))
        view->scrollToParagraph_charIndex_display(std::max<int64_t>(line, 0), std::max<int64_t>(offset, 0), true);
}

void ZBDocument::makeKeyDocument()
{
    if (QWidget* w = window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void ZBDocument::typesetDidStart()
{
    if (mFlashTask)
        mFlashTask->noteTypesetStarted();
}

// Items are offered in a fixed order: the typeset window, the document's own items, the job's
// items, and the base class for the rest. The document's items report through handled, since false
// alone could also mean a disabled item.
bool ZBDocument::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == u"typesetWindow:")
        return mTeXJob != nullptr;
    bool handled = false;
    if (const bool enabled = validateDocumentItem(item, &handled); handled)
        return enabled;
    auto byJob = [this, item] {
        // The job sets the state, starting from enabled; without a job the item stays enabled.
        ZBTeXJob* job = mTeXJob ? mTeXJob->workJob() : nullptr;
        // The work job goes before the document's own, so a file inside a book shows the state of
        // the book's job.
        if (!job)
            job = mTeXJob.get();
        bool enabled = true;
        if (job)
            job->updateJobCmdStatus_enabled(item, &enabled);
        return enabled;
    };
    for (const char* name : kJobMenuActions)
        if (action == QLatin1String(name)) {
            // Typesetting and preprocessing are disabled while a sheet is attached to the window;
            // the other job commands stay with the job's decision.
            if ((action == u"typeset:" || action == u"preprocessTeX:") && window() && attachedSheet(window()))
                return false;
            return byJob();
        }
    for (const char* name : kJobMenuUpdateHooks)
        if (action == QLatin1String(name))
            return byJob();
    return ZDocument::validateItem(item);
}

// ---- bad characters

bool ZBDocument::containsBadCharacters() const
{
    // Looks for NUL characters alone, the same ones that deleteBadCharacters removes.
    return mTextView && mTextView->string().contains(QChar(0));
}

void ZBDocument::deleteBadCharacters()
{
    if (!mTextView)
        return;
    QString s = mTextView->string();
    // Leaves early if there is nothing to remove, since setting the text again rebuilds it from a
    // plain string.
    if (!s.contains(QChar(0)))
        return;
    s.remove(QChar(0));
    mTextView->useAttributedString_monoStyledFlag(attributedStringWithBiFont(s), mTextView->isMonoStyled() ? 1 : 0);
}

// ---- reload

bool ZBDocument::reloadTextWithEncoding_exact(const ZBEncoding* encoding, bool exact)
{
    try {
        const ZBEncoding* e = encoding;
        // The file is decoded before the view is touched, so a failure leaves text and encoding as
        // they were. Having no text is treated as an error like a thrown one and ends in the same
        // alert.
        const std::optional<ZAttrString> text =
            readDocFileText(mMorvFile.get(), nullptr, &e, nullptr, nullptr, exact ? 5 : 7);
        if (!text)
            throw ZError(QStringLiteral("Encoding_Read"));
        const int64_t top = mTextView->currentScrollCharIndex();
        const QString old = mTextView->string();
        // The scroll position is kept as a number of lines, because another encoding can change
        // how many characters come before it. With 40 newlines above the top, the view returns to
        // the start of the 41st line.
        const int64_t lines = old.left(qsizetype(top)).count(QLatin1Char('\n'));
        mTextView->useAttributedString_monoStyledFlag(*text, mTextView->isMonoStyled() ? 1 : 0);
        mDocParams.setEncoding(encoding);
        const QString now = mTextView->string();
        qsizetype at = 0;
        for (int64_t i = 0; i < lines && at >= 0; ++i) {
            at = now.indexOf(QLatin1Char('\n'), at);
            if (at >= 0)
                ++at;
        }
        // If the newly decoded text has fewer lines than were counted, the search ends at -1 and
        // the view goes to the end of the text.
        mTextView->scrollToCharIndex(at < 0 ? now.size() : at);
        showSavedStatus();
        return true;
    } catch (const ZError& err) {
        if (err.shouldAlert())
            err.alert();
        return false;
    }
}
