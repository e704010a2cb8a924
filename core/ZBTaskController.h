// The platform side of one child process: its pipes, the events of its streams and of its end
// for an observer, and the open-stream bits by which callers know that all output is in.
// Beside it, whether a file is a program that can run here.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class ProcessPipe;
class ProcessTask;
class ZNSTask;
class ZTaskObserver;

// Event types and open bits.
enum : int32_t {
    kTaskEventOther = 0,
    kTaskStdin = 1,
    kTaskStdout = 2,
    kTaskStderr = 4,
    kTaskTermination = 8,
};

// What the platform reported: a read that completed on one of the pipes, the child's end, or
// anything else.
struct ZTaskNotification {
    enum Kind { ReadCompletion, Termination, Other };
    Kind kind = Other;
    const ProcessPipe* handle = nullptr;  // the pipe read, for a read completion
    QByteArray data;
};

// Seconds since 2001-01-01 UTC.
double absoluteTimeNow();

class ZBTaskController {
public:
    // A new controller with a new platform task, owned by the process object.
    explicit ZBTaskController(ZNSTask* owner);
    static std::unique_ptr<ZBTaskController> initWithZNSTask(ZNSTask* owner);
    // Stops every notification; the child itself goes on.
    ~ZBTaskController();
    ZBTaskController(const ZBTaskController&) = delete;
    ZBTaskController& operator=(const ZBTaskController&) = delete;

    ProcessTask* nsTask() const { return mNSTask.get(); }
    // A null path leaves the path.
    void setLaunchPath(const QString& path);
    void setObserver_forTypes(ZTaskObserver* observer, int32_t types);
    // False when no pipe could be made.
    bool setupTaskPipeForOneType_async(int32_t type, bool background);
    void callObserver(const ZTaskNotification& notification);
    int32_t openFlags() const { return mOpenFlags; }
    double lastAccessTime() const { return mLastAccessTime; }

private:
    void readInBackground(ProcessPipe* pipe);

    std::unique_ptr<ProcessTask> mNSTask;
    ZTaskObserver* mObserver = nullptr;
    ZNSTask* mCPTask = nullptr;
    int32_t mOpenFlags = 0;
    double mLastAccessTime = 0;
    // Cleared by the destructor: an observer may destroy the process it is told about.
    std::shared_ptr<bool> mAlive;
};

// Whether the path names an executable file (not a folder) that can run here.
bool isExecutableTool(const QString& path);
// Whether the program's architecture is one this machine runs (scripts always are).
bool hasIntelArchitecture(const QString& path);
// The per-path cache of executable checks exists only for systems before 10.9, which this
// platform never reports: enabling makes none, and there is nothing to discard or empty.
void setExecutableCacheEnabled(bool enabled);
void clearExecutableCache();
