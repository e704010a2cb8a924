// The document's side of typesetting: its menu commands reach its job (or the job of the book
// that holds it), errors show as sheets on its window, and the automatic re-typeset starts a
// typeset by itself shortly after the user stops typing or moving the mouse.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QTimer;
class ZBJobDocument;

// The typeset commands of a document: the deciding job (the work job, else the document's own)
// processes the menu command; a ZError is shown on the window. False without a job.
bool processJobSelector_withMenuItem(ZBJobDocument* document, const QString& action, QAction* item);
// Request 4 for the document's own file whatever runs; a ZError is shown on the window.
bool typesetWindow(ZBJobDocument* document);
bool scanWindowAsTeX(ZBJobDocument* document);

class ZBFlashTask : public QObject {
public:
    explicit ZBFlashTask(ZBJobDocument* document);
    ~ZBFlashTask() override;

    // "input timing" and "interval" of the "flash mode settings", in seconds.
    static void setFlashSettings(double inputTiming, double interval);
    static double inputTiming();
    static double interval();

    void flashAfterTimeInterval(double seconds);
    void invalidateFlashTask();
    bool isScheduled() const;
    double timerInterval() const;
    uint8_t flashDelay() const { return mFlashDelay; }
    void setFlashDelay(uint8_t delay);
    void processFlashTask();
    // Seconds until the next check, or -1 to stop.
    double flash_AndCountNextFlash();
    void get_LastInputTime_mouseTime(double* inputTime, double* activityTime);

    // The document tells of typing, and of a typeset that started.
    void noteTextChanged();
    void noteTypesetStarted();

    // What the document provides: whether its edit view is in TeX mode, the mouse position,
    // the plain save of a book's input file.
    std::function<bool()> isTeXMode;
    std::function<QPoint()> mousePosition;
    std::function<void()> plainSave;

    double lastInputTime = 0;
    double lastMouseTime = 0;
    double lastTypesetTime = 0;
    QPoint lastMousePosition;
    bool wasModifiedAfterTypeset = false;

private:
    ZBJobDocument* mDocument;
    QTimer* mTaskTimer = nullptr;
    uint8_t mFlashDelay = 0;
};
