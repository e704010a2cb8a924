/*
 * Shows one settings window per document for its page background and edits a private copy of that
 * background until Apply. The windows live in a list owned here, and a panel leaves it when its
 * window or its document closes. The constructor builds the controls before it makes the copy.
 * After that, edits pass through one action method, which reads the visible tab into the copy and
 * repaints the previews from it. A tab is filled at its first showing and read back when it is
 * left, so a tab that was not opened keeps its stored values. Apply writes the copy to the
 * document.
 */
#include "ZBBackgroundPanel.h"

#include "GraphicsContext.h"
#include "ZBBackground.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZMatrix.h"
#include "ZTag.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Owns the open panels. The function-local statics are set up at the first call, so the quit hook
// is connected once, however often the list is asked for.
std::vector<std::unique_ptr<ZBBackgroundPanel>>& panelList()
{
    static std::vector<std::unique_ptr<ZBBackgroundPanel>> list;
    // The windows go while the application still stands.
    static const bool cleared = [] {
        // Clearing at aboutToQuit runs the panel destructors while widgets can still be deleted.
        // Left to static destruction, after main has returned, they would find no application
        // object.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { list.clear(); });
        return true;
    }();
    (void)cleared;
    return list;
}

// The panel window: closing it is the panel's leaving.
class ZBBackgroundWindow : public QWidget {
public:
    explicit ZBBackgroundWindow(ZBBackgroundPanel* panel) : QWidget(nullptr, Qt::Window), mPanel(panel) {}
    ZBBackgroundPanel* mPanel;

protected:
    // Runs when the window is closed by the user. The panel only gives up its place in the list
    // here and is deleted later, so this window outlives its own event.
    void closeEvent(QCloseEvent* event) override
    {
        // Null once the panel's destructor has begun, so a late close event does not reach a
        // half-destroyed panel.
        if (mPanel)
            mPanel->prepare_ToClose();
        event->accept();
    }
};

// Compares red, green and blue and ignores alpha. The tolerance lies below one 8-bit step: 200 and
// 201 of 255 differ by about 0.0039 and count as different, while rounding noise does not.
bool colorsDiffer(const QColor& a, const QColor& b)
{
    return std::fabs(a.redF() - b.redF()) > 0.001 || std::fabs(a.greenF() - b.greenF()) > 0.001 ||
           std::fabs(a.blueF() - b.blueF()) > 0.001;
}

}  // namespace

// ---- previews

void ZBShadingView::paintEvent(QPaintEvent*)
{
    if (!mBackground)
        return;
    QPainter painter(this);
    PainterGraphicsContext context(&painter);
    // Declared last, so it is destroyed first: the saved state is restored while the context and
    // the painter still exist.
    GraphicsStateSaver saved(&context);
    mBackground->drawShadingInCG_frame(context, QRectF(rect()));
}

void ZBFigureView::setBackground(ZBBackground* background)
{
    mBackground = background;
    setResolvesAlias(false);
}

// Narrows what the base class accepts to an existing file that is not a folder. A null string
// means that the drag is refused.
QString ZBFigureView::draggingPathForDraggingInfo(const ZFileDrag& drag) const
{
    const QString path = ZBFileDropView::draggingPathForDraggingInfo(drag);
    if (path.isNull())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    return path;
}

// Draws the figure by lending the shared background a changed record for the length of the paint.
// The original values must be back before returning, because reading the controls and Apply work
// on the same record.
void ZBFigureView::paintEvent(QPaintEvent* event)
{
    ZBFileDropView::paintEvent(event);
    if (!mBackground)
        return;
    // Leaves five pixels inside the border on each side: a view of 160 by 200 gives the figure 150
    // by 190.
    const QRectF frame = QRectF(rect()).adjusted(5, 5, -5, -5);
    ZBBackgroundRec trial = mBackground->backgroundRec().duplicate();
    const bool draws = trial.drawsBackground;
    const uint8_t type = trial.drawType;
    // Forced on so that the figure shows in the preview even while the background is switched off
    // or another kind is stored.
    trial.drawsBackground = true;
    trial.drawType = ZBBackgroundRec::kFigure;
    mBackground->setBackgroundRec(trial);
    if (mBackground->verifyFigureBook()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        PainterGraphicsContext context(&painter);
        // The preview shows the figure without its scale, offset and opacity; the cuts stay in the
        // record. With a scale of 0.5 and an opacity of 0.3 it is still drawn at scale 1 and
        // opaque.
        ZBBackgroundRec plain = trial.duplicate();
        plain.figureScale = QSizeF(1, 1);
        plain.figureOffset = QPointF(0, 0);
        plain.figureAlpha = 1;
        mBackground->setBackgroundRec(plain);
        mBackground->drawFigureInCG_frame(context, frame);
    }
    // The trial record kept its own scale, offset and opacity, so putting back these two fields
    // makes it equal to the record found at the start. This also runs when the figure could not be
    // verified.
    trial.drawsBackground = draws;
    trial.drawType = type;
    mBackground->setBackgroundRec(trial);
}

