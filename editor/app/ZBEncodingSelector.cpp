#include "ZBEncodingSelector.h"

#include "EncodingConversion.h"
#include "TypeIdentifiers.h"
#include "ZBEncoding.h"
#include "ZError.h"
#include "ZOperationQueue.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

std::atomic<int64_t> gEncodingQueueCounter{0};

int64_t nextEncodingQueueID()
{
    int64_t id = ++gEncodingQueueCounter;
    if (id == 0)
        id = ++gEncodingQueueCounter;  // 0 is the ID of a released queue
    return id;
}

const ZBEncoding* encodingOfSelectorItem(const QAction* item)
{
    return item ? reinterpret_cast<const ZBEncoding*>(item->data().value<quintptr>()) : nullptr;
}

// The unit of a Unicode form: 1 for UTF-8, 2 for UTF-16, 4 for UTF-32.
int unicodeUnitSizeOfEncoding(const ZBEncoding* e)
{
    const CFStringEncoding cf = e->cfEnc();
    if (cf == kCFStringEncodingUTF8)
        return 1;
    if (cf == kCFStringEncodingUTF32 || cf == kCFStringEncodingUTF32BE || cf == kCFStringEncodingUTF32LE)
        return 4;
    return 2;
}

}  // namespace

// ---- verdicts

void recordEncodingVerdict(std::map<const ZBEncoding*, bool>& results, const ZBEncoding* encoding, bool compatible)
{
    if (!encoding)
        return;
    auto it = results.find(encoding);
    if (it == results.end())
        results.emplace(encoding, compatible);
    else if (!compatible)
        it->second = false;
}

bool sampleFitsEncoding(const ZBEncodingSample& sample, const ZBEncoding* encoding)
{
    if (!encoding)
        return false;
    if (!sample.isData) {
        uint64_t at = 0;
        return encoding->canEncodeText_errorLoc(&sample.text, &at);
    }
    if (sample.data.isEmpty() || encoding->isMacClassic())
        return true;
    if (encoding->isNSComplex())
        return false;  // no reader of the rich-text types here
    if (encoding->cfEnc() == kCFStringEncodingASCII)
        return std::none_of(sample.data.begin(), sample.data.end(), [](char c) { return uint8_t(c) >= 0x80; });
    const DecodeResult r = decodeBytes(sample.data, encoding->cfEnc(), ConversionMode::Strict);
    return r.ok && !r.text.isEmpty();
}

std::vector<const ZBEncoding*> offeredComplexEncodings()
{
    // Of the types read and written as a whole, only the classic Mac one has a reader and a
    // writer on this system.
    return {ZBEncoding::macClassicEncoding()};
}

QString encodingDisplayName(const ZBEncoding* encoding)
{
    if (!encoding)
        return QString();
    if (!encoding->uti().isEmpty()) {
        const QString ext = extensionForUTIInTable(encoding->uti());
        if (!ext.isEmpty())
            return QStringLiteral("%1 (.%2)").arg(encoding->name(), ext);
    }
    return encoding->name();
}

// ---- the queue

ZBEncodingOpQueue::ZBEncodingOpQueue() : mQueueID(nextEncodingQueueID()), mState(std::make_shared<State>())
{
    ZBEncodingOpQueueHash::add_queue(this);
}

ZBEncodingOpQueue::~ZBEncodingOpQueue()
{
    // Late verdicts find no queue of this ID; pending tests stop before they start.
    mQueueID = 0;
    mState->cancelled = true;
    ZBEncodingOpQueueHash::remove_queue(this);
}

void ZBEncodingOpQueue::add_ResultFlag_forEncoding(bool flag, const ZBEncoding* encoding)
{
    recordEncodingVerdict(mTestedEncodings, encoding, flag);
}

