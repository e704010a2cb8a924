// The encoding pop-ups of the editor's dialogs. A pop-up lists the standard encodings, the
// document types read and written as a whole in a submenu, and the other encodings grouped by
// family; it can disable every encoding that cannot hold a sample (the document's text, or a
// file's bytes). The sample is tested against each encoding on the shared operation queue;
// the menu, when it opens, waits for the tests still running and shows their verdicts.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class QAction;
class QMenu;
class QToolButton;
class ZBEncoding;

// What is tested: a text, or the bytes of a file. Copies share their contents.
struct ZBEncodingSample {
    bool isData = false;
    QString text;
    QByteArray data;
    uint64_t size() const { return isData ? uint64_t(data.size()) : uint64_t(text.size()); }
    bool isEmpty() const { return size() == 0; }
};

// A test's verdict as it travels to the main thread.
struct ZBEncodingTestInfo {
    const ZBEncoding* encoding = nullptr;
    bool isCompatible = false;
    int64_t queueID = 0;
};

// Records a verdict: compatible never replaces a verdict already there, incompatible always
// does, so that no incompatible verdict is lost.
void recordEncodingVerdict(std::map<const ZBEncoding*, bool>& results, const ZBEncoding* encoding, bool compatible);

// Whether the sample fits the encoding (the test an operation runs; any thread).
bool sampleFitsEncoding(const ZBEncodingSample& sample, const ZBEncoding* encoding);

// The complex document types that the editor reads and writes, in menu order.
std::vector<const ZBEncoding*> offeredComplexEncodings();

// "Name (.ext)" for a type with a file-name extension, else the name.
QString encodingDisplayName(const ZBEncoding* encoding);

class ZBEncodingOpQueue {
public:
    ZBEncodingOpQueue();
    ~ZBEncodingOpQueue();
    ZBEncodingOpQueue(const ZBEncodingOpQueue&) = delete;
    ZBEncodingOpQueue& operator=(const ZBEncodingOpQueue&) = delete;

    int64_t queueID() const { return mQueueID; }
    void add_ResultFlag_forEncoding(bool flag, const ZBEncoding* encoding);
    // Compatible at once where no test is needed; every other encoding gets an operation.
    void addSample_forEncodings(const ZBEncodingSample& sample, const std::vector<const ZBEncoding*>& encodings);
    // The verdicts so far, with those the operations recorded and no message brought yet.
    const std::map<const ZBEncoding*, bool>& testedEncodings();
    void handle_OperationInfo(const ZBEncodingTestInfo& info);
    // Blocks until no operation of the queue runs or waits.
    void waitUntilAllOperationsAreFinished();
    int64_t pendingOperationCount() const;

    // What the queue shares with its operations: they outlive a queue that is released.
    struct State {
        mutable std::mutex lock;
        std::condition_variable finished;
        int64_t pending = 0;
        std::atomic<bool> cancelled{false};
        std::vector<std::pair<const ZBEncoding*, bool>> results;
    };

private:
    void takeRecordedResults();

    int64_t mQueueID;
    std::map<const ZBEncoding*, bool> mTestedEncodings;
    std::shared_ptr<State> mState;
};
using ZBEncodingOpQueuePtr = std::shared_ptr<ZBEncodingOpQueue>;

// One test of a sample against an encoding, run on a thread of the shared pool.
class ZBEncodingOperation {
public:
    ZBEncodingOperation(const ZBEncodingSample& sample, const ZBEncoding* encoding, int64_t queueID,
                        std::shared_ptr<ZBEncodingOpQueue::State> state);
    void main();

private:
    ZBEncodingSample mSample;
    const ZBEncoding* mEncoding;
    int64_t mQueueID;
    std::shared_ptr<ZBEncodingOpQueue::State> mState;
};

// The live queues, by which the verdicts posted to the main thread find their queue.
class ZBEncodingOpQueueHash {
public:
    static ZBEncodingOpQueueHash& queue_hash();
    static void add_queue(ZBEncodingOpQueue* queue);
    static void remove_queue(ZBEncodingOpQueue* queue);
    // Any thread: hands the message to the main thread without waiting.
    static void process_info(const ZBEncodingTestInfo& info);
    void main_handleInfo(const ZBEncodingTestInfo& info);

private:
    std::unordered_set<ZBEncodingOpQueue*> mQueueHash;
};

class ZBEncodingSelector : public QObject {
    Q_OBJECT
public:
    // Modes of `disallowEncs_comment`.
    enum { kDisallowNone = 0, kShowOnlySelected = 1, kDisallowComplex = 2 };

    explicit ZBEncodingSelector(QToolButton* popUp);
    ~ZBEncodingSelector() override;

    QToolButton* popUpButton() const;
    QMenu* menu() const;

    void finishEncodingOperations();
    bool is_GoodEncoding(const ZBEncoding* encoding) const;
    void add_EncodingItems();
    // Fills the menu before it opens.
    void menuNeedsUpdate();
    void setFilterSample(const QString& text);
    void setFilterSample(const QByteArray& data);
    void setEncodingOpQueue(const ZBEncodingOpQueuePtr& queue);
    ZBEncodingOpQueuePtr encodingOpQueue() const { return mEncodingOpQueue; }
    void setShouldFilter(bool flag) { mShouldFilter = flag; }
    bool shouldFilter() const { return mShouldFilter; }
    void disallowEncoding(const ZBEncoding* encoding);
    void changeEncoding(QAction* item);
    bool selectEncoding(const ZBEncoding* encoding);
    const ZBEncoding* selectedEncoding() const { return mSelectedEncoding; }
    void disallowEncs_comment(int mode, const QString& comment);
    const std::map<const ZBEncoding*, bool>& testedEncodings() const { return mTestedEncodings; }

    // The item of the encoding in the menu as last filled (searching the submenus), or null.
    QAction* itemForEncoding(const ZBEncoding* encoding) const;

signals:
    // The user chose an encoding in the menu.
    void encodingChanged();

private:
    void setSample(const ZBEncodingSample& sample);
    void mark_InfoItem_flag(QAction* item, bool flag);
    QAction* addEncodingItem(QMenu* menu, const ZBEncoding* encoding, const QString& title);

    QPointer<QToolButton> mPopUpButton;
    QPointer<QMenu> mMenu;
    QPointer<QAction> mSelectedMenuItem;
    QPointer<QAction> mSelectedHolderItem;
    bool mShouldFilter = true;
    bool mSampleIsData = false;
    bool mHasSample = false;
    uint64_t mSampleSize = 0;
    const ZBEncoding* mSelectedEncoding = nullptr;
    std::vector<const ZBEncoding*> mDisallowedEncodings;
    std::map<const ZBEncoding*, bool> mTestedEncodings;
    ZBEncodingOpQueuePtr mEncodingOpQueue;
    int mDisallowEncs = kDisallowNone;
    QString mDisallowComment;
};