// ---- the panel

const std::vector<std::unique_ptr<ZBBackgroundPanel>>& ZBBackgroundPanel::panels()
{
    return panelList();
}

// Finds the document's panel by a linear search. One that is closing is passed over, so that a
// request made at that moment gets a fresh panel. Null when there is none.
ZBBackgroundPanel* ZBBackgroundPanel::panelForDocument(const ZBDocument* document)
{
    for (const auto& panel : panelList())
        if (panel->mDocument == document && !panel->mClosing)
            return panel.get();
    return nullptr;
}

// Keeps to one panel per document: a second call brings the existing window forward with its
// unapplied edits intact. The draw manager is required because the constructor uses it without a
// test.
void ZBBackgroundPanel::openInfoWindowForDocument(ZBDocument* document)
{
    if (!document || !document->drawManager())
        return;
    ZBBackgroundPanel* panel = panelForDocument(document);
    if (!panel) {
        panelList().push_back(std::make_unique<ZBBackgroundPanel>(document));
        panel = panelList().back().get();
    }
    panel->mWindow->show();
    panel->mWindow->raise();
    panel->mWindow->activateWindow();
}

// The order matters: the window must exist before it is handed to the control owner, and the
// background copy must exist before the previews and tabs are given values from it.
ZBBackgroundPanel::ZBBackgroundPanel(ZBDocument* document) : mDocument(document)
{
    build();
    setupCtrlOwnerWithWindow(mWindow);

    // The document's window going closes this one, unapplied.
    QObject::connect(document, &ZDocument::documentWillClose, mWindow, [this] {
        prepare_ToClose();
        if (mWindow)
            mWindow->hide();
    });

    QString title = document->window() ? document->window()->windowTitle() : QString();
    // Drops Qt's placeholder for the modified mark and then any leading folders:
    // "chap/main.dvi[*]" becomes "main.dvi".
    title.remove(QStringLiteral("[*]"));
    title = title.section(u'/', -1);
    mWindow->setWindowTitle(QObject::tr("Page Background: %1").arg(title));

    // A separate copy, so edits and previews leave the document as it is until sendMessage.
    mBackground = std::make_unique<ZBBackground>();
    ZBDrawManager* manager = document->drawManager();
    mBackground->importSettings(*manager->background());
    mBackground->verifyWithNumOfPages(manager->numberOfPages());
    mShadingView->setBackground(mBackground.get());
    mFigureView->setBackground(mBackground.get());
    mFigureView->setAcceptDrops(true);

    const ZBBackgroundRec& rec = mBackground->backgroundRec();
    setBool_forTag(rec.swapsCharColor, kSwapsCharColor);
    setBool_forTag(rec.drawsBackground, kDraws);
    setBool_forTag(rec.drawsAfterContents, kAfterContents);
    // True when nothing is switched on yet. The first Apply then ticks "Draw background" itself,
    // so that a colour chosen without ticking a box still has an effect.
    mForcesApply = !rec.swapsCharColor && !rec.drawsBackground && !rec.drawsAfterContents;
    mCurrentTab = rec.drawType;
    {
        // Signals are held so that tabWillSelect does not run here. The explicit writeTabItem
        // below fills the page, which also covers index 0, where the tab does not change and no
        // signal would come.
        const QSignalBlocker block(mTabView);
        mTabView->setCurrentIndex(rec.drawType);
    }
    writeTabItem(rec.drawType);
    selectSubTag_forTag(rec.drawsAllPages ? 0 : 1, kPageChoice);
    setText_forTag(mBackground->pageRangesString(), kPageRanges);
    mWindow->adjustSize();
    placeBesideDocument();
}