void ZBEncodingOpQueue::addSample_forEncodings(const ZBEncodingSample& sample,
                                               const std::vector<const ZBEncoding*>& encodings)
{
    for (const ZBEncoding* e : encodings) {
        if (!e)
            continue;
        if (sample.isEmpty()) {
            add_ResultFlag_forEncoding(true, e);
            continue;
        }
        if (!sample.isData && e->canEncodeText_errorLoc(nullptr, nullptr)) {
            add_ResultFlag_forEncoding(true, e);
            continue;
        }
        {
            std::lock_guard<std::mutex> g(mState->lock);
            ++mState->pending;
        }
        auto op = std::make_shared<ZBEncodingOperation>(sample, e, mQueueID, mState);
        sharedOperationQueue().addOperation([op] { op->main(); });
        // Without a pool (the program is quitting) the operation was dropped: it counts no more.
        if (!sharedOperationQueue().threadPool()) {
            std::lock_guard<std::mutex> g(mState->lock);
            --mState->pending;
        }
    }
}

void ZBEncodingOpQueue::takeRecordedResults()
{
    std::vector<std::pair<const ZBEncoding*, bool>> results;
    {
        std::lock_guard<std::mutex> g(mState->lock);
        results.swap(mState->results);
    }
    for (const auto& [e, ok] : results)
        add_ResultFlag_forEncoding(ok, e);
}

const std::map<const ZBEncoding*, bool>& ZBEncodingOpQueue::testedEncodings()
{
    takeRecordedResults();
    return mTestedEncodings;
}

void ZBEncodingOpQueue::handle_OperationInfo(const ZBEncodingTestInfo& info)
{
    if (info.queueID != 0 && info.queueID == mQueueID)
        add_ResultFlag_forEncoding(info.isCompatible, info.encoding);
}

void ZBEncodingOpQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> g(mState->lock);
    mState->finished.wait(g, [this] { return mState->pending == 0; });
}

int64_t ZBEncodingOpQueue::pendingOperationCount() const
{
    std::lock_guard<std::mutex> g(mState->lock);
    return mState->pending;
}

// ---- an operation

ZBEncodingOperation::ZBEncodingOperation(const ZBEncodingSample& sample, const ZBEncoding* encoding, int64_t queueID,
                                         std::shared_ptr<ZBEncodingOpQueue::State> state)
    : mSample(sample), mEncoding(encoding), mQueueID(queueID), mState(std::move(state))
{
}

void ZBEncodingOperation::main()
{
    bool fits = false;
    const bool run = !mState->cancelled;
    if (run)
        fits = sampleFitsEncoding(mSample, mEncoding);
    {
        std::lock_guard<std::mutex> g(mState->lock);
        if (run && !mState->cancelled)
            mState->results.emplace_back(mEncoding, fits);
        --mState->pending;
    }
    mState->finished.notify_all();
    if (run && !mState->cancelled)
        ZBEncodingOpQueueHash::process_info({mEncoding, fits, mQueueID});
}

// ---- the hash of live queues

ZBEncodingOpQueueHash& ZBEncodingOpQueueHash::queue_hash()
{
    static ZBEncodingOpQueueHash* shared = new ZBEncodingOpQueueHash;
    return *shared;
}

void ZBEncodingOpQueueHash::add_queue(ZBEncodingOpQueue* queue)
{
    queue_hash().mQueueHash.insert(queue);
}

void ZBEncodingOpQueueHash::remove_queue(ZBEncodingOpQueue* queue)
{
    queue_hash().mQueueHash.erase(queue);
}

void ZBEncodingOpQueueHash::process_info(const ZBEncodingTestInfo& info)
{
    performOnMainThread([info] { queue_hash().main_handleInfo(info); });
}

void ZBEncodingOpQueueHash::main_handleInfo(const ZBEncodingTestInfo& info)
{
    for (ZBEncodingOpQueue* q : mQueueHash)
        q->handle_OperationInfo(info);
}

// ---- the selector

ZBEncodingSelector::ZBEncodingSelector(QToolButton* popUp) : QObject(popUp), mPopUpButton(popUp)
{
    if (!popUp)
        return;
    popUp->setPopupMode(QToolButton::InstantPopup);
    popUp->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QMenu* m = popUp->menu();
    if (!m) {
        m = new QMenu(popUp);
        popUp->setMenu(m);
    }
    mMenu = m;
    connect(m, &QMenu::aboutToShow, this, &ZBEncodingSelector::menuNeedsUpdate);
}

ZBEncodingSelector::~ZBEncodingSelector() = default;

QToolButton* ZBEncodingSelector::popUpButton() const
{
    return mPopUpButton;
}

