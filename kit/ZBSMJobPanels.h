// The two interface forms of waiting for a privileged helper's reply: a modal panel with a
// spinning indicator and a title, and an indicator placed in another window. Both end their
// wait by themselves after a time-out and then stop the request.
#pragma once

#include "ZBSMJob.h"

#include <QWidget>

#include <memory>

class QDialog;
class QEventLoop;
class QLabel;
class QProgressBar;

class ZBSMJobRunningPanel : public ZBSMJobObserverProtocol {
public:
    explicit ZBSMJobRunningPanel(const QString& title, double timeoutSeconds = 1800.0);
    ~ZBSMJobRunningPanel() override;
    static std::shared_ptr<ZBSMJobRunningPanel> initWithTitle(const QString& title);

    std::optional<PlistDict> waitSMJobReply() override;
    void smJobFinishedWithReply(const PlistDict& reply) override;

    QDialog* window() const { return mWindow; }
    QString title() const;

private:
    QDialog* mWindow;
    QProgressBar* mIndicator;
    QLabel* mField;
    QEventLoop* mLoop = nullptr;
    bool mReceived = false;
    PlistDict mReply;
    double mTimeout;
};

class ZBSMJobRunningIndicator : public QWidget, public ZBSMJobObserverProtocol {
public:
    explicit ZBSMJobRunningIndicator(QWidget* parent = nullptr, double timeoutSeconds = 1800.0);
    ~ZBSMJobRunningIndicator() override;

    // The text shown with the indicator while it waits.
    void setText(const QString& text);
    QLabel* field() const { return mField; }

    std::optional<PlistDict> waitSMJobReply() override;
    void smJobFinishedWithReply(const PlistDict& reply) override;

private:
    QProgressBar* mBar;
    QLabel* mField;
    QEventLoop* mLoop = nullptr;
    bool mReceived = false;
    PlistDict mReply;
    double mTimeout;
};

// Installs the kit's alerts and waiting panel as the helper client's interface.
void installSMJobInterface();