// The window may already be gone, in which case the guarded pointer is null. Without an
// application object it is left alone, since widgets cannot be deleted after the application.
ZBBackgroundPanel::~ZBBackgroundPanel()
{
    if (mWindow && QCoreApplication::instance()) {
        static_cast<ZBBackgroundWindow*>(mWindow.data())->mPanel = nullptr;
        delete mWindow.data();
    }
}

// Makes the window and its controls, marks them with tags and connects them. The tags are the link
// to the rest of the class: reading, writing and myAction address controls by tag, so a new
// control needs its own. The background copy does not exist yet while this runs.
void ZBBackgroundPanel::build()
{
    auto* window = new ZBBackgroundWindow(this);
    mWindow = window;
    window->setObjectName(QStringLiteral("Background"));
    auto* top = new QVBoxLayout(window);

    auto check = [](const QString& title, long tag) {
        auto* box = new QCheckBox(title);
        setTag(box, tag);
        return box;
    };
    auto numberField = [](long tag) {
        auto* field = new QLineEdit;
        setTag(field, tag);
        field->setMaximumWidth(90);
        return field;
    };
    auto button = [](const QString& title, long tag) {
        auto* b = new QPushButton(title);
        setTag(b, tag);
        return b;
    };
    auto well = [](long tag) {
        auto* w = new ZBColorWell;
        setTag(w, tag);
        return w;
    };
    auto choice = [](const QStringList& items, long tag) {
        auto* c = new QComboBox;
        c->addItems(items);
        setTag(c, tag);
        return c;
    };

    top->addWidget(check(QObject::tr("Draw background"), kDraws));
    top->addWidget(check(QObject::tr("Invert character colours"), kSwapsCharColor));
    top->addWidget(check(QObject::tr("Draw over the contents (darken)"), kAfterContents));
    auto* pagesRow = new QHBoxLayout;
    auto* pages = new ZMatrix(2, 1, ZMatrix::Kind::Radio);
    setTag(pages, kPageChoice);
    pages->cellAtRow_column(0, 0)->setText(QObject::tr("All pages"));
    // These two values are what sendMessage and the constructor rely on: 0 stands for all pages, 1
    // for the listed ranges.
    setTag(pages->cellAtRow_column(0, 0), 0);
    pages->cellAtRow_column(1, 0)->setText(QObject::tr("Pages:"));
    setTag(pages->cellAtRow_column(1, 0), 1);
    pagesRow->addWidget(pages);
    auto* ranges = new QLineEdit;
    setTag(ranges, kPageRanges);
    ranges->setPlaceholderText(QStringLiteral("1-3,5"));
    pagesRow->addWidget(ranges, 1, Qt::AlignBottom);
    top->addLayout(pagesRow);

    // The order of the tabs is part of the data: the tab index is stored as the record's drawType
    // and used again to select the tab. Moving a tab would change the meaning of stored records.
    mTabView = new QTabWidget;
    // One colour.
    auto* mono = new QWidget;
    auto* monoForm = new QFormLayout(mono);
    monoForm->addRow(QObject::tr("Colour:"), well(kMonoColor));
    mTabView->addTab(mono, QObject::tr("Colour"));
    // Shading.
    auto* shading = new QWidget;
    auto* shadingGrid = new QGridLayout(shading);
    shadingGrid->addWidget(new QLabel(QObject::tr("Colours:")), 0, 0);
    shadingGrid->addWidget(well(kShadingColor1), 0, 1);
    shadingGrid->addWidget(well(kShadingColor2), 0, 2);
    shadingGrid->addWidget(new QLabel(QObject::tr("Kind:")), 1, 0);
    shadingGrid->addWidget(choice({QObject::tr("Axial"), QObject::tr("Radial")}, kShadingType), 1, 1, 1, 2);
    shadingGrid->addWidget(new QLabel(QObject::tr("Direction (°):")), 2, 0);
    shadingGrid->addWidget(numberField(kAxialDirection), 2, 1);
    shadingGrid->addWidget(new QLabel(QObject::tr("Start x, y, radius:")), 3, 0);
    shadingGrid->addWidget(numberField(kRadialX0), 3, 1);
    shadingGrid->addWidget(numberField(kRadialY0), 3, 2);
    shadingGrid->addWidget(numberField(kRadius0), 3, 3);
    shadingGrid->addWidget(new QLabel(QObject::tr("End x, y, radius:")), 4, 0);
    shadingGrid->addWidget(numberField(kRadialX1), 4, 1);
    shadingGrid->addWidget(numberField(kRadialY1), 4, 2);
    shadingGrid->addWidget(numberField(kRadius1), 4, 3);
    shadingGrid->addWidget(new QLabel(QObject::tr("Function:")), 5, 0);
    shadingGrid->addWidget(choice({QObject::tr("Linear"), QObject::tr("Sine")}, kShadingFunc), 5, 1, 1, 2);
    shadingGrid->addWidget(new QLabel(QObject::tr("Periods, phase (°):")), 6, 0);
    shadingGrid->addWidget(numberField(kPeriod), 6, 1);
    shadingGrid->addWidget(numberField(kPhase), 6, 2);
    mShadingView = new ZBShadingView;
    mShadingView->setObjectName(QStringLiteral("shadingPreview"));
    mShadingView->setMinimumSize(160, 200);
    shadingGrid->addWidget(mShadingView, 0, 4, 7, 1);
    mTabView->addTab(shading, QObject::tr("Shading"));
    // Figure.
    auto* figure = new QWidget;
    auto* figureGrid = new QGridLayout(figure);
    auto* path = new QLineEdit;
    path->setReadOnly(true);
    setTag(path, kFigurePath);
    figureGrid->addWidget(path, 0, 0, 1, 4);
    figureGrid->addWidget(button(QObject::tr("Choose…"), kChooseFigure), 1, 0);
    figureGrid->addWidget(button(QObject::tr("Remove"), kRemoveFigure), 1, 1);
    figureGrid->addWidget(button(QObject::tr("Preview"), kRefresh), 1, 2);
    figureGrid->addWidget(new QLabel(QObject::tr("Cut left, top, right, bottom:")), 2, 0);
    figureGrid->addWidget(numberField(kClipLeft), 3, 0);
    figureGrid->addWidget(numberField(kClipTop), 3, 1);
    figureGrid->addWidget(numberField(kClipRight), 3, 2);
    figureGrid->addWidget(numberField(kClipBottom), 3, 3);
    figureGrid->addWidget(new QLabel(QObject::tr("Scale:")), 4, 0);
    figureGrid->addWidget(numberField(kScaleWidth), 4, 1);
    figureGrid->addWidget(numberField(kScaleHeight), 4, 2);
    figureGrid->addWidget(check(QObject::tr("Same"), kOneScale), 4, 3);
    figureGrid->addWidget(new QLabel(QObject::tr("Offset:")), 5, 0);
    figureGrid->addWidget(numberField(kOffsetX), 5, 1);
    figureGrid->addWidget(numberField(kOffsetY), 5, 2);
    figureGrid->addWidget(new QLabel(QObject::tr("Opacity:")), 6, 0);
    figureGrid->addWidget(numberField(kAlpha), 6, 1);
    mFigureView = new ZBFigureView;
    mFigureView->setObjectName(QStringLiteral("figurePreview"));
    mFigureView->setMinimumSize(160, 200);
    mFigureView->setFrameShape(QFrame::Box);
    figureGrid->addWidget(mFigureView, 0, 4, 7, 1);
    mTabView->addTab(figure, QObject::tr("Figure"));
    top->addWidget(mTabView);

    auto* apply = button(QObject::tr("Apply"), kApply);
    apply->setDefault(true);
    top->addWidget(apply, 0, Qt::AlignRight);

    // Every control acts through myAction.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        QObject::connect(box, &QCheckBox::clicked, window, [this, box] { myAction(box); });
    // The colour wells are push buttons too and turn up in this search. They report a chosen
    // colour instead of a click, so they are told apart first.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (auto* w = qobject_cast<ZBColorWell*>(b))
            QObject::connect(w, &ZBColorWell::colorChosen, window, [this, w] { myAction(w); });
        else
            QObject::connect(b, &QPushButton::clicked, window, [this, b] { myAction(b); });
    }
    // The activated signal comes from a user's choice and not from setCurrentIndex, so filling the
    // tab from the record does not call myAction.
    for (QComboBox* c : window->findChildren<QComboBox*>())
        QObject::connect(c, qOverload<int>(&QComboBox::activated), window, [this, c] { myAction(c); });
    // Sent when editing ends, by Return or loss of focus, so half-typed numbers are not read at
    // each keystroke. Setting the text from code does not send it.
    for (QLineEdit* f : window->findChildren<QLineEdit*>())
        QObject::connect(f, &QLineEdit::editingFinished, window, [this, f] { myAction(f); });
    // The view is given no tag here, so myAction recognises it by its pointer. The explicit update
    // is needed because refreshImage repaints for changed fields, and the figure file is not one
    // of them.
    QObject::connect(mFigureView, &ZBFileDropView::fileAccepted, window, [this] {
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(mFigureView->pathValue());
        if (file->fileExists())
            mBackground->setFigureFRef(file);
        mFigureView->update();
        myAction(mFigureView);
    });
    // Connected after the tabs are added: adding the first tab emits this signal, and the handler
    // would then run before the controls and the background are ready.
    QObject::connect(mTabView, &QTabWidget::currentChanged, window, [this](int index) { tabWillSelect(index); });
}