QMenu* ZBEncodingSelector::menu() const
{
    return mMenu;
}

void ZBEncodingSelector::finishEncodingOperations()
{
    if (!mEncodingOpQueue)
        return;
    mEncodingOpQueue->waitUntilAllOperationsAreFinished();
    for (const auto& [e, ok] : mEncodingOpQueue->testedEncodings())
        recordEncodingVerdict(mTestedEncodings, e, ok);
    mEncodingOpQueue.reset();
    for (const ZBEncoding* e : mDisallowedEncodings)
        mTestedEncodings.erase(e);
}

bool ZBEncodingSelector::is_GoodEncoding(const ZBEncoding* encoding) const
{
    if (!encoding)
        return false;
    const auto it = mTestedEncodings.find(encoding);
    const bool tested = it != mTestedEncodings.end();
    const bool compatible = tested && it->second;
    if (mShouldFilter || compatible)
        return compatible;
    if (!mHasSample || !mSampleIsData)
        return true;
    if (!encoding->isSimple())
        return false;
    if (encoding->isUnicode())
        return mSampleSize % uint64_t(unicodeUnitSizeOfEncoding(encoding)) == 0;
    return hasTextToUnicodeConverter(encoding->cfEnc());
}

QAction* ZBEncodingSelector::addEncodingItem(QMenu* menu, const ZBEncoding* encoding, const QString& title)
{
    QAction* item = menu->addAction(title);
    item->setData(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(encoding)));
    item->setCheckable(true);
    if (is_GoodEncoding(encoding)) {
        connect(item, &QAction::triggered, this, [this, item] { changeEncoding(item); });
    } else {
        item->setEnabled(false);
    }
    return item;
}

void ZBEncodingSelector::add_EncodingItems()
{
    QMenu* m = mMenu;
    if (!m)
        return;
    for (const ZBEncoding* e : ZBEncoding::standardEncodings())
        addEncodingItem(m, e, e->cfEnc() == kCFStringEncodingUTF16 ? QStringLiteral("UTF-16") : e->name());

    m->addSeparator();
    QString title = localizedString(QStringLiteral("EncodingMenu"));
    if (title.isEmpty())
        title = tr("Document Types");
    QMenu* types = m->addMenu(title);
    bool firstPlatformType = true;
    for (const ZBEncoding* e : offeredComplexEncodings()) {
        if (e->isMacClassic()) {
            addEncodingItem(types, e, e->name());
            continue;
        }
        if (firstPlatformType && !mDisallowComment.isEmpty()) {
            types->addSeparator();
            types->addAction(mDisallowComment)->setEnabled(false);
        }
        firstPlatformType = false;
        addEncodingItem(types, e, encodingDisplayName(e));
    }

    m->addSeparator();
    const std::vector<const ZBEncoding*>& others = ZBEncoding::otherSimpleEncodings();
    const QString open = QStringLiteral(" (");
    for (size_t i = 0; i < others.size();) {
        const ZBEncoding* e = others[i];
        const QString& name = e->name();
        const qsizetype at = name.indexOf(open);
        if (at < 0) {
            if (is_GoodEncoding(e))
                addEncodingItem(m, e, name);
            ++i;
            continue;
        }
        const QString family = name.left(at);
        const QString prefix = family + open;
        QMenu* group = m->addMenu(family);
        auto member = [&](const QString& n) {
            QString t = n.mid(prefix.size());
            if (t.endsWith(u')'))
                t.chop(1);
            return t;
        };
        addEncodingItem(group, e, member(name));
        for (++i; i < others.size() && others[i]->name().startsWith(prefix); ++i)
            if (is_GoodEncoding(others[i]))
                addEncodingItem(group, others[i], member(others[i]->name()));
    }
}

void ZBEncodingSelector::menuNeedsUpdate()
{
    if (mShouldFilter)
        finishEncodingOperations();
    QMenu* m = mMenu;
    if (!m)
        return;
    mSelectedMenuItem = nullptr;
    mSelectedHolderItem = nullptr;
    m->clear();
    // The title of the pop-up is the button's own text: the menu has no title item.
    if (mDisallowEncs == kShowOnlySelected) {
        QAction* only = m->addAction(encodingDisplayName(mSelectedEncoding));
        only->setData(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(mSelectedEncoding)));
        only->setCheckable(true);
        only->setChecked(true);
        mSelectedMenuItem = only;
        if (!mDisallowComment.isEmpty())
            m->addAction(mDisallowComment)->setEnabled(false);
        return;
    }
    add_EncodingItems();
    selectEncoding(mSelectedEncoding);
}

