// The warning that a document's pages are much larger than the print paper (more than four
// times in both directions). It waits while the window shows another sheet, polling every
// 0.1 second, then shows "Alert_Scaling" with its "do not show again" box; whatever button
// ends it, the page layout sheet opens. Ticked, the box keeps the alert away until the
// program quits. A window that closes first takes its waiting alert with it.
#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class ZBDocument;

class ZBScalingAlert : public QObject {
public:
    // Nothing once the user suppressed the alert in this run.
    static void startTimerForDocument(ZBDocument* document);
    static bool isSuppressed();
    // The program's start leaves it off; tests set it back.
    static void setSuppressed(bool flag);
    // The alerts still waiting or showing.
    static int pendingCount();

    void begin_Alert();
    void alert_DidEnd_returnCode(int code, bool suppress);
    void window_WillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ZBScalingAlert(ZBDocument* document);
    ~ZBScalingAlert() override;
    void invalidate_Timing();
    // Ends the alert's life: it no longer counts, and goes.
    void finish();

    QPointer<ZBDocument> mDocument;
    QPointer<QWidget> mWindow;
    QTimer* mTimer = nullptr;
    bool mFinished = false;
};