// The signal arrives after the switch, when the tab widget already reports the new index;
// mCurrentTab still holds the old one, which is why it is kept.
void ZBBackgroundPanel::tabWillSelect(int index)
{
    // The tab left behind is read; the new one filled the first time.
    bool modified = false;
    readTabItem_modified(mCurrentTab, &modified);
    mCurrentTab = index;
    // One bit per tab: with only tab 0 filled the flags are 1, and choosing tab 2 tests bit 4,
    // fills the page and leaves 5. A page filled earlier keeps its controls as they are.
    if (!(mInitedFlags & (1u << index)))
        writeTabItem(index);
}

// Moves the panel up against the document window when they lie apart. If they overlap, or the new
// place would not fit whole on one screen, the panel stays where it is.
void ZBBackgroundPanel::placeBesideDocument()
{
    QWidget* doc = mDocument->window();
    if (!doc)
        return;
    const QRect d = doc->frameGeometry();
    QRect p = mWindow->frameGeometry();
    if (p.intersects(d))
        return;
    // Each axis is handled by itself, and one on which the two already overlap is unchanged. A
    // panel spanning 0 to 299 beside a document starting at 500 moves to 201 to 500.
    if (d.left() >= p.right())
        p.moveRight(d.left());
    else if (p.left() >= d.right())
        p.moveLeft(d.right());
    if (d.top() >= p.bottom())
        p.moveBottom(d.top());
    else if (p.top() >= d.bottom())
        p.moveTop(d.bottom());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(p)) {
            mWindow->move(p.topLeft());
            return;
        }
}