void ZBEncodingSelector::setSample(const ZBEncodingSample& sample)
{
    mHasSample = true;
    mSampleIsData = sample.isData;
    mSampleSize = sample.size();
    auto queue = std::make_shared<ZBEncodingOpQueue>();
    queue->addSample_forEncodings(sample, ZBEncoding::allEncodings());
    setEncodingOpQueue(queue);
}

void ZBEncodingSelector::setFilterSample(const QString& text)
{
    ZBEncodingSample s;
    s.text = text;
    setSample(s);
}

void ZBEncodingSelector::setFilterSample(const QByteArray& data)
{
    ZBEncodingSample s;
    s.isData = true;
    s.data = data;
    setSample(s);
}

void ZBEncodingSelector::setEncodingOpQueue(const ZBEncodingOpQueuePtr& queue)
{
    mEncodingOpQueue = queue;
}

void ZBEncodingSelector::disallowEncoding(const ZBEncoding* encoding)
{
    if (encoding &&
        std::find(mDisallowedEncodings.begin(), mDisallowedEncodings.end(), encoding) == mDisallowedEncodings.end())
        mDisallowedEncodings.push_back(encoding);
    mTestedEncodings.erase(encoding);
}

void ZBEncodingSelector::changeEncoding(QAction* item)
{
    selectEncoding(encodingOfSelectorItem(item));
    emit encodingChanged();
}

void ZBEncodingSelector::mark_InfoItem_flag(QAction* item, bool flag)
{
    if (!item)
        return;
    item->setCheckable(true);
    item->setChecked(flag);
}

bool ZBEncodingSelector::selectEncoding(const ZBEncoding* encoding)
{
    mSelectedEncoding = encoding;
    if (mPopUpButton) {
        QString title;
        if (encoding && encoding->isNSComplex())
            title = encodingDisplayName(encoding);
        else if (encoding && encoding->cfEnc() == kCFStringEncodingUTF16)
            title = QStringLiteral("UTF-16");
        else if (encoding)
            title = encoding->name();
        mPopUpButton->setText(title);
    }
    mark_InfoItem_flag(mSelectedMenuItem, false);
    mark_InfoItem_flag(mSelectedHolderItem, false);
    mSelectedMenuItem = nullptr;
    mSelectedHolderItem = nullptr;
    if (!mMenu || !encoding)
        return false;
    // Depth first through the submenus; the item holding a submenu shows that its choice is inside.
    std::function<bool(QMenu*, QAction*)> find = [&](QMenu* menu, QAction* holder) {
        for (QAction* a : menu->actions()) {
            if (QMenu* sub = a->menu()) {
                if (find(sub, a))
                    return true;
                continue;
            }
            if (!a->isSeparator() && encodingOfSelectorItem(a) == encoding) {
                mSelectedMenuItem = a;
                mark_InfoItem_flag(a, true);
                if (holder) {
                    mSelectedHolderItem = holder;
                    mark_InfoItem_flag(holder, true);
                }
                return true;
            }
        }
        return false;
    };
    return find(mMenu, nullptr);
}

void ZBEncodingSelector::disallowEncs_comment(int mode, const QString& comment)
{
    mDisallowEncs = mode;
    mDisallowComment = comment;
    if (mode == kDisallowComplex)
        for (const ZBEncoding* e : ZBEncoding::complexEncodings())
            if (!e->isMacClassic())
                disallowEncoding(e);
}

QAction* ZBEncodingSelector::itemForEncoding(const ZBEncoding* encoding) const
{
    if (!mMenu)
        return nullptr;
    std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (QMenu* sub = a->menu()) {
                if (QAction* f = find(sub))
                    return f;
            } else if (!a->isSeparator() && a->data().isValid() && encodingOfSelectorItem(a) == encoding) {
                return a;
            }
        }
        return nullptr;
    };
    return find(mMenu);
}