// Null when the tag belongs to some other kind of control. The callers use the result without a
// test, so they must pass the tag of a well made in build.
ZBColorWell* ZBBackgroundPanel::colorWellWithTag(long tag) const
{
    return qobject_cast<ZBColorWell*>(ctrlWithTag(tag));
}

// Sorts the controls by what their change needs. Shading values and cuts refresh the preview at
// once. The single colour, scale, offset, opacity and page ranges do nothing here and are read
// later, at Apply or, for those on a tab, also when the tab is left.
void ZBBackgroundPanel::myAction(QWidget* sender)
{
    const long tag = tagOf(sender);
    switch (tag) {
    case kShadingColor1:
    case kShadingColor2:
    case kShadingType:
    case kAxialDirection:
    case kRadialX0:
    case kRadialY0:
    case kRadius0:
    case kRadialX1:
    case kRadialY1:
    case kRadius1:
    case kShadingFunc:
    case kPeriod:
    case kPhase:
    case kClipLeft:
    case kClipTop:
    case kClipRight:
    case kClipBottom:
    case kRefresh: refreshImage(); break;
    case kDraws:
    case kSwapsCharColor:
    case kAfterContents:
        // Ticking a box shows that the user has decided, so Apply no longer forces the background
        // on. Unticking alone does not change the flag.
        if (boolForTag(tag))
            mForcesApply = false;
        break;
    case kApply:
        if (mForcesApply) {
            mForcesApply = false;
            setBool_forTag(true, kDraws);
        }
        if (sendMessage()) {
            // An applied record also becomes the shared default. The figure file and the page
            // ranges are set by separate calls and are not passed on here.
            ZBBackground::defaultBackground().setBackgroundRec(mBackground->backgroundRec());
            refreshImage();
        }
        break;
    // Only hides the height field; the height itself is made equal to the width when the tab is
    // next read.
    case kOneScale: setHidden_forTag(boolForTag(kOneScale), kScaleHeight); break;
    case kChooseFigure: selectFigureFile(); break;
    case kRemoveFigure:
        mBackground->setFigureFRef(nullptr);
        mFigureView->update();
        refreshImage();
        break;
    default:
        // A dropped figure: the previews and the path show it.
        if (sender == mFigureView)
            refreshImage();
        break;
    }
}

// Fills a tab's controls from the record, once per tab. Later calls return early, so they cannot
// overwrite what the user has typed.
void ZBBackgroundPanel::writeTabItem(int index)
{
    if (index < 0 || index > 2 || (mInitedFlags & (1u << index)))
        return;
    // Set before the refresh at the end, because readTabItem_modified skips a tab whose bit is
    // missing.
    mInitedFlags |= 1u << index;
    const ZBBackgroundRec& rec = mBackground->backgroundRec();
    switch (index) {
    case 0: colorWellWithTag(kMonoColor)->setColor(rec.rgb0); break;
    case 1:
        colorWellWithTag(kShadingColor1)->setColor(rec.rgb1);
        colorWellWithTag(kShadingColor2)->setColor(rec.rgb2);
        static_cast<QComboBox*>(ctrlWithTag(kShadingType))->setCurrentIndex(rec.shadingType);
        setFloatDecimals_percent_forTag(2, false, kAxialDirection);
        setFloatDecimals_percent_forTag(2, false, kPhase);
        for (long tag : {kRadialX0, kRadialY0, kRadius0, kRadialX1, kRadialY1, kRadius1, kPeriod})
            setFloatDecimals_percent_forTag(3, false, tag);
        setDouble_forTag(rec.axialDirection, kAxialDirection);
        setDouble_forTag(rec.radialPts[0].x(), kRadialX0);
        setDouble_forTag(rec.radialPts[0].y(), kRadialY0);
        setDouble_forTag(rec.radiuses[0], kRadius0);
        setDouble_forTag(rec.radialPts[1].x(), kRadialX1);
        setDouble_forTag(rec.radialPts[1].y(), kRadialY1);
        setDouble_forTag(rec.radiuses[1], kRadius1);
        static_cast<QComboBox*>(ctrlWithTag(kShadingFunc))->setCurrentIndex(rec.shadingFunc);
        setDouble_forTag(rec.period, kPeriod);
        setDouble_forTag(rec.phase0, kPhase);
        break;
    case 2: {
        writeFRef_forTag(mBackground->figureFRef(), kFigurePath);
        for (long tag :
             {kScaleWidth, kScaleHeight, kOffsetX, kOffsetY, kClipLeft, kClipTop, kClipRight, kClipBottom, kAlpha})
            setFloatDecimals_percent_forTag(2, true, tag);
        // The record has no field for "Same": it is derived from equal scales. 0.5 by 0.5 ticks
        // the box and hides the height, 0.5 by 0.8 does not.
        const bool one = rec.figureScale.width() == rec.figureScale.height();
        setBool_forTag(one, kOneScale);
        setHidden_forTag(one, kScaleHeight);
        setDouble_forTag(rec.figureScale.width(), kScaleWidth);
        setDouble_forTag(rec.figureScale.height(), kScaleHeight);
        setDouble_forTag(rec.figureOffset.x(), kOffsetX);
        setDouble_forTag(rec.figureOffset.y(), kOffsetY);
        // The cuts are stored as top, left, bottom, right, while the fields run left, top, right,
        // bottom. The reading code uses the same indices, and both must change together.
        setDouble_forTag(rec.figureCutoff[1], kClipLeft);
        setDouble_forTag(rec.figureCutoff[0], kClipTop);
        setDouble_forTag(rec.figureCutoff[3], kClipRight);
        setDouble_forTag(rec.figureCutoff[2], kClipBottom);
        setDouble_forTag(rec.figureAlpha, kAlpha);
        break;
    }
    default: break;
    }
    refreshImage();
}

// Copies a tab's controls into the background and reports whether a value really changed. A tab
// that was not filled is skipped, since its blank controls would otherwise replace good values.
bool ZBBackgroundPanel::readTabItem_modified(int index, bool* modified)
{
    *modified = false;
    if (index < 0 || index > 2 || !(mInitedFlags & (1u << index)))
        return true;
    const ZBBackgroundRec& old = mBackground->backgroundRec();
    ZBBackgroundRec rec = old.duplicate();
    // An infinite or NaN entry keeps the old value. Differences up to 0.0001 are stored but not
    // reported, so that rounding does not cause a repaint.
    auto number = [&](long tag, double* field) {
        const double v = doubleForTag(tag);
        if (!std::isfinite(v))
            return;
        if (std::fabs(v - *field) > 0.0001)
            *modified = true;
        *field = v;
    };
    auto colour = [&](long tag, QColor* field) {
        const QColor c = colorWellWithTag(tag)->color();
        if (colorsDiffer(c, *field))
            *modified = true;
        *field = c;
    };
    // An index of -1 means that nothing is selected and leaves the field alone.
    auto index8 = [&](long tag, uint8_t* field) {
        const int i = static_cast<QComboBox*>(ctrlWithTag(tag))->currentIndex();
        if (i >= 0 && uint8_t(i) != *field) {
            *modified = true;
            *field = uint8_t(i);
        }
    };
    switch (index) {
    case 0: colour(kMonoColor, &rec.rgb0); break;
    case 1: {
        colour(kShadingColor1, &rec.rgb1);
        colour(kShadingColor2, &rec.rgb2);
        index8(kShadingType, &rec.shadingType);
        number(kAxialDirection, &rec.axialDirection);
        // Points are read through local copies because the helper writes through a pointer to
        // double. A rejected entry then leaves its coordinate as it was.
        double x0 = rec.radialPts[0].x(), y0 = rec.radialPts[0].y(), x1 = rec.radialPts[1].x(),
               y1 = rec.radialPts[1].y();
        number(kRadialX0, &x0);
        number(kRadialY0, &y0);
        number(kRadius0, &rec.radiuses[0]);
        number(kRadialX1, &x1);
        number(kRadialY1, &y1);
        number(kRadius1, &rec.radiuses[1]);
        rec.radialPts[0] = QPointF(x0, y0);
        rec.radialPts[1] = QPointF(x1, y1);
        index8(kShadingFunc, &rec.shadingFunc);
        number(kPeriod, &rec.period);
        number(kPhase, &rec.phase0);
        break;
    }
    case 2: {
        double w = rec.figureScale.width(), h = rec.figureScale.height();
        number(kScaleWidth, &w);
        // With "Same" ticked the hidden height field is ignored. A width of 0.5 with a stored
        // height of 0.8 gives 0.5 by 0.5 and counts as a change.
        if (boolForTag(kOneScale)) {
            if (std::fabs(h - w) > 0.0001)
                *modified = true;
            h = w;
        } else {
            number(kScaleHeight, &h);
        }
        rec.figureScale = QSizeF(w, h);
        double ox = rec.figureOffset.x(), oy = rec.figureOffset.y();
        number(kOffsetX, &ox);
        number(kOffsetY, &oy);
        rec.figureOffset = QPointF(ox, oy);
        number(kClipLeft, &rec.figureCutoff[1]);
        number(kClipTop, &rec.figureCutoff[0]);
        number(kClipRight, &rec.figureCutoff[3]);
        number(kClipBottom, &rec.figureCutoff[2]);
        number(kAlpha, &rec.figureAlpha);
        break;
    }
    default: break;
    }
    mBackground->setBackgroundRec(rec);
    return true;
}

// Reads the visible tab into the background and repaints its preview if a value changed. Callers
// that change the figure file must therefore update the figure view themselves.
void ZBBackgroundPanel::refreshImage()
{
    const int index = mTabView->currentIndex();
    bool modified = false;
    readTabItem_modified(index, &modified);
    if (modified && index == 1)
        mShadingView->update();
    if (modified && index == 2)
        mFigureView->update();
    if (index == 2)
        writeFRef_forTag(mBackground->figureFRef(), kFigurePath);
}

// Gathers the whole setting and hands it to the document. Only the visible tab needs reading,
// because the others were read when they were left. False means that the document was not changed,
// though the panel's own copy may already hold the new values.
bool ZBBackgroundPanel::sendMessage()
{
    bool modified = false;
    if (!readTabItem_modified(mTabView->currentIndex(), &modified))
        return false;
    ZBBackgroundRec rec = mBackground->backgroundRec().duplicate();
    rec.drawsBackground = boolForTag(kDraws);
    rec.drawsAllPages = selectedSubTagForTag(kPageChoice) == 0;
    rec.swapsCharColor = boolForTag(kSwapsCharColor);
    rec.drawsAfterContents = boolForTag(kAfterContents);
    // The tab in front at Apply decides the kind of background: colour, shading or figure.
    rec.drawType = uint8_t(mTabView->currentIndex());
    mBackground->setBackgroundRec(rec);
    mBackground->setPageRangesString(textForTag(kPageRanges));
    if (!mDocument || !mDocument->drawManager())
        return false;
    mDocument->receiveBackground(*mBackground);
    ZBDrawManager* manager = mDocument->drawManager();
    ZBBackground* own = manager->background();
    // The record, the figure file and the page ranges are copied one by one, so the document's
    // background stays a separate object and later edits in the panel do not reach it.
    own->setBackgroundRec(mBackground->backgroundRec());
    own->setFigureFRef(mBackground->figureFRef());
    own->setPageRangesString(mBackground->pageRangesString());
    if (ZBDrawView* view = manager->drawView())
        view->setNeedsDisplay();
    return true;
}

// Opens the file dialog without blocking; the answer comes through fileSelected. The dialog
// belongs to the panel window, so closing the panel takes it along, and otherwise it deletes
// itself when finished.
void ZBBackgroundPanel::selectFigureFile()
{
    const ZBFileRefPtr current = mBackground->figureFRef();
    QString start;
    if (current && current->fileExists())
        start = current->filePath();
    auto* dialog = new QFileDialog(mWindow, QObject::tr("Choose the figure"), start);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!start.isEmpty())
        dialog->selectFile(start);
    QObject::connect(dialog, &QFileDialog::fileSelected, mWindow, [this](const QString& path) {
        chooseFigureFile(ZBFileRef::fileRefWithURL(QUrl::fromLocalFile(path)));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

// Tests the file on a local background first, so a file that cannot be used returns false and
// leaves the present figure in place.
bool ZBBackgroundPanel::chooseFigureFile(const ZBFileRefPtr& file)
{
    if (!file || !file->fileExists())
        return false;
    // A trial background: the file must open as a book with a page.
    ZBBackground trial;
    ZBBackgroundRec rec = mBackground->backgroundRec().duplicate();
    rec.drawsBackground = true;
    rec.drawType = ZBBackgroundRec::kFigure;
    trial.setBackgroundRec(rec);
    trial.setFigureFRef(file);
    if (!trial.verifyFigureBook())
        return false;
    mBackground->setFigureFRef(trial.figureFRef());
    writeFRef_forTag(mBackground->figureFRef(), kFigurePath);
    mFigureView->update();
    refreshImage();
    return true;
}

// Shows an empty field for no file and also for one that no longer exists.
void ZBBackgroundPanel::writeFRef_forTag(const ZBFileRefPtr& file, long tag)
{
    setText_forTag(file && file->fileExists() ? file->filePath() : QString(), tag);
}

// Takes the panel out of the list and puts off its deletion. The callers are handlers of the
// panel's own window or of its document, and deleting at once would destroy the window while its
// code is still running.
void ZBBackgroundPanel::prepare_ToClose()
{
    if (mClosing)
        return;
    // Set first, so that a second call, such as the document closing after the window, returns
    // without releasing the panel twice.
    mClosing = true;
    auto& list = panelList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            // Alive to the end of the current event.
            std::shared_ptr<ZBBackgroundPanel> held(it->release());
            // The entry is already empty after the release, so erasing it deletes nothing. The
            // timer's function now holds the panel, and the destructor runs when that function is
            // dropped.
            list.erase(it);
            QTimer::singleShot(0, qApp, [held] {});
            return;
        }
}
